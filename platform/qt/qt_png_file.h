#pragma once

#include <QImage>
#include <string>

namespace qmx {

// Saves an image as PNG at `path` without ever leaving a half-written file
// there: the picture goes to a temporary file beside it, which replaces
// `path` only once it is complete, keeping an existing file's permissions.
// Only a new name or a regular file is replaced: a symbolic link, a pipe or a
// device is refused.
// On failure nothing at `path` has changed and `message` names the path and
// the reason.
bool SavePngFile(const QImage& image, const std::string& path, std::string& message);

}  // namespace qmx
