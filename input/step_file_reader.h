#pragma once

#include <cstdint>
#include <string>

#include "core/tool_state.h"
#include "platform/dialog_window.h"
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

// Reads a step file into state.stepData/state.stepCount (only on success;
// loadBuffer is the scratch array). Values are runs of the bytes + - . 0-9 D
// E d e, separated by any mix of tab, LF, CR, space, comma and semicolon; any
// other byte makes the file invalid. At most limits::kMaxSteps values are
// taken; when a value follows them, `message` receives the over-limit warning
// and the read still succeeds. On failure `message` holds the reason and the
// sequence is unchanged; on success `message` is otherwise left as it was.
bool ReadStepFile(const std::string& path, ToolState& state, std::string& message);
// The same through a window of another geometry.
bool ReadStepFile(const FileWindowGeometry& geometry, const std::string& path, ToolState& state,
                  std::string& message);

// Shows the file-open dialog through the window interface, reads the chosen
// file, and on success sets the file path edit (ids::kFilePath) to the full
// path. `selected` is false when the operator cancelled (result true, nothing
// changed); result false means the chosen file could not be read and
// `message` says why.
bool SelectStepFile(DialogWindow& window, ToolState& state, bool& selected, std::string& message);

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

}  // namespace qmx
