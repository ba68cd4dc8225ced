#include "scpi/message_framer.h"

#include <algorithm>
#include <utility>

namespace qmx::scpi {

namespace {

// Bytes that end a run of ordinary text: the terminator, string quotes and
// the start of a block.
bool Special(char c) { return c == '\n' || c == '"' || c == '\'' || c == '#'; }

}  // namespace

void MessageFramer::Keep(const char* data, std::size_t size) {
  length_ += size;
  if (overrun_) return;
  if (length_ > limit_) {
    overrun_ = true;
    std::string().swap(message_);
    return;
  }
  message_.append(data, size);
}

void MessageFramer::EndMessage(std::vector<Frame>& frames) {
  // A CR before the LF belongs to the terminator, unless it was the last byte
  // of a block.
  if (!overrun_ && !message_.empty() && message_.back() == '\r' && message_.size() > afterBlock_) {
    message_.pop_back();
  }
  if (overrun_) {
    frames.push_back(Frame{true, {}});
  } else if (!message_.empty()) {
    frames.push_back(Frame{false, std::move(message_)});
  }
  message_ = std::string();
  length_ = 0;
  overrun_ = false;
  afterBlock_ = 0;
  state_ = State::kText;
}

void MessageFramer::Feed(std::string_view bytes, std::vector<Frame>& frames) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (state_ == State::kBlockData) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(blockLeft_, n - i));
      Keep(data + i, take);
      i += take;
      blockLeft_ -= take;
      if (blockLeft_ == 0) {
        state_ = State::kText;
        afterBlock_ = static_cast<std::size_t>(length_);
      }
      continue;
    }
    const char c = data[i];
    // Outside a definite block's bytes a LF always ends the message, even in
    // an unclosed string or a malformed header: a stray quote then costs one
    // syntax error instead of every message after it.
    if (c == '\n') {
      EndMessage(frames);
      ++i;
      continue;
    }
    switch (state_) {
      case State::kText: {
        std::size_t j = i;
        while (j < n && !Special(data[j])) ++j;
        if (j > i) {
          Keep(data + i, j - i);
          i = j;
          break;
        }
        Keep(c);
        ++i;
        if (c == '#') {
          state_ = State::kHash;
        } else {
          state_ = State::kQuoted;
          quote_ = c;
        }
        break;
      }
      case State::kQuoted: {
        // A doubled quote inside a string closes it and opens it again, which
        // comes out the same.
        std::size_t j = i;
        while (j < n && data[j] != quote_ && data[j] != '\n') ++j;
        if (j < n && data[j] == quote_) {
          ++j;
          state_ = State::kText;
        }
        Keep(data + i, j - i);
        i = j;
        break;
      }
      case State::kHash:
        if (c >= '1' && c <= '9') {
          digitsLeft_ = static_cast<std::uint32_t>(c - '0');
          blockLeft_ = 0;
          state_ = State::kBlockDigits;
          Keep(c);
          ++i;
        } else if (c == '0') {
          state_ = State::kIndefinite;
          Keep(c);
          ++i;
        } else {
          // #H, #Q and #B numbers, or a plain mistake: text for the parser.
          state_ = State::kText;
        }
        break;
      case State::kBlockDigits:
        if (c < '0' || c > '9') {
          // Not a block after all; the parser reports the malformed header.
          state_ = State::kText;
          break;
        }
        Keep(c);
        ++i;
        blockLeft_ = blockLeft_ * 10 + static_cast<std::uint64_t>(c - '0');
        if (--digitsLeft_ == 0) {
          if (blockLeft_ == 0) {
            state_ = State::kText;
            afterBlock_ = static_cast<std::size_t>(length_);
          } else {
            // The header says how much is coming: a block that cannot fit is
            // refused here, before any of it is held.
            if (length_ + blockLeft_ > limit_) {
              overrun_ = true;
              std::string().swap(message_);
            } else if (!overrun_) {
              message_.reserve(static_cast<std::size_t>(length_ + blockLeft_));
            }
            state_ = State::kBlockData;
          }
        }
        break;
      case State::kIndefinite: {
        std::size_t j = i;
        while (j < n && data[j] != '\n') ++j;
        Keep(data + i, j - i);
        i = j;
        break;
      }
      case State::kBlockData:
        break;
    }
  }
}

}  // namespace qmx::scpi
