#pragma once

#include <string>
#include <vector>

#include "platform/surface.h"

namespace qmx::test {

// An in-memory surface for tool tests: exact pixels for lines, fills and
// single pixels, and a log of every text drawn (text cells are not rendered).
class RecordingSurface final : public Surface {
 public:
  struct TextCall {
    int x;
    int y;
    TextAlign align;
    std::string text;
    Color textColor;
    Color backgroundColor;
    FontSpec font;
  };

  RecordingSurface(int width, int height, Color buttonFace = Color{240, 240, 240});

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void FillSolidRect(const Rect& area, Color color) override;
  void SetPixel(int x, int y, Color color) override;
  Color GetPixel(int x, int y) const override;
  Color SetTextColor(Color color) override;
  Color SetBackgroundColor(Color color) override;
  PenSpec SelectPen(const PenSpec& pen) override;
  FontSpec SelectFont(const FontSpec& font) override;
  void SetTextAlign(TextAlign align) override { align_ = align; }
  void TextOut(int x, int y, std::string_view text) override;
  Color ButtonFace() const override { return buttonFace_; }

  const std::vector<TextCall>& Texts() const { return texts_; }
  void ClearTexts() { texts_.clear(); }
  // Texts drawn since the last ClearTexts whose cell bottom is on this row.
  std::vector<TextCall> TextsAtRow(int y) const;
  // What the surface shows now: the non-empty texts anchored in the area
  // (edges included) that no later fill has painted over, oldest first. Not reset by
  // ClearTexts.
  std::vector<std::string> ShownIn(const Rect& area) const;
  // Lines, fills, pixels and texts drawn so far.
  long DrawCalls() const { return drawCalls_; }
  Color TextColor() const { return textColor_; }
  Color BackgroundColor() const { return backgroundColor_; }
  const PenSpec& Pen() const { return pen_; }
  const FontSpec& Font() const { return font_; }

 private:
  int width_;
  int height_;
  Color buttonFace_;
  std::vector<Color> pixels_;
  int curX_ = 0;
  int curY_ = 0;
  int dotPhase_ = 0;
  PenSpec pen_{};
  FontSpec font_{};
  Color textColor_{0, 0, 0};
  Color backgroundColor_{255, 255, 255};
  TextAlign align_ = TextAlign::kBottomCenter;
  std::vector<TextCall> texts_;
  std::vector<TextCall> shown_;
  long drawCalls_ = 0;
};

}  // namespace qmx::test
