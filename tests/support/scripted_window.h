#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"
#include "tests/support/recording_surface.h"

namespace qmx::test {

// A window for tool tests: it lays out a template with fixed base units,
// records everything the tool does to it, and answers the modal questions
// from a script instead of blocking.
class ScriptedWindow final : public DialogWindow {
 public:
  struct Control {
    ControlKind kind = ControlKind::kLabel;
    Rect placement{};
    bool enabled = true;
    bool visible = true;
    std::string text;
    bool checked = false;
    bool readOnly = false;
    std::optional<FontSpec> font;
    std::vector<std::string> list;
    int selection = -1;
    int rangeLow = 0;
    int rangeHigh = 100;
    int pos = 0;
    std::string tooltip;
  };

  struct Message {
    std::string text;
    std::string caption;
    MessageIcon icon;
    bool anyTimerRunning;  // whether a timer was running when the box opened
    int boxesBeneath = 0;      // message boxes already open when this one opened
    bool duringCommand = false;  // opened while a click's handler ran
    int fromTick = 0;            // the tick whose handler opened it (ticksDelivered then), 0: none
    // Changes the tool made to the window while the box was open (controls,
    // texts, progress, timers, invalidations, boxes of its own).
    int changesWhileOpen = 0;
  };

  // Base units 6 x 12 are what the dialog font gives at 96 dots per inch.
  explicit ScriptedWindow(const DialogTemplate& dialog, int baseX = 6, int baseY = 12);

  // --- DialogWindow ---
  int DoModal(DialogHandler& handler) override;
  void EndDialog(int code) override;
  std::string Title() const override { return title_; }
  Rect ClientRect() const override { return client_; }
  Rect ControlPlacement(int id) const override;
  void EnableControl(int id, bool enabled) override;
  bool IsControlEnabled(int id) const override;
  void SetControlText(int id, std::string_view text) override;
  std::string ControlText(int id) const override;
  void SetControlFont(int id, const FontSpec& font) override;
  void SetCheck(int id, bool checked) override;
  bool IsChecked(int id) const override;
  void SetReadOnly(int id, bool readOnly) override;
  bool IsReadOnly(int id) const override;
  void SetFocus(int id) override;
  int FocusedControl() const override { return focus_; }
  void DeleteListEntry(int id, int index) override;
  void AddListEntry(int id, std::string_view text) override;
  int ListCount(int id) const override;
  std::string ListEntry(int id, int index) const override;
  int ListSelection(int id) const override;
  void SetListSelection(int id, int index) override;
  void SetProgressRange(int id, int low, int high) override;
  void SetProgressPos(int id, int pos) override;
  int ProgressPos(int id) const override;
  void SetSpinRange(int id, int low, int high) override;
  void SetSpinPos(int id, int pos) override;
  void SetTooltip(int id, std::string_view text) override;
  void AddAboutMenuItem(std::string_view text, int command) override;
  void SetCloseItemEnabled(bool enabled) override;
  bool IsCloseItemEnabled() const override { return closeItemEnabled_; }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  std::optional<std::string> AskOpenFile(const std::vector<FileFilter>& filters) override;
  void ShowAboutBox() override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  bool IsTimerRunning(int id) const override;
  Surface& CreateSurface(int width, int height) override;
  void ReleaseSurface() override;
  void Invalidate() override {
    Changed();
    ++invalidations;
    Shown();
  }
  void UpdateNow() override {
    Changed();
    ++updates;
    Shown();
  }
  void SetClipChildren() override { clipChildren = true; }

  // --- What tests read and script ---
  Control& At(int id);
  const Control& At(int id) const;
  bool HasControl(int id) const { return controls_.count(id) != 0; }
  // The operator clicks a control: an automatic radio button switches itself
  // on first, as the platform's does; then the handler gets the click.
  void Click(DialogHandler& handler, int id);
  // The handler that ticks and modal loops are delivered to; Click and
  // DoModal set it too.
  void Attach(DialogHandler& handler) { handler_ = &handler; }
  // The window's clock moves on by `ms`: every running timer ticks at each
  // multiple of its period since it was started, in time order, as the
  // message loop would deliver them (a tick that fell due while the handler
  // was busy is delivered late, once). `onTimePasses` hears of every step of
  // the clock first, so that other clocks (the simulated units') keep pace.
  void Elapse(std::int64_t ms);
  std::int64_t NowMs() const { return nowMs_; }
  std::function<void(std::int64_t ms)> onTimePasses;
  // How long each message box and the About box stay open before the
  // operator closes them; their modal loop delivers the ticks that fall due
  // meanwhile. 0 (the default): they close at once and nothing runs.
  std::int64_t modalOpenMs = 0;
  // The next file dialog returns this path (or nothing: cancelled).
  void AnswerOpenFile(std::optional<std::string> path) { fileAnswers_.push_back(std::move(path)); }
  RecordingSurface* Surf() { return surface_.get(); }
  int PeriodOf(int id) const;

  std::vector<Message> messages;
  std::vector<std::vector<FileFilter>> fileDialogs;
  std::string aboutMenuText;
  int aboutMenuCommand = -1;
  int aboutBoxes = 0;
  int invalidations = 0;
  int updates = 0;
  int waitCursorDepth = 0;
  int waitCursorUses = 0;
  int surfacesReleased = 0;
  bool clipChildren = false;
  std::optional<int> endedWith;
  // Every position given to a progress bar, in order.
  std::vector<int> progressLog;
  // Every change of the enabled state, in order: (id, enabled); id 0 is the
  // close item.
  std::vector<std::pair<int, bool>> enableLog;
  // Ticks the window delivered while a click's handler was running.
  int ticksDuringCommand = 0;
  // Ticks the window delivered from the modal loop of a box or dialog.
  int ticksInModalLoops = 0;
  // Every tick the window delivered.
  int ticksDelivered = 0;
  // Drawing on the surface that no invalidation or redraw has shown yet.
  bool UnshownDrawing() const { return surface_ && surface_->DrawCalls() != drawsShown_; }

 private:
  std::string title_;
  Rect client_{};
  std::map<int, Control> controls_;
  struct Timer {
    int periodMs = 0;
    std::int64_t dueMs = 0;  // window time of its next tick
  };
  void Changed() { ++changes_; }
  void Shown() { drawsShown_ = surface_ ? surface_->DrawCalls() : 0; }
  void AdvanceTo(std::int64_t ms);
  void RunModalLoop();

  std::map<int, Timer> timers_;  // running timers by id
  DialogHandler* handler_ = nullptr;
  std::int64_t nowMs_ = 0;
  int changes_ = 0;
  int openBoxes_ = 0;
  int modalDepth_ = 0;
  int commandDepth_ = 0;
  int tickRunning_ = 0;
  long drawsShown_ = 0;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::unique_ptr<RecordingSurface> surface_;
  bool closeItemEnabled_ = true;
  int focus_ = -1;
};

}  // namespace qmx::test
