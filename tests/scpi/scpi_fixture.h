#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "scpi/instrument.h"
#include "scpi/session.h"
#include "tests/support/sim_control.h"

namespace qmx::test {

// An instrument bound to the simulated units by path, with a stopped clock
// and the call log on, and sessions on it.
class ScpiFixture {
 public:
  explicit ScpiFixture(const std::string& units)
      : sim(QMX42R_TEST_SIM_LIBRARY),
        instrument(scpi::Instrument::Options{"1.2.3", QMX42R_TEST_SIM_LIBRARY, QMX42R_TEST_DRIVER_LIBRARY}) {
    sim.UseManualClock(true);
    configured = sim.Configure(units);
    sim.EnableCallLog(true);
    sim.ClearCallLog();
  }
  ~ScpiFixture() { sim.ClearFaults(); }

  // The unit calls since the last look, handles written as '*' (they are
  // handed out in turn and say nothing about the command).
  std::vector<std::string> Calls() {
    std::vector<std::string> lines = sim.CallLogLines();
    sim.ClearCallLog();
    static const std::regex kHandle("handle=[0-9]+");
    for (std::string& line : lines) line = std::regex_replace(line, kHandle, "handle=*");
    return lines;
  }

  // Every error queued in `session`, oldest first, and the queue emptied.
  static std::string Errors(scpi::Session& session) { return session.Execute("SYST:ERR:ALL?"); }

  SimControl sim;
  scpi::Instrument instrument;
  bool configured = false;
};

}  // namespace qmx::test
