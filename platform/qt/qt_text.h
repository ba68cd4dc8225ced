#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <string_view>

#include "platform/surface.h"

namespace qmx {

// The tool keeps UTF-8 std::string; Qt strings exist only in platform/qt.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToStdString(const QString& text) { return text.toStdString(); }

// A font whose cell (ascent + descent) is the requested height in pixels, as
// a positive font height asks for on the platform the tool was made for.
QFont CellHeightFont(const FontSpec& spec);

// Maps the tool's Japanese faces to an installed one where they are missing.
void InstallFontSubstitutions();

}  // namespace qmx
