#include "input/step_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/tool_state.h"
#include "input/numeric_text.h"
#include "platform/read_only_file.h"
#include "tests/support/file_holder.h"
#include "tests/support/loaded_library.h"
#include "tests/support/temp_folder.h"
#include "tests/support/skip_or_fail.h"

namespace qmx {
namespace {

const std::string kOpenError = "ファイルオープンエラーです。";
const std::string kInvalidData = "無効なデータが含まれています。\n\n読み込みを中止しました。";
const std::string kOverLimit =
    "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。";
constexpr std::uint64_t kW = kFileWindowSize;

// The reader's answer taken in as the window takes it: the values into the
// state only on success; the reason, or the over-limit warning, into the
// message, which is otherwise left as it was.
bool ReadInto(const FileWindowGeometry& geometry, const std::string& path, ToolState& state, std::string& message) {
  const StepFileContents contents = ReadStepFile(geometry, path);
  if (!contents.ok) {
    EXPECT_TRUE(contents.values.empty()) << "a failed read returns no values";
    EXPECT_TRUE(contents.warning.empty());
    message = contents.error;
    return false;
  }
  EXPECT_LE(contents.values.size(), static_cast<std::size_t>(limits::kMaxSteps));
  std::copy(contents.values.begin(), contents.values.end(), state.stepData.begin());
  state.stepCount = static_cast<std::int32_t>(contents.values.size());
  if (contents.OverLimit()) message = contents.warning;
  return true;
}

bool ReadInto(const std::string& path, ToolState& state, std::string& message) {
  return ReadInto(kStepFileWindow, path, state, message);
}

// A ReadFileByte at `position`, and the window it must leave.
struct WindowStep {
  std::uint64_t position;
  std::uint64_t start;
  std::uint32_t length;
};

class StepFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
    ResetState();
  }

  void ResetState() {
    state_ = std::make_unique<ToolState>();
    // A sequence loaded earlier, which a failed read must leave in force.
    for (std::size_t i = 0; i < kOld.size(); ++i) state_->stepData[i] = kOld[i];
    state_->stepCount = static_cast<std::int32_t>(kOld.size());
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return path;
  }

