#pragma once

#include <string>
#include <string_view>

namespace qmx {

// Writes `bytes` as the whole content of the file `path` (UTF-8) in one step:
// the bytes go to a new file beside it, which then takes the name, so that a
// reader never finds the file half-written. Only a new name or an existing
// regular file is replaced; a symbolic link, a directory, a pipe or a device
// is refused, and the rename that puts the file in place replaces the name
// itself, never what a link planted meanwhile points to. A replaced file keeps
// its permission bits. False with the reason in `reason` (nothing changed).
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& reason);

// True when both paths (UTF-8) name one existing file (the same device and
// file number), through links or not.
bool SameExistingFile(const std::string& first, const std::string& second);

}  // namespace qmx
