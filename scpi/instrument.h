#pragma once

// The SCPI front end's public face: an Instrument shared by every session of
// one server, and a Session per client connection.
//
// Beyond what the server was first promised: Options also names the two
// libraries (tests bind the simulated units by path) and the error queue's
// and the replies' limits; BindFailure() tells why no unit can be reached;
// Session also says what its last message did (LastFigures, QueuedErrors),
// for tests and the fuzzer. Session::Execute takes a message without its
// terminator, as agreed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qmx::scpi {

class InstrumentState;

// Shared by every session of one server: the bound device library, the unit
// locks (SYSTem:LOCK), per-unit serialisation of calls so that a slow unit
// holds up only the sessions on that unit, and what the server knows of each
// unit (the last voltage and step list it set). Thread-safe.
class Instrument {
 public:
  struct Options {
    // The fourth field of *IDN?.
    std::string toolVersion;
    // The libraries, by bare file name (the platform's search order applies)
    // or by path; empty: the platform's usual names.
    std::string deviceLibrary;
    std::string driverLibrary;
    // Entries kept in each session's error queue; the last one becomes -350
    // when it overflows.
    std::size_t errorQueueLength = 20;
    // The replies of one program message together; a query whose reply would
    // go beyond it answers nothing and queues -430.
    std::size_t maxResponseBytes = 4u << 20;
  };

  // Binds the device library. A failed binding is not thrown: every command
  // that needs a unit then queues -241 saying why.
  explicit Instrument(Options options);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Empty when the library is bound; else which library and why not.
  const std::string& BindFailure() const;

  InstrumentState& State() { return *state_; }

 private:
  std::unique_ptr<InstrumentState> state_;
};

}  // namespace qmx::scpi
