/*
 * Plays a dialog window in memory: controls live in a map by id, and a clock that moves only on
 * request drives the timers. Elapse delivers due ticks to the attached handler. Message boxes,
 * file dialogs and the About box call it again through RunModalLoop, so handlers can be nested.
 * The depth counters let the records tell in which situation a tick or box came. Most calls that
 * alter the window raise one change counter, from which ShowMessage works out what happened while
 * a box was open.
 */
#include "tests/support/scripted_window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dialog_units.h"

namespace qmx::test {

ScriptedWindow::ScriptedWindow(const DialogTemplate& dialog, int baseX, int baseY) : title_(dialog.caption) {
  client_ = DialogClientRect(dialog, DialogBaseUnits{baseX, baseY});
  for (const ControlTemplate& row : dialog.controls) {
    // Rows with id -1 cannot be told apart by id, so they get no entry and At throws for them.
    if (row.id == -1) continue;
    Control c;
    c.kind = row.kind;
    c.placement = DialogUnitsToPixels(row.x, row.y, row.width, row.height, baseX, baseY);
    c.visible = row.kind != ControlKind::kHiddenFrame;
    c.text = row.caption;
    c.readOnly = row.style.readOnly;
    controls_[row.id] = c;
  }
}

// Runs no message loop: the handler is set up and torn down at once. The result is the code
// EndDialog stored, or 2 when none was stored. The handler stays attached afterwards, so it must
// outlive later ticks.
int ScriptedWindow::DoModal(DialogHandler& handler) {
  handler_ = &handler;
  handler.OnInitDialog();
  handler.OnDestroy();
  return endedWith.value_or(2);
}

void ScriptedWindow::EndDialog(int code) {
  // While the close item is disabled the request is dropped, and endedWith keeps its earlier
  // value.
  if (closeItemEnabled_) endedWith = code;
}

ScriptedWindow::Control& ScriptedWindow::At(int id) {
  auto it = controls_.find(id);
  // An unknown id throws, so a wrong id in a test or tool shows up at once instead of creating an
  // empty control.
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

const ScriptedWindow::Control& ScriptedWindow::At(int id) const {
  auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

Rect ScriptedWindow::ControlPlacement(int id) const { return At(id).placement; }

void ScriptedWindow::EnableControl(int id, bool enabled) {
  Changed();
  At(id).enabled = enabled;
  // Logged even when the state was already the same.
  enableLog.emplace_back(id, enabled);
}

bool ScriptedWindow::IsControlEnabled(int id) const { return At(id).enabled; }
void ScriptedWindow::SetControlText(int id, std::string_view text) {
  Changed();
  At(id).text = std::string(text);
}
std::string ScriptedWindow::ControlText(int id) const { return At(id).text; }
void ScriptedWindow::SetControlFont(int id, const FontSpec& font) { At(id).font = font; }
void ScriptedWindow::SetCheck(int id, bool checked) {
  Changed();
  At(id).checked = checked;
}
bool ScriptedWindow::IsChecked(int id) const { return At(id).checked; }
void ScriptedWindow::SetReadOnly(int id, bool readOnly) {
  Changed();
  At(id).readOnly = readOnly;
}
bool ScriptedWindow::IsReadOnly(int id) const { return At(id).readOnly; }
void ScriptedWindow::SetFocus(int id) {
  Changed();
  focus_ = id;
}

void ScriptedWindow::DeleteListEntry(int id, int index) {
  Changed();
  Control& c = At(id);
  if (index < 0 || index >= static_cast<int>(c.list.size())) return;
  c.list.erase(c.list.begin() + index);
  // The selection follows its entry: with entry 3 selected, deleting entry 1 leaves 2 selected,
  // and deleting entry 3 itself leaves none (-1).
  if (c.selection == index) c.selection = -1;
  else if (c.selection > index) --c.selection;
}

void ScriptedWindow::AddListEntry(int id, std::string_view text) {
  Changed();
  At(id).list.emplace_back(text);
}
int ScriptedWindow::ListCount(int id) const { return static_cast<int>(At(id).list.size()); }

std::string ScriptedWindow::ListEntry(int id, int index) const {
  const Control& c = At(id);
  return index >= 0 && index < static_cast<int>(c.list.size()) ? c.list[static_cast<std::size_t>(index)] : std::string();
}

int ScriptedWindow::ListSelection(int id) const { return At(id).selection; }

void ScriptedWindow::SetListSelection(int id, int index) {
  Changed();
  Control& c = At(id);
  // An index outside the list clears the selection.
  c.selection = index >= 0 && index < static_cast<int>(c.list.size()) ? index : -1;
}

void ScriptedWindow::SetProgressRange(int id, int low, int high) {
  At(id).rangeLow = low;
  At(id).rangeHigh = high;
}

void ScriptedWindow::SetProgressPos(int id, int pos) {
  Changed();
  At(id).pos = pos;
  progressLog.push_back(pos);
}
int ScriptedWindow::ProgressPos(int id) const { return At(id).pos; }

void ScriptedWindow::SetSpinRange(int id, int low, int high) {
  At(id).rangeLow = low;
  At(id).rangeHigh = high;
}

void ScriptedWindow::SetSpinPos(int id, int pos) { At(id).pos = pos; }
void ScriptedWindow::SetTooltip(int id, std::string_view text) { At(id).tooltip = std::string(text); }

void ScriptedWindow::AddAboutMenuItem(std::string_view text, int command) {
  aboutMenuText = std::string(text);
  aboutMenuCommand = command;
}

void ScriptedWindow::SetCloseItemEnabled(bool enabled) {
  Changed();
  closeItemEnabled_ = enabled;
  enableLog.emplace_back(0, enabled);
}

void ScriptedWindow::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  Changed();
  // Remembered as an index, not a reference: a tick in the modal loop may open another box, and
  // the growing vector could then move its elements.
  const std::size_t index = messages.size();
  messages.push_back(Message{std::string(text), std::string(caption), icon, !timers_.empty(), openBoxes_,
                             commandDepth_ > 0, tickRunning_});
  // Taken after this box's own Changed, so only what follows counts, nested boxes included.
  const int before = changes_;
  ++openBoxes_;
  RunModalLoop();
  --openBoxes_;
  messages[index].changesWhileOpen = changes_ - before;
}

void ScriptedWindow::ShowAboutBox() {
  Changed();
  ++aboutBoxes;
  RunModalLoop();
}

void ScriptedWindow::RunModalLoop() {
  // With no open time, not even a tick that is already due gets delivered.
  if (modalOpenMs <= 0) return;
  ++modalDepth_;
  Elapse(modalOpenMs);
  --modalDepth_;
}

std::optional<std::string> ScriptedWindow::AskOpenFile(const std::vector<FileFilter>& filters) {
  Changed();
  fileDialogs.push_back(filters);
  // The answer is taken after the loop, so one queued by a handler during it still counts. An
  // empty queue means cancelled.
  RunModalLoop();
  if (fileAnswers_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return answer;
}

void ScriptedWindow::BeginWaitCursor() {
  ++waitCursorDepth;
  ++waitCursorUses;
}

void ScriptedWindow::EndWaitCursor() { --waitCursorDepth; }

void ScriptedWindow::StartTimer(int id, int periodMs) {
  Changed();
  // Starting a running timer again replaces its period and counts from now. The minimum of 1 ms
  // keeps a zero period from falling due without the clock moving.
  timers_[id] = Timer{periodMs, nowMs_ + std::max(periodMs, 1)};
}

void ScriptedWindow::StopTimer(int id) {
  Changed();
  timers_.erase(id);
}

bool ScriptedWindow::IsTimerRunning(int id) const { return timers_.count(id) != 0; }

int ScriptedWindow::PeriodOf(int id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.periodMs;
}

void ScriptedWindow::AdvanceTo(std::int64_t ms) {
  // The clock never goes back. A nested Elapse may already have passed the time asked for, and
  // then nothing happens here.
  if (ms <= nowMs_) return;
  const std::int64_t step = ms - nowMs_;
  nowMs_ = ms;
  if (onTimePasses) onTimePasses(step);
}

void ScriptedWindow::Elapse(std::int64_t ms) {
  const std::int64_t end = nowMs_ + std::max<std::int64_t>(ms, 0);
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      // Picks the earliest tick due by the end. The strict comparison over the ordered map gives
      // equal times to the lowest id. With a period of 100 started at 0, Elapse(250) from 0 ticks
      // at 100 and 200, then stops at 250.
      if (it->second.dueMs <= end && (next == timers_.end() || it->second.dueMs < next->second.dueMs)) next = it;
    }
    if (next == timers_.end()) break;
    AdvanceTo(next->second.dueMs);
    // Ticks missed while the handler was busy are not queued up: the next
    // one falls due at the next multiple of the period.
    Timer& timer = next->second;
    // The next due time is set before the handler runs, because the handler may stop the timer or
    // enter a nested loop that must not deliver this tick again. Due at 100 with period 100 and
    // the clock at 350, it moves to 400.
    const std::int64_t period = std::max(timer.periodMs, 1);
    while (timer.dueMs <= nowMs_) timer.dueMs += period;
    if (handler_ == nullptr) continue;
    if (commandDepth_ > 0) ++ticksDuringCommand;
    if (modalDepth_ > 0) ++ticksInModalLoops;
    // A modal loop inside OnTimer delivers further ticks, so the outer tick's number is put back
    // afterwards for boxes it opens later.
    const int outer = tickRunning_;
    tickRunning_ = ++ticksDelivered;
    handler_->OnTimer(next->first);
    tickRunning_ = outer;
  }
  AdvanceTo(end);
}

Surface& ScriptedWindow::CreateSurface(int width, int height) {
  surface_ = std::make_unique<RecordingSurface>(width, height);
  // A new surface starts its own count at zero, so the mark of what has been shown starts there
  // too.
  drawsShown_ = 0;
  return *surface_;
}

void ScriptedWindow::ReleaseSurface() {
  if (surface_) ++surfacesReleased;
  surface_.reset();
}

void ScriptedWindow::Click(DialogHandler& handler, int id) {
  handler_ = &handler;
  Control& c = At(id);
  if (!c.enabled) return;  // a disabled control cannot be clicked
  // All radio buttons of the window are treated as one group.
  if (c.kind == ControlKind::kRadioButton) {
    for (auto& [otherId, other] : controls_) {
      if (other.kind == ControlKind::kRadioButton) other.checked = otherId == id;
    }
  }
  // While this is above zero, message boxes are marked as opened during a command, and ticks are
  // counted as such.
  ++commandDepth_;
  handler.OnCommand(id);
  --commandDepth_;
}

}  // namespace qmx::test
