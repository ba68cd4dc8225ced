/*
 * Drives the up-down model without a widget, on a clock that moves only when a test sets it. One
 * test follows a held arrow through its faster steps and into both ends of the range; the other
 * covers clamping and the conversion between positions and text.
 */
#include "platform/qt/up_down_model.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qmx {
namespace {

using std::chrono::milliseconds;

struct FakeClock {
  milliseconds now{0};
  UpDownModel::Clock Get() {
    // The lambda keeps a pointer to this object, so the FakeClock must outlive the model that uses
    // it.
    return [this] { return now; };
  }
};

TEST(UpDownModel, HoldingAnArrowAcceleratesAndStopsAtTheEnds) {
  FakeClock clock;
  UpDownModel model(clock.Get());
  model.SetRange(1, 65536);
  model.SetPos(1);

  clock.now = milliseconds(1000);  // the holding time counts from the press
  EXPECT_TRUE(model.Press(+1));
  EXPECT_EQ(model.Pos(), 2);
  const struct {
    int heldMs;
    // The step is 1 at first, 100 from 5000 ms and 1000 from 10000 ms: 4 + 100 = 104, 204 + 1000 =
    // 1204.
    int pos;
  } repeats[] = {{500, 3}, {4999, 4}, {5000, 104}, {9999, 204}, {10000, 1204}, {20000, 2204}};
  for (const auto& r : repeats) {
    clock.now = milliseconds(1000 + r.heldMs);
    EXPECT_TRUE(model.Repeat());
    EXPECT_EQ(model.Pos(), r.pos) << "held " << r.heldMs << " ms";
  }
  model.Release();
  EXPECT_FALSE(model.Repeat());  // nothing held
  EXPECT_EQ(model.Pos(), 2204);

  // A new press starts again at 1 per repeat.
  EXPECT_TRUE(model.Press(-1));
  clock.now += milliseconds(100);
  EXPECT_TRUE(model.Repeat());
  EXPECT_EQ(model.Pos(), 2202);
  model.Release();

  // Top: 1000 per repeat stops at 65536 and stays there.
  model.SetPos(65000);
  model.Press(+1);
  clock.now += milliseconds(10000);
  EXPECT_TRUE(model.Repeat());
  EXPECT_EQ(model.Pos(), 65536);
  EXPECT_FALSE(model.Repeat());
  EXPECT_EQ(model.Pos(), 65536);
  model.Release();

  // Bottom.
  model.SetPos(3);
  model.Press(-1);
  // The press gives 2; a step of 100 then stops at 1.
  clock.now += milliseconds(5000);
  EXPECT_TRUE(model.Repeat());
  EXPECT_EQ(model.Pos(), 1);
  EXPECT_FALSE(model.Press(-1));
  EXPECT_EQ(model.Pos(), 1);
}

TEST(UpDownModel, PositionsAreClampedAndBuddyTextIsPlainDigits) {
  UpDownModel model;
  model.SetRange(1, 65536);
  model.SetPos(0);
  EXPECT_EQ(model.Pos(), 1);
  model.SetPos(70000);
  EXPECT_EQ(model.Pos(), 65536);
  model.SetPos(2147483647);
  model.Press(+1);  // must not overflow past the top
  EXPECT_EQ(model.Pos(), 65536);

  EXPECT_EQ(UpDownModel::FormatPos(65536), "65536");  // no thousands separator
  EXPECT_EQ(UpDownModel::FormatPos(1), "1");

  const struct {
    const char* text;
    int parsed;  // 0: not taken
  } rows[] = {{"500", 500}, {"1", 1}, {"65536", 65536}, {"65537", 0}, {"0", 0},
              {"", 0},      {"12a", 0}, {"-5", 0},      {" 5", 0},     {"99999999999", 0}};
  for (const auto& row : rows) {
    const auto parsed = UpDownModel::ParsePos(row.text, 1, 65536);
    // 0 can stand for a refused text because it lies outside the range 1 to 65536.
    EXPECT_EQ(parsed.value_or(0), row.parsed) << '"' << row.text << '"';
  }
}

}  // namespace
}  // namespace qmx
