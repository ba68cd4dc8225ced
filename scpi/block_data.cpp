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

std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

std::uint64_t Swap64(std::uint64_t v) {
  return (static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32) | Swap32(static_cast<std::uint32_t>(v >> 32));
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
  // One pass per width and byte order, each value read as a whole word.
  const char* at = bytes.data();
  const bool reverse = ReverseBytes(format);
  if (width == 4) {
    for (std::size_t i = 0; i < count; ++i, at += 4) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, at, 4);
      if (reverse) bits = Swap32(bits);
      float f = 0;
      std::memcpy(&f, &bits, 4);
      values[i] = f;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i, at += 8) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, at, 8);
      if (reverse) bits = Swap64(bits);
      std::memcpy(&values[i], &bits, 8);
    }
  }
  return {};
}

}  // namespace qmx::scpi
