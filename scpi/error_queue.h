#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace qmx::scpi {

// A session's error/event queue: first in, first out, bounded. An error
// that finds it full replaces the newest entry by -350 "Queue overflow" and
// is lost, as are later ones until a read makes room, as IEEE 488.2
// instruments do.
class ErrorQueue {
 public:
  explicit ErrorQueue(std::size_t capacity);

  // Queues an error; returns false when it was lost to an overflow.
  bool Push(int code, const std::string& detail);
  // The oldest entry, formatted, removed; `0,"No error"` when empty.
  std::string Pop();
  // Every entry, oldest first, joined by ','; `0,"No error"` when empty.
  std::string PopAll();
  void Clear() { entries_.clear(); }

  std::size_t Size() const { return entries_.size(); }
  std::size_t Capacity() const { return capacity_; }
  // Numbers of the queued entries, oldest first.
  std::vector<int> Codes() const;

 private:
  struct Entry {
    int code;
    std::string text;
  };
  std::size_t capacity_;
  std::deque<Entry> entries_;
};

}  // namespace qmx::scpi
