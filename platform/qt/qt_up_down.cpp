/*
 * Steps a number in a line edit from mouse presses and Up/Down keys, with an UpDownModel holding
 * the position, range and direction. A new press goes through Begin, which takes up the typed
 * text, moves once and writes the result back. Later steps go through RepeatHeld, driven by the
 * timer for the mouse and by the keyboard's auto-repeat for a key, until End clears the hold.
 * mouseDirection_ is set for mouse holds alone, which tells them from key holds.
 */
#include "platform/qt/qt_up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/qt/qt_text.h"

namespace qmx {

namespace {
// The up-down covers the buddy's right border, as the platform's own does.
constexpr int kBuddyBorder = 2;
}  // namespace

QtUpDown::QtUpDown(QWidget* parent, UpDownModel::Clock clock) : QWidget(parent), model_(std::move(clock)) {
  // Clicking an arrow must not take the keyboard focus from the buddy.
  setFocusPolicy(Qt::NoFocus);
  // A child, so that a test can see whether the repeat runs.
  repeat_.setParent(this);
  repeat_.setTimerType(Qt::PreciseTimer);
  connect(&repeat_, &QTimer::timeout, this, [this] {
    // The first timeout comes after the initial delay and shortens the interval, so a held mouse
    // button steps at about 0, 500, 550 and 600 ms.
    repeat_.setInterval(kRepeatIntervalMs);
    RepeatHeld();
  });
}

void QtUpDown::AttachBuddy(QLineEdit* buddy) {
  buddy_ = buddy;
  if (buddy_ == nullptr) return;
  // The filter stays on a buddy that is later swapped out; eventFilter ignores it by comparing
  // with buddy_.
  buddy_->installEventFilter(this);
  const QRect b = buddy_->geometry();
  const int w = width();
  // Needs the final width and a buddy with the same parent. With a width of 16 and a buddy at x
  // 10, 60 wide, right() is 69: the up-down covers 54 to 69 and the buddy shrinks to 46, covering
  // 10 to 55, so two pixels overlap.
  setGeometry(b.right() + 1 - w, b.top(), w, b.height());
  buddy_->setGeometry(b.left(), b.top(), std::max(1, b.width() - w + kBuddyBorder), b.height());
  buddy_->stackUnder(this);
}

void QtUpDown::SetRange(int low, int high) { model_.SetRange(low, high); }

void QtUpDown::SetPos(int pos) {
  model_.SetPos(pos);
  WriteBuddy();
}

QSize QtUpDown::sizeHint() const { return QSize(16, 22); }

void QtUpDown::Begin(int direction) {
  // Typed text counts first: 42 typed, then Up, gives 43. Text that does not parse or is out of
  // range leaves the model's position as the start.
  ReadBuddy();
  if (model_.Press(direction)) WriteBuddy();
}

void QtUpDown::RepeatHeld() {
  if (model_.Repeat()) WriteBuddy();
}

void QtUpDown::End() {
  repeat_.stop();
  mouseDirection_ = 0;
  model_.Release();
  update();
}

void QtUpDown::ReadBuddy() {
  if (buddy_ == nullptr) return;
  if (const auto pos = UpDownModel::ParsePos(ToStdString(buddy_->text()), model_.Low(), model_.High())) {
    model_.SetPos(*pos);
  }
}

void QtUpDown::WriteBuddy() {
  if (buddy_ != nullptr) buddy_->setText(ToQString(UpDownModel::FormatPos(model_.Pos())));
}

bool QtUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched != buddy_ || !isEnabled()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int direction = key->key() == Qt::Key_Up ? 1 : key->key() == Qt::Key_Down ? -1 : 0;
    if (direction == 0) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
      // The keyboard's own repeat drives a held key; the first press starts
      // the holding time.
      if (key->isAutoRepeat() && model_.Held()) {
        RepeatHeld();
      } else {
        Begin(direction);
      }
    } else if (!key->isAutoRepeat()) {
      // Auto-repeat can deliver releases too; only the real one ends the hold.
      End();
    }
    // Consumed, so the line edit does not act on Up or Down itself.
    return true;
  }
  // Once the focus is gone the key's release goes elsewhere, so a key hold ends here; a mouse hold
  // still gets its own release.
  if (event->type() == QEvent::FocusOut && model_.Held() && mouseDirection_ == 0) End();
  return QWidget::eventFilter(watched, event);
}

void QtUpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseDirection_ = event->position().y() < height() / 2.0 ? 1 : -1;
  Begin(mouseDirection_);
  repeat_.start(kInitialDelayMs);
  update();
}

void QtUpDown::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) End();
}

void QtUpDown::changeEvent(QEvent* event) {
  // A disabled widget gets no mouse release, which would leave the repeat running.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) End();
  QWidget::changeEvent(event);
}

void QtUpDown::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int half = height() / 2;
  // The lower half takes the odd pixel: a height of 23 splits into 11 and 12.
  const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
  for (int i = 0; i < 2; ++i) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = halves[i];
    const int direction = i == 0 ? 1 : -1;
    button.state |= mouseDirection_ == direction ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = halves[i].adjusted(3, 2, -3, -2);
    style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow,
                           &painter, this);
  }
}

}  // namespace qmx
