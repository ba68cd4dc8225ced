/*
 * Polls a unit once; both reads share one result field, so it describes the last call made.
 */
#include "device/run_poll.h"

namespace qmx {

RunPoll PollRun(const Unit& unit) {
  RunPoll poll;
  std::uint8_t status = 0;
  std::uint8_t detail = 0;
  poll.result = unit.GetStatus(status, detail);
  if (poll.Failed()) return poll;
  poll.status = status;
  poll.detail = detail;
  poll.result = unit.ReadStepCounter(poll.counter);
  return poll;
}

}  // namespace qmx
