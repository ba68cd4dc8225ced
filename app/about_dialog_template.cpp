/*
 * Builds the About box's template on the first request and hands out that same constant object
 * from then on.
 */
#include "app/about_dialog_template.h"

namespace qmx {

namespace {

using K = ControlKind;

DialogTemplate BuildAbout() {
  DialogTemplate d;
  d.resourceId = 100;
  d.caption = "バージョン情報";
  d.width = 235;
  d.height = 55;
  d.fontFace = "MS UI Gothic";
  d.fontPointSize = 9;
  ControlStyle text;
  text.noPrefix = true;
  ControlStyle ok;
  ok.tabStop = true;
  ok.groupStart = true;
  d.controls = {
      {-1, K::kIcon, "", 11, 17, 20, 20, ControlStyle{}},
      {-1, K::kLabel, "QMX42R Tool Version 1.0", 40, 10, 119, 8, text},
      {1, K::kDefaultPushButton, "OK", 178, 7, 50, 16, ok},
  };
  return d;
}

}  // namespace

const DialogTemplate& AboutDialogTemplate() {
  // Callers may keep the address, as main does when it passes it to the host: the static lives
  // until the program ends.
  static const DialogTemplate kAbout = BuildAbout();
  return kAbout;
}

}  // namespace qmx