  void ExpectSequence(const std::vector<double>& values) {
    ASSERT_EQ(state_->stepCount, static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(state_->stepData[i], values[i]) << "step " << i;
  }

  void ExpectOldSequence() { ExpectSequence(kOld); }

  const std::vector<double> kOld{100.0, 101.0, 102.0, 103.0, 104.0, 105.0, 106.0, 107.0, 108.0, 109.0, 110.0};
  test::TempFolder folder_{"qmx42r_input"};
  std::filesystem::path dir_;
  std::unique_ptr<ToolState> state_;
};

TEST_F(StepFileReaderTest, ReadsValuesBetweenAnyMixOfSeparators) {
  struct Row {
    std::string bytes;
    std::vector<double> values;
  };
  const std::vector<Row> rows{
      {"1,2,3", {1, 2, 3}},
      {"1,,2", {1, 2}},
      {" 1  2 ", {1, 2}},
      {"1;2\t3 4\r\n5\n6\r7,;\t \r\n8\r\n", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"\r\n\r\n-.5e1\r\n1D3;+2.;1d-2\n1E-400", {-5, 1000, 2, 0.01, 0.0}},
      {"", {}},
      {" \t\r\n,;\r\n\r\n", {}},
  };
  for (const Row& row : rows) {
    ResetState();
    std::string message = "untouched";
    EXPECT_TRUE(ReadInto(Write("values.csv", row.bytes), *state_, message)) << row.bytes;
    EXPECT_EQ(message, "untouched") << row.bytes;
    ExpectSequence(row.values);
    // Entries past the new count keep what they held.
    EXPECT_EQ(state_->stepData[row.values.size()], kOld[row.values.size()]) << row.bytes;
  }
}

TEST_F(StepFileReaderTest, RefusesInvalidBytesAndValuesKeepingTheOldSequence) {
  const std::vector<std::string> rows{
      "1-2",
      "1,1.2.3,4",
      "1 2 1.2.3",                  // the bad value ends at the end of the file
      "\xEF\xBB\xBF" "1,2",         // UTF-8 byte-order mark
      "Voltage\r\n1\r\n2\r\n",      // a header line
      "1\r\n2V\r\n",                // a unit
      std::string("1\0 2", 4),      // NUL
      "1\v2",                       // vertical tab is no separator here
      "1,\v5,2",                    // nor leading white space of a number
      "1,2,3\x1A",                  // end-of-file mark of old editors
      "1\r\n1e400\r\n",             // too large for a double
      "1\r\nE\r\n",
      "1\r\n\xEF\xBC\x91\r\n",      // full-width digit
      "1,-inf,2",
      "1,-nan,2",
      "1,1e,2",
      "1,-,2",
      "1,.,2",
      "1,-.e1,2",
  };
  for (const std::string& bytes : rows) {
    std::string message;
    EXPECT_FALSE(ReadInto(Write("bad.csv", bytes), *state_, message)) << bytes;
    EXPECT_EQ(message, kInvalidData) << bytes;
    ExpectOldSequence();
  }
}

TEST_F(StepFileReaderTest, WarnsOnlyWhenSomethingFollowsTheLastValueTaken) {
  std::string base;
  std::vector<double> expected;
  for (int i = 0; i < limits::kMaxSteps; ++i) {
    if (i > 0) base += "\r\n";
    base += (i % 3 == 0 ? "-" : "") + std::to_string(i % 23) + ".25";
    expected.push_back((i % 3 == 0 ? -1.0 : 1.0) * ((i % 23) + 0.25));
  }
  struct Row {
    std::string tail;
    bool warning;
  };
  const std::vector<Row> rows{
      {"", false},                  // the last value ends at the end of the file
      {"\n", false},
      {"\r\n", false},              // CR LF after the last value loses nothing
      {"\r\n \t,;\r\n\r\n", false},
      {"\r\n7", true},              // one more value
      {"\r\n7\r\n8\r\n", true},
      {"\r\n1.2.3\r\n", true},      // never converted, so no error
      {",X", true},                 // an invalid byte after the separator: no error
      {"\r\n\r\n\xEF\xBB\xBF", true},
  };
  for (const Row& row : rows) {
    ResetState();
    std::string message;
    EXPECT_TRUE(ReadInto(Write("full.csv", base + row.tail), *state_, message)) << "tail [" << row.tail << "]";
    EXPECT_EQ(message, row.warning ? kOverLimit : std::string()) << "tail [" << row.tail << "]";
    ExpectSequence(expected);
  }
}

// Every run of value bytes is judged as ParseDoubleText judges it, whether it
// stands inside the file or ends it.
TEST_F(StepFileReaderTest, JudgesEachValueAsTheConversionDoes) {
  const std::string alphabet = "0123456789+-.EeDd";
  std::mt19937_64 random(5);
  auto pick = [&](std::size_t high) { return std::uniform_int_distribution<std::size_t>(0, high)(random); };
  int accepted = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string value;
    for (std::size_t i = pick(6) + 1; i > 0; --i) value.push_back(alphabet[pick(alphabet.size() - 1)]);
    double expected = 0.0;
    const bool ok = ParseDoubleText(value, expected);
    accepted += ok ? 1 : 0;
    for (const std::string& bytes : {"7," + value + "\r\n", "7\n" + value}) {
      ResetState();
      std::string message;
      ASSERT_EQ(ReadInto(Write("one.csv", bytes), *state_, message), ok) << "[" << bytes << "]";
      if (ok) {
        ASSERT_EQ(state_->stepCount, 2);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(state_->stepData[1]), std::bit_cast<std::uint64_t>(expected))
            << "[" << bytes << "]";
      } else {
        ASSERT_EQ(message, kInvalidData);
      }
    }
  }
  EXPECT_GT(accepted, 300);
}

