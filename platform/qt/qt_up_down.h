#pragma once

#include <QTimer>
#include <QWidget>

#include "platform/qt/up_down_model.h"

class QLineEdit;

namespace qmx {

// An up-down control: two arrow buttons stacked on one another, attached to
// a buddy entry at the buddy's right edge. Its position is written into the
// buddy as plain digits; the arrow keys in the buddy step it as the arrows
// do; holding an arrow (mouse or key) repeats with acceleration and stops at
// the ends of the range.
class QtUpDown final : public QWidget {
 public:
  // Auto-repeat while an arrow is held by the mouse.
  static constexpr int kInitialDelayMs = 500;
  static constexpr int kRepeatIntervalMs = 50;

  explicit QtUpDown(QWidget* parent, UpDownModel::Clock clock = &UpDownModel::SteadyNow);

  // Takes `buddy` as the entry it writes to. The up-down moves onto the
  // buddy's right end and the buddy gives up that width, so the pair fills
  // the buddy's rectangle.
  void AttachBuddy(QLineEdit* buddy);
  QLineEdit* Buddy() const { return buddy_; }

  void SetRange(int low, int high);
  void SetPos(int pos);
  const UpDownModel& Model() const { return model_; }

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Begin(int direction);
  void RepeatHeld();
  void End();
  // Takes up a number the operator typed into the buddy before stepping.
  void ReadBuddy();
  void WriteBuddy();

  UpDownModel model_;
  QLineEdit* buddy_ = nullptr;
  QTimer repeat_;
  int mouseDirection_ = 0;  // arrow held down by the mouse, 0 none
};

}  // namespace qmx
