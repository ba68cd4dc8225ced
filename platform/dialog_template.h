#pragma once

#include <string>
#include <vector>

namespace qmx {

enum class ControlKind {
  kPushButton,
  kDefaultPushButton,
  kRadioButton,   // automatic radio button
  kEdit,
  kDropDownList,
  kUpDown,        // takes the preceding control as its buddy
  kProgressBar,
  kLabel,
  kHiddenFrame,   // never shown; exists for its placement
  kIcon,
};

enum class TextAlignment { kLeft, kCenter, kRight };

// Style bits of a control row; only those the tool's dialogs use.
struct ControlStyle {
  bool tabStop = false;
  bool groupStart = false;
  bool border = false;
  bool readOnly = false;
  bool digitsOnly = false;
  bool autoHScroll = false;
  bool noPrefix = false;      // text shown without ampersand processing
  bool verticalScroll = false;
  bool smooth = false;
  TextAlignment align = TextAlignment::kLeft;
};

// One control of a dialog template, positioned in dialog units.
struct ControlTemplate {
  int id = -1;
  ControlKind kind = ControlKind::kLabel;
  std::string caption;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  ControlStyle style{};
};

// A dialog as data: caption, size in dialog units, font, and its controls in
// template order (which is also Tab and stacking order).
struct DialogTemplate {
  int resourceId = 0;
  std::string caption;
  int width = 0;
  int height = 0;
  std::string fontFace;
  int fontPointSize = 9;
  bool minimizeBox = false;
  std::vector<ControlTemplate> controls;
};

}  // namespace qmx