// Values and separator runs across window boundaries, a value that ends
// exactly at a boundary, one that starts exactly at one, one that spans two
// boundaries, and a last value ended by the end of the file.
TEST_F(StepFileReaderTest, ReadsAcrossWindowBoundariesWithoutLossOrRepetition) {
  std::string bytes;
  const std::string separators = "\t\n\r ,;";
  auto padTo = [&](std::uint64_t offset) {
    ASSERT_LE(bytes.size(), offset);
    while (bytes.size() < offset) bytes.push_back(separators[bytes.size() % separators.size()]);
  };
  bytes += "1.25";
  padTo(kW - 3);
  bytes += "-12.5e-1";  // 3 bytes before the boundary, 5 after
  padTo(2 * kW - 4);
  bytes += "3.75";  // ends at the boundary
  padTo(3 * kW);
  bytes += "5.5";  // starts at the boundary
  padTo(4 * kW - 7);  // separators across the boundary
  bytes += ";";
  padTo(4 * kW + 100);
  const std::size_t zeros = static_cast<std::size_t>(2 * kW + kW / 4);
  bytes += "0." + std::string(zeros, '0') + "5e" + std::to_string(zeros);  // 0.5, spanning two boundaries
  bytes += "\r\n-6.25";
  ASSERT_GT(bytes.size(), 6 * kW);

  std::string message;
  ASSERT_TRUE(ReadInto(Write("big.txt", bytes), *state_, message)) << message;
  EXPECT_EQ(message, "");
  ExpectSequence({1.25, -1.25, 3.75, 5.5, 0.5, -6.25});
}

// A value that runs on past the loaded bytes is not kept whole once it is
// long: what is kept of it must give the verdict and the value that the
// whole text gives.
TEST_F(StepFileReaderTest, AValueTooLongToKeepIsJudgedAsItsWholeText) {
  const std::string z(3000, '0');
  const std::string nines(1000, '9');
  // 2^53 + 1: exactly half-way between two doubles, so every later digit
  // decides the rounding.
  const std::string half = "9007199254740993";
  std::vector<std::string> values = {
      std::string(5000, '1'),                       // overflows
      "0." + z + "1",                               // underflows to a zero
      "-0." + z + "1",                              // to a negative zero
      "1." + z,                                     // 1
      z + "7.25",                                   // leading zeros
      "+" + z + "3",                                // a plus sign
      "-." + z + "25e3002",                         // point first, exponent brings it back
      "1" + z + "e-3000",                           // 1
      "1" + z + "D-3002",                           // 0.01, Fortran's letter
      "1e-" + z + "5",                              // a long exponent
      "0e" + std::string(3000, '9'),                // a zero with a vast exponent
      half + z,                                     // half-way: to even
      half + z + "1",                               // above half-way: up
      half + std::string(790, '0') + "1" + z,       // the deciding digit beyond those kept
      "0." + nines + "e1",                          // rounds up to 10
      "-" + nines + "." + nines + "e-1000",
      // no number, whatever the length
      z + "..5", z + "-1", z + "e", z + "e+", z + "E5E5", z + "1D5e3", "+-" + z, "-." + z + "e5" + "+", ".", "+" + z + "e",
      "e" + z, "." + z + "e",
  };
  // And long numbers made at random, a quarter of them with one byte spoilt.
  std::mt19937_64 random(11);
  const auto upTo = [&](std::size_t high) { return std::uniform_int_distribution<std::size_t>(0, high)(random); };
  const auto digits = [&](std::size_t count) {
    std::string text;
    const bool zeros = upTo(2) == 0;  // runs of zeros move the point without adding digits
    for (std::size_t i = 0; i < count; ++i) text.push_back(zeros && upTo(20) != 0 ? '0' : static_cast<char>('0' + upTo(9)));
    return text;
  };
  for (int n = 0; n < 200; ++n) {
    const std::string sign = std::string("+-").substr(upTo(1), upTo(1));
    std::string body = digits(upTo(1500));
    if (upTo(1) == 0) body += "." + digits(upTo(1500));
    // Leading digits make every text long enough to be folded.
    if (body.size() < 600) body = digits(600) + body;
    if (upTo(1) == 0) {
      body += std::string("eEdD").substr(upTo(3), 1) + std::string("+-").substr(upTo(1), upTo(1)) +
              digits(upTo(3) == 0 ? upTo(1000) : upTo(4) + 1);
    }
    std::string value = sign + body;
    if (upTo(3) == 0) value[upTo(value.size() - 1)] = "0123456789+-.eEdD"[upTo(16)];
    values.push_back(value);
  }
  int accepted = 0;
  for (const std::string& value : values) {
    double expected = 0.0;
    const bool ok = ParseDoubleText(value, expected);
    accepted += ok ? 1 : 0;
    for (const std::string& bytes : {"7," + value + "\r\n8", "7\n" + value}) {
      const std::string path = Write("long.csv", bytes);
      for (const FileWindowGeometry& g : {FileWindowGeometry{64, 16}, FileWindowGeometry{256, 256}}) {
        ResetState();
        std::string message = "untouched";
        ASSERT_EQ(ReadInto(g, path, *state_, message), ok) << value.substr(0, 80) << "... " << value.size();
        if (!ok) {
          ASSERT_EQ(message, kInvalidData);
          continue;
        }
        ASSERT_GE(state_->stepCount, 2);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(state_->stepData[1]), std::bit_cast<std::uint64_t>(expected))
            << value.substr(0, 80) << "... " << value.size();
      }
    }
  }
  EXPECT_GT(accepted, 20);
  EXPECT_LT(accepted, static_cast<int>(values.size()) - 20);
}

