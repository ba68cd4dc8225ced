#include "tests/e2e/real_program.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "app/application_icon.h"
#include "app/ctest_app.h"
#include "app/about_dialog_template.h"
#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "platform/library_loader.h"
#include "platform/qt/qt_application_host.h"
#include "tests/support/loaded_library.h"
#include "tests/support/platform_file_dialog.h"
#include "tests/support/working_set.h"

namespace qmx::e2e {

namespace {

// One QApplication for the process, set up as main() sets it up.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setWindowIcon(QIcon(QString::fromUtf8(kApplicationIconResource)));
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "test_e2e";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr const char* kDeviceLibraryName = kDeviceLibraryFile;

// The program bound the device library by its bare name: it must be the
// simulated library built here, the very instance the test drives.
void ExpectBoundToTheBuiltSimulator() {
  const std::string bound = test::LoadedLibraryPath(kDeviceLibraryName);
  ASSERT_FALSE(bound.empty()) << "the program did not load " << kDeviceLibraryName;
  EXPECT_TRUE(test::SameFile(bound, QMX42R_TEST_SIM_LIBRARY)) << bound << " is not " << QMX42R_TEST_SIM_LIBRARY;
}

}  // namespace

void Click(QtDialogWindow& w, int id) {
  QWidget* control = w.Control(id);
  ASSERT_NE(control, nullptr) << id;
  ASSERT_TRUE(control->isVisible()) << id;
  ASSERT_TRUE(control->isEnabled()) << "control " << id << " is disabled";
  QPoint at = control->rect().center();
  if (auto* radio = qobject_cast<QRadioButton*>(control)) {
    // On the round mark: the caption may not reach the widget's centre.
    QStyleOptionButton option;
    option.initFrom(radio);
    at = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio).center();
  }
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, at);
}

void TypeInto(QtDialogWindow& w, int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(w.Control(id));
  ASSERT_NE(edit, nullptr) << id;
  ASSERT_TRUE(edit->isEnabled()) << "entry " << id << " is disabled";
  QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
  ASSERT_EQ(edit->text(), text) << "entry " << id;
}

void PickFromList(QtDialogWindow& w, int id, const QString& text) {
  auto* combo = qobject_cast<QComboBox*>(w.Control(id));
  ASSERT_NE(combo, nullptr);
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString() << " is not listed";
  ASSERT_NO_FATAL_FAILURE(Click(w, id));
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }, kPatienceMs)) << "the list did not open";
  const QRect item = view->visualRect(combo->model()->index(index, 0));
  // The open list takes no click within a double-click time of the one that
  // opened it (the release of that click must not pick an entry), so the
  // operator's click is repeated until the list takes it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (view->isVisible()) QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        return !view->isVisible();
      },
      kPatienceMs))
      << "the list did not close";
  ASSERT_EQ(combo->currentIndex(), index);
}

void ConnectTo(QtDialogWindow& w, const char* serial) {
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSearch));
  ASSERT_NO_FATAL_FAILURE(PickFromList(w, ids::kSerialList, QString::fromUtf8(serial)));
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kConnect));
  ASSERT_TRUE(w.IsControlEnabled(ids::kDisconnect)) << "not connected to " << serial;
}

