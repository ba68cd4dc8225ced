#pragma once

// The graph of a loaded sequence on the main window's layout, and what makes
// it sharp when it is drawn at more device pixels than window pixels: checked
// against the same picture at one device pixel per pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "core/tool_state.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/waveform_columns.h"
#include "platform/qt/qt_dialog_window.h"

namespace qmx::test {

// A ramp from -14 V to +14 V with a sine on it (its first and last steps
// clipped), running in PC-start mode at step 37.
class GraphTestPicture {
 public:
  explicit GraphTestPicture(const QtDialogWindow& window)
      : client_(window.ClientRect()),
        geometry_(ComputeGraphGeometry(
            window.ControlPlacement(ids::kGraphFrame), window.ControlPlacement(ids::kDeviceGroup),
            window.ControlPlacement(ids::kDirectGroup), window.ControlPlacement(ids::kProgramGroup),
            window.ControlPlacement(ids::kStatusBadge), window.ControlPlacement(ids::kVoltageEntry))),
        state_(std::make_unique<ToolState>()),
        fonts_(CreateGraphFonts()),
        renderer_(geometry_, columns_, fonts_, *state_, client_) {
    state_->stepCount = 100;
    for (int i = 0; i < 100; ++i) {
      state_->stepData[static_cast<std::size_t>(i)] = -14.0 + 28.0 * i / 99.0 + 1.5 * std::sin(i * 0.3);
    }
    state_->dataLoaded = true;
    state_->connected = true;
    state_->outputMode = 1;
    state_->deviceStatus = 3;
    state_->stepTimeMs = 250;
    state_->currentVoltage = state_->stepData[kCounter - 1];
    BuildWaveformColumns(geometry_.plotRect, state_->stepData.data(), state_->stepCount, columns_);
  }

  static constexpr std::uint32_t kCounter = 37;  // the step the unit outputs (1-based)

  void Draw(Surface& surface) const {
    const Rect& plot = geometry_.plotRect;
    renderer_.DrawGraphBase(surface);
    renderer_.DrawStepScale(surface, plot.left, plot.right);
    renderer_.DrawWaveform(surface, plot.left, plot.right);
    renderer_.DrawSequenceSummary(surface);
    renderer_.DrawStatusBadge(surface, state_->deviceStatus);
    renderer_.DrawDirectVoltage(surface);
    renderer_.DrawRunVoltage(surface, RunX());
  }
  int RunX() const { return renderer_.StepToX(kCounter - 1); }
  const Rect& Client() const { return client_; }
  const GraphGeometry& Geometry() const { return geometry_; }
  const GraphRenderer& Renderer() const { return renderer_; }

 private:
  Rect client_;
  GraphGeometry geometry_;
  std::unique_ptr<ToolState> state_;
  WaveformColumns columns_;
  GraphFonts fonts_;
  GraphRenderer renderer_;
};

inline QRgb Rgb(Color c) { return qRgb(c.red, c.green, c.blue); }

// Empty when the images are the same; else where they first differ.
inline std::string ImageDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return "first at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
               " against " + std::to_string(b.pixel(x, y));
      }
    }
  }
  return std::string();
}

// The first device pixel of window pixel v.
inline int DevicePixel(int v, double scale) { return static_cast<int>(std::floor(v * scale)); }

