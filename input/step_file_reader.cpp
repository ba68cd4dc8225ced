#include "input/step_file_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define QMX_HAVE_SSE2 1
#endif

#include "core/limits.h"
#include "input/long_value_text.h"
#include "input/numeric_text.h"

namespace qmx {
namespace {

constexpr const char* kOpenError = "ファイルオープンエラーです。";
constexpr const char* kMemoryError = kOutOfMemoryText;
constexpr const char* kReadError = "ファイル読み込みエラーです。";
constexpr const char* kInvalidData = "無効なデータが含まれています。\n\n読み込みを中止しました。";
constexpr const char* kOverLimit =
    "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。";

enum ByteClass : unsigned char { kInvalid = 0, kSeparator = 1, kValueByte = 2 };

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned char c : {'\t', '\n', '\r', ' ', ',', ';'}) table[c] = kSeparator;
  for (unsigned char c : {'+', '-', '.', 'D', 'E', 'd', 'e'}) table[c] = kValueByte;
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = kValueByte;
  return table;
}();

// The window's bytes are read in blocks as the scan reaches them, so a read
// that stops early (after the last value it can take) does not pay for the
// rest of a MiB it never looks at.
static_assert(kStepFileWindow.blockSize > 0 && kStepFileWindow.windowSize % kStepFileWindow.blockSize == 0);

// Bytes that may follow the optional minus at the start of a number.
constexpr std::array<bool, 256> kStartsDigits = [] {
  std::array<bool, 256> table{};
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = true;
  table['.'] = true;
  return table;
}();

// Bytes already in memory, read the way ReadOnlyFile reads a file.
struct MemoryBytes {
  std::string_view bytes;
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) const {
    bytesRead = 0;
    if (offset > bytes.size()) return false;
    bytesRead = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes.size() - offset));
    if (bytesRead > 0) std::memcpy(buffer, bytes.data() + offset, bytesRead);
    return true;
  }
};

// Makes the window hold `position` (below fileLength). The window is the
// geometry.windowSize bytes of the file from windowStart, a multiple of
// geometry.windowSize, as far as the file reaches; windowLength counts those
// of its bytes loaded so far. A window that cannot be loaded is left empty.
template <class Source>
bool EnsureWindow(FileWindowGeometry geometry, const Source& file, std::uint64_t fileLength,
                  unsigned char* window, std::uint64_t& windowStart, std::uint32_t& windowLength,
                  std::uint64_t position) {
  if (position >= windowStart && position - windowStart < windowLength) return true;
  if (position >= fileLength) return false;
  const std::uint32_t size = geometry.windowSize;
  const std::uint32_t block = geometry.blockSize;
  const std::uint64_t start = position - position % size;
  if (start != windowStart) {
    windowStart = start;
    windowLength = 0;
  }
  const std::uint64_t rest = fileLength - windowStart;
  const std::uint32_t windowEnd = rest < size ? static_cast<std::uint32_t>(rest) : size;
  const auto offset = static_cast<std::uint32_t>(position - windowStart);
  // The end of the block that holds offset: within the window, since the
  // block divides it.
  const std::uint32_t fillEnd = std::min(windowEnd, offset - offset % block + block);
  std::uint32_t got = 0;
  if (!file.ReadAt(windowStart + windowLength, window + windowLength, fillEnd - windowLength, got) ||
      got != fillEnd - windowLength) {
    windowLength = 0;
    return false;
  }
  windowLength = fillEnd;
  return true;
}

#ifdef QMX_HAVE_SSE2
// Bit k is set when byte k of the 16 bytes at p is a separator.
inline unsigned SeparatorMask16(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c)));
}
#endif

// Index of the first byte at or after `i` that is not a separator, or `n`.
// Long runs of separators (blank lines, padding) are common enough that they
// are skipped sixteen bytes at a time where the processor allows.
inline std::size_t SkipSeparators(const unsigned char* p, std::size_t i, std::size_t n) {
#ifdef QMX_HAVE_SSE2
  // A short gap between two values is the usual case: look at its first byte
  // before switching to whole blocks.
  if (i < n && kByteClass[p[i]] != kSeparator) return i;
  while (i + 16 <= n) {
    const unsigned mask = SeparatorMask16(p + i);
    if (mask != 0xFFFFu) return i + static_cast<std::size_t>(std::countr_one(mask));
    i += 16;
  }
#endif
  while (i < n && kByteClass[p[i]] == kSeparator) ++i;
  return i;
}

// Index of the first byte at or after `i` that is not a value byte, or `n`.
inline std::size_t FindRunEnd(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i < n && kByteClass[p[i]] == kValueByte) ++i;
  return i;
}

// Bit k is set when byte k of the `length` (at most 64) bytes at p is a
// separator.
inline std::uint64_t SeparatorBits(const unsigned char* p, std::size_t length) {
#ifdef QMX_HAVE_SSE2
  if (length == 64) {
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      bits |= static_cast<std::uint64_t>(SeparatorMask16(p + 16 * part)) << (16 * part);
    }
    return bits;
  }