// The window geometry changes where the file is cut into reads, never what
// is read: every file gives through a small window, filled by blocks of any
// size that divides it, what it gives through the tool's own.
TEST_F(StepFileReaderTest, AnyWindowGeometryReadsWhatTheToolsWindowReads) {
  std::string full;
  for (int i = 0; i < limits::kMaxSteps; ++i) full += std::to_string(i % 10) + (i % 2 == 0 ? "\n" : ",");
  const std::string longValue = "0." + std::string(300, '0') + "5e301";
  struct Row {
    std::string bytes;
    bool ok;
    std::string message;
  };
  const std::vector<Row> rows{
      {"1.25;-12.5e-1\r\n3.75\t\t5.5 ,;-.5 1D3\r\n+2.\n", true, "untouched"},
      {"7,\r\n" + longValue + "\r\n-6.25", true, "untouched"},               // a value across many windows
      {"7," + longValue, true, "untouched"},                                  // and one that ends the file
      {"1,2,3," + std::string(500, ' ') + "4\r\n5X,6", false, kInvalidData},   // invalid byte after many blocks
      {"1,2,3," + std::string(500, ' ') + "4\r\n1.2.3", false, kInvalidData},  // bad last value
      {full, true, "untouched"},                                              // exactly the limit
      {full + "\r\n\r\n   ", true, "untouched"},                             // then separators only
      {full + "\r\n \t" + std::string(300, ';') + "8", true, kOverLimit},      // then a value windows later
  };
  const std::vector<FileWindowGeometry> geometries{{1, 1}, {2, 1}, {7, 7}, {12, 4}, {64, 16}, {300, 100}, {4096, 64}};
  for (std::size_t f = 0; f < rows.size(); ++f) {
    const std::string path = Write("file" + std::to_string(f) + ".csv", rows[f].bytes);
    ResetState();
    std::string wantMessage = "untouched";
    ASSERT_EQ(ReadInto(path, *state_, wantMessage), rows[f].ok) << "file " << f;
    ASSERT_EQ(wantMessage, rows[f].message) << "file " << f;
    const std::vector<double> want(state_->stepData.begin(), state_->stepData.begin() + state_->stepCount);
    for (const FileWindowGeometry& g : geometries) {
      ResetState();
      std::string message = "untouched";
      EXPECT_EQ(ReadInto(g, path, *state_, message), rows[f].ok) << "file " << f << ", window " << g.windowSize;
      EXPECT_EQ(message, rows[f].message) << "file " << f << ", window " << g.windowSize;
      ExpectSequence(want);
    }
  }
}

TEST_F(StepFileReaderTest, FileThatCannotBeOpenedGivesTheOpenError) {
  const std::string missing = (dir_ / "missing.csv").string();
  std::string message;
  EXPECT_FALSE(ReadInto(missing, *state_, message));
  EXPECT_EQ(message, kOpenError);
  ExpectOldSequence();

  message.clear();
  EXPECT_FALSE(ReadInto(dir_.string(), *state_, message));  // a directory
  EXPECT_EQ(message, kOpenError);
  ExpectOldSequence();

  // A device opens like a file but is none.
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  message.clear();
  EXPECT_FALSE(ReadInto(device, *state_, message));
  EXPECT_EQ(message, kOpenError);
  ExpectOldSequence();
}

