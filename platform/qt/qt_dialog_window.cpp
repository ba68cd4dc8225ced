#include "platform/qt/qt_dialog_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTransform>

#include "platform/dialog_units.h"
#include "platform/qt/first_frame_report.h"
#include "platform/qt/qt_key_filter.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_up_down.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qmx {

namespace {

// Holds a binary semaphore for one scope.
class SemaphoreHold {
 public:
  explicit SemaphoreHold(std::binary_semaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
  ~SemaphoreHold() { semaphore_.release(); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;

 private:
  std::binary_semaphore& semaphore_;
};

Qt::Alignment ToQtAlignment(TextAlignment align) {
  switch (align) {
    case TextAlignment::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlignment::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

constexpr const char* kTemplateRect = "qmxTemplateRect";
constexpr const char* kTemplateAlign = "qmxTemplateAlign";

// The substituted faces draw Latin text somewhat wider than the face the
// layout was measured with, so a caption can need more room than its
// template gives. Rather than clip it, the control grows away from the side
// its text is aligned to; the layout leaves that room free.
QRect FitCaption(QRect geometry, QSize hint, TextAlignment align) {
  // A radio button's round mark may be a pixel taller than its row; it grows
  // evenly up and down.
  const int taller = hint.height() - geometry.height();
  if (taller > 0) geometry.adjust(0, -(taller / 2), 0, taller - taller / 2);
  const int extra = hint.width() - geometry.width();
  if (extra <= 0) return geometry;
  switch (align) {
    case TextAlignment::kLeft: geometry.setRight(geometry.right() + extra); break;
    case TextAlignment::kRight: geometry.setLeft(geometry.left() - extra); break;
    case TextAlignment::kCenter:
      geometry.setLeft(geometry.left() - extra / 2);
      geometry.setRight(geometry.right() + extra - extra / 2);
      break;
  }
  return geometry;
}

void RefitCaption(QWidget* widget) {
  const QVariant rect = widget->property(kTemplateRect);
  if (!rect.isValid()) return;
  const auto align = static_cast<TextAlignment>(widget->property(kTemplateAlign).toInt());
  widget->setGeometry(FitCaption(rect.toRect(), widget->sizeHint(), align));
}

// Radio buttons with the mark and gap of the platform the layout was drawn
// on (a 13-pixel mark, a 3-pixel gap) instead of the wider ones of Qt's
// default style, so that a caption with its " *" keeps inside its column.
class RadioButtonStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight: return 13;
      case PM_RadioButtonLabelSpacing: return 3;
      default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

// The icon a dialog shows: the application's, 32 x 32.
constexpr int kIconSize = 32;

// Text of the close item where the window's context menu stands in for the
// system menu.
constexpr const char* kCloseItemText = "閉じる(&C)";

}  // namespace

QtDialogWindow::QtDialogWindow(const DialogTemplate& dialog, QtDialogOptions options)
    : QDialog(options.parent), options_(std::move(options)) {
  keyFilter_ = new QtKeyFilter(this);
  Build(dialog);
  if (options_.swallowEnter) keyFilter_->WatchDialog(this);
}

QtDialogWindow::~QtDialogWindow() = default;

void QtDialogWindow::Build(const DialogTemplate& dialog) {
  setWindowTitle(ToQString(dialog.caption));
  // No maximise box and no sizing border: the client area keeps its size.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint;
  if (dialog.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);

  const QFont font = DialogFont(dialog, logicalDpiY());
  setFont(font);
  const DialogBaseUnits units = MeasureDialogBaseUnits(font);
  baseUnitX_ = units.x;
  baseUnitY_ = units.y;

  const Rect client = DialogClientRect(dialog, units);
  setFixedSize(client.Width(), client.Height());

  // Owned by the dialog once every control exists, so that it is released
  // after the controls that use it.
  auto* radioStyle = new RadioButtonStyle;
  int radioGroup = 0;
  QWidget* previous = nullptr;
  for (const ControlTemplate& row : dialog.controls) {
    QWidget* widget = nullptr;
    QRect geometry = DialogUnitsToPixels(row.x, row.y, row.width, row.height);
    switch (row.kind) {
      case ControlKind::kPushButton:
      case ControlKind::kDefaultPushButton: {
        auto* button = new QPushButton(ToQString(row.caption), this);
        button->setAutoDefault(false);
        button->setDefault(row.kind == ControlKind::kDefaultPushButton);
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
        widget = button;
        break;
      }
      case ControlKind::kRadioButton: {
        auto* radio = new QRadioButton(ToQString(row.caption), this);
        radio->setStyle(radioStyle);
        if (row.style.groupStart) ++radioGroup;
        radio->setProperty("qmxRadioGroup", radioGroup);
        // An automatic radio button switches itself on and the others of its
        // group off when clicked, then the click is reported; the tool may
        // correct the marks afterwards, so Qt's own exclusivity stays off.
        radio->setAutoExclusive(false);
        const int id = row.id;
        const int group = radioGroup;
        connect(radio, &QRadioButton::clicked, this, [this, id, group, radio] {
          for (QWidget* other : std::as_const(rows_)) {
            auto* otherRadio = qobject_cast<QRadioButton*>(other);
            if (otherRadio != nullptr && otherRadio->property("qmxRadioGroup").toInt() == group) {
              otherRadio->setChecked(otherRadio == radio);
            }
          }
          OnButton(id);
        });
        widget = radio;
        break;
      }
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(this);
        edit->setAlignment(ToQtAlignment(row.style.align));
        edit->setReadOnly(row.style.readOnly);
        edit->setFrame(row.style.border);
        if (row.style.digitsOnly) keyFilter_->MarkDigitsOnly(edit);
        widget = edit;
        break;
      }
      case ControlKind::kDropDownList: {
        auto* combo = new QComboBox(this);
        combo->setEditable(false);
        combo->setInsertPolicy(QComboBox::InsertAtBottom);  // no sorting
        // The template's height includes the open list; the closed box keeps
        // the platform's own height.
        geometry.setHeight(combo->sizeHint().height());
        widget = combo;
        break;
      }
      case ControlKind::kProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        widget = bar;
        break;
      }
      case ControlKind::kLabel: {
        auto* label = new QLabel(ToQString(row.caption), this);
        label->setAlignment(ToQtAlignment(row.style.align));
        label->setTextFormat(Qt::PlainText);  // ampersands shown as they are
        widget = label;
        break;
      }
      case ControlKind::kIcon: {
        // An icon control takes the size of its icon.
        auto* label = new QLabel(this);
        label->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
        geometry.setSize(QSize(kIconSize, kIconSize));
        widget = label;
        break;
      }
      case ControlKind::kUpDown: {
        auto* upDown = new QtUpDown(this, options_.clock);
        widget = upDown;
        break;
      }
      case ControlKind::kHiddenFrame: {
        widget = new QFrame(this);
        break;
      }
    }
    if (row.kind == ControlKind::kLabel || row.kind == ControlKind::kRadioButton) {
      // Kept so that a later caption is fitted from the template again.
      widget->setProperty(kTemplateRect, geometry);
      widget->setProperty(kTemplateAlign, static_cast<int>(row.style.align));
      geometry = FitCaption(geometry, widget->sizeHint(), row.style.align);
    }
    widget->setGeometry(geometry);
    widget->setFocusPolicy(row.style.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (row.kind == ControlKind::kHiddenFrame) widget->hide();
    if (row.kind == ControlKind::kUpDown) {
      // The preceding control is the buddy.
      static_cast<QtUpDown*>(widget)->AttachBuddy(qobject_cast<QLineEdit*>(previous));
    }
    if (row.id != -1) controls_.insert(row.id, widget);
    rows_.push_back(widget);
    previous = widget;
  }
  radioStyle->setParent(this);
}

QRect QtDialogWindow::DialogUnitsToPixels(int x, int y, int width, int height) const {
  const Rect r = qmx::DialogUnitsToPixels(x, y, width, height, baseUnitX_, baseUnitY_);
  return QRect(r.left, r.top, r.Width(), r.Height());
}

QWidget* QtDialogWindow::Control(int id) const { return controls_.value(id, nullptr); }

void QtDialogWindow::OnButton(int id) {
  if (handler_ != nullptr) {
    handler_->OnCommand(id);
  } else if (id == kIdOk) {
    done(kIdOk);
  } else if (id == kIdCancel) {
    reject();
  }
}

int QtDialogWindow::DoModal(DialogHandler& handler) {
  handler_ = &handler;
  if (handler.OnInitDialog()) focusNextChild();
  const int code = exec();
  for (QTimer* timer : std::as_const(timers_)) timer->stop();
  handler.OnDestroy();
  handler_ = nullptr;
  return code;
}

void QtDialogWindow::EndDialog(int code) { done(code); }

std::string QtDialogWindow::Title() const { return ToStdString(windowTitle()); }

Rect QtDialogWindow::ClientRect() const { return Rect{0, 0, width(), height()}; }

Rect QtDialogWindow::ControlPlacement(int id) const {
  const QWidget* widget = Control(id);
  if (widget == nullptr) return Rect{};
  const QRect g = widget->geometry();
  return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void QtDialogWindow::EnableControl(int id, bool enabled) {
  if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

bool QtDialogWindow::IsControlEnabled(int id) const {
  const QWidget* w = Control(id);
  return w != nullptr && w->isEnabled();
}

void QtDialogWindow::SetControlText(int id, std::string_view text) {
  QWidget* w = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(ToQString(text));
    RefitCaption(button);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(ToQString(text));
    RefitCaption(label);
  }
}

std::string QtDialogWindow::ControlText(int id) const {
  const QWidget* w = Control(id);
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return ToStdString(edit->text());
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return ToStdString(button->text());
  if (auto* label = qobject_cast<const QLabel*>(w)) return ToStdString(label->text());
  return {};
}

void QtDialogWindow::SetControlFont(int id, const FontSpec& font) {
  if (QWidget* w = Control(id)) {
    w->setFont(CellHeightFont(font));
    w->repaint();
  }
}

void QtDialogWindow::SetCheck(int id, bool checked) {
  if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(checked);
}

bool QtDialogWindow::IsChecked(int id) const {
  auto* b = qobject_cast<const QAbstractButton*>(Control(id));
  return b != nullptr && b->isChecked();
}

void QtDialogWindow::SetReadOnly(int id, bool readOnly) {
  if (auto* e = qobject_cast<QLineEdit*>(Control(id))) e->setReadOnly(readOnly);
}

bool QtDialogWindow::IsReadOnly(int id) const {
  auto* e = qobject_cast<const QLineEdit*>(Control(id));
  return e != nullptr && e->isReadOnly();
}

void QtDialogWindow::SetFocus(int id) {
  if (QWidget* w = Control(id)) w->setFocus(Qt::OtherFocusReason);
}

int QtDialogWindow::FocusedControl() const {
  const QWidget* focus = focusWidget();
  for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
    if (it.value() == focus) return it.key();
  }
  return -1;
}

void QtDialogWindow::DeleteListEntry(int id, int index) {
  if (auto* c = qobject_cast<QComboBox*>(Control(id))) c->removeItem(index);
}

void QtDialogWindow::AddListEntry(int id, std::string_view text) {
  if (auto* c = qobject_cast<QComboBox*>(Control(id))) {
    const int selection = c->currentIndex();
    c->addItem(ToQString(text));
    c->setCurrentIndex(selection);  // adding never selects
  }
}

int QtDialogWindow::ListCount(int id) const {
  auto* c = qobject_cast<const QComboBox*>(Control(id));
  return c != nullptr ? c->count() : 0;
}

std::string QtDialogWindow::ListEntry(int id, int index) const {
  auto* c = qobject_cast<const QComboBox*>(Control(id));
  return c != nullptr ? ToStdString(c->itemText(index)) : std::string();
}

int QtDialogWindow::ListSelection(int id) const {
  auto* c = qobject_cast<const QComboBox*>(Control(id));
  return c != nullptr ? c->currentIndex() : -1;
}

void QtDialogWindow::SetListSelection(int id, int index) {
  if (auto* c = qobject_cast<QComboBox*>(Control(id))) c->setCurrentIndex(index);
}

void QtDialogWindow::SetProgressRange(int id, int low, int high) {
  if (auto* p = qobject_cast<QProgressBar*>(Control(id))) p->setRange(low, high);
}

void QtDialogWindow::SetProgressPos(int id, int pos) {
  if (auto* p = qobject_cast<QProgressBar*>(Control(id))) p->setValue(pos);
}

int QtDialogWindow::ProgressPos(int id) const {
  auto* p = qobject_cast<const QProgressBar*>(Control(id));
  return p != nullptr ? p->value() : 0;
}

void QtDialogWindow::SetSpinRange(int id, int low, int high) {
  if (auto* u = dynamic_cast<QtUpDown*>(Control(id))) u->SetRange(low, high);
}

void QtDialogWindow::SetSpinPos(int id, int pos) {
  if (auto* u = dynamic_cast<QtUpDown*>(Control(id))) u->SetPos(pos);
}

void QtDialogWindow::SetTooltip(int id, std::string_view text) {
  if (QWidget* w = Control(id)) w->setToolTip(ToQString(text));
}

void QtDialogWindow::AddAboutMenuItem(std::string_view text, int command) {
  aboutCommand_ = command;
#ifdef _WIN32
  // The native system menu: a separator and the entry, as its own command.
  if (HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
    const std::wstring wide = ToQString(text).toStdWString();
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), wide.c_str());
  }
#endif
  // Elsewhere the window's context menu stands in for the system menu: the
  // close item, a separator and the entry, in the system menu's order. The
  // menu is built on Windows too but never shown there.
  if (systemMenu_ == nullptr) {
    systemMenu_ = new QMenu(this);
    closeAction_ = systemMenu_->addAction(QString::fromUtf8(kCloseItemText));
    closeAction_->setEnabled(closeItemEnabled_);
    connect(closeAction_, &QAction::triggered, this, [this] { reject(); });
  }
  systemMenu_->addSeparator();
  aboutAction_ = systemMenu_->addAction(ToQString(text));
  connect(aboutAction_, &QAction::triggered, this, [this, command] {
    if (handler_ != nullptr) handler_->OnSysCommand(command);
  });
}

void QtDialogWindow::SetCloseItemEnabled(bool enabled) {
  closeItemEnabled_ = enabled;
  if (closeAction_ != nullptr) closeAction_->setEnabled(enabled);
#ifdef _WIN32
  if (HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }
#endif
}

bool QtDialogWindow::IsCloseItemEnabled() const { return closeItemEnabled_; }

namespace {

// A modal box opened while a command shows the wait cursor gets the normal
// arrow for its own life: the operator has to point and click in it.
class ArrowWhileModal {
 public:
  ArrowWhileModal() : active_(QApplication::overrideCursor() != nullptr) {
    if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowWhileModal() {
    if (active_) QApplication::restoreOverrideCursor();
  }
  ArrowWhileModal(const ArrowWhileModal&) = delete;
  ArrowWhileModal& operator=(const ArrowWhileModal&) = delete;

 private:
  bool active_;
};

}  // namespace

void QtDialogWindow::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  ArrowWhileModal arrow;
  QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                  ToQString(caption), ToQString(text), QMessageBox::Ok, this);
  box.exec();
}