// Rows of text ink (kText) in the device rectangle [left, right) x [top, bottom).
inline int InkHeight(const QImage& image, int left, int top, int right, int bottom) {
  int first = -1;
  int last = -1;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
      if (image.pixel(x, y) == Rgb(graph_colors::kText)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// What `scaled` (the picture at `scale`) must show, against `base` (the same
// picture at one device pixel per pixel).
inline void ExpectSharpPicture(const QImage& scaled, const QImage& base, double scale, const GraphGeometry& g) {
  SCOPED_TRACE("scale " + std::to_string(scale));
  const int width = std::max(1, static_cast<int>(std::floor(scale)));
  const QRgb grid = Rgb(graph_colors::kGrid);
  const QRgb outline = Rgb(graph_colors::kOutline);
  const QRgb wave = Rgb(graph_colors::kWaveform);
  const Rect& plot = g.plotRect;
  const auto at = [](const QImage& image, int x, int y) { return image.pixel(x, y); };

  // Nothing blended: no colour the plain picture does not have.
  std::set<QRgb> baseColours;
  for (int y = 0; y < base.height(); ++y) {
    for (int x = 0; x < base.width(); ++x) baseColours.insert(at(base, x, y));
  }
  std::set<QRgb> extra;
  for (int y = 0; y < scaled.height(); ++y) {
    for (int x = 0; x < scaled.width(); ++x) {
      if (baseColours.count(at(scaled, x, y)) == 0) extra.insert(at(scaled, x, y));
    }
  }
  EXPECT_TRUE(extra.empty()) << extra.size() << " colours the plain picture does not have, e.g. "
                             << std::hex << (extra.empty() ? 0u : *extra.begin());

  // Columns of the step grid lines, whose dots fall on other rows at another
  // scale than at 1: lines they cross are looked at beside them only.
  std::vector<bool> crossed(static_cast<std::size_t>(scaled.width()) + 2, false);
  for (int x = plot.left; x <= plot.right; ++x) {
    int gridRows = 0;
    for (int y = plot.top; y <= plot.bottom; ++y) gridRows += at(base, x, y) == grid;
    if (gridRows < (plot.bottom - plot.top) / 3) continue;
    for (int dx = DevicePixel(x, scale); dx < DevicePixel(x + 1, scale); ++dx) {
      crossed[static_cast<std::size_t>(dx)] = true;
    }
  }

  // Solid horizontal lines (the frame's edges, +10 V, 0 V, -10 V), in every
  // column where the plain picture shows the bare line between two filled
  // areas (no step grid line or waveform beside it): from the last device
  // row of the pixel above to the first of the pixel below, the line
  // `width` rows thick between the fills' colours; nothing else.
  const int solidRows[] = {g.frameRect.top, g.frameRect.bottom, g.gridYPositive[10], g.gridYPositive[0],
                           g.gridYNegative[10]};
  for (const int row : solidRows) {
    int checked = 0;
    for (int x = plot.left + 1; x < plot.right; ++x) {
      const QRgb line = at(base, x, row);
      const QRgb above = at(base, x, row - 1);
      const QRgb below = at(base, x, row + 1);
      const auto area = [&](QRgb c) { return c == Rgb(graph_colors::kPlotLoaded) || c == base.pixel(0, 0); };
      const int dx = DevicePixel(x, scale);
      if ((line != grid && line != outline) || !area(above) || !area(below) ||
          crossed[static_cast<std::size_t>(dx)]) {
        continue;
      }
      std::string seen;  // l: the line, a: a filled area's colour, ?: anything else
      for (int dy = DevicePixel(row, scale) - 1; dy <= DevicePixel(row + 1, scale); ++dy) {
        const QRgb c = at(scaled, dx, dy);
        seen += c == line ? 'l' : area(c) ? 'a' : '?';
      }
      const std::size_t first = seen.find('l');
      ASSERT_TRUE(first != std::string::npos && first >= 1 && seen.find_first_not_of('l', first) == first + width &&
                  seen.find_first_not_of('a') == first && seen.find_first_not_of('a', first + width) == std::string::npos)
          << "row " << row << " x " << x << ": " << seen;
      ++checked;
    }
    EXPECT_GT(checked, (plot.right - plot.left) / 2) << "row " << row;
  }

  // Dotted lines: every dash and every gap between two dashes as long as
  // the others, the pen's width thick. Where a step's grid line or the
  // waveform crosses, the runs beside it are left out.
  const int dash = std::max(1, static_cast<int>(std::lround(3 * scale)));
  for (std::size_t k = 1; k <= 9; ++k) {
    for (const int row : {g.gridYPositive[k], g.gridYNegative[k]}) {
      const int dy = DevicePixel(row, scale);
      std::vector<std::pair<QRgb, int>> runs;  // colour, length
      for (int dx = DevicePixel(plot.left, scale); dx < DevicePixel(plot.right, scale); ++dx) {
        const QRgb c = crossed[static_cast<std::size_t>(dx)] ? wave : at(scaled, dx, dy);
        if (!runs.empty() && runs.back().first == c) {
          ++runs.back().second;
        } else {
          runs.emplace_back(c, 1);
        }
        for (int t = 1; t < width; ++t) ASSERT_EQ(at(scaled, dx, dy + t), at(scaled, dx, dy)) << "row " << row;
      }
      int dashes = 0;
      // A dash or gap between two others of the line (the waveform crosses it).
      for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        const bool inside = (runs[i].first == grid && runs[i - 1].first != wave && runs[i + 1].first != wave) ||
                            (runs[i].first != grid && runs[i].first != wave && runs[i - 1].first == grid &&
                             runs[i + 1].first == grid);
        if (!inside) continue;
        ASSERT_EQ(runs[i].second, dash) << "row " << row << " run " << i;
        dashes += runs[i].first == grid;
      }
      EXPECT_GT(dashes, 10) << "row " << row;
    }
  }

  // The voltage labels' glyphs: the scale times their plain height, give or
  // take one device pixel.
  for (const int row : {g.gridYPositive[10], g.gridYPositive[4], g.gridYPositive[0], g.gridYNegative[6]}) {
    const int plain = InkHeight(base, 0, row + 6 - 12, plot.left - 4, row + 6);
    const int bottom = DevicePixel(row + 6, scale);
    const int sharp = InkHeight(scaled, 0, bottom - static_cast<int>(std::ceil(12 * scale)) - 1,
                                DevicePixel(plot.left - 4, scale), bottom);
    ASSERT_GT(plain, 4);
    EXPECT_LE(std::abs(sharp - plain * scale), 1.0) << "label at row " << row << ": " << sharp << " against " << plain;
  }

  // The waveform in the same window columns, each column drawn across all
  // its device columns. (The last two columns are partly under the step
  // count's cell.)
  int columns = 0;
  for (int x = plot.left; x <= plot.right - 2; ++x) {
    bool plain = false;
    for (int y = plot.top; y <= plot.bottom; ++y) plain |= at(base, x, y) == wave;
    for (int dx = DevicePixel(x, scale); dx < DevicePixel(x + 1, scale); ++dx) {
      bool drawn = false;
      for (int dy = DevicePixel(plot.top, scale); dy < DevicePixel(plot.bottom + 1, scale); ++dy) {
        drawn |= at(scaled, dx, dy) == wave;
      }
      ASSERT_EQ(drawn, plain) << "column " << x << ", device column " << dx;
    }
    columns += plain;
  }
  EXPECT_GT(columns, (plot.right - plot.left) / 2);
}

}  // namespace qmx::test
