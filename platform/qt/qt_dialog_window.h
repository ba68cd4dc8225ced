#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <semaphore>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"
#include "platform/qt/qt_image_surface.h"
#include "platform/qt/up_down_model.h"

class QAction;
class QMenu;
class QWidget;

namespace qmx {

class QtKeyFilter;

// How a dialog window is built beyond its template.
struct QtDialogOptions {
  // The About box the system menu's entry opens; none: ShowAboutBox does nothing.
  const DialogTemplate* about = nullptr;
  // Enter does nothing anywhere in the dialog (the tool's main dialog).
  bool swallowEnter = false;
  // Owner window: the dialog is centred over it and blocks it while open.
  QWidget* parent = nullptr;
  // Clock of the up-down controls' acceleration.
  UpDownModel::Clock clock = &UpDownModel::SteadyNow;
};

// A dialog built from a template: one widget per row, addressed by id.
class QtDialogWindow final : public QDialog, public DialogWindow {
 public:
  // The platform's ids of the OK and Cancel buttons, which end a dialog that
  // no handler drives (the About box).
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  explicit QtDialogWindow(const DialogTemplate& dialog, QtDialogOptions options = {});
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
  int BaseUnitX() const { return baseUnitX_; }
  int BaseUnitY() const { return baseUnitY_; }
  QWidget* Control(int id) const;
  // The widget of each template row, in template order (labels included).
  const std::vector<QWidget*>& Rows() const { return rows_; }
  // The surface's image (null while there is none), for tests and painting.
  const QImage* SurfaceImage() const;
  // Where the platform has no system menu of its own, this menu stands in
  // for it: the window's context menu. Null until the About entry is added.
  QMenu* SystemMenu() const { return systemMenu_; }
  QAction* AboutAction() const { return aboutAction_; }
  QAction* CloseAction() const { return closeAction_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef _WIN32
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

 private:
  void Build(const DialogTemplate& dialog);
  void OnButton(int id);

  QtDialogOptions options_;
  DialogHandler* handler_ = nullptr;
  int baseUnitX_ = 6;
  int baseUnitY_ = 12;
  QHash<int, QWidget*> controls_;
  std::vector<QWidget*> rows_;
  QHash<int, QTimer*> timers_;
  QtKeyFilter* keyFilter_ = nullptr;
  std::unique_ptr<QtImageSurface> surface_;
  // Held by painting while it copies the surface.
  std::binary_semaphore surfaceLock_{1};
  bool closeItemEnabled_ = true;
  int aboutCommand_ = -1;
  QMenu* systemMenu_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  bool painted_ = false;
};

}  // namespace qmx
