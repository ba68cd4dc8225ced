/*
 * Builds the tool's dialog on a Qt window, operates it by calling its command handlers, and times
 * a file load from the file dialog's answer to the repaint. SimUnits reaches the simulated library
 * through looked-up functions and only finds an instance that is already loaded, so the tool has
 * to bind the library first. WriteStepFile produces input that LoadFile can be given.
 */
#include "bench/tool_on_window.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>

#include "app/about_dialog_template.h"
#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "platform/qt/qt_application_host.h"

namespace qmx::bench {

SimUnits::SimUnits() {
  // The tool has loaded the library by its bare name; this finds that
  // instance and never loads a second one.
  module_ = dlopen(QMX42R_BENCH_SIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (module_ == nullptr) return;
  configure_ = reinterpret_cast<decltype(configure_)>(dlsym(module_, "qmxsim_Configure"));
  manual_ = reinterpret_cast<decltype(manual_)>(dlsym(module_, "qmxsim_UseManualClock"));
  advance_ = reinterpret_cast<decltype(advance_)>(dlsym(module_, "qmxsim_AdvanceClock"));
  state_ = reinterpret_cast<decltype(state_)>(dlsym(module_, "qmxsim_GetUnitState"));
  // The other members call these pointers unchecked, so Ok() must be true before they are used.
  ok_ = configure_ != nullptr && manual_ != nullptr && advance_ != nullptr && state_ != nullptr;
}

SimUnits::~SimUnits() {
  // Gives back the reference that the dlopen above took.
  if (module_ != nullptr) dlclose(module_);
}

std::int32_t SimUnits::Status(std::int32_t serial) const {
  std::int32_t status = -1;
  return state_(serial, nullptr, &status, nullptr, nullptr) == 0 ? status : -1;
}

std::int32_t SimUnits::Counter(std::int32_t serial) const {
  std::int32_t counter = -1;
  return state_(serial, nullptr, nullptr, nullptr, &counter) == 0 ? counter : -1;
}

ToolOnWindow::ToolOnWindow() {
  QtApplicationHost host(&AboutDialogTemplate());
  host.InitCommonControls();
  std::unique_ptr<DialogWindow> window = host.CreateDialog(MainDialogTemplate());
  // The cast relies on the Qt host creating a QtDialogWindow.
  window_.reset(static_cast<QtDialogWindow*>(window.release()));
  dlg_ = std::make_unique<CtestDlg>(*window_,
                                    CtestDlg::Libraries{QMX42R_BENCH_DRIVER_LIBRARY, QMX42R_BENCH_SIM_LIBRARY});
  dlg_->OnInitDialog();
  window_->show();
  QApplication::processEvents();
}

ToolOnWindow::~ToolOnWindow() {
  dlg_->OnDestroy();
  // The dialog holds a reference to the window, so it has to go first.
  dlg_.reset();
  window_.reset();
}

bool ToolOnWindow::ConnectFirst() {
  dlg_->OnCommand(ids::kSearch);
  if (window_->ListCount(ids::kSerialList) < 1) return false;
  window_->SetListSelection(ids::kSerialList, 0);
  dlg_->OnCommand(ids::kConnect);
  return State().connected;
}

void ToolOnWindow::Repaint() { window_->repaint(); }

// The file select handler blocks while its dialog is open, so a zero-interval timer answers from
// inside that dialog's event loop.
ToolOnWindow::Clock::duration ToolOnWindow::AnswerFileDialog(const std::string* path) {
  Clock::time_point answered{};
  bool tried = false;
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog is visible do nothing; the timer tries again.
    if (dialog == nullptr || !dialog->isVisible()) return;
    driver.stop();
    tried = true;
    if (path == nullptr) {
      answered = Clock::now();
      dialog->reject();
      return;
    }
    dialog->selectFile(QString::fromStdString(*path));
    // Taken after selectFile, so choosing the name is not timed.
    answered = Clock::now();
    // accept() is protected in QFileDialog but public in QDialog, and being virtual it still runs
    // the override.
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own check runs
    // A dialog that refused the answer must not block the benchmark.
    if (dialog->isVisible()) {
      answered = Clock::time_point{};
      dialog->reject();
    }
  });
  driver.start();
  const std::string before = window_->ControlText(ids::kFilePath);
  dlg_->OnCommand(ids::kFileSelect);
  window_->repaint();
  const Clock::time_point done = Clock::now();
  driver.stop();
  // A cancel must leave the path as it was; a load must show the new path and loaded data.
  const bool asked = path == nullptr ? window_->ControlText(ids::kFilePath) == before
                                     : State().dataLoaded && window_->ControlText(ids::kFilePath) == *path;
  if (!tried || answered == Clock::time_point{} || !asked) return Clock::duration(-1);
  return done - answered;
}

std::string WriteStepFile(const std::string& dir, const std::string& name, std::int32_t count) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  std::array<char, 64> buffer{};
  for (std::int32_t i = 0; i < count; ++i) {
    // Rounded to thousandths and kept between -9.5 and 9.722; i = 1 gives 0.154.
    const double v = std::round(9.5 * std::sin(i * 0.0123) * 1000.0 + (i % 7) * 37.0) / 1000.0;
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
    out.write(buffer.data(), end - buffer.data());
    out.write("\r\n", 2);
  }
  // An empty path tells the caller that writing failed.
  return out ? path : std::string();
}

}  // namespace qmx::bench
