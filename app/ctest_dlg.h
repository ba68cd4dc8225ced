#pragma once

#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/connection_commands.h"
#include "commands/direct_output_commands.h"
#include "commands/program_commands.h"
#include "commands/run_monitor.h"
#include "core/tool_state.h"
#include "device/device_library.h"
#include "device/device_operations.h"
#include "device/entry_points.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/waveform_columns.h"
#include "platform/dialog_window.h"
#include "platform/geometry.h"
#include "platform/library_loader.h"

namespace qmx {

// The tool's main dialog: owns the tool state and everything the operator's
// commands work on, and receives the window's events.
class CtestDlg : public DialogHandler {
 public:
  // File names of the driver and device libraries. The defaults are the bare
  // names, so the platform's library search order applies; tests pass paths.
  struct Libraries {
    std::string driver = kDriverLibraryFile;
    std::string device = kDeviceLibraryFile;
  };

  static constexpr const char* kInstallErrorText = qmx::kInstallErrorText;
  static constexpr const char* kAboutMenuText = "バージョン情報(&A)...";
  static constexpr const char* kStepTimeTooltip = "1～65536";

  explicit CtestDlg(DialogWindow& window);
  CtestDlg(DialogWindow& window, Libraries libraries);
  CtestDlg(const CtestDlg&) = delete;
  CtestDlg& operator=(const CtestDlg&) = delete;
  ~CtestDlg() override = default;

  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnSysCommand(int command) override;
  void OnDestroy() override;

  const ToolState& State() const { return state_; }
  const GraphGeometry& Geometry() const { return geometry_; }

 private:
  void StartUpFailure();
  void RunCommand(int id);

  // A command runs to its end before any tick is handled: a tick that falls
  // due while a handler runs (the platform's modal loops of a message box or
  // the file dialog deliver timer events) is taken once the handler is done,
  // if its timer still runs then. Ticks of one timer that pile up meanwhile
  // count as one, as queued timer messages do.
  int commandDepth_ = 0;
  std::vector<int> deferredTicks_;

  DialogWindow& window_;
  Libraries libraries_;
  ToolState state_;
  EntryPointTable entryPoints_;
  DeviceLibrary deviceLibrary_;
  Rect clientRect_;
  Surface* surface_ = nullptr;
  GraphGeometry geometry_;
  WaveformColumns columns_;
  GraphFonts fonts_;
  GraphRenderer renderer_{geometry_, columns_, fonts_, state_, clientRect_};
  DeviceOperations device_{state_, entryPoints_, window_};
  CommandContext commands_{window_, state_, device_, geometry_, columns_, renderer_};
  RunMonitor monitor_{commands_};
  ConnectionCommands connection_{commands_, monitor_};
  DirectOutputCommands directOutput_{commands_};
  ProgramCommands program_{commands_, monitor_};
};

}  // namespace qmx