#ifdef _WIN32
// Windows: the file dialog is the system's own. The operator types the path
// into its name entry and presses Open.
void ChooseFile(QtDialogWindow& w, const QString& path, const char* shot) {
  bool answered = false;
  bool noEntry = false;
  QDeadlineTimer deadline(kPatienceMs);
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    test::SystemWindow dialog = test::PlatformFileDialog();
    if (dialog == nullptr || answered || noEntry) return;
    if (deadline.hasExpired()) {
      test::CancelPlatformFileDialog(dialog);
      return;
    }
    if (shot != nullptr) {
      QDir().mkpath(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR));
      w.screen()->grabWindow(0).save(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR) + QLatin1Char('/') +
                                     QString::fromUtf8(shot));
    }
    answered = test::AnswerPlatformFileDialog(dialog, QDir::toNativeSeparators(path).toStdWString());
    if (!answered) {
      noEntry = true;
      test::CancelPlatformFileDialog(dialog);
    }
  });
  driver.start();
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kFileSelect));
  driver.stop();
  ASSERT_FALSE(noEntry) << "the file dialog has no name entry to type into";
  ASSERT_TRUE(answered) << "no file dialog was answered";
  // Shown as Windows writes it.
  EXPECT_EQ(w.ControlText(ids::kFilePath), QDir::toNativeSeparators(path).toStdString());
}
#else
void ChooseFile(QtDialogWindow& w, const QString& path, const char* shot) {
  int enters = 0;
  bool typed = false;
  bool nativeDialog = false;
  bool gaveUp = false;
  QString entryText;  // what the entry held when the driver gave up
  QDeadlineTimer deadline(kPatienceMs);
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
      // A platform dialog has no widgets to type into.
      nativeDialog = true;
      dialog->reject();
      return;
    }
    if (deadline.hasExpired()) {
      gaveUp = true;
      entryText = name->text();
      dialog->reject();
      return;
    }
    if (!typed || name->text() != path) {
      // The operator clicks into the name entry of the dialog in front and
      // types the path. While the entry has the focus, the dialog leaves
      // what is typed there alone; without it, the dialog's list, loading
      // the folder in the background, may write its own selection over it.
      // No tick may run while this one waits for the dialog to be active.
      driver.stop();
      const int left = static_cast<int>(deadline.remainingTime());
      if (QTest::qWaitForWindowActive(dialog, left)) {
        QTest::mouseClick(name, Qt::LeftButton, Qt::NoModifier, name->rect().center());
        if (WaitUntil([&] { return name->hasFocus(); }, left)) {
          QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(name, path);
          typed = true;
        }
      }
      driver.start();
      return;
    }
    // The dialog looks the typed name up in the background; its Open button
    // lights up once the file is known to exist, and only then does Enter
    // open it. An operator waits for that too, and should the dialog still
    // be there after an Enter (the name completer's list, popping up late on
    // a busy machine, may have taken it), closes that list, looks at the
    // entry and presses Enter again (or types the path again, above, if the
    // entry lost it).
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* open = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (open == nullptr || !open->isEnabled()) return;
    if (enters == 0 && shot != nullptr) {
      QDir().mkpath(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR));
      dialog->screen()->grabWindow(0).save(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR) + QLatin1Char('/') +
                                           QString::fromUtf8(shot));
    }
    QCompleter* completer = name->completer();
    if (completer != nullptr && completer->popup() != nullptr && completer->popup()->isVisible()) {
      QTest::keyClick(completer->popup(), Qt::Key_Escape);
    }
    QTest::keyClick(name, Qt::Key_Return);
    ++enters;
  });
  driver.start();
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kFileSelect));
  driver.stop();
  ASSERT_FALSE(nativeDialog) << "the file dialog is the platform's own and cannot be typed into";
  ASSERT_FALSE(gaveUp) << "the file dialog did not take " << path.toStdString() << " after " << enters
                       << " Enter presses; its entry held [" << entryText.toStdString() << "]";
  ASSERT_GE(enters, 1) << "no file dialog was answered";
  EXPECT_EQ(w.ControlText(ids::kFilePath), path.toStdString());
}
#endif

long long ResidentBytes() {
#ifdef _WIN32
  return test::WindowsWorkingSetBytes();
#else
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("VmRSS:")) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() * 1024 : 0;
  }
  return 0;
#endif
}

QImage ScreenImage(const QtDialogWindow& w) {
  QScreen* screen = w.screen();
  if (screen == nullptr) return {};
  return screen->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void SaveScreen(const QtDialogWindow& w, const char* name) {
  QDir().mkpath(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR));
  const QString path = QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR) + QLatin1Char('/') + QString::fromUtf8(name);
  const QImage image = ScreenImage(w);
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  std::printf("screenshot: %s\n", path.toStdString().c_str());
}

void RealProgram::Run(const Script& script, const BoxHandler& onBox, int timeoutMs) {
  // Only the program's binding may load the device library.
  ASSERT_FALSE(test::IsLibraryLoaded(kDeviceLibraryName));

  bool started = false;
  bool finished = false;
  bool forced = false;
  QtDialogWindow* window = nullptr;

  QTimer boxes;
  boxes.setInterval(20);
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box == nullptr || !box->isVisible()) continue;
      if (onBox) {
        onBox(*box);
      } else {
        unexpected_.push_back(box->text().toStdString());
        box->done(QMessageBox::Ok);
      }
    }
  });
  boxes.start();

  QTimer finder;
  finder.setInterval(20);
  QObject::connect(&finder, &QTimer::timeout, [&] {
    const QString title = QString::fromStdString(MainDialogTemplate().caption);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = dynamic_cast<QtDialogWindow*>(top);
      if (w == nullptr || !w->isVisible() || w->windowTitle() != title) continue;
      finder.stop();
      window = w;
      started = true;
      [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, kPatienceMs));
        ASSERT_NO_FATAL_FAILURE(ExpectBoundToTheBuiltSimulator());
        test::SimControl sim(QMX42R_TEST_SIM_LIBRARY);
        ASSERT_TRUE(sim.Loaded());
        script(*w, sim);
      }();
      finished = true;
      QTest::keyClick(w, Qt::Key_Escape);  // the operator closes the window
      return;
    }
  });
  finder.start();

  // A run that hangs (a dialog nobody answers, a close that is refused) is
  // ended from here and fails.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    forced = true;
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    }
    if (window != nullptr) window->EndDialog(0);
    watchdog.start(1000);
  });
  watchdog.start(timeoutMs);

  QtApplicationHost host(&AboutDialogTemplate());
  CtestApp app(host);
  EXPECT_FALSE(app.InitInstance());
  boxes.stop();
  finder.stop();
  watchdog.stop();

  EXPECT_TRUE(started) << "the main window never appeared";
  EXPECT_TRUE(finished);
  EXPECT_FALSE(forced) << "the run had to be ended by the watchdog";
}

}  // namespace qmx::e2e
