#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/peer_address.h"

namespace qmx::scpi {
class Instrument;
}

namespace qmx::server {

class Connection;

// A port whose sessions talk to one unit only, so that each unit can be a
// resource of its own.
struct PinnedPort {
  std::int32_t serial = 0;
  std::uint16_t port = 0;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 5025;  // 0: one the system chooses
  std::vector<PeerRange> allow;  // empty: every peer
  std::size_t maxSessions = 4;
  std::vector<PinnedPort> pinned;
  // How long a message may stay unfinished with nothing more arriving before
  // its client is dropped. There is no idle timeout between messages: a run
  // may last days.
  std::chrono::milliseconds messageDeadline{10000};
  std::size_t messageLimit = std::size_t{1} << 20;
};

inline constexpr std::size_t kMaxSessionsLimit = 256;

// The SCPI instrument server: the units of `instrument` over raw TCP
// sockets, one session per connection. Each session runs on a thread of its
// own, so a slow unit call holds up only the sessions waiting for that unit;
// listening and signals are served by the thread that calls Run.
class InstrumentServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  // `log` gets one line (without its newline) for each listener, connect,
  // refusal and disconnect; by default they go to standard error.
  InstrumentServer(scpi::Instrument& instrument, ServerOptions options, LogSink log = {});
  ~InstrumentServer();
  InstrumentServer(const InstrumentServer&) = delete;
  InstrumentServer& operator=(const InstrumentServer&) = delete;

  // Opens every listening port; false, with the reason, when one cannot be
  // opened (nothing is left listening then).
  bool Listen(std::string& message);
  // The port the main listener has (the system's choice when 0 was asked).
  std::uint16_t Port() const;

  // Serves until Stop (from any thread) or, with `catchSignals`, Ctrl-C or
  // SIGTERM. Returns once every connection is closed and every session has
  // ended, so that no unit is left open.
  void Run(bool catchSignals);
  void Stop();

 private:
  friend class Connection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qmx::server
