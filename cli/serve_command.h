#pragma once

#include <string>
#include <vector>

#include "cli/global_options.h"
#include "cli/output.h"

namespace qmx::cli {

// The options of `serve`, as typed.
struct ServeRequest {
  std::string listen;          // empty: 127.0.0.1:5025
  std::string allow;           // empty: every peer
  std::string maxSessions;     // empty: 4
  std::string messageTimeout;  // empty: 10 s
  std::vector<std::string> serials;  // with `ports`, pairs: a port pinned to a unit
  std::vector<std::string> ports;
};

// `serve`: the units as a SCPI instrument on raw TCP sockets, until Ctrl-C or
// SIGTERM.
int RunServe(const GlobalOptions& options, Output& output, const ServeRequest& request);

}  // namespace qmx::cli