TEST_F(StepFileReaderTest, FileHeldByAnotherHolderGivesTheOpenErrorAndTheLockIsReleasedAfterARead) {
  const std::string path = Write("held.csv", "1,2,3");
  test::FileHolder holder;
  ASSERT_TRUE(holder.Hold(path));

  std::string message;
  EXPECT_FALSE(ReadInto(path, *state_, message));
  EXPECT_EQ(message, kOpenError);
  ExpectOldSequence();

  holder.Release();
  message.clear();
  EXPECT_TRUE(ReadInto(path, *state_, message));
  ExpectSequence({1, 2, 3});

  // The reader closed the file behind it, after success and after failure.
  Write("bad.csv", "1,x");
  EXPECT_FALSE(ReadInto((dir_ / "bad.csv").string(), *state_, message));
  for (const std::string name : {"held.csv", "bad.csv"}) {
    EXPECT_TRUE(test::FileHolder::NobodyHolds((dir_ / name).string())) << name;
  }
}

TEST_F(StepFileReaderTest, ExclusiveOpenKeepsASecondOpenOut) {
  const std::string path = Write("one.csv", "1");
  ReadOnlyFile first;
  ASSERT_TRUE(first.OpenExclusive(path));
  ReadOnlyFile second;
  EXPECT_FALSE(second.OpenExclusive(path));
  // Nor can another program have it while the tool reads it, however
  // leniently it asks.
  test::FileHolder other;
  EXPECT_FALSE(other.Hold(path));
  first.Close();
  EXPECT_TRUE(second.OpenExclusive(path));
}

// Paths are UTF-8 inside the tool; the system is asked with the very name,
// not with the bytes read in some code page.
TEST_F(StepFileReaderTest, PathWithJapaneseAndAccentedNamesIsReadAndHeld) {
  const std::string folder = (dir_ / "").string() + "測定データ é";
  const std::string path = folder + "/ステップ①.csv";
  ASSERT_TRUE(std::filesystem::create_directory(test::FromUtf8(folder)));
  {
    std::ofstream out(test::FromUtf8(path), std::ios::binary);
    out << "1.5\r\n-2\r\n";
    ASSERT_TRUE(out.good());
  }
  std::string message;
  EXPECT_TRUE(ReadInto(path, *state_, message)) << message;
  ExpectSequence({1.5, -2});

  ReadOnlyFile file;
  ASSERT_TRUE(file.OpenExclusive(path));
  std::uint64_t length = 0;
  ASSERT_TRUE(file.Length(length));
  EXPECT_EQ(length, 9u);
  test::FileHolder other;
  EXPECT_FALSE(other.Hold(path));
  file.Close();
  EXPECT_TRUE(other.Hold(path));

  // The same name with a byte that is no UTF-8 names no file at all.
  std::string damaged = path;
  damaged[damaged.size() - 8] = '\xFF';
  EXPECT_FALSE(file.OpenExclusive(damaged));
}

