#pragma once

#include <string>

namespace qmx {

// The folder that holds the running program's executable, as an absolute
// path in UTF-8 without a trailing separator; empty when the system cannot
// tell. Files installed beside the program are found from here, never
// through a search path.
std::string ExecutableDirectory();

}  // namespace qmx
