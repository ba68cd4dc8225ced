#include <gtest/gtest.h>

#include "app/ctest_dlg.h"
#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "tests/support/scripted_window.h"

namespace qmx {
namespace {

using test::ScriptedWindow;

// Start-up draws the empty graph, the badge for no status and blank readouts,
// and gives the voltage entry its large font.
TEST(FirstPicture, StartUpDrawsTheEmptyGraphAndBlankReadouts) {
  ScriptedWindow window(MainDialogTemplate());
  CtestDlg dlg(window, CtestDlg::Libraries{QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY});
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_NE(window.Surf(), nullptr);
  const test::RecordingSurface& s = *window.Surf();
  const Color face = s.ButtonFace();
  const Color outline{128, 128, 128};
  const Color grid{168, 168, 168};

  ASSERT_TRUE(window.At(ids::kVoltageEntry).font.has_value());
  EXPECT_EQ(*window.At(ids::kVoltageEntry).font, (FontSpec{27, 400, "MSゴシック"}));

  // The graph frame is one pixel outside the plot; the plot is button face
  // with its solid 0 V line across the middle.
  const Rect frame = window.ControlPlacement(ids::kGraphFrame);
  EXPECT_EQ(s.GetPixel(frame.left, frame.top), outline);
  EXPECT_EQ(s.GetPixel(frame.right, frame.bottom), outline);
  EXPECT_EQ(s.GetPixel(frame.left + 1, frame.top + 1), face);
  const int zeroRow = frame.top + 1 + (frame.bottom - frame.top - 2 + 1) / 2;
  EXPECT_EQ(s.GetPixel(frame.left + 10, zeroRow), grid);

  // The badge for -1 is empty button face in a grey outline.
  const Rect badge = window.ControlPlacement(ids::kStatusBadge);
  EXPECT_EQ(s.GetPixel(badge.left, badge.top), outline);
  EXPECT_EQ(s.GetPixel(badge.left + 3, badge.top + 3), face);

  // Labels only: "10V" to "-10V", no step scale, no readout, no badge text.
  std::vector<std::string> texts;
  for (const auto& t : s.Texts()) {
    if (!t.text.empty()) texts.push_back(t.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"10V", "8V", "6V", "4V", "2V", "0V", "-2V", "-4V", "-6V", "-8V",
                                             "-10V"}));
  dlg.OnDestroy();
}

}  // namespace
}  // namespace qmx