std::optional<std::string> QtDialogWindow::AskOpenFile(const std::vector<FileFilter>& filters) {
  QStringList entries;
  for (const FileFilter& f : filters) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << (p == "*.*" ? QStringLiteral("*") : ToQString(p));
    entries << ToQString(f.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  ArrowWhileModal arrow;
  QFileDialog dialog(this);
  // The labels already name their patterns; Qt would repeat them.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(entries);
  if (!entries.isEmpty()) dialog.selectNameFilter(entries.front());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Qt writes "/" on every system; the path is shown as the system writes
  // it (C:\data\steps.csv on Windows).
  return ToStdString(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

void QtDialogWindow::ShowAboutBox() {
  if (options_.about == nullptr) return;
  // Owned by this window, so it is centred over it and blocks it until
  // "OK", Escape or its close box ends it.
  QtDialogOptions boxOptions;
  boxOptions.parent = this;
  QtDialogWindow box(*options_.about, std::move(boxOptions));
  box.exec();
}

void QtDialogWindow::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtDialogWindow::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

void QtDialogWindow::StartTimer(int id, int periodMs) {
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (handler_ != nullptr) handler_->OnTimer(id);
    });
  }
  timer->start(periodMs);
}

void QtDialogWindow::StopTimer(int id) {
  if (QTimer* timer = timers_.value(id, nullptr)) timer->stop();
}

