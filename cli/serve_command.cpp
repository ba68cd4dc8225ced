/*
 * Turns the typed texts of serve into server options and runs the instrument server with them.
 * ParseRequest checks the texts first, so a usage error ends the command before an instrument or a
 * socket exists. After that the order is bind, listen, run, and a failure of either of the first
 * two ends the command with its own exit code.
 */
#include "cli/serve_command.h"

#include <charconv>
#include <set>
#include <system_error>

#include "cli/option_values.h"
#include "scpi/instrument.h"
#include "server/instrument_server.h"

namespace qmx::cli {

namespace {

// Takes plain digits only, so "+5" and "-1" fail while "007" reads as 7. The limit of six
// characters keeps the number at 999999 or below, which fits the type, so the result of from_chars
// needs no check.
bool ParseWhole(std::string_view text, unsigned min, unsigned max, unsigned& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value >= min && value <= max;
}

// Stops at the first bad option and may then leave options partly filled; the caller drops them on
// false. An empty text keeps the default already in options.
bool ParseRequest(const ServeRequest& request, server::ServerOptions& options, std::string& message) {
  if (!request.listen.empty() && !server::ParseListen(request.listen, options.address, options.port, message)) {
    message = "--listen: " + message;
    return false;
  }
  if (!request.allow.empty() && !server::ParseAllowList(request.allow, options.allow, message)) {
    message = "--allow: " + message;
    return false;
  }
  unsigned value = 0;
  if (!request.maxSessions.empty()) {
    if (!ParseWhole(request.maxSessions, 1, server::kMaxSessionsLimit, value)) {
      message = "--max-sessions: \"" + request.maxSessions + "\" is not a number from 1 to " +
                std::to_string(server::kMaxSessionsLimit);
      return false;
    }
    options.maxSessions = value;
  }
  if (!request.messageTimeout.empty()) {
    if (!ParseWhole(request.messageTimeout, 1, 3600, value)) {
      message = "--message-timeout: \"" + request.messageTimeout + "\" is not a number of seconds from 1 to 3600";
      return false;
    }
    options.messageDeadline = std::chrono::seconds(value);
  }
  // The loop below indexes both lists with the same i: the first --serial belongs to the first
  // --port.
  if (request.serials.size() != request.ports.size()) {
    message = "--serial and --port go in pairs: a port for each unit";
    return false;
  }
  // Starts with the listening port, so --listen must have been parsed by now. With options.port at
  // 5025, a unit pinned to 5025 is refused just like a port repeated between two pairs.
  std::set<std::uint16_t> ports = {options.port};
  for (std::size_t i = 0; i < request.serials.size(); ++i) {
    server::PinnedPort pinned;
    if (!ParseSerialValue(request.serials[i], pinned.serial, message)) {
      message = "--serial: " + message;
      return false;
    }
    if (!server::ParsePort(request.ports[i], pinned.port, message)) {
      message = "--port: " + message;
      return false;
    }
    if (!ports.insert(pinned.port).second) {
      message = "--port: port " + request.ports[i] + " is given twice";
      return false;
    }
    options.pinned.push_back(pinned);
  }
  return true;
}

}  // namespace

int RunServe(const GlobalOptions& global, Output& output, const ServeRequest& request) {
  if (global.serial) {
    return output.Fail(CommandError::Usage("give a unit's port as --serial S --port P after \"serve\""));
  }
  server::ServerOptions options;
  std::string message;
  if (!ParseRequest(request, options, message)) return output.Fail(CommandError::Usage(message));

  scpi::Instrument::Options instrumentOptions;
  instrumentOptions.toolVersion = "1.0";
  scpi::Instrument instrument(instrumentOptions);
  if (!instrument.BindFailure().empty()) {
    return output.Fail(CommandError{kExitLibrary, instrument.BindFailure(), {}, std::nullopt});
  }
  server::InstrumentServer server(instrument, options);
  if (!server.Listen(message)) return output.Fail(CommandError{kExitListen, message, {}, std::nullopt});
  server.Run(true);
  return kExitDone;
}

}  // namespace qmx::cli
