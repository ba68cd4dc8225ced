#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"
#include "platform/qt/qt_image_surface.h"

class QWidget;

namespace qmx {

// A dialog built from a template: one widget per row, addressed by id.
class QtDialogWindow final : public QDialog, public DialogWindow {
 public:
  explicit QtDialogWindow(const DialogTemplate& dialog, const DialogTemplate* about = nullptr);
  ~QtDialogWindow() override;

  int DoModal(DialogHandler& handler) override;
  void EndDialog(int code) override;
  std::string Title() const override;
  Rect ClientRect() const override;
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
  int FocusedControl() const override;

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
  bool IsCloseItemEnabled() const override;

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
  void Invalidate() override;
  void UpdateNow() override;
  void SetClipChildren() override;

  // Pixels per dialog unit come from the dialog font's base units.
  QRect DialogUnitsToPixels(int x, int y, int width, int height) const;
  QWidget* Control(int id) const;
  // The surface's image (null while there is none), for tests and painting.
  const QImage* SurfaceImage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Build(const DialogTemplate& dialog);

  DialogHandler* handler_ = nullptr;
  const DialogTemplate* about_ = nullptr;
  int baseUnitX_ = 6;
  int baseUnitY_ = 12;
  QHash<int, QWidget*> controls_;
  QHash<int, QTimer*> timers_;
  std::unique_ptr<QtImageSurface> surface_;
  bool closeItemEnabled_ = true;
  QString aboutMenuText_;
  int aboutCommand_ = -1;
};

}  // namespace qmx