bool QtDialogWindow::IsTimerRunning(int id) const {
  const QTimer* timer = timers_.value(id, nullptr);
  return timer != nullptr && timer->isActive();
}

Surface& QtDialogWindow::CreateSurface(int width, int height) {
  surface_ = std::make_unique<QtImageSurface>(width, height, ApplicationButtonFace(), devicePixelRatioF());
  return *surface_;
}

void QtDialogWindow::ReleaseSurface() {
  SemaphoreHold hold(surfaceLock_);
  surface_.reset();
}

const QImage* QtDialogWindow::SurfaceImage() const { return surface_ ? &surface_->Image() : nullptr; }

void QtDialogWindow::Invalidate() { update(); }
void QtDialogWindow::UpdateNow() { repaint(); }

// Qt paints a window's children after the window itself and clips the
// window's own painting to exclude them, so nothing needs switching on.
void QtDialogWindow::SetClipChildren() {}

void QtDialogWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (isMinimized()) {
    // Where a minimised window is painted at all, it shows the icon centred.
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const int x = (width() - size + 1) / 2;
    const int y = (height() - size + 1) / 2;
    painter.drawPixmap(x, y, windowIcon().pixmap(size, size));
  } else {
    SemaphoreHold hold(surfaceLock_);
    if (surface_) {
      // A window moved to a screen of another density is painted after the
      // move: its picture is drawn again at the new density first.
      const qreal ratio = devicePixelRatioF();
      surface_->SetScale(ratio);
      // Painted in device pixels, the image's pixels go to the screen as
      // they are: a plain copy at any ratio, where drawing it in window
      // pixels would be resampled at any ratio but 1 and 2.
      painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
      painter.drawImage(QPointF(0, 0), surface_->Image());
    }
  }
  if (!painted_) {
    painted_ = true;
    ReportFirstFrameAfterThisPaint(*this);
  }
}

void QtDialogWindow::reject() {
  // Escape, the close box and the close item end the dialog through the
  // cancel path, but not while the close item is greyed.
  if (closeItemEnabled_) QDialog::reject();
}

void QtDialogWindow::closeEvent(QCloseEvent* event) {
  if (closeItemEnabled_) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void QtDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
#ifdef _WIN32
  QDialog::contextMenuEvent(event);  // the native system menu carries the entries
#else
  if (systemMenu_ != nullptr) systemMenu_->popup(event->globalPos());
#endif
}

#ifdef _WIN32
bool QtDialogWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  // The About entry of the native system menu arrives as a system command;
  // the low four bits are the system's own.
  const MSG* msg = static_cast<const MSG*>(message);
  if (msg->message == WM_SYSCOMMAND && aboutCommand_ >= 0 &&
      (static_cast<int>(msg->wParam) & ~0xF) == aboutCommand_) {
    if (handler_ != nullptr) handler_->OnSysCommand(static_cast<int>(msg->wParam));
    *result = 0;
    return true;
  }
  return QDialog::nativeEvent(eventType, message, result);
}
#endif

}  // namespace qmx
