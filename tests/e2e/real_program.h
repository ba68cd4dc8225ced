#pragma once

// The real program run inside a test process: its own start-up code
// (QtApplicationHost, CtestApp, CtestDlg, QtDialogWindow) binds the device
// library by its bare name, so LD_LIBRARY_PATH decides which library is used,
// as for an operator. CtestApp::InitInstance blocks in the modal run, so the
// test's script runs from inside that event loop, started once the window is
// on screen, and drives the window with real mouse and key events.

#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/qt_dialog_window.h"
#include "tests/support/sim_control.h"

class QMessageBox;

namespace qmx::e2e {

// Every wait in these runs is for a condition, never for a fixed time. The
// bound is generous because the machine may be busy (two cores shared with
// other builds, the sanitizers' slowness); a wait that passes takes from a
// few milliseconds to a second, and only a failing one lasts this long.
constexpr int kPatienceMs = 60000;

// Waits for a condition while the event loop runs (ticks, paints, dialogs),
// polling every 10 ms; true when it held before the time ran out.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return pred();
    QTest::qWait(10);
  }
  return true;
}

// The operator's hands. Each fails the test (fatally) when the control is
// missing, hidden or disabled.
void Click(QtDialogWindow& w, int id);
void TypeInto(QtDialogWindow& w, int id, const QString& text);
void PickFromList(QtDialogWindow& w, int id, const QString& text);
// Search, pick the unit with this serial, Connect.
void ConnectTo(QtDialogWindow& w, const char* serial);
// "File select", answered by typing the full path into the file dialog and
// pressing Enter once the dialog knows the file. With `shot`, the dialog as
// it is about to be answered is saved under that name in the artefacts.
void ChooseFile(QtDialogWindow& w, const QString& path, const char* shot = nullptr);

// Resident memory of this process, in bytes (0 when it cannot be read).
long long ResidentBytes();

// What the X server shows of the window (no compositor under Xvfb, so this
// is what an operator would see).
QImage ScreenImage(const QtDialogWindow& w);
// Saves what the X server shows of the window into the artefacts folder.
void SaveScreen(const QtDialogWindow& w, const char* name);

class RealProgram {
 public:
  using Script = std::function<void(QtDialogWindow&, test::SimControl&)>;
  // Called every 20 ms with each message box that is open; it answers the
  // box (box->done) when it is done with it.
  using BoxHandler = std::function<void(QMessageBox&)>;

  // Starts the program, runs `script` once its window is on screen, and
  // closes the window with Escape afterwards. Message boxes go to `onBox`;
  // without one, any box is unexpected: it is noted in Unexpected() and
  // answered, so that the run does not hang on it.
  void Run(const Script& script, const BoxHandler& onBox = nullptr, int timeoutMs = 3 * kPatienceMs);

  const std::vector<std::string>& Unexpected() const { return unexpected_; }

 private:
  std::vector<std::string> unexpected_;
};

}  // namespace qmx::e2e
