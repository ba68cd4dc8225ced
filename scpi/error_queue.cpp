/*
 * Holds a session's errors, already formatted, in a bounded queue. Push formats each entry as it
 * stores it, so reading only moves text out; on overflow the older entries stay and the newest is
 * overwritten.
 */
#include "scpi/error_queue.h"

#include <algorithm>

#include "scpi/scpi_error.h"

namespace qmx::scpi {

// At least two entries, so that the overflow mark never replaces the only error held.
ErrorQueue::ErrorQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 2)) {}

bool ErrorQueue::Push(int code, const std::string& detail) {
  if (entries_.size() < capacity_) {
    entries_.push_back({code, FormatError(code, detail)});
    return true;
  }
  if (entries_.back().code != err::kQueueOverflow) {
    entries_.back() = {err::kQueueOverflow, FormatError(err::kQueueOverflow, "")};
  }
  return false;
}

std::string ErrorQueue::Pop() {
  if (entries_.empty()) return FormatError(err::kNoError, "");
  std::string text = std::move(entries_.front().text);
  entries_.pop_front();
  return text;
}

std::string ErrorQueue::PopAll() {
  if (entries_.empty()) return FormatError(err::kNoError, "");
  std::string all;
  while (!entries_.empty()) {
    if (!all.empty()) all += ',';
    all += Pop();
  }
  return all;
}

std::vector<int> ErrorQueue::Codes() const {
  std::vector<int> codes;
  for (const Entry& e : entries_) codes.push_back(e.code);
  return codes;
}

}  // namespace qmx::scpi