#endif
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < length; ++k) {
    bits |= static_cast<std::uint64_t>(kByteClass[p[k]] == kSeparator) << k;
  }
  return bits;
}

bool AllValueBytes(const unsigned char* first, const unsigned char* last) {
  return FindRunEnd(first, 0, static_cast<std::size_t>(last - first)) == static_cast<std::size_t>(last - first);
}

// Converts one run of bytes between separators. The common form (an
// optional minus, then a digit or a point, taken whole by std::from_chars)
// is converted directly; anything else must consist of value bytes only and
// is judged by ParseDoubleText (a plus sign, a D exponent, a magnitude out of
// range, a malformed number). Both agree wherever std::from_chars takes the
// whole run.
inline bool ConvertValue(const unsigned char* first, const unsigned char* last, double& value) {
  const auto* begin = reinterpret_cast<const char*>(first);
  const auto* end = reinterpret_cast<const char*>(last);
  // The sign is folded into an index: a branch on it would be mispredicted
  // half the time in a column of mixed signs. std::from_chars would also
  // read "inf" and "nan" after a minus, hence the check of the next byte.
  const std::size_t digits = first[0] == '-' ? 1 : 0;
  if (first + digits < last && kStartsDigits[first[digits]]) {
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, v);
    if (r.ec == std::errc{} && r.ptr == end) {
      value = v;
      return true;
    }
  }
  return AllValueBytes(first, last) &&
         ParseDoubleText(std::string_view(begin, static_cast<std::size_t>(end - begin)), value);
}

struct Outcome {
  bool ok = false;
  const char* message = nullptr;  // the failure, or the over-limit warning
};

// Values are found a batch at a time, from bit masks of the separators 64
// bytes at a time, and then converted together: the conversions of a batch do
// not wait on one another, where finding the next value after each
// conversion would chain them all.
constexpr int kBatch = 256;

template <class Source>
Outcome ReadValues(FileWindowGeometry geometry, const Source& file, std::uint64_t fileLength,
                   unsigned char* window, double* values, int& count) {
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
  std::uint64_t position = 0;
  count = 0;
  // A value that runs into bytes not yet loaded is collected here; a value
  // inside the loaded bytes is converted where it lies.
  std::string valueText;
  bool inValue = false;
  // Past this many bytes a value's text is no longer kept, only what decides
  // its number: one value that runs on for gigabytes costs no memory.
  constexpr std::size_t kLongValue = 512;
  LongValueText longValue;
  bool folding = false;
  const auto collect = [&](const unsigned char* from, std::size_t size) {
    if (!folding) {
      valueText.append(reinterpret_cast<const char*>(from), size);
      if (valueText.size() <= kLongValue) return;
      longValue = LongValueText();
      longValue.Add(valueText.data(), valueText.size());
      valueText.clear();
      folding = true;
      return;
    }
    longValue.Add(reinterpret_cast<const char*>(from), size);
  };
  const auto convertCollected = [&](double& value) {
    const bool ok = !folding ? ParseDoubleText(valueText, value) : longValue.ShortText(valueText) &&
                                                                     ParseDoubleText(valueText, value);
    valueText.clear();
    folding = false;
    return ok;
  };
  std::uint32_t starts[kBatch];
  std::uint32_t ends[kBatch];

  while (position < fileLength && count < limits::kMaxSteps) {
    if (!EnsureWindow(geometry, file, fileLength, window, windowStart, windowLength, position)) {
      return {false, kReadError};
    }
    const unsigned char* const w = window;
    const std::size_t n = windowLength;
    std::size_t i = static_cast<std::size_t>(position - windowStart);
    while (i < n && count < limits::kMaxSteps) {
      if (inValue) {
        const std::size_t j = FindRunEnd(w, i, n);
        collect(w + i, j - i);
        if (j == n) {
          i = n;
          break;
        }
        if (kByteClass[w[j]] != kSeparator) return {false, kInvalidData};
        if (!convertCollected(values[count])) return {false, kInvalidData};
        ++count;
        inValue = false;
        i = j + 1;
        continue;
      }

      // Runs of non-separators in [i, n): a run starts where a non-separator
      // follows a separator and ends at the separator after it. The byte
      // before i is never inside a run.
      const int room = std::min(kBatch, limits::kMaxSteps - count);
      int found = 0;
      bool open = false;
      std::size_t runStart = 0;
      std::uint64_t carry = 0;  // the last byte of the previous block was inside a run
      std::size_t base = i;
      while (base < n && found < room) {
        const std::size_t length = std::min<std::size_t>(64, n - base);
        const std::uint64_t inBlock = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
        const std::uint64_t separators = SeparatorBits(w + base, length);
        const std::uint64_t others = ~separators & inBlock;
        const std::uint64_t afterOther = (others << 1) | carry;
        std::uint64_t startBits = others & ~afterOther;
        std::uint64_t endBits = separators & afterOther;
        carry = others >> 63;
        while (found < room) {
          if (open) {
            if (endBits == 0) break;
            const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(endBits));
            endBits &= endBits - 1;
            starts[found] = static_cast<std::uint32_t>(runStart);
            ends[found] = static_cast<std::uint32_t>(end);
            ++found;
            open = false;
          } else {
            if (startBits == 0) break;
            runStart = base + static_cast<std::size_t>(std::countr_zero(startBits));
            startBits &= startBits - 1;
            open = true;
          }
        }
        base += length;
      }

      double* const out = values + count;
      for (int k = 0; k < found; ++k) {
        if (!ConvertValue(w + starts[k], w + ends[k], out[k])) return {false, kInvalidData};
      }
      count += found;
      if (found == room) {
        i = ends[found - 1] + std::size_t{1};  // past the separator that ended the last run
      } else if (open) {
        // The run reaches the end of the loaded bytes: it goes on in the
        // next ones or ends the file.
        if (!AllValueBytes(w + runStart, w + n)) return {false, kInvalidData};
        collect(w + runStart, n - runStart);
        inValue = true;
        i = n;
      } else {
        i = n;
      }
    }
    position = windowStart + i;
  }

  Outcome outcome{true, nullptr};
  if (count == limits::kMaxSteps) {
    // Bytes after the last value taken mean lost data only when they hold
    // something other than separators: a file of exactly the maximum with a
    // CR LF after its last value has lost nothing.
    while (position < fileLength) {
      if (!EnsureWindow(geometry, file, fileLength, window, windowStart, windowLength, position)) {
        // What follows cannot be seen, so nothing says it is empty.
        outcome.message = kOverLimit;
        break;
      }
      const std::size_t i = SkipSeparators(window, static_cast<std::size_t>(position - windowStart), windowLength);
      if (i < windowLength) {
        outcome.message = kOverLimit;
        break;
      }
      position = windowStart + windowLength;
    }
  } else if (inValue) {
    // The file ended inside a value.
    if (!convertCollected(values[count])) return {false, kInvalidData};
    ++count;
  }
  return outcome;
}

}  // namespace

