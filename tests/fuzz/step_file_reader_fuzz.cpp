// ReadStepBytes and ReadFileByte against a plain model of the step file rules.
//
// The model walks the file one byte at a time, exactly as the rules read:
// separators end a value, value bytes collect one, anything else stops the
// read; each value is judged by ParseDoubleText (whose own rules the numeric
// fuzz target checks); at most kMaxSteps values are taken. The reader under
// test is free to be clever (bit masks, batches, a window filled block by
// block); whatever it does, its result, message and sequence must be the
// model's.
//
// The reader is given the file's bytes in memory (ReadStepBytes): it reads
// them through the same window as a file, and writing a file for every input
// would cost more than the read. Inputs whose length is a multiple of 32 are
// also written to a file and read by ReadStepFile, which must give the same
// contents: the file class only supplies the bytes, and the reader's own
// tests cover its failures (missing, locked, unreadable files).
//
// The reader takes its window geometry (window size, fill block) as a
// parameter; the tool reads through 1 MiB filled by 64 KiB. Most inputs read
// through a small window instead, so that the body crosses window and block
// boundaries in a file of a few KiB, and an input costs about a hundredth of
// one laid across a MiB. The rest keep the tool's geometry.
//
// Input: a header of five bytes that lays the file out, then the body, the
// fuzzer's own bytes.
//   h0 bits 0-2  where the body goes: 0-3 at the start (after the prefix),
//                4 across the first block boundary after the prefix, 5
//                across the one a block further, 6 across the first window
//                boundary after the prefix, 7 across the first block
//                boundary of the window after that;
//   h0 bit 3 and h1 bit 7
//                a prefix of kMaxSteps - (h1 & 0x7F) generated values comes
//                first, so that the value limit falls inside or just before
//                the body; a prefixed input costs twenty small ones (the
//                reader converts every value), hence the two bits;
//   h0 bits 4-7  the geometry: 15 is the tool's; below that the block is
//                h4 + 1 bytes (1 to 256; 512 + 15 h4 after a prefix) and the
//                window 1 + (h0 >> 4) blocks (1 to 15 of them);
//   h2, h3       how many bytes of the body lie before the boundary.
// Between prefix and body the file is padded with a mix of all separators.
// The padding is the one part the model does not walk byte by byte: it holds
// only separators (checked at start-up), and outside a value a run of them
// changes nothing; inside one, its first byte ends the value. The prefix's
// values are read by the model once, at start-up.
// After the read the same bytes are probed with ReadFileByte, with the same
// geometry, at positions drawn from the input's last bytes, around the block
// and window boundaries.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.h"
#include "input/numeric_text.h"
#include "input/step_file_reader.h"

namespace {

using qmx::FileWindowGeometry;
using qmx::kStepFileWindow;
using qmx::limits::kMaxSteps;

const std::string kUntouched = "(message as the caller left it)";
const std::string kInvalidData = "無効なデータが含まれています。\n\n読み込みを中止しました。";
const std::string kOverLimit =
    "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。";

// ---- The file ----------------------------------------------------------------

// A file laid out as the prefix of generated values, the separator padding
// and the body, each a view of bytes held elsewhere.
struct Layout {
  std::string_view prefix;
  std::size_t prefixValues = 0;
  std::string_view padding;
  std::string_view body;
  std::uint64_t boundary = 0;
  FileWindowGeometry geometry = kStepFileWindow;

