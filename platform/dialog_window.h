#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/surface.h"

namespace qmx {

enum class MessageIcon { kNone, kError };

// One entry of a file-open dialog's type list: a label and its patterns
// ("*.csv", "*.txt"; "*.*" matches every file).
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

// What the tool receives from its window. The window calls these on the
// user-interface thread, one at a time.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // The window and its controls exist; returns true to let the window put the
  // focus on its first control.
  virtual bool OnInitDialog() = 0;
  // A button or radio button with this id was clicked.
  virtual void OnCommand(int id) = 0;
  // A window timer with this id has ticked.
  virtual void OnTimer(int id) = 0;
  // A system-menu command other than the platform's own (the About entry).
  virtual void OnSysCommand(int command) = 0;
  // The window is being destroyed.
  virtual void OnDestroy() = 0;
};

// The tool's view of its dialog window: controls addressed by their ids,
// message boxes, the file-open dialog, timers, the wait cursor and the
// off-screen surface that painting copies. The Qt window implements it for
// the real program; tests use a scripted window that records and answers.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // --- Window ---
  // Runs the dialog modally: OnInitDialog once the controls exist, then the
  // handler's events until the dialog ends, then OnDestroy. Returns the code
  // the dialog ended with.
  virtual int DoModal(DialogHandler& handler) = 0;
  // Ends the modal run through the cancel path (close box, Escape).
  virtual void EndDialog(int code) = 0;
  virtual std::string Title() const = 0;
  // Client rectangle, origin 0, 0; right and bottom are the width and height.
  virtual Rect ClientRect() const = 0;
  // Normal-position rectangle of a control in client coordinates, right and
  // bottom one past its last pixel. Works for hidden controls too.
  virtual Rect ControlPlacement(int id) const = 0;

  // --- Controls ---
  virtual void EnableControl(int id, bool enabled) = 0;
  virtual bool IsControlEnabled(int id) const = 0;
  virtual void SetControlText(int id, std::string_view text) = 0;
  virtual std::string ControlText(int id) const = 0;
  virtual void SetControlFont(int id, const FontSpec& font) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetReadOnly(int id, bool readOnly) = 0;
  virtual bool IsReadOnly(int id) const = 0;
  virtual void SetFocus(int id) = 0;
  virtual int FocusedControl() const = 0;  // id, or -1

  // Drop-down list.
  virtual void DeleteListEntry(int id, int index) = 0;
  virtual void AddListEntry(int id, std::string_view text) = 0;
  virtual int ListCount(int id) const = 0;
  virtual std::string ListEntry(int id, int index) const = 0;
  virtual int ListSelection(int id) const = 0;   // -1: nothing selected
  virtual void SetListSelection(int id, int index) = 0;  // -1 clears

  // Progress bar.
  virtual void SetProgressRange(int id, int low, int high) = 0;
  virtual void SetProgressPos(int id, int pos) = 0;
  virtual int ProgressPos(int id) const = 0;

  // Up-down control with its buddy entry.
  virtual void SetSpinRange(int id, int low, int high) = 0;
  virtual void SetSpinPos(int id, int pos) = 0;

  virtual void SetTooltip(int id, std::string_view text) = 0;

  // --- System menu ---
  virtual void AddAboutMenuItem(std::string_view text, int command) = 0;
  virtual void SetCloseItemEnabled(bool enabled) = 0;
  virtual bool IsCloseItemEnabled() const = 0;

  // --- Modal interaction ---
  // OK button only; the caption is given by the caller.
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // Returns the full path chosen, or nothing when the operator cancelled.
  // The first filter is selected when the dialog opens.
  virtual std::optional<std::string> AskOpenFile(const std::vector<FileFilter>& filters) = 0;
  virtual void ShowAboutBox() = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // --- Timers ---
  virtual void StartTimer(int id, int periodMs) = 0;
  virtual void StopTimer(int id) = 0;
  virtual bool IsTimerRunning(int id) const = 0;

  // --- Painting ---
  // Creates the off-screen surface (replacing any earlier one) that painting
  // copies to the window; it lives until ReleaseSurface.
  virtual Surface& CreateSurface(int width, int height) = 0;
  virtual void ReleaseSurface() = 0;
  // Invalidates the whole client area without erasing.
  virtual void Invalidate() = 0;
  // Repaints the invalid parts at once.
  virtual void UpdateNow() = 0;
  // The window's own painting never paints over its child controls.
  virtual void SetClipChildren() = 0;
};

// Ends the wait cursor on every path out of a handler.
class WaitCursor {
 public:
  explicit WaitCursor(DialogWindow& window) : window_(window) { window_.BeginWaitCursor(); }
  ~WaitCursor() { window_.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  DialogWindow& window_;
};

}  // namespace qmx
