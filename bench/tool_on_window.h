#pragma once

// The whole tool on the real Qt window, offscreen, bound to the simulated
// units through its real binding: what the run-monitor and file-load
// benchmarks drive. The window is shown but no modal loop runs; the
// benchmarks call the dialog's handlers as the loop would.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ctest_dlg.h"
#include "platform/qt/qt_dialog_window.h"

namespace qmx::bench {

// The simulated library's control functions that the benchmarks need,
// looked up in the instance the tool has bound.
class SimUnits {
 public:
  SimUnits();
  ~SimUnits();
  SimUnits(const SimUnits&) = delete;
  SimUnits& operator=(const SimUnits&) = delete;

  bool Ok() const { return ok_; }
  bool Configure(const std::string& units) const { return configure_(units.c_str()) == 0; }
  void UseManualClock(bool manual) const { manual_(manual ? 1 : 0); }
  void AdvanceMs(std::int64_t ms) const { advance_(ms * 1000); }
  // -1 for an unknown serial.
  std::int32_t Status(std::int32_t serial) const;
  std::int32_t Counter(std::int32_t serial) const;

 private:
  void* module_ = nullptr;
  bool ok_ = false;
  std::int32_t (*configure_)(const char*) = nullptr;
  void (*manual_)(std::int32_t) = nullptr;
  void (*advance_)(std::int64_t) = nullptr;
  std::int32_t (*state_)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) = nullptr;
};

class ToolOnWindow {
 public:
  using Clock = std::chrono::steady_clock;

  ToolOnWindow();
  ~ToolOnWindow();
  ToolOnWindow(const ToolOnWindow&) = delete;
  ToolOnWindow& operator=(const ToolOnWindow&) = delete;

  QtDialogWindow& Window() { return *window_; }
  CtestDlg& Dlg() { return *dlg_; }
  const ToolState& State() const { return dlg_->State(); }

  // Search, pick the first unit listed, Connect. False when not connected.
  bool ConnectFirst();
  // "File select", the file dialog answered with `path` by its own Open.
  // Returns the time from that answer to the end of the handler followed by
  // one repaint of the window, or a negative duration when the dialog could
  // not be answered or the file was not loaded.
  Clock::duration LoadFile(const std::string& path) { return AnswerFileDialog(&path); }
  // The same with the dialog cancelled: what the dialog's own ending, the
  // handler's frame and the repaint cost without any file.
  Clock::duration CancelFileDialog() { return AnswerFileDialog(nullptr); }
  // Paints the window now from the off-screen surface.
  void Repaint();

 private:
  Clock::duration AnswerFileDialog(const std::string* path);

  std::unique_ptr<QtDialogWindow> window_;
  std::unique_ptr<CtestDlg> dlg_;
};

// Writes `count` values, one a line, and returns the file's path; the
// values swing across the whole range so that every column has a span.
std::string WriteStepFile(const std::string& dir, const std::string& name, std::int32_t count);

}  // namespace qmx::bench
