#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmx::scpi {

// Splits the byte stream of one connection into program messages. A message
// ends at LF (a CR before it is dropped), except inside a definite-length
// block `#<n><len><bytes>`, whose bytes may be anything. Quoted strings are
// kept whole, so a `#` inside one never starts a block. A message longer than
// the limit is not kept: its bytes are counted off to its terminator and it
// comes out as an overrun, in its place among the messages.
class MessageFramer {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{1} << 20;

  struct Frame {
    bool overrun = false;  // the message was longer than the limit and was discarded
    std::string text;      // the message without its terminator (empty for an overrun)
  };

  explicit MessageFramer(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // Frames that `bytes` completes are appended to `frames`, in order. Empty
  // messages (a bare terminator) give no frame.
  void Feed(std::string_view bytes, std::vector<Frame>& frames);

  // Gives back the text of a frame once it has been carried out: its
  // memory takes the next message, so that a client sending one long
  // message after another does not grow a buffer from nothing each time.
  // A text larger than the limit is not kept.
  void Reuse(std::string&& text);

  // True while part of a message has arrived but not its terminator.
  bool InMessage() const { return length_ > 0 || state_ != State::kText; }

  // Memory held for the message being received.
  std::size_t HeldBytes() const { return message_.capacity() + spare_.capacity(); }

 private:
  enum class State : std::uint8_t {
    kText,
    kQuoted,       // inside a string; quote_ holds its delimiter
    kHash,         // after a `#` outside a string
    kBlockDigits,  // reading the length digits of a definite block
    kBlockData,    // inside a definite block's bytes
    kIndefinite,   // inside a `#0` block, which runs to the terminator
  };

  void Keep(const char* data, std::size_t size);
  void Keep(char c) { Keep(&c, 1); }
  void EndMessage(std::vector<Frame>& frames);

  std::size_t limit_;
  State state_ = State::kText;
  char quote_ = '"';
  std::string message_;
  std::string spare_;  // a used frame's text, for the message after this one
  std::uint64_t length_ = 0;      // bytes of the current message, kept or not
  bool overrun_ = false;          // the current message went past the limit
  std::size_t afterBlock_ = 0;    // length_ just after the last block's bytes
  std::uint32_t digitsLeft_ = 0;  // length digits still to come
  std::uint64_t blockLeft_ = 0;   // block bytes still to come
};

}  // namespace qmx::scpi