  std::uint64_t Size() const { return prefix.size() + padding.size() + body.size(); }
  unsigned char At(std::uint64_t pos) const {
    if (pos < prefix.size()) return static_cast<unsigned char>(prefix[pos]);
    pos -= prefix.size();
    if (pos < padding.size()) return static_cast<unsigned char>(padding[pos]);
    return static_cast<unsigned char>(body[pos - padding.size()]);
  }
  // Whether `length` bytes at `bytes` are the file's bytes from `start`.
  bool Holds(std::uint64_t start, const unsigned char* bytes, std::uint64_t length) const {
    std::uint64_t offset = 0;
    for (const std::string_view part : {prefix, padding, body}) {
      const std::uint64_t from = std::max(start, offset);
      const std::uint64_t to = std::min(start + length, offset + part.size());
      if (from < to && std::memcmp(bytes + (from - start), part.data() + (from - offset), to - from) != 0) {
        return false;
      }
      offset += part.size();
    }
    return true;
  }
};

// ---- The model -------------------------------------------------------------

enum class Kind { kSeparator, kValue, kInvalid };

Kind KindOf(unsigned char b) {
  switch (b) {
    case '\t': case '\n': case '\r': case ' ': case ',': case ';':
      return Kind::kSeparator;
    case '+': case '-': case '.': case 'D': case 'E': case 'd': case 'e':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return Kind::kValue;
    default:
      return Kind::kInvalid;
  }
}

struct ModelResult {
  bool ok = false;
  std::string message;  // kUntouched when the read leaves it alone
  std::size_t count = 0;       // values taken
  std::vector<double> values;  // those after the ones already taken at the start
};

struct Piece {
  std::string_view bytes;
  bool separatorsOnly = false;
};

// Reads the pieces one byte at a time, starting with `taken` values already
// taken and no value being collected. A piece known to hold only separators
// is skipped whole where no value is being collected, which is what its
// bytes would do one by one.
ModelResult Model(std::size_t taken, std::initializer_list<Piece> pieces) {
  constexpr auto kLimit = static_cast<std::size_t>(kMaxSteps);
  ModelResult r;
  r.message = kUntouched;
  r.count = taken;
  std::string text;
  auto take = [&]() {
    double v = 0.0;
    if (!qmx::ParseDoubleText(text, v)) return false;
    r.values.push_back(v);
    ++r.count;
    text.clear();
    return true;
  };
  for (const Piece& piece : pieces) {
    for (const char c : piece.bytes) {
      if (piece.separatorsOnly && text.empty()) break;
      const auto b = static_cast<unsigned char>(c);
      if (r.count == kLimit) {
        // Separators after the last value taken lose nothing; anything else
        // (another value, or bytes never examined) is data left behind.
        if (KindOf(b) != Kind::kSeparator) {
          r.message = kOverLimit;
          r.ok = true;
          return r;
        }
        continue;
      }
      switch (KindOf(b)) {
        case Kind::kSeparator:
          if (!text.empty() && !take()) {
            r.message = kInvalidData;
            return r;
          }
          break;
        case Kind::kValue:
          text.push_back(c);
          break;
        case Kind::kInvalid:
          r.message = kInvalidData;
          return r;
      }
    }
  }
  // The file may end inside a value.
  if (r.count < kLimit && !text.empty() && !take()) {
    r.message = kInvalidData;
    return r;
  }
  r.ok = true;
  return r;
}

// ---- Fixtures --------------------------------------------------------------

[[noreturn]] void Mismatch(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "\nMODEL MISMATCH: %s %s\n", what, detail.c_str());
  std::abort();
}

std::string g_path;

// kMaxSteps generated values, each followed by a separator; prefixEnd[n] is
// the length of the first n of them, and prefixValues what the model reads
// from them.
std::string g_prefix;
std::vector<std::size_t> g_prefixEnd;
std::vector<double> g_prefixValues;
std::string g_padding;  // every separator, mixed, a little over 2 MiB

void BuildFixtures() {
  static const char* const kSeparators[] = {"\n", ",", "\r\n", "\t", ";", " ", "\r", ", "};
  g_prefixEnd.push_back(0);
  // Every prefixed input has the reader take the whole prefix: most of its
  // values are one digit, which keeps it near 50 KB; every eighth one has a
  // sign, a fraction or an exponent.
  for (int i = 0; i < kMaxSteps; ++i) {
    if (i % 8 == 0) {
      if (i % 5 == 0) g_prefix += '-';
      g_prefix += std::to_string(i % 1000);
      if (i % 3 != 0) g_prefix += "." + std::to_string(i % 97);
      if (i % 11 == 0) g_prefix += "e-" + std::to_string(i % 4);
    } else {
      g_prefix += static_cast<char>('0' + i % 10);
    }
    g_prefix += kSeparators[i % 7];
    g_prefixEnd.push_back(g_prefix.size());
  }
  const ModelResult prefix = Model(0, {{g_prefix, false}});
  if (!prefix.ok || prefix.message != kUntouched || prefix.count != static_cast<std::size_t>(kMaxSteps)) {
    Mismatch("the generated prefix is not kMaxSteps plain values");
  }
  g_prefixValues = prefix.values;

  const std::string pattern = " \t\r\n,;\r\n   ,,;;\t\t\n\n";
  while (g_padding.size() < 2 * std::uint64_t{kStepFileWindow.windowSize}) g_padding += pattern;
  for (const char c : g_padding) {
    if (KindOf(static_cast<unsigned char>(c)) != Kind::kSeparator) Mismatch("padding holds a non-separator");
  }
}

void RemoveFile() {
  if (!g_path.empty()) {
    ::unlink(g_path.c_str());
    ::rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
  }
}

// The file's bytes are kept between inputs and only those from the first
// one that differs from the last input's file are replaced: consecutive
// inputs mostly share their prefix and padding, and copying a MiB of them
// for every input would cost more than the read under test.
std::string g_written;  // the file's bytes as they stand

