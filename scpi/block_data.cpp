#include "scpi/block_data.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qmx::scpi {

namespace {

// NORMal is IEEE 488.2's order, most significant byte first.
bool ReverseBytes(const DataFormat& format) {
  const bool bigEndianWanted = !format.swapped;
  return bigEndianWanted != (std::endian::native == std::endian::big);
}

}  // namespace

std::string EncodeRealBlock(const std::vector<double>& values, const DataFormat& format) {
  const std::size_t width = format.realBits == 32 ? 4 : 8;
  std::string bytes(values.size() * width, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    char* at = bytes.data() + i * width;
    if (width == 4) {
      const auto f = static_cast<float>(values[i]);
      std::memcpy(at, &f, 4);
    } else {
      std::memcpy(at, &values[i], 8);
    }
    if (ReverseBytes(format)) std::reverse(at, at + width);
  }
  const std::string length = std::to_string(bytes.size());
  std::string block(1, '#');
  block += std::to_string(length.size());
  block += length;
  block += bytes;
  return block;
}

Error DecodeRealBlock(std::string_view bytes, const DataFormat& format, std::size_t maxValues,
                      std::vector<double>& values) {
  const std::size_t width = format.realBits == 32 ? 4 : 8;
  if (bytes.size() % width != 0) {
    return {err::kInvalidBlockData, std::to_string(bytes.size()) + " bytes are not a whole number of REAL," +
                                        std::to_string(format.realBits) + " values"};
  }
  const std::size_t count = bytes.size() / width;
  if (count > maxValues) {
    return {err::kTooMuchData, std::to_string(count) + " values, at most " + std::to_string(maxValues)};
  }
  values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    char raw[8];
    std::memcpy(raw, bytes.data() + i * width, width);
    if (ReverseBytes(format)) std::reverse(raw, raw + width);
    if (width == 4) {
      float f = 0;
      std::memcpy(&f, raw, 4);
      values[i] = f;
    } else {
      std::memcpy(&values[i], raw, 8);
    }
  }
  return {};
}

}  // namespace qmx::scpi
