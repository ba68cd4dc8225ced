#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_only_file.h"

namespace qmx {

// A step file is read through one window of this size, always starting at a
// multiple of it.
inline constexpr std::uint32_t kFileWindowSize = 1u << 20;

// The window a step file is read through, and the block it is filled by as
// the scan reaches it. The tool always reads with kStepFileWindow; a smaller
// window puts the same boundaries within a few KiB of a file, which is how the
// tests reach them cheaply. blockSize is at least 1 and divides windowSize.
struct FileWindowGeometry {
  std::uint32_t windowSize = 0;
  std::uint32_t blockSize = 0;
};
inline constexpr FileWindowGeometry kStepFileWindow{kFileWindowSize, 64u * 1024u};

// What a step file held, or why it could not be read.
struct StepFileContents {
  bool ok = false;
  std::string error;           // when not ok: the reason, for the operator
  std::vector<double> values;  // when ok: the values, at most limits::kMaxSteps
  std::string warning;         // when ok: empty, or the over-limit warning (a value followed the last one taken)
  bool OverLimit() const { return !warning.empty(); }
};

// The operator's text when memory runs out while a step file is chosen or read.
inline constexpr const char* kOutOfMemoryText = "メモリが不足しています。";

// Reads a step file. Values are runs of the bytes + - . 0-9 D E d e,
// separated by any mix of tab, LF, CR, space, comma and semicolon; any other
// byte makes the file invalid. At most limits::kMaxSteps values are taken;
// when a value follows them the read still succeeds, with the over-limit
// warning. A failed read returns no values.
StepFileContents ReadStepFile(const std::string& path);
// The same through a window of another geometry.
StepFileContents ReadStepFile(const FileWindowGeometry& geometry, const std::string& path);
// The same rules and window over bytes already in memory, as if they were a
// file's: what the file adds (opening, its length, read errors) is left out.
// The fuzz target reads through this, where writing a file for every input
// would cost more than the read.
StepFileContents ReadStepBytes(const FileWindowGeometry& geometry, std::string_view bytes);

// The byte at `position` (below `fileLength`) through the window buffer of
// kFileWindowSize bytes. The window is the part of the file from windowStart,
// a multiple of kFileWindowSize, and windowLength counts its bytes loaded so
// far. A position outside the window moves it to the position rounded down to
// a multiple of kFileWindowSize; a position beyond the loaded part loads the
// window up to the 64 KiB block that holds the position, never past the end
// of the file. False when those bytes cannot be read in full.
bool ReadFileByte(const ReadOnlyFile& file, std::uint64_t fileLength, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position,
                  unsigned char& byte);
// The same with a window of geometry.windowSize bytes filled by blocks of
// geometry.blockSize.
bool ReadFileByte(const FileWindowGeometry& geometry, const ReadOnlyFile& file, std::uint64_t fileLength,
                  unsigned char* window, std::uint64_t& windowStart, std::uint32_t& windowLength,
                  std::uint64_t position, unsigned char& byte);
// The same over bytes in memory.
bool ReadFileByte(const FileWindowGeometry& geometry, std::string_view bytes, unsigned char* window,
                  std::uint64_t& windowStart, std::uint32_t& windowLength, std::uint64_t position,
                  unsigned char& byte);

}  // namespace qmx