// How many of the n bytes at a and b agree before the first that differs.
std::size_t CommonLength(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t kChunk = 4096;
  std::size_t i = 0;
  while (i + kChunk <= n && std::memcmp(a + i, b + i, kChunk) == 0) i += kChunk;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void Assemble(const Layout& layout) {
  const std::string_view parts[] = {layout.prefix, layout.padding, layout.body};
  std::size_t same = 0;  // bytes at the start that are in place already
  for (const std::string_view part : parts) {
    const std::size_t equal =
        CommonLength(part.data(), g_written.data() + same, std::min(part.size(), g_written.size() - same));
    same += equal;
    if (equal != part.size()) break;
  }
  g_written.resize(same);
  std::size_t offset = 0;
  for (const std::string_view part : parts) {
    if (offset + part.size() > same) g_written.append(part.substr(same > offset ? same - offset : 0));
    offset += part.size();
  }
}

// The file ReadStepFile reads: g_written, whole.
bool WriteFile() {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < g_written.size();) {
    const ssize_t n = ::write(fd, g_written.data() + done, g_written.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// ---- The layout --------------------------------------------------------------

// The smallest multiple of `step`, at least `step`, that is at or past `least`.
std::uint64_t MultipleAtOrPast(std::uint64_t step, std::uint64_t least) {
  return std::max<std::uint64_t>(1, (least + step - 1) / step) * step;
}

Layout LayOut(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 5;
  std::uint8_t h[kHeader] = {};
  const std::size_t headerLength = std::min(size, kHeader);
  std::memcpy(h, data, headerLength);
  Layout layout;
  layout.body = std::string_view(reinterpret_cast<const char*>(data) + headerLength, size - headerLength);
  if ((h[0] & 0x08) && (h[1] & 0x80)) {
    layout.prefixValues = static_cast<std::size_t>(kMaxSteps - (h[1] & 0x7F));
    layout.prefix = std::string_view(g_prefix).substr(0, g_prefixEnd[layout.prefixValues]);
  }
  const unsigned windowBlocks = 1u + (h[0] >> 4);
  if (windowBlocks != 16) {
    // Every block of the prefix is one more read: a prefixed file takes
    // blocks of 512 to 4337 bytes, so that it costs tens of reads, not
    // thousands.
    layout.geometry.blockSize = layout.prefix.empty() ? 1u + h[4] : 512u + 15u * h[4];
    layout.geometry.windowSize = layout.geometry.blockSize * windowBlocks;
  }
  const std::uint64_t block = layout.geometry.blockSize;
  const std::uint64_t window = layout.geometry.windowSize;
  const unsigned place = h[0] & 0x07;
  if (place >= 4) {
    // The body starts `before` bytes ahead of the boundary, which lies far
    // enough on for that start to come after the prefix.
    const std::uint64_t before = (h[2] | (std::uint64_t{h[3]} << 8)) % (layout.body.size() + 1);
    const std::uint64_t least = layout.prefix.size() + before;
    switch (place) {
      case 4: layout.boundary = MultipleAtOrPast(block, least); break;
      case 5: layout.boundary = MultipleAtOrPast(block, least) + block; break;
      case 6: layout.boundary = MultipleAtOrPast(window, least); break;
      default: layout.boundary = MultipleAtOrPast(window, least) + block; break;
    }
    const std::uint64_t paddingLength = layout.boundary - before - layout.prefix.size();
    if (paddingLength > g_padding.size()) Mismatch("the padding fixture is too short", std::to_string(paddingLength));
    layout.padding = std::string_view(g_padding).substr(0, paddingLength);
  }
  return layout;
}

// ---- ReadStepBytes and ReadStepFile ---------------------------------------------

bool SameContents(const qmx::StepFileContents& a, const qmx::StepFileContents& b) {
  return a.ok == b.ok && a.error == b.error && a.warning == b.warning && a.values.size() == b.values.size() &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

void CheckReadStepBytes(const Layout& file, bool throughFile) {
  const ModelResult expected = Model(file.prefixValues, {{file.padding, true}, {file.body, false}});
  const qmx::StepFileContents read = qmx::ReadStepBytes(file.geometry, g_written);
  if (throughFile) {
    if (!WriteFile()) Mismatch("cannot write the step file", g_path);
    if (!SameContents(qmx::ReadStepFile(file.geometry, g_path), read)) {
      Mismatch("ReadStepFile and ReadStepBytes disagree", g_path);
    }
  }
  // The model speaks of the message a caller's text would end up as: the
  // failure, the over-limit warning, or what the caller left there.
  const std::string message = !read.ok ? read.error : read.OverLimit() ? read.warning : kUntouched;

  if (read.ok != expected.ok) {
    Mismatch("result", std::to_string(read.ok) + " expected " + std::to_string(expected.ok));
  }
  if (message != expected.message) Mismatch("message", "[" + message + "] expected [" + expected.message + "]");
  // A failed read returns no values at all.
  const std::size_t count = expected.ok ? expected.count : 0;
  if (read.values.size() != count) {
    Mismatch("values", std::to_string(read.values.size()) + " expected " + std::to_string(count));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double want = i < file.prefixValues ? g_prefixValues[i] : expected.values[i - file.prefixValues];
    if (std::memcmp(&read.values[i], &want, sizeof want) != 0) {
      Mismatch("values", "index " + std::to_string(i) + ": " + std::to_string(read.values[i]) + " expected " +
                             std::to_string(want));
    }
  }
}

// ---- ReadFileByte ----------------------------------------------------------------

// What the window must look like after a successful ReadFileByte at `pos`:
// unchanged when `pos` was already loaded; otherwise starting at `pos`
// rounded down to the window size, loaded up to the end of `pos`'s block or
// the end of the file, keeping what it had loaded when it stays put.
void ExpectedWindow(const FileWindowGeometry& geometry, std::uint64_t fileLength, std::uint64_t pos,
                    std::uint64_t& start, std::uint32_t& length) {
  if (pos >= start && pos < start + length) return;
  const std::uint64_t newStart = pos / geometry.windowSize * geometry.windowSize;
  if (newStart != start) {
    start = newStart;
    length = 0;
  }
  const std::uint64_t blockEnd = (pos - start) / geometry.blockSize * geometry.blockSize + geometry.blockSize;
  length = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockEnd, fileLength - start));
}

void CheckReadFileByte(const Layout& file, const std::uint8_t* data, std::size_t size) {
  const std::uint64_t fileLength = file.Size();
  if (fileLength == 0) return;
  // A buffer of exactly the window's size, so that AddressSanitizer sees a
  // byte written past it. The tool's 1 MiB one is kept between inputs: taking
  // it fresh each time costs more than the rest of the check.
  static const std::unique_ptr<unsigned char[]> toolWindow(new unsigned char[kStepFileWindow.windowSize]);
  const FileWindowGeometry& geometry = file.geometry;
  std::unique_ptr<unsigned char[]> smallWindow;
  unsigned char* window = toolWindow.get();
  if (geometry.windowSize != kStepFileWindow.windowSize) {
    smallWindow.reset(new unsigned char[geometry.windowSize]);
    window = smallWindow.get();
  }
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint64_t modelStart = 0;
  std::uint32_t modelLength = 0;
  const std::uint64_t anchors[] = {0, file.boundary, geometry.blockSize, geometry.windowSize, fileLength};
  // Up to eight probes, two bytes each, from the end of the input.
  for (std::size_t k = 0; k < 8 && 2 * k + 2 <= size; ++k) {
    const std::uint8_t a = data[size - 1 - 2 * k];
    const std::uint8_t b = data[size - 2 - 2 * k];
    const std::uint64_t anchor = anchors[a % 5];
    const std::int64_t delta = static_cast<std::int64_t>(b) - 128;
    const std::uint64_t pos =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(anchor) + delta, 0,
                                                            static_cast<std::int64_t>(fileLength) - 1));
    unsigned char byte = 0;
    if (!qmx::ReadFileByte(geometry, g_written, window, start, length, pos, byte)) {
      Mismatch("ReadFileByte failed", std::to_string(pos));
    }
    ExpectedWindow(geometry, fileLength, pos, modelStart, modelLength);
    if (byte != file.At(pos)) Mismatch("ReadFileByte byte", std::to_string(pos));
    if (start != modelStart || length != modelLength) {
      Mismatch("ReadFileByte window", "pos " + std::to_string(pos) + ": start " + std::to_string(start) +
                                          " length " + std::to_string(length) + ", expected " +
                                          std::to_string(modelStart) + " " + std::to_string(modelLength));
    }
    if (!file.Holds(start, window, length)) Mismatch("ReadFileByte window bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file of the second check is in memory (/dev/shm) where the system
  // has it, since a disk file system may flush a rewritten file at every
  // close.
  const char* base = std::getenv("TMPDIR");
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                    : base != nullptr && *base != '\0' ? base
                                                       : "/tmp";
  dir += "/qmx42r_fuzz_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_path = dir + "/steps.csv";
  g_written.reserve(3 * std::size_t{kStepFileWindow.windowSize});
  std::atexit(RemoveFile);
  BuildFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Layout file = LayOut(data, size);
  Assemble(file);
  CheckReadStepBytes(file, size % 32 == 0);
  CheckReadFileByte(file, data, size);
  return 0;
}
