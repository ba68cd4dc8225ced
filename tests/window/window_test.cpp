/*
 * Tests the Qt window against the dialog templates, using real widgets and synthetic key and mouse
 * events under one shared QApplication. Most tests build the main window through the application
 * host, then compare geometry, captions, focus order, closing rules or painted pixels with what
 * the template or the drawn surface calls for. Modal and timing behaviour is reached through
 * queued timers and a clock the test sets. The last test runs the tool's own dialog on the window
 * and checks the state it starts in.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "app/about_dialog_template.h"
#include "app/application_icon.h"
#include "app/ctest_dlg.h"
#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "platform/dialog_units.h"
#include "platform/qt/qt_application_host.h"
#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_up_down.h"
#include "tests/display/sharp_graph_picture.h"
#include "tests/support/qt_test_platform.h"

namespace qmx {
namespace {

// One QApplication for the whole run, with the faces substituted and the
// application icon set, as the program does at start.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must come before the QApplication, whose constructor settles which platform plugin Qt uses.
    test::UseTestQtPlatform();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallFontSubstitutions();
    QApplication::setWindowIcon(QIcon(QString::fromUtf8(kApplicationIconResource)));
  }
  // Destroys the application while the test run is still in charge, not later during static
  // destruction.
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
  // declared ahead of app_ and destroyed after it.
  int argc_ = 1;
  char name_[12] = "test_window";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Initialising this constant registers the environment before the tests run. googletest takes
// ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::unique_ptr<QtDialogWindow> MakeMainWindow() {
  QtApplicationHost host(&AboutDialogTemplate());
  std::unique_ptr<DialogWindow> window = host.CreateDialog(MainDialogTemplate());
  // Moves ownership from the interface pointer to the concrete type. The cast depends on the host
  // creating a QtDialogWindow; another class behind DialogWindow would make it invalid.
  return std::unique_ptr<QtDialogWindow>(static_cast<QtDialogWindow*>(window.release()));
}

QRect Converted(const QtDialogWindow& w, const ControlTemplate& row) {
  const Rect r = DialogUnitsToPixels(row.x, row.y, row.width, row.height, w.BaseUnitX(), w.BaseUnitY());
  // Built from width and height because the two types count their edges differently: with left 10
  // and width 20, a Rect ends at 30, one past the last pixel, while QRect::right() is 29.
  return QRect(r.left, r.top, r.Width(), r.Height());
}

// Push and radio buttons share the QAbstractButton branch. A widget that is no button, label or
// line edit yields an empty string, so the template row compared with it must have an empty
// caption too.
std::string Caption(const QWidget* widget) {
  if (auto* b = qobject_cast<const QAbstractButton*>(widget)) return ToStdString(b->text());
  if (auto* l = qobject_cast<const QLabel*>(widget)) return ToStdString(l->text());
  if (auto* e = qobject_cast<const QLineEdit*>(widget)) return ToStdString(e->text());
  return {};
}

bool HasKind(const QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: return qobject_cast<const QPushButton*>(w) != nullptr;
    case ControlKind::kRadioButton: return qobject_cast<const QRadioButton*>(w) != nullptr;
    case ControlKind::kEdit: return qobject_cast<const QLineEdit*>(w) != nullptr;
    case ControlKind::kDropDownList: return qobject_cast<const QComboBox*>(w) != nullptr;
    case ControlKind::kUpDown: return dynamic_cast<const QtUpDown*>(w) != nullptr;
    case ControlKind::kProgressBar: return qobject_cast<const QProgressBar*>(w) != nullptr;
    case ControlKind::kLabel:
    case ControlKind::kIcon: return qobject_cast<const QLabel*>(w) != nullptr;
    // isHidden() reports an explicit hide, so it tells hidden frames apart even before the window
    // is shown, when isVisible() would be false for every child.
    case ControlKind::kHiddenFrame: return qobject_cast<const QFrame*>(w) != nullptr && w->isHidden();
  }
  return false;
}

TEST(MainWindow, EveryControlOfTheTemplateSitsAtItsConvertedPlace) {
  auto window = MakeMainWindow();
  const DialogTemplate& t = MainDialogTemplate();

  // The dialog face is substituted, not left to a fallback of the system;
  // Windows has it itself.
#ifdef _WIN32
  EXPECT_EQ(QFontInfo(window->font()).family(), QStringLiteral("MS UI Gothic"));
#else
  EXPECT_TRUE(QFontInfo(window->font()).family().startsWith(QStringLiteral("IPA")))
      << ToStdString(QFontInfo(window->font()).family());
#endif
  EXPECT_EQ(window->windowTitle(), QStringLiteral("QMX42R Tool v1.0"));
  // A made-up row that sends the dialog's own 289 by 470 units through the same conversion as the
  // controls. Converted reads only the position and size, so the other fields have no effect here.
  const QRect client = Converted(*window, ControlTemplate{-1, ControlKind::kLabel, "", 0, 0, 289, 470});
  EXPECT_EQ(window->size(), client.size());
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // no resizing
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

  // Fatal on a mismatch, because the loops below use one index for both the template and Rows().
  ASSERT_EQ(window->Rows().size(), t.controls.size());
  const QRect buddy = Converted(*window, t.controls[16]);
  // Ties the fixed index 16 to the step time entry. A row inserted ahead of it in the template
  // stops the test here instead of comparing the up-down control with the wrong rectangle.
  ASSERT_EQ(t.controls[16].id, ids::kStepTimeEntry);
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& row = t.controls[i];
    const QWidget* w = window->Rows()[i];
    SCOPED_TRACE("row " + std::to_string(i) + " id " + std::to_string(row.id) + " " + row.caption);
    if (row.id != -1) {
      EXPECT_EQ(window->Control(row.id), w);
    }
    EXPECT_TRUE(HasKind(w, row.kind));
    EXPECT_EQ(Caption(w), row.caption);
    EXPECT_EQ(w->focusPolicy(), row.style.tabStop ? Qt::StrongFocus : Qt::NoFocus);

    const QRect expected = Converted(*window, row);
    const QRect g = w->geometry();
    switch (row.kind) {
      case ControlKind::kDropDownList:  // the closed box keeps its own height
        EXPECT_EQ(g.topLeft(), expected.topLeft());
        EXPECT_EQ(g.width(), expected.width());
        break;
      case ControlKind::kLabel:
      case ControlKind::kRadioButton:
        // A caption the face draws wider than the template allows grows its
        // control away from its alignment; otherwise it is exact.
        if (w->sizeHint().width() <= expected.width()) {
          EXPECT_EQ(g.left(), expected.left());
          EXPECT_EQ(g.right(), expected.right());
        } else if (row.style.align == TextAlignment::kRight) {
          EXPECT_EQ(g.right(), expected.right());
        } else if (row.style.align == TextAlignment::kLeft) {
          EXPECT_EQ(g.left(), expected.left());
        }
        // Only the vertical centre is compared, so a label or radio button may differ in height
        // from its template row.
        EXPECT_EQ(g.center().y(), expected.center().y());
        break;
      case ControlKind::kEdit:
        if (row.id == ids::kStepTimeEntry) {
          // It gives up its right end to the up-down control.
          const QWidget* upDown = window->Control(ids::kStepTimeSpin);
          EXPECT_EQ(g.left(), expected.left());
          EXPECT_EQ(g.top(), expected.top());
          EXPECT_EQ(g.height(), expected.height());
          // QRect::right() is the last column inside, so the two controls share two columns: with
          // the up-down control starting at 100, the entry ends at 101.
          EXPECT_EQ(g.right(), upDown->geometry().left() + 1);  // under its border
        } else {
          EXPECT_EQ(g, expected);
        }
        break;
      case ControlKind::kUpDown:
        // Compared with the entry's full rectangle from the template, not with the shortened
        // widget, since the up-down control takes over the entry's right end.
        EXPECT_EQ(g.right(), buddy.right());
        EXPECT_EQ(g.top(), buddy.top());
        EXPECT_EQ(g.height(), buddy.height());
        EXPECT_EQ(g.width(), expected.width());
        break;
      default:
        EXPECT_EQ(g, expected);
        break;
    }
    if (row.kind == ControlKind::kHiddenFrame) {
      // Placements read back for drawing: right and bottom one past the end.
      EXPECT_EQ(window->ControlPlacement(row.id),
                (Rect{expected.left(), expected.top(), expected.left() + expected.width(),
                      expected.top() + expected.height()}));
    }
  }

  // Tab order is template order.
  window->show();
  std::vector<QWidget*> tabStops;
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    if (t.controls[i].style.tabStop) tabStops.push_back(window->Rows()[i]);
  }
  QWidget* w = tabStops.front();
  for (std::size_t i = 1; i < tabStops.size(); ++i) {
    do {
      // The focus chain is a ring that also holds widgets that are no tab stops or are nested
      // inside other controls. Those are passed over, so each round lands on the next direct child
      // of the window that takes strong focus.
      w = w->nextInFocusChain();
    } while (w->focusPolicy() != Qt::StrongFocus || w->parentWidget() != window.get());
    EXPECT_EQ(w, tabStops[i]) << "tab stop " << i;
  }
}

TEST(MainWindow, CaptionsFitAndNoVisibleControlsOverlapEvenWhenMarked) {
  auto window = MakeMainWindow();
  // -1 matches no button, so the first pass checks the plain captions; each later pass marks one
  // button.
  for (int marked : {-1, 0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(marked);
    for (int m = 0; m < ids::kModeButtonCount; ++m) {
      // The mode buttons' rows start at index 4. The caption is taken from the template rather
      // than the widget, so a mark from the previous pass does not pile up.
      const std::string plain = MainDialogTemplate().controls[4 + static_cast<std::size_t>(m)].caption;
      window->SetControlText(ids::ModeButton(m), m == marked ? plain + " *" : plain);
    }
    const auto& rows = window->Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const QWidget* a = rows[i];
      if (a->isHidden()) continue;
      if (qobject_cast<const QLabel*>(a) || qobject_cast<const QAbstractButton*>(a)) {
        EXPECT_LE(a->sizeHint().width(), a->width()) << "caption clipped: " << Caption(a);
      }
      // Starting at i + 1 visits each pair once, with the earlier row as a. The exception below
      // therefore works only while the entry's row comes before the up-down control's row.
      for (std::size_t j = i + 1; j < rows.size(); ++j) {
        const QWidget* b = rows[j];
        if (b->isHidden()) continue;
        // The up-down control covers its buddy's border on purpose.
        if (b == window->Control(ids::kStepTimeSpin) && a == window->Control(ids::kStepTimeEntry)) continue;
        // intersects() needs at least one shared pixel, so controls that merely touch pass.
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << "rows " << i << " (" << Caption(a) << ") and " << j << " (" << Caption(b) << ")";
      }
    }
  }
}

TEST(MainWindow, EnterDoesNothingAnywhereAndDigitsOnlyEntriesRefuseLetters) {
  auto window = MakeMainWindow();
  window->show();
  QSignalSpy finished(window.get(), &QDialog::finished);

  auto* voltage = qobject_cast<QLineEdit*>(window->Control(ids::kVoltageEntry));
  QSignalSpy returned(voltage, &QLineEdit::returnPressed);
  voltage->setFocus();
  QTest::keyClick(voltage, Qt::Key_Return);
  // The keypad's Enter is a different Qt key from Return, so both are sent wherever Enter must be
  // ignored.
  QTest::keyClick(voltage, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(returned.count(), 0);

  for (int id : {ids::kSearch, ids::kConnect, ids::kModeDirect}) {
    auto* button = qobject_cast<QAbstractButton*>(window->Control(id));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicked.count(), 0) << "control " << id;
  }
  // Sent to the dialog itself, where QDialog would normally hand Enter to a default button. The
  // spy and the visibility check show that it did not close.
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(window->isVisible());

  // A dialog that does not swallow Enter lets its default button take it.
  QtDialogWindow about(AboutDialogTemplate());
  about.show();
  QSignalSpy aboutFinished(&about, &QDialog::finished);
  QTest::keyClick(&about, Qt::Key_Return);
  // Fatal, since the next line reads the first recorded signal and there must be one.
  ASSERT_EQ(aboutFinished.count(), 1);
  EXPECT_EQ(aboutFinished.front().front().toInt(), QtDialogWindow::kIdOk);

  for (int id : {ids::kStepTimeEntry, ids::kFilePath}) {
    auto* entry = qobject_cast<QLineEdit*>(window->Control(id));
    entry->clear();
    entry->setFocus();
    // Letters, the minus sign, the point and the space are dropped one by one while the digits
    // around them get through, which leaves "123".
    QTest::keyClicks(entry, QStringLiteral("a1-b2.3 "));
    EXPECT_EQ(entry->text(), QStringLiteral("123")) << "control " << id;
    // Editing keys have to pass the digit filter as well.
    QTest::keyClick(entry, Qt::Key_Backspace);
    EXPECT_EQ(entry->text(), QStringLiteral("12")) << "control " << id;
  }
  // The voltage entry takes signs and points.
  voltage->clear();
  QTest::keyClicks(voltage, QStringLiteral("-2.5"));
  EXPECT_EQ(voltage->text(), QStringLiteral("-2.5"));
}

TEST(MainWindow, EscapeAndCloseEndTheDialogUnlessTheCloseItemIsGreyed) {
  auto window = MakeMainWindow();
  window->AddAboutMenuItem("バージョン情報(&A)...", ids::kAboutCommand);
  window->show();
  QSignalSpy finished(window.get(), &QDialog::finished);

  // With the item greyed, Escape, close() and the menu action are each tried, and none may end the
  // dialog.
  window->SetCloseItemEnabled(false);
  EXPECT_FALSE(window->CloseAction()->isEnabled());
  QTest::keyClick(window->Control(ids::kVoltageEntry), Qt::Key_Escape);
  EXPECT_FALSE(window->close());
  window->CloseAction()->trigger();
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(window->isVisible());

  window->SetCloseItemEnabled(true);
  EXPECT_TRUE(window->CloseAction()->isEnabled());
  // Once the item is enabled again, the same key ends the dialog with the Rejected result.
  QTest::keyClick(window->Control(ids::kVoltageEntry), Qt::Key_Escape);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.front().front().toInt(), QDialog::Rejected);
  EXPECT_FALSE(window->isVisible());
}

// Captures what a modal dialog showed while it was open, then closes it.
struct AboutSeen {
  bool opened = false;
  QString title;
  QString text;
  bool textPlain = false;
  bool okDefault = false;
  QSize iconSize;
  bool ownerBlocked = false;
};

// The test's stand-in for the tool's dialog: the About entry opens the box.
class AboutHandler final : public DialogHandler {
 public:
  explicit AboutHandler(QtDialogWindow& window) : window_(window) {}
  bool OnInitDialog() override {
    // Adds the entry during initialisation, so AboutAction() is there by the time the queued test
    // step triggers it.
    window_.AddAboutMenuItem("バージョン情報(&A)...", ids::kAboutCommand);
    return true;
  }
  void OnCommand(int) override {}
  void OnTimer(int) override {}
  void OnSysCommand(int command) override {
    // The low four bits of a system command are reserved for Windows' own use and are cleared
    // before comparing: 0x0013 becomes 0x0010. The command's id must therefore have those bits at
    // zero, or it would never match.
    if ((command & ~0xF) == ids::kAboutCommand) window_.ShowAboutBox();
  }
  void OnDestroy() override {}

 private:
  QtDialogWindow& window_;
};

TEST(MainWindow, TheMenuEntryOpensTheAboutBox) {
  auto window = MakeMainWindow();
  AboutHandler handler(*window);
  AboutSeen seen;
  // Queued before DoModal, which blocks, so this step runs inside the dialog's event loop. It
  // queues the inspection first and then triggers the menu entry; the box's own nested loop runs
  // the inspection while trigger() has not yet returned. Queued after trigger(), the inspection
  // would come too late to see or close the box.
  QTimer::singleShot(0, window.get(), [&] {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // If no box came up, the active modal widget is the main window or nothing; seen.opened then
      // stays false and the checks after DoModal fail.
      if (box == nullptr || box == window.get()) return;
      seen.opened = true;
      seen.title = box->windowTitle();
      for (auto* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
          seen.text = label->text();
          seen.textPlain = label->textFormat() == Qt::PlainText;
        } else if (!label->pixmap().isNull()) {
          seen.iconSize = label->pixmap().size();
        }
      }
      auto* ok = box->findChild<QPushButton*>();
      seen.okDefault = ok != nullptr && ok->isDefault() && ok->text() == QStringLiteral("OK");
      seen.ownerBlocked = window->isWindow() && QApplication::activeModalWidget() != window.get();
      // Closing the box here is what lets trigger() return and the outer step go on to end the
      // main dialog.
      if (ok != nullptr) ok->click();
    });
    ASSERT_NE(window->AboutAction(), nullptr);
    EXPECT_EQ(window->AboutAction()->text(), QString::fromUtf8("バージョン情報(&A)..."));
    window->AboutAction()->trigger();  // returns when the box has been closed
    window->EndDialog(QDialog::Rejected);
  });
  // Blocks until the queued step calls EndDialog, so the results are complete when the checks
  // below read them.
  window->DoModal(handler);

  EXPECT_TRUE(seen.opened);
  EXPECT_EQ(seen.title, QString::fromUtf8("バージョン情報"));
  EXPECT_EQ(seen.text, QStringLiteral("QMX42R Tool Version 1.0"));
  EXPECT_TRUE(seen.textPlain);
  EXPECT_TRUE(seen.okDefault);
  EXPECT_EQ(seen.iconSize, QSize(32, 32));
  EXPECT_TRUE(seen.ownerBlocked);
}

TEST(MainWindow, StepTimeUpDownWritesItsBuddyAndAcceleratesWithTheClock) {
  std::chrono::milliseconds now{0};
  QtDialogOptions options;
  options.swallowEnter = true;
  // The window reads this variable by reference. It is declared before the window and so outlives
  // it.
  options.clock = [&now] { return now; };
  // Built directly instead of through the host, so that the test can pass in its own clock.
  QtDialogWindow window(MainDialogTemplate(), options);
  window.show();
  auto* buddy = qobject_cast<QLineEdit*>(window.Control(ids::kStepTimeEntry));
  auto* upDown = dynamic_cast<QtUpDown*>(window.Control(ids::kStepTimeSpin));
  ASSERT_NE(upDown, nullptr);
  EXPECT_EQ(upDown->Buddy(), buddy);
  window.SetSpinRange(ids::kStepTimeSpin, 1, 65536);
  window.SetSpinPos(ids::kStepTimeSpin, 1);
  EXPECT_EQ(buddy->text(), QStringLiteral("1"));

  auto key = [&](QEvent::Type type, Qt::Key k, bool autoRepeat) {
    // The auto-repeat flag separates a new press, which starts the holding time, from a repeat of
    // a key already held. sendEvent delivers at once, so the text can be checked right after the
    // call.
    QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(buddy, &event);
  };
  // An arrow key held in the buddy: the keyboard repeats, the clock decides
  // the step.
  key(QEvent::KeyPress, Qt::Key_Up, false);
  EXPECT_EQ(buddy->text(), QStringLiteral("2"));
  const struct {
    int ms;
    const char* text;
  } held[] = {{1000, "3"}, {4999, "4"}, {5000, "104"}, {9999, "204"}, {10000, "1204"}};
  for (const auto& h : held) {
    now = std::chrono::milliseconds(h.ms);
    key(QEvent::KeyPress, Qt::Key_Up, true);
    EXPECT_EQ(buddy->text(), QString::fromUtf8(h.text)) << h.ms << " ms";
  }
  key(QEvent::KeyRelease, Qt::Key_Up, false);

  // A number typed by the operator is where the next step starts.
  buddy->setText(QStringLiteral("500"));
  // The result is 499 and not 1203, so the step starts from the text in the entry and not from the
  // last position reached with the arrows.
  key(QEvent::KeyPress, Qt::Key_Down, false);
  key(QEvent::KeyRelease, Qt::Key_Down, false);
  EXPECT_EQ(buddy->text(), QStringLiteral("499"));

  // Top end, and no thousands separator.
  window.SetSpinPos(ids::kStepTimeSpin, 65000);
  key(QEvent::KeyPress, Qt::Key_Up, false);
  now += std::chrono::milliseconds(10000);
  key(QEvent::KeyPress, Qt::Key_Up, true);
  // The press gives 65001 and the first repeat stops at 65536; this second one must leave it
  // there.
  key(QEvent::KeyPress, Qt::Key_Up, true);
  key(QEvent::KeyRelease, Qt::Key_Up, false);
  EXPECT_EQ(buddy->text(), QStringLiteral("65536"));

  // The mouse on the arrows: upper half up, lower half down.
  window.SetSpinPos(ids::kStepTimeSpin, 10);
  QTest::mouseClick(upDown, Qt::LeftButton, Qt::NoModifier, QPoint(upDown->width() / 2, 2));
  EXPECT_EQ(buddy->text(), QStringLiteral("11"));
  QTest::mouseClick(upDown, Qt::LeftButton, Qt::NoModifier, QPoint(upDown->width() / 2, upDown->height() - 2));
  EXPECT_EQ(buddy->text(), QStringLiteral("10"));
  // Held down, the arrow repeats by itself; released, it stops.
  QTest::mousePress(upDown, Qt::LeftButton, Qt::NoModifier, QPoint(upDown->width() / 2, 2));
  // The press itself gives 11, so reaching 13 takes two repeats from the real timer. The test's
  // clock stands still meanwhile, which keeps every step at 1.
  QTRY_VERIFY_WITH_TIMEOUT(buddy->text().toInt() >= 13, 5000);
  QTest::mouseRelease(upDown, Qt::LeftButton, Qt::NoModifier, QPoint(upDown->width() / 2, 2));
  // Stopped at the release itself: its repeat timer no longer runs (a wait
  // for a step that does not come would pass on a starved event loop too).
  const auto* repeat = upDown->findChild<QTimer*>();
  ASSERT_NE(repeat, nullptr);
  EXPECT_FALSE(repeat->isActive());

  // Disabling the buddy (as the rules do) leaves the up-down enabled.
  window.EnableControl(ids::kStepTimeEntry, false);
  // The up-down control's enabled state is its own and does not follow the entry it writes to.
  EXPECT_TRUE(window.IsControlEnabled(ids::kStepTimeSpin));
}

TEST(MainWindow, PaintingCopiesTheSurfaceBesideTheControls) {
  auto window = MakeMainWindow();
  Surface& surface = window->CreateSurface(window->width(), window->height());
  const Color red{255, 0, 0};
  const QRect search = window->Control(ids::kSearch)->geometry();
  // A spot no control covers, and the middle of a button.
  const QPoint free(3, window->height() - 3);
  surface.SetPixel(free.x(), free.y(), red);
  // The 1 is added because QRect's right and bottom are the last pixels inside, while a Rect ends
  // one past them.
  surface.FillSolidRect(Rect{search.left(), search.top(), search.right() + 1, search.bottom() + 1}, red);
  window->show();
  const QImage shot = window->grab().toImage();
  EXPECT_EQ(shot.pixelColor(free), QColor(255, 0, 0));
  // The surface is red under the button as well, so any other colour at its centre shows that the
  // control is painted over the surface.
  EXPECT_NE(shot.pixelColor(search.center()), QColor(255, 0, 0));

  // Nothing is painted from a surface once it is released.
  window->ReleaseSurface();
  EXPECT_EQ(window->SurfaceImage(), nullptr);
  // The spot that was red before must lose its colour, so the window does not go on showing a copy
  // of the released surface.
  EXPECT_NE(window->grab().toImage().pixelColor(free), QColor(255, 0, 0));
}

// The graph at the density of the window's screen (run again under Qt's
// scale factors 1.25, 1.5 and 2, and under Wine at 144 dots per inch): as
// many device pixels as the window has, drawn sharp, and painted as they
// are, also after the surface was drawn for another density.
TEST(MainWindowScale, TheGraphIsDrawnAtTheScreensDensityAndPaintedAsItIs) {
  auto window = MakeMainWindow();
  const qreal ratio = window->devicePixelRatioF();
  // Where the run asks for a density, the window must have it.
  const QByteArray expected = qgetenv("QMX42R_TEST_PIXEL_RATIO");
  // With the variable unset or empty, the test accepts whatever density the screen has.
  if (!expected.isEmpty()) {
    ASSERT_EQ(ratio, expected.toDouble()) << "the screen's density did not take";
  }
  const test::GraphTestPicture picture(*window);
  const Rect& client = picture.Client();
  Surface& surface = window->CreateSurface(client.right, client.bottom);
  picture.Draw(surface);
  // As if the surface had been drawn on a screen of another density.
  static_cast<QtImageSurface&>(surface).SetScale(ratio == 2.0 ? 1.0 : 2.0);
  // The surface still holds the picture at the wrong scale here, so painting has to bring it to
  // the window's density before the image is examined.
  window->show();
  const QImage shot = window->grab().toImage();

  const QImage* image = window->SurfaceImage();
  ASSERT_NE(image, nullptr);
  // Rounded up so that a partly covered last pixel is still there: 501 at a ratio of 1.25 is
  // 626.25 and needs 627 pixels.
  EXPECT_EQ(image->width(), static_cast<int>(std::ceil(client.right * ratio)));
  EXPECT_EQ(image->height(), static_cast<int>(std::ceil(client.bottom * ratio)));
  // A reference picture of the same drawing on a surface left at its initial scale, with the same
  // background colour, against which the scaled image is judged.
  QtImageSurface plain(client.right, client.bottom, surface.ButtonFace());
  picture.Draw(plain);
  test::ExpectSharpPicture(*image, plain.Image(), ratio, picture.Geometry());

  // Every device pixel that no control covers reaches the screen as it is.
  QRegion controls;
  for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) {
      const QRect r = child->geometry();
      // Converts each control to device pixels, rounding outwards so that partly covered pixels
      // are left out too. At a ratio of 1.25, left 3 and width 10 cover 3.75 to 16.25; the region
      // starts at 3 and is 13 + 1 = 14 wide, so it takes in pixels 3 to 16.
      controls += QRect(static_cast<int>(std::floor(r.left() * ratio)), static_cast<int>(std::floor(r.top() * ratio)),
                        static_cast<int>(std::ceil(r.width() * ratio)) + 1,
                        static_cast<int>(std::ceil(r.height() * ratio)) + 1);
    }
  }
  // The grabbed picture and the surface image may be rounded to different sizes, so only their
  // common area is compared.
  const int width = std::min(shot.width(), image->width());
  const int height = std::min(shot.height(), image->height());
  long long compared = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (controls.contains(QPoint(x, y))) continue;
      ASSERT_EQ(shot.pixel(x, y), image->pixel(x, y)) << x << "," << y;
      ++compared;
    }
  }
  // Guards against an empty comparison: if the controls' region swallowed most of the window, the
  // loop would pass without having checked much.
  EXPECT_GT(compared, static_cast<long long>(width) * height / 3);
  window->ReleaseSurface();
}

TEST(MainWindow, NormalStartUpOnTheRealWindow) {
  auto window = MakeMainWindow();
  CtestDlg dlg(*window, CtestDlg::Libraries{QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY});
  // Called by hand, as is OnDestroy at the end, because this test does not run DoModal.
  ASSERT_TRUE(dlg.OnInitDialog());

  EXPECT_EQ(window->Control(ids::kStepTimeEntry)->toolTip(), QString::fromUtf8("1～65536"));
  EXPECT_EQ(window->ControlText(ids::kStepTimeEntry), "1");
  EXPECT_EQ(window->ControlText(ids::kVoltageEntry), "0");
  EXPECT_EQ(window->ControlText(ids::kFilePath), "");
  EXPECT_EQ(window->ControlText(ids::kStepTimeDisplay), "");
  // -1 means that no entry is selected.
  EXPECT_EQ(window->ListSelection(ids::kSerialList), -1);
  auto* bar = qobject_cast<QProgressBar*>(window->Control(ids::kProgress));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);
  auto* upDown = dynamic_cast<QtUpDown*>(window->Control(ids::kStepTimeSpin));
  EXPECT_EQ(upDown->Model().Low(), 1);
  EXPECT_EQ(upDown->Model().High(), 65536);
  EXPECT_EQ(upDown->Model().Pos(), 1);
  for (int m = 0; m < ids::kModeButtonCount; ++m) EXPECT_FALSE(window->IsChecked(ids::ModeButton(m)));

  int enabled = 0;
  for (const ControlTemplate& row : MainDialogTemplate().controls) {
    // Rows without an id cannot be looked up, and frames and the progress bar are not operated by
    // the user. The up-down control is checked on its own below, since it is enabled from the
    // start.
    if (row.id == -1 || row.kind == ControlKind::kHiddenFrame || row.kind == ControlKind::kProgressBar ||
        row.kind == ControlKind::kUpDown) {
      continue;
    }
    if (window->IsControlEnabled(row.id)) {
      ++enabled;
      EXPECT_TRUE(row.id == ids::kSearch || row.id == ids::kConnect || row.id == ids::kSerialList) << row.id;
    }
  }
  // The check in the loop rejects a wrong control; the count makes sure that none of the three
  // expected ones is missing.
  EXPECT_EQ(enabled, 3);
  EXPECT_TRUE(window->IsControlEnabled(ids::kStepTimeSpin));
  ASSERT_NE(window->SurfaceImage(), nullptr);
  // The image is measured in device pixels and the window in logical ones, so the two are equal
  // only at a pixel ratio of 1.
  EXPECT_EQ(window->SurfaceImage()->size(), window->size());
  ASSERT_NE(window->AboutAction(), nullptr);
  EXPECT_TRUE(window->CloseAction()->isEnabled());
  dlg.OnDestroy();
}

}  // namespace
}  // namespace qmx
