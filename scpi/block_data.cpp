/*
 * Turns lists of doubles into IEEE 488.2 definite-length blocks, and the bytes of such blocks back
 * into doubles. Encoding writes the '#' header as well as the data, while decoding expects the
 * data bytes alone. Both take any realBits other than 32 as 8 bytes per value, and both ask
 * ReverseBytes whether the format's byte order differs from the machine's.
 */
#include "scpi/block_data.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Each half is swapped within itself and the halves change places: 0x0102030405060708 becomes
  // 0x0807060504030201.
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
  // The header is '#', the number of digits in the byte count, then the count itself: three
  // doubles take 24 bytes and give "#224".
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
  // Both checks stand before this line, so a refused block leaves the caller's list as it was.
  values.resize(count);
  // One pass per width and byte order, each value read as a whole word.
  const char* at = bytes.data();
  const bool reverse = ReverseBytes(format);
  if (width == 4) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four values at a time: the bytes of each swapped in place (bytes in
    // each 16-bit half, then the halves), each float widened to a double
    // exactly as one at a time would be.
    for (; count - i >= 4; i += 4, at += 16) {
      __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      if (reverse) {
        word = _mm_or_si128(_mm_slli_epi16(word, 8), _mm_srli_epi16(word, 8));
        // 0xB1 picks the 16-bit halves in the order 1, 0, 3, 2. Bytes 1 2 3 4 are 2 1 4 3 after
        // the line above and 4 3 2 1 after this one.
        word = _mm_shufflehi_epi16(_mm_shufflelo_epi16(word, 0xB1), 0xB1);
      }
      const __m128 floats = _mm_castsi128_ps(word);
      _mm_storeu_pd(values.data() + i, _mm_cvtps_pd(floats));
      // _mm_cvtps_pd widens only the two low floats, so the upper two are moved down first.
      _mm_storeu_pd(values.data() + i + 2, _mm_cvtps_pd(_mm_movehl_ps(floats, floats)));
    }
#endif
    // Takes the last three values or fewer after the SSE2 loop, or the whole list where that loop
    // is not built.
    for (; i < count; ++i, at += 4) {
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
