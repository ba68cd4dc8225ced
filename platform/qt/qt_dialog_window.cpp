#include "platform/qt/qt_dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "platform/dialog_units.h"
#include "platform/qt/qt_text.h"

namespace qmx {

namespace {


Qt::Alignment ToQtAlignment(TextAlignment align) {
  switch (align) {
    case TextAlignment::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlignment::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

Color ButtonFaceColor() {
  const QColor c = QApplication::palette().color(QPalette::Button);
  return Color{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue())};
}

}  // namespace

QtDialogWindow::QtDialogWindow(const DialogTemplate& dialog, const DialogTemplate* about)
    : QDialog(nullptr), about_(about) {
  Build(dialog);
}

QtDialogWindow::~QtDialogWindow() = default;

void QtDialogWindow::Build(const DialogTemplate& dialog) {
  setWindowTitle(ToQString(dialog.caption));
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  if (dialog.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);

  QFont font(ToQString(dialog.fontFace));
  font.setPixelSize(MulDivRound(dialog.fontPointSize, logicalDpiY(), 72));
  setFont(font);
  const QFontMetrics metrics(font);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseUnitX_ = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
  baseUnitY_ = metrics.height();

  const QRect client = DialogUnitsToPixels(0, 0, dialog.width, dialog.height);
  setFixedSize(client.size());

  for (const ControlTemplate& row : dialog.controls) {
    QWidget* widget = nullptr;
    switch (row.kind) {
      case ControlKind::kPushButton:
      case ControlKind::kDefaultPushButton: {
        auto* button = new QPushButton(ToQString(row.caption), this);
        button->setAutoDefault(false);
        button->setDefault(row.kind == ControlKind::kDefaultPushButton);
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
          if (handler_ != nullptr) handler_->OnCommand(id);
        });
        widget = button;
        break;
      }
      case ControlKind::kRadioButton: {
        auto* radio = new QRadioButton(ToQString(row.caption), this);
        // The tool decides which mode button is on; an automatic radio button
        // switches itself on when clicked, and the handler corrects it.
        radio->setAutoExclusive(false);
        const int id = row.id;
        connect(radio, &QRadioButton::clicked, this, [this, id, radio] {
          radio->setChecked(true);
          if (handler_ != nullptr) handler_->OnCommand(id);
        });
        widget = radio;
        break;
      }
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(this);
        edit->setAlignment(ToQtAlignment(row.style.align));
        edit->setReadOnly(row.style.readOnly);
        edit->setFrame(row.style.border);
        if (row.style.digitsOnly) {
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        widget = edit;
        break;
      }
      case ControlKind::kDropDownList: {
        auto* combo = new QComboBox(this);
        combo->setEditable(false);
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
        label->setTextFormat(Qt::PlainText);
        widget = label;
        break;
      }
      case ControlKind::kIcon: {
        auto* label = new QLabel(this);
        label->setPixmap(windowIcon().pixmap(32, 32));
        widget = label;
        break;
      }
      case ControlKind::kUpDown:
      case ControlKind::kHiddenFrame: {
        auto* frame = new QFrame(this);
        widget = frame;
        break;
      }
    }
    // A drop-down list's template height includes its open list; the closed
    // box keeps the platform's own height.
    QRect geometry = DialogUnitsToPixels(row.x, row.y, row.width, row.height);
    if (row.kind == ControlKind::kDropDownList) geometry.setHeight(widget->sizeHint().height());
    widget->setGeometry(geometry);
    widget->setFocusPolicy(row.style.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (row.kind == ControlKind::kHiddenFrame) widget->hide();
    if (row.id != -1) controls_.insert(row.id, widget);
  }
}

QRect QtDialogWindow::DialogUnitsToPixels(int x, int y, int width, int height) const {
  const Rect r = qmx::DialogUnitsToPixels(x, y, width, height, baseUnitX_, baseUnitY_);
  return QRect(r.left, r.top, r.Width(), r.Height());
}

QWidget* QtDialogWindow::Control(int id) const { return controls_.value(id, nullptr); }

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
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(ToQString(text));
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(ToQString(text));
  else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(ToQString(text));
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

void QtDialogWindow::SetSpinRange(int /*id*/, int /*low*/, int /*high*/) {}
void QtDialogWindow::SetSpinPos(int /*id*/, int /*pos*/) {}

void QtDialogWindow::SetTooltip(int id, std::string_view text) {
  if (QWidget* w = Control(id)) w->setToolTip(ToQString(text));
}

void QtDialogWindow::AddAboutMenuItem(std::string_view text, int command) {
  aboutMenuText_ = ToQString(text);
  aboutCommand_ = command;
}

void QtDialogWindow::SetCloseItemEnabled(bool enabled) { closeItemEnabled_ = enabled; }
bool QtDialogWindow::IsCloseItemEnabled() const { return closeItemEnabled_; }

void QtDialogWindow::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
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
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(entries);
  if (!entries.isEmpty()) dialog.selectNameFilter(entries.front());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToStdString(dialog.selectedFiles().front());
}

void QtDialogWindow::ShowAboutBox() {
  if (about_ == nullptr) return;
  QtDialogWindow box(*about_);
  box.setWindowIcon(windowIcon());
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
  surface_ = std::make_unique<QtImageSurface>(width, height, ButtonFaceColor());
  return *surface_;
}

void QtDialogWindow::ReleaseSurface() { surface_.reset(); }

const QImage* QtDialogWindow::SurfaceImage() const { return surface_ ? &surface_->Image() : nullptr; }

void QtDialogWindow::Invalidate() { update(); }
void QtDialogWindow::UpdateNow() { repaint(); }
void QtDialogWindow::SetClipChildren() {}  // child widgets are never painted over by the parent

void QtDialogWindow::paintEvent(QPaintEvent* /*event*/) {
  if (!surface_) return;
  QPainter painter(this);
  painter.drawImage(0, 0, surface_->Image());
}

void QtDialogWindow::reject() {
  // Escape and the close box end the dialog through the cancel path, but not
  // while the close item is greyed.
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
  // Where there is no native system menu, the window's context menu carries
  // its entries.
  if (aboutCommand_ < 0) return;
  QMenu menu(this);
  QAction* about = menu.addAction(aboutMenuText_);
  menu.addSeparator();
  QAction* close = menu.addAction(tr("Close"));
  close->setEnabled(closeItemEnabled_);
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == about && handler_ != nullptr) handler_->OnSysCommand(aboutCommand_);
  else if (chosen == close) reject();
}

}  // namespace qmx
