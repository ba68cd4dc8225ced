#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scpi/instrument.h"

namespace qmx::scpi {

class SessionState;

// One client connection's state: parser, error queue, status bytes
// (ESR/ESE/SRE/STB, OPERation), the selected unit, the list being built.
// Not thread-safe itself: one thread at a time. Sessions of one Instrument
// may run on different threads.
class Session {
 public:
  // With `pinnedSerial` the session talks to that unit only (a port of its
  // own per unit); INSTrument:SELect of another unit is refused.
  explicit Session(Instrument& instrument, std::optional<std::int32_t> pinnedSerial = std::nullopt);
  // Releases this session's locks; a run it started goes on.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One program message without its terminator (it may hold definite-length
  // blocks with any bytes). Returns the response message without terminator,
  // the replies of its queries joined by ';'; empty when no query answered.
  // No unit is left open when it returns.
  std::string Execute(std::string_view programMessage);

  // Queues -363 for a message the framer discarded (too long).
  void InputOverrun();

  // What the last Execute did, for tests and the fuzzer: queries met,
  // replies given, queries that answered nothing but gave an error (queued,
  // unless the queue was full), queries that gave neither (never, unless
  // something is wrong), and errors given in all.
  struct Figures {
    std::size_t queries = 0;
    std::size_t replies = 0;
    std::size_t failedQueries = 0;
    std::size_t unanswered = 0;
    std::size_t errorsQueued = 0;
  };
  const Figures& LastFigures() const;
  // Entries in the error queue now.
  std::size_t QueuedErrors() const;

 private:
  std::unique_ptr<SessionState> state_;
};

}  // namespace qmx::scpi