bool ReadFileByte(const FileWindowGeometry& geometry, const ReadOnlyFile& file, std::uint64_t fileLength,
                  unsigned char* window, std::uint64_t& windowStart, std::uint32_t& windowLength,
                  std::uint64_t position, unsigned char& byte) {
  if (!EnsureWindow(geometry, file, fileLength, window, windowStart, windowLength, position)) return false;
  byte = window[position - windowStart];
  return true;
}

bool ReadFileByte(const ReadOnlyFile& file, std::uint64_t fileLength, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position,
                  unsigned char& byte) {
  return ReadFileByte(kStepFileWindow, file, fileLength, window, windowStart, windowLength, position, byte);
}

namespace {

// Reads the values of `fileLength` bytes from `source`, which ReadStepFile
// has opened already.
template <class Source>
StepFileContents ReadContents(const FileWindowGeometry& geometry, const Source& source, std::uint64_t fileLength) {
  StepFileContents contents;
  // The window never holds more than the file: a small file (the usual
  // kind) takes no more memory than its own size.
  const auto windowBytes = static_cast<std::size_t>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(geometry.windowSize, fileLength)));
  const std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[windowBytes]);
  if (!window) {
    contents.error = kMemoryError;
    return contents;
  }
  // Room for the most a unit holds, or for the most the file can hold (a
  // value and its separator take two bytes at least); what the file had is
  // kept of it.
  std::vector<double> values(static_cast<std::size_t>(
      std::min<std::uint64_t>(limits::kMaxSteps, fileLength / 2 + 1)));
  int count = 0;
  const Outcome outcome = ReadValues(geometry, source, fileLength, window.get(), values.data(), count);
  if (!outcome.ok) {
    contents.error = outcome.message;
    return contents;
  }
  values.resize(static_cast<std::size_t>(count));
  contents.values = std::move(values);
  if (outcome.message != nullptr) contents.warning = outcome.message;
  contents.ok = true;
  return contents;
}

StepFileContents OutOfMemory() {
  StepFileContents failed;
  failed.error = kMemoryError;
  return failed;
}

}  // namespace

StepFileContents ReadStepFile(const FileWindowGeometry& geometry, const std::string& path) {
  try {
    ReadOnlyFile file;
    StepFileContents contents;
    if (!file.OpenExclusive(path)) {
      contents.error = kOpenError;
      return contents;
    }
    std::uint64_t fileLength = 0;
    if (!file.Length(fileLength)) {
      contents.error = kReadError;
      return contents;
    }
    return ReadContents(geometry, file, fileLength);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

StepFileContents ReadStepBytes(const FileWindowGeometry& geometry, std::string_view bytes) {
  try {
    return ReadContents(geometry, MemoryBytes{bytes}, bytes.size());
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

bool ReadFileByte(const FileWindowGeometry& geometry, std::string_view bytes, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position,
                  unsigned char& byte) {
  if (!EnsureWindow(geometry, MemoryBytes{bytes}, bytes.size(), window, windowStart, windowLength, position)) {
    return false;
  }
  byte = window[position - windowStart];
  return true;
}

StepFileContents ReadStepFile(const std::string& path) { return ReadStepFile(kStepFileWindow, path); }

}  // namespace qmx
