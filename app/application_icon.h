#pragma once

namespace qmx {

// The application icon (a 32 x 32 picture of a step sequence), built into
// the program as a resource: the window's big and small icon, the picture
// of the minimised window and of the About box.
inline constexpr const char* kApplicationIconResource = ":/qmx42r/qmx42r_tool.png";

}  // namespace qmx
