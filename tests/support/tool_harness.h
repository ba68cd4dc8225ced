#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ctest_dlg.h"
#include "tests/support/scripted_window.h"
#include "tests/support/sim_control.h"

namespace qmx::test {

// The whole tool on a scripted window, bound to the simulated units through
// its real binding, with the units' clock stopped and their call log on.
class ToolHarness {
 public:
  // `units` in the simulated library's configuration syntax.
  explicit ToolHarness(const std::string& units = "42001;42002;42003");
  // The units the simulated library made from its settings when it was
  // loaded (QMX42R_SIM_UNITS, or the state file that QMX42R_SIM_STATE names),
  // left as they are: nothing is put in their place.
  struct UnitsFromTheSettings {};
  explicit ToolHarness(UnitsFromTheSettings);
  ~ToolHarness();
  ToolHarness(const ToolHarness&) = delete;
  ToolHarness& operator=(const ToolHarness&) = delete;

  const ToolState& State() const { return dlg->State(); }
  const GraphGeometry& Geometry() const { return dlg->Geometry(); }
  RecordingSurface& Canvas() { return *window.Surf(); }

  void Click(int id) { window.Click(*dlg, id); }
  void Type(int id, const std::string& text) { window.SetControlText(id, text); }
  // A tick handed to the dialog directly, whether or not its timer runs.
  void Tick(int id = 1) { dlg->OnTimer(id); }
  // Time passes for the window and the units alike; the window delivers the
  // ticks of its running timers as they fall due.
  void Elapse(std::int64_t ms) { window.Elapse(ms); }
  // Closes the window as the operator would; the harness then does not.
  void Close();

  // Search, select the unit with this serial and connect; the log, the
  // messages and the texts drawn so far are cleared afterwards.
  void ConnectTo(std::int32_t serial);
  // The same without expecting success (another program may hold the unit):
  // whether the tool is connected afterwards, and how many message boxes the
  // attempt showed.
  bool TryConnectTo(std::int32_t serial, std::size_t* messageCount = nullptr);

  // The call log since the last call of Calls (each line once).
  std::vector<std::string> Calls();
  // Writes a step file into a folder of this harness (removed with it) and
  // returns its path.
  std::string MakeFile(const std::string& contents);
  // File select answered with this path (nothing: the dialog cancelled).
  void SelectFile(std::optional<std::string> path);
  // Loads "v1,v2,..." as a step file through File select; expects no message.
  void LoadSteps(const std::vector<double>& volts);

  // Only the entry-point names of Calls().
  std::vector<std::string> CallNames();
  // Texts drawn since the last ClearTexts with their bottom on this row.
  std::vector<std::string> TextsOnRow(int y);
  // The text drawn last in the direct-mode or running-step readout strip
  // since the texts were cleared, or "" when none was.
  std::string DirectReadout();
  std::string RunReadout();

  ScriptedWindow window;
  SimControl sim;
  std::unique_ptr<CtestDlg> dlg;

 private:
  ToolHarness(const std::string* units);
  std::string LastTextIn(const Rect& strip);
  bool closed_ = false;
  std::string folder_;
  int files_ = 0;
};

}  // namespace qmx::test
