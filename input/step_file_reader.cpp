#include "input/step_file_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <bit>
#include <emmintrin.h>
#define QMX_HAVE_SSE2 1
#endif

#include "core/control_ids.h"
#include "core/limits.h"
#include "input/numeric_text.h"

namespace qmx {
namespace {

constexpr const char* kOpenError = "ファイルオープンエラーです。";
constexpr const char* kMemoryError = "メモリが不足しています。";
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

// Makes the window hold `position` (below fileLength), loading it when it
// does not. A window that could not be loaded in full is left empty.
bool EnsureWindow(const ReadOnlyFile& file, std::uint64_t fileLength, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position) {
  if (position >= windowStart && position - windowStart < windowLength) return true;
  if (position >= fileLength) return false;
  windowStart = position - position % kFileWindowSize;
  const std::uint64_t rest = fileLength - windowStart;
  windowLength = rest < kFileWindowSize ? static_cast<std::uint32_t>(rest) : kFileWindowSize;
  std::uint32_t got = 0;
  if (!file.ReadAt(windowStart, window, windowLength, got) || got != windowLength) {
    windowLength = 0;
    return false;
  }
  return true;
}

// Index of the first byte at or after `i` that is not a separator, or `n`.
// Long runs of separators (blank lines, padding) are common enough that they
// are skipped sixteen bytes at a time where the processor allows.
std::size_t SkipSeparators(const unsigned char* p, std::size_t i, std::size_t n) {
#ifdef QMX_HAVE_SSE2
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i semicolon = _mm_set1_epi8(';');
  auto separatorMask = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, space));
    const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, semicolon));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c)));
  };
  // A short gap between two values is the usual case: look at it byte by
  // byte before switching to whole blocks.
  if (i < n && kByteClass[p[i]] != kSeparator) return i;
  while (i + 16 <= n) {
    const unsigned mask = separatorMask(p + i);
    if (mask != 0xFFFFu) return i + static_cast<std::size_t>(std::countr_one(mask));
    i += 16;
  }
#endif
  while (i < n && kByteClass[p[i]] == kSeparator) ++i;
  return i;
}

struct Outcome {
  bool ok = false;
  const char* message = nullptr;  // the failure, or the over-limit warning
};

Outcome ReadValues(const ReadOnlyFile& file, std::uint64_t fileLength, unsigned char* window, ToolState& state,
                   int& count) {
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
  std::uint64_t position = 0;
  count = 0;
  // The front part of a value that began in an earlier window (or ends at the
  // end of the file). A value inside one window is converted where it lies.
  std::string valueText;
  bool inValue = false;

  while (position < fileLength && count < limits::kMaxSteps) {
    if (!EnsureWindow(file, fileLength, window, windowStart, windowLength, position)) return {false, kReadError};
    const unsigned char* w = window;
    const std::size_t n = windowLength;
    std::size_t i = static_cast<std::size_t>(position - windowStart);
    while (i < n) {
      std::size_t runStart = i;
      if (!inValue) {
        i = SkipSeparators(w, i, n);
        if (i == n) break;
        if (kByteClass[w[i]] != kValueByte) return {false, kInvalidData};
        runStart = i;
        inValue = true;
      }
      std::size_t j = i;
      while (j < n && kByteClass[w[j]] == kValueByte) ++j;
      if (j == n) {
        valueText.append(reinterpret_cast<const char*>(w + runStart), n - runStart);
        i = n;
        break;
      }
      if (kByteClass[w[j]] != kSeparator) return {false, kInvalidData};
      std::string_view text(reinterpret_cast<const char*>(w + runStart), j - runStart);
      if (!valueText.empty()) {
        valueText.append(text);
        text = valueText;
      }
      if (!ParseDoubleText(text, state.loadBuffer[static_cast<std::size_t>(count)])) return {false, kInvalidData};
      valueText.clear();
      inValue = false;
      ++count;
      i = j + 1;
      if (count == limits::kMaxSteps) break;
    }
    position = windowStart + i;
  }

  Outcome outcome{true, nullptr};
  if (count == limits::kMaxSteps) {
    // Bytes after the last value taken mean lost data only when they hold
    // something other than separators: a file of exactly the maximum with a
    // CR LF after its last value has lost nothing.
    while (position < fileLength) {
      if (!EnsureWindow(file, fileLength, window, windowStart, windowLength, position)) {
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
    if (!ParseDoubleText(valueText, state.loadBuffer[static_cast<std::size_t>(count)])) return {false, kInvalidData};
    ++count;
  }
  return outcome;
}

}  // namespace

bool ReadFileByte(const ReadOnlyFile& file, std::uint64_t fileLength, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position,
                  unsigned char& byte) {
  if (!EnsureWindow(file, fileLength, window, windowStart, windowLength, position)) return false;
  byte = window[position - windowStart];
  return true;
}

bool ReadStepFile(const std::string& path, ToolState& state, std::string& message) {
  try {
    ReadOnlyFile file;
    if (!file.OpenExclusive(path)) {
      message = kOpenError;
      return false;
    }
    const std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[kFileWindowSize]);
    if (!window) {
      message = kMemoryError;
      return false;
    }
    std::uint64_t fileLength = 0;
    if (!file.Length(fileLength)) {
      message = kReadError;
      return false;
    }
    int count = 0;
    const Outcome outcome = ReadValues(file, fileLength, window.get(), state, count);
    file.Close();
    if (!outcome.ok) {
      message = outcome.message;
      return false;
    }
    const auto n = static_cast<std::ptrdiff_t>(count);
    std::copy(state.loadBuffer.begin(), state.loadBuffer.begin() + n, state.stepData.begin());
    state.stepCount = count;
    if (outcome.message != nullptr) message = outcome.message;
    return true;
  } catch (const std::bad_alloc&) {
    // Only the text of a value that spans windows grows; a file that is one
    // enormous value can exhaust memory.
    message = kMemoryError;
    return false;
  }
}

bool SelectStepFile(DialogWindow& window, ToolState& state, bool& selected, std::string& message) {
  selected = false;
  std::optional<std::string> path;
  try {
    // The katakana are half-width, as the labels have always been shown.
    const std::vector<FileFilter> filters{
        {"CSVﾌｧｲﾙ (*.csv; *.txt)", {"*.csv", "*.txt"}},
        {"すべてのﾌｧｲﾙ (*.*)", {"*.*"}},
    };
    path = window.AskOpenFile(filters);
  } catch (const std::bad_alloc&) {
    message = kMemoryError;
    return false;
  }
  if (!path) return true;
  selected = true;
  if (!ReadStepFile(*path, state, message)) return false;
  window.SetControlText(ids::kFilePath, *path);
  return true;
}

}  // namespace qmx
