#pragma once

#include <string>
#include <string_view>

namespace qmx::cli {

// A name as given (a file name may hold any byte but '/' and NUL) made safe
// to show on a terminal: control characters (C0, DEL, C1), the marks that
// turn text around or break lines (bidirectional overrides and isolates, the
// line and paragraph separators) and bytes that are not UTF-8 are shown as
// \xNN, one per byte, so that a name cannot move the cursor, recolour the
// screen, start a line of its own or pass for another name.
std::string PrintableText(std::string_view text);

}  // namespace qmx::cli