TEST_F(StepFileReaderTest, ReadFileByteLoadsAlignedWindowsAsFarAsUsed) {
  const std::uint64_t length = 2 * kW + kW / 2;
  std::string bytes(length, '\0');
  auto patternAt = [](std::uint64_t offset) { return static_cast<unsigned char>((offset * 7 + (offset >> 20)) & 0xFF); };
  for (std::uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(patternAt(i));
  const std::string path = Write("pattern.bin", bytes);

  ReadOnlyFile file;
  ASSERT_TRUE(file.OpenExclusive(path));
  std::vector<unsigned char> window(kW);
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
  constexpr std::uint32_t kBlock = 64 * 1024;
  const std::vector<WindowStep> steps{
      {0, 0, kBlock},  // a window is loaded as far as it is used
      {kBlock + 1, 0, 2 * kBlock},
      {kW - 1, 0, static_cast<std::uint32_t>(kW)},
      {kW, kW, kBlock},
      {2 * kW + 5, 2 * kW, kBlock},
      {length - 1, 2 * kW, static_cast<std::uint32_t>(kW / 2)},  // the last window stops at the end
      {3, 0, kBlock},
  };
  for (const WindowStep& s : steps) {
    unsigned char byte = 0;
    ASSERT_TRUE(ReadFileByte(file, length, window.data(), windowStart, windowLength, s.position, byte));
    EXPECT_EQ(byte, patternAt(s.position)) << s.position;
    EXPECT_EQ(windowStart, s.start) << s.position;
    EXPECT_EQ(windowLength, s.length) << s.position;
  }

  unsigned char byte = 0;
  std::fstream writer(path, std::ios::in | std::ios::out | std::ios::binary);
#ifdef _WIN32
  // Share mode 0 keeps every writer out while the file is read.
  EXPECT_FALSE(writer.is_open());
#else
  // Within the window the file is not read again: a byte changed behind the
  // reader's back shows only once its window is loaded anew.
  ASSERT_TRUE(writer.is_open());
  writer.seekp(10);
  writer.put('\x01');
  writer.close();
  ASSERT_FALSE(writer.fail());
  ASSERT_TRUE(ReadFileByte(file, length, window.data(), windowStart, windowLength, 10, byte));
  EXPECT_EQ(byte, patternAt(10));
  ASSERT_TRUE(ReadFileByte(file, length, window.data(), windowStart, windowLength, kW, byte));
  ASSERT_TRUE(ReadFileByte(file, length, window.data(), windowStart, windowLength, 10, byte));
  EXPECT_EQ(byte, 0x01);
#endif

  // A window that the file cannot fill is a read failure.
  EXPECT_FALSE(ReadFileByte(file, length + 10, window.data(), windowStart, windowLength, length + 2, byte));
}

// The same rules through a small window whose block is no power of two.
TEST_F(StepFileReaderTest, ReadFileByteFollowsTheWindowGeometryItIsGiven) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123";  // 30 bytes
  const std::string path = Write("letters.bin", bytes);
  ReadOnlyFile file;
  ASSERT_TRUE(file.OpenExclusive(path));
  const FileWindowGeometry geometry{12, 3};
  std::vector<unsigned char> window(geometry.windowSize);
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
  const std::vector<WindowStep> steps{
      {0, 0, 3},   {2, 0, 3},   {4, 0, 6},   {11, 0, 12}, {1, 0, 12},
      {12, 12, 3}, {23, 12, 12}, {25, 24, 3}, {29, 24, 6},  // the last window stops at the end of the file
      {13, 12, 3},
  };
  for (const WindowStep& s : steps) {
    unsigned char byte = 0;
    ASSERT_TRUE(
        ReadFileByte(geometry, file, bytes.size(), window.data(), windowStart, windowLength, s.position, byte));
    EXPECT_EQ(byte, static_cast<unsigned char>(bytes[s.position])) << s.position;
    EXPECT_EQ(windowStart, s.start) << s.position;
    EXPECT_EQ(windowLength, s.length) << s.position;
  }
}

TEST_F(StepFileReaderTest, ReadFileByteReachesPastFourGibibytes) {
  const std::string path = (dir_ / "sparse.bin").string();
  const std::uint64_t offset = (std::uint64_t{5} << 30) + 3;
  {
    // A write past the end leaves a hole where the file system allows it.
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.put('7');
    out.close();
    if (out.fail()) QMX42R_SKIP_OR_FAIL() << "this file system cannot hold a sparse 5 GiB file";
  }

  ReadOnlyFile file;
  ASSERT_TRUE(file.OpenExclusive(path));
  std::uint64_t length = 0;
  ASSERT_TRUE(file.Length(length));
  EXPECT_EQ(length, offset + 1);
  std::vector<unsigned char> window(kW);
  std::uint64_t windowStart = 0;
  std::uint32_t windowLength = 0;
  unsigned char byte = 0;
  ASSERT_TRUE(ReadFileByte(file, length, window.data(), windowStart, windowLength, offset, byte));
  EXPECT_EQ(byte, '7');
  EXPECT_EQ(windowStart, std::uint64_t{5} << 30);
  EXPECT_EQ(windowLength, 4u);
}

}  // namespace
}  // namespace qmx
