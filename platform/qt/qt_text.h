#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <string_view>

#include "platform/dialog_template.h"
#include "platform/dialog_units.h"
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

// The face a dialog template names, at its point size for a device of
// `logicalDpiY` dots per inch.
QFont DialogFont(const DialogTemplate& dialog, int logicalDpiY);

// Base units as the dialog manager measures them: half the rounded-up
// average width of the 52 letters, and the font's cell height.
DialogBaseUnits MeasureDialogBaseUnits(const QFont& dialogFont);

// The logical dots per inch a new top-level window gets: its screen's, the
// primary one, rounded; 72 where there is no screen.
int NewWindowLogicalDpiY();

}  // namespace qmx
