#include "platform/qt/qt_image_surface.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <cmath>
#include <set>
#include <tuple>

#include "display/graph_geometry.h"
#include "platform/qt/qt_text.h"
#include "tests/display/qt_test_application.h"
#include "tests/display/sharp_graph_picture.h"

namespace qmx {
namespace {

constexpr Color kFace{212, 208, 200};
constexpr Color kRed{255, 0, 0};
constexpr Color kGreen{0, 160, 0};
constexpr Color kBlack{0, 0, 0};
constexpr Color kBlue{0, 0, 255};

class QtImageSurfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureQtApplication(); }

  // Bounding box of the pixels that differ from `around`, inclusive.
  Rect ChangedBox(Color around) const {
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < surface.Height(); ++y) {
      for (int x = 0; x < surface.Width(); ++x) {
        if (surface.GetPixel(x, y) == around) continue;
        box = Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
    return box;
  }

  QtImageSurface surface{200, 120, kFace};
};

TEST_F(QtImageSurfaceTest, LinesLeaveOutTheirEndPoint) {
  surface.SelectPen(PenSpec{PenStyle::kSolid, kBlue});
  const struct {
    int x1, y1, x2, y2;
    int lastX, lastY;  // the last pixel drawn
  } rows[] = {{10, 10, 20, 10, 19, 10}, {20, 30, 10, 30, 11, 30}, {5, 40, 5, 50, 5, 49},
              {6, 60, 6, 50, 6, 51},    {30, 30, 40, 40, 39, 39}, {50, 5, 50, 5, -1, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.x1) + "," + std::to_string(r.y1));
    surface.FillSolidRect(Rect{0, 0, 200, 120}, kFace);
    surface.MoveTo(r.x1, r.y1);
    surface.LineTo(r.x2, r.y2);
    EXPECT_EQ(surface.GetPixel(r.x2, r.y2), kFace);
    if (r.lastX < 0) {
      EXPECT_EQ(ChangedBox(kFace), (Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
      continue;
    }
    EXPECT_EQ(surface.GetPixel(r.x1, r.y1), kBlue);
    EXPECT_EQ(surface.GetPixel(r.lastX, r.lastY), kBlue);
    EXPECT_EQ(ChangedBox(kFace), (Rect{std::min(r.x1, r.lastX), std::min(r.y1, r.lastY), std::max(r.x1, r.lastX),
                                       std::max(r.y1, r.lastY)}));
  }
  // Lines reaching past the image are clipped, not wrapped.
  surface.FillSolidRect(Rect{0, 0, 200, 120}, kFace);
  surface.MoveTo(199, -50);
  surface.LineTo(199, 500);
  surface.MoveTo(-1000, 0);
  surface.LineTo(1000, 0);
  EXPECT_EQ(ChangedBox(kFace), (Rect{0, 0, 199, 119}));
  EXPECT_EQ(surface.GetPixel(198, 1), kFace);
}

TEST_F(QtImageSurfaceTest, FillIsHalfOpenAndDottedGapsShowItsColour) {
  surface.FillSolidRect(Rect{0, 0, 200, 120}, kFace);
  surface.FillSolidRect(Rect{10, 20, 30, 25}, kGreen);
  EXPECT_EQ(ChangedBox(kFace), (Rect{10, 20, 29, 24}));

  surface.SelectPen(PenSpec{PenStyle::kDot, kBlue});
  surface.MoveTo(40, 60);
  surface.LineTo(60, 60);  // horizontal
  surface.MoveTo(100, 10);
  surface.LineTo(100, 30);  // vertical
  for (int i = 0; i < 20; ++i) {
    const Color expected = i % 6 < 3 ? kBlue : kGreen;
    EXPECT_EQ(surface.GetPixel(40 + i, 60), expected) << i;
    EXPECT_EQ(surface.GetPixel(100, 10 + i), expected) << i;
  }
  EXPECT_EQ(surface.GetPixel(60, 60), kFace);
  EXPECT_EQ(surface.GetPixel(100, 30), kFace);
}

TEST_F(QtImageSurfaceTest, TextSitsInAnOpaqueCellOnItsAlignmentPoint) {
  const struct {
    TextAlign align;
    int height;
  } rows[] = {{TextAlign::kBottomCenter, 12}, {TextAlign::kBottomRight, 12}, {TextAlign::kBottomCenter, 27}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.height);
    surface.FillSolidRect(Rect{0, 0, 200, 120}, kRed);
    surface.SetBackgroundColor(kGreen);
    surface.SetTextColor(kBlack);
    surface.SelectFont(FontSpec{r.height, 400, "MSゴシック"});
    surface.SetTextAlign(r.align);
    surface.TextOut(100, 80, "-10.0000");

    const Rect cell = ChangedBox(kRed);
    EXPECT_EQ(cell.bottom, 79);
    EXPECT_EQ(cell.bottom - cell.top + 1, r.height);
    const int width = cell.right - cell.left + 1;
    EXPECT_GT(width, 4 * r.height / 2);  // eight characters, about half a cell wide each
    if (r.align == TextAlign::kBottomRight) {
      EXPECT_EQ(cell.right, 99);
    } else {
      EXPECT_EQ(cell.left, 100 - width / 2);
    }
    // Opaque and without antialiasing: only the two colours, both present.
    std::set<std::tuple<int, int, int>> seen;
    for (int y = cell.top; y <= cell.bottom; ++y) {
      for (int x = cell.left; x <= cell.right; ++x) {
        const Color c = surface.GetPixel(x, y);
        seen.insert({c.red, c.green, c.blue});
      }
    }
    EXPECT_EQ(seen, (std::set<std::tuple<int, int, int>>{{0, 0, 0}, {0, 160, 0}}));
  }
}

TEST_F(QtImageSurfaceTest, RedrawnTextTakesItsNewColoursAndFarOffTextDrawsNothing) {
  surface.SelectFont(FontSpec{12, 400, "MSゴシック"});
  surface.SetTextAlign(TextAlign::kBottomCenter);
  surface.SetBackgroundColor(kGreen);
  surface.TextOut(100, 50, "Ready");
  surface.SetBackgroundColor(kBlue);
  surface.TextOut(100, 50, "Ready");
  EXPECT_EQ(surface.GetPixel(100 - 2, 38), kBlue);  // the cell's top row

  surface.FillSolidRect(Rect{0, 0, 200, 120}, kFace);
  surface.TextOut(kOffSurfaceX, 50, "1.0000");
  surface.TextOut(100, -1000, "1.0000");
  surface.TextOut(100, 50, "");
  EXPECT_EQ(ChangedBox(kFace), (Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
  // Partly outside: the visible part is drawn.
  surface.TextOut(0, 5, "88");
  EXPECT_EQ(ChangedBox(kFace).top, 0);
}

// At a scale, window pixel v covers device pixels floor(v * scale) up to
// floor((v + 1) * scale). Lines start on their pixel's first device pixel
// and are the scale rounded down wide, whichever way they are drawn; a
// waveform column takes its pixel's whole width; text takes the device
// pixels of the window pixels its cell takes at one device pixel per pixel.
// (Its glyphs' height is checked on the graph's labels.)
TEST_F(QtImageSurfaceTest, AtAScaleLinesColumnsAndTextKeepTheirPixelsAndGainDevicePixels) {
  for (const double scale : {1.25, 1.5, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    const auto dev = [scale](int v) { return static_cast<int>(std::floor(v * scale)); };
    const int width = static_cast<int>(std::floor(scale));
    QtImageSurface s(60, 60, kFace, scale);
    const QImage& image = s.Image();
    const auto at = [&image](int x, int y) { return image.pixel(x, y); };
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb face = qRgb(kFace.red, kFace.green, kFace.blue);

    // Rightward and leftward solid lines cover the same device pixels.
    for (const bool leftward : {false, true}) {
      s.FillSolidRect(Rect{0, 0, 60, 60}, kFace);
      s.SelectPen(PenSpec{PenStyle::kSolid, kBlue});
      s.MoveTo(leftward ? 20 : 11, 7);
      s.LineTo(leftward ? 11 : 20, 7);  // pixels 11..19 or 20..12
      const int from = dev(leftward ? 12 : 11);
      const int to = dev(leftward ? 20 : 19) + width;
      for (int x = 0; x < image.width(); ++x) {
        for (int y = dev(6); y < dev(9); ++y) {
          const bool on = x >= from && x < to && y >= dev(7) && y < dev(7) + width;
          ASSERT_EQ(at(x, y), on ? blue : face) << "leftward " << leftward << " at " << x << "," << y;
        }
      }
    }

    // A dotted vertical line: dashes and gaps of one device length.
    s.FillSolidRect(Rect{0, 0, 60, 60}, kGreen);
    s.SelectPen(PenSpec{PenStyle::kDot, kBlue});
    s.MoveTo(30, 0);
    s.LineTo(30, 59);
    const int dash = static_cast<int>(std::lround(3 * scale));
    for (int y = 0; y < dev(59); ++y) {
      ASSERT_EQ(at(dev(30), y), y / dash % 2 == 0 ? blue : qRgb(0, 160, 0)) << y;
      for (int t = 1; t < width; ++t) ASSERT_EQ(at(dev(30) + t, y), at(dev(30), y)) << y;
    }

    // Columns of neighbouring pixels join; a column ends a line's width
    // below the first device row of its last pixel.
    s.FillSolidRect(Rect{0, 0, 60, 60}, kFace);
    s.FillColumn(40, 10, 10, kBlue);
    s.FillColumn(41, 10, 12, kBlue);
    for (int x = dev(40); x < dev(42); ++x) {
      ASSERT_EQ(at(x, dev(10)), blue) << x;
      ASSERT_EQ(at(x, dev(10) - 1), face) << x;
    }
    EXPECT_EQ(at(dev(40), dev(10) + width), face);
    EXPECT_EQ(at(dev(41), dev(12) + width - 1), blue);
    EXPECT_EQ(at(dev(41), dev(12) + width), face);
    EXPECT_EQ(at(dev(42), dev(10)), face);

    // Text paints exactly the device pixels of the window pixels its cell
    // covers at one device pixel per pixel, whatever the scale, so that what
    // it paints over is the same on every screen; the glyphs are rendered at
    // the scaled size within.
    for (const TextAlign align : {TextAlign::kBottomRight, TextAlign::kBottomCenter}) {
      SCOPED_TRACE(static_cast<int>(align));
      const auto write = [align](QtImageSurface& on, std::string_view text) {
        on.FillSolidRect(Rect{0, 0, 60, 60}, kRed);
        on.SetBackgroundColor(kGreen);
        on.SetTextColor(kBlack);
        on.SelectFont(FontSpec{12, 400, "MSゴシック"});
        on.SetTextAlign(align);
        on.TextOut(50, 40, text);
      };
      for (const std::string_view text : {"8V", "-12.345V", "1"}) {
        QtImageSurface plain(60, 60, kFace);
        write(plain, text);
        Rect cell{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // inclusive
        for (int y = 0; y < 60; ++y) {
          for (int x = 0; x < 60; ++x) {
            if (plain.GetPixel(x, y) == kRed) continue;
            cell = Rect{std::min(cell.left, x), std::min(cell.top, y), std::max(cell.right, x), std::max(cell.bottom, y)};
          }
        }
        ASSERT_EQ(cell.bottom, 39) << text;
        write(s, text);
        bool glyph = false;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) {
            const bool inCell = x >= dev(cell.left) && x < dev(cell.right + 1) && y >= dev(cell.top) &&
                                y < dev(cell.bottom + 1);
            ASSERT_EQ(at(x, y) != qRgb(255, 0, 0), inCell) << text << " at " << x << "," << y;
            glyph |= at(x, y) == qRgb(0, 0, 0);
          }
        }
        EXPECT_TRUE(glyph) << text;
        // The cell fits the scaled height.
        EXPECT_LE(dev(40) - dev(cell.top), std::lround(12 * scale)) << text;
      }
    }
  }
}

// A fill of the whole surface leaves nothing of what was drawn before it,
// whether the next drawing is a fill inside it, something else, or reading
// the image; whether or not the surface was that colour before; at every
// scale. (The surface writes such a clear late, and only where it was drawn
// on since it was last one colour.)
TEST_F(QtImageSurfaceTest, AWholeFillLeavesNothingOfTheEarlierPicture) {
  const Rect whole{0, 0, 300, 200};
  // Something on every kind of drawing, spread over the surface.
  const auto scribble = [](QtImageSurface& on, int shift) {
    on.FillSolidRect(Rect{10 + shift, 20, 120, 90 + shift}, kGreen);
    on.SelectPen(PenSpec{PenStyle::kDot, kBlue});
    on.MoveTo(0, 150 - shift);
    on.LineTo(299, 150 - shift);
    on.MoveTo(250 - shift, 0);
    on.LineTo(250 - shift, 199);
    on.SelectPen(PenSpec{PenStyle::kSolid, kRed});
    on.MoveTo(5, 5);
    on.LineTo(200, 190 - shift);
    on.OutlineBox(Rect{130, 100 + shift, 290, 195}, kBlack);
    for (int x = 140; x < 200; ++x) on.FillColumn(x, 30 + x % 7 + shift, 80, kBlue);
    on.SetPixel(299, 199, kRed);
    on.SetPixel(0, 0, kRed);
    on.SetBackgroundColor(kRed);
    on.SetTextColor(kBlack);
    on.SelectFont(FontSpec{12, 400, "MSゴシック"});
    on.SetTextAlign(TextAlign::kBottomRight);
    on.TextOut(290 - shift, 60, "-12.345V");
  };
  const std::vector<std::pair<const char*, std::function<void(QtImageSurface&)>>> nexts = {
      {"a fill inside", [](QtImageSurface& on) { on.FillSolidRect(Rect{40, 30, 260, 170}, kGreen); }},
      {"a line", [](QtImageSurface& on) { on.MoveTo(0, 100); on.LineTo(300, 100); }},
      {"a text", [](QtImageSurface& on) { on.TextOut(100, 100, "8V"); }},
      {"a pixel", [](QtImageSurface& on) { on.SetPixel(150, 100, kBlue); }},
      {"nothing", [](QtImageSurface&) {}},
  };
  const auto ready = [](QtImageSurface& on) {
    on.SelectPen(PenSpec{PenStyle::kSolid, kRed});
    on.SetBackgroundColor(kRed);
    on.SetTextColor(kBlack);
    on.SelectFont(FontSpec{12, 400, "MSゴシック"});
    on.SetTextAlign(TextAlign::kBottomRight);
  };
  for (const double scale : {1.0, 1.5, 2.0}) {
    for (const Color clear : {kFace, kGreen}) {
      for (const auto& [name, next] : nexts) {
        SCOPED_TRACE(std::to_string(scale) + " " + name + (clear == kFace ? " on the face" : " in green"));
        QtImageSurface used(300, 200, kFace, scale);
        scribble(used, 0);
        used.FillSolidRect(whole, clear);
        scribble(used, 7);  // the clear settled by a fill inside, then drawn on again
        (void)used.Image();
        used.FillSolidRect(whole, clear);
        ready(used);
        next(used);
        QtImageSurface fresh(300, 200, kFace, scale);
        fresh.FillSolidRect(whole, clear);
        ready(fresh);
        next(fresh);
        ASSERT_EQ(test::ImageDifference(used.Image(), fresh.Image()), "");
      }
    }
  }
}

// A cell-height font is the largest pixel size whose cell fits, as found by
// loading the face at each size from the requested height down. The font
// finds most sizes on a scaled copy of one loaded face instead; the result
// must be the same for the faces the tool draws with and for a Latin one.
TEST(CellHeightFont, PicksTheSizeThatLoadingEverySizeFinds) {
  test::EnsureQtApplication();
  const auto byLoadingEverySize = [](const FontSpec& spec) {
    QFont font(ToQString(spec.face));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
    int pixels = spec.height;
    for (; pixels > 1; --pixels) {
      font.setPixelSize(pixels);
      if (QFontMetrics(font).height() <= spec.height) break;
    }
    return std::max(pixels, 1);
  };
  for (const char* face : {"MSゴシック", "MS UI Gothic", "DejaVu Sans"}) {
    for (const int weight : {400, 700}) {
      for (int height = -2; height <= 48; ++height) {
        const FontSpec spec{height, weight, face};
        const QFont font = CellHeightFont(spec);
        EXPECT_EQ(font.pixelSize(), byLoadingEverySize(spec)) << face << " weight " << weight << " height " << height;
        if (height >= 1 && font.pixelSize() > 1) {
          EXPECT_LE(QFontMetrics(font).height(), height) << face << " weight " << weight;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qmx
