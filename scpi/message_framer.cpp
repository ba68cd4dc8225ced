#include "scpi/message_framer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qmx::scpi {

namespace {

// Bytes that end a run of ordinary text: the terminator, string quotes and
// the start of a block.
bool Special(char c) { return c == '\n' || c == '"' || c == '\'' || c == '#'; }

// The first special byte at or after `i`, or `n`. Sixteen or eight bytes at
// a time: a list of thousands of numbers is one long run of ordinary text.
std::size_t FindSpecial(const char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i hash = _mm_set1_epi8('#');
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, quote)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, apostrophe), _mm_cmpeq_epi8(bytes, hash)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // A byte's top bit set where `word` has `byte`; bytes above the lowest
    // match may be marked wrongly, so only the lowest mark counts.
    const auto match = [](std::uint64_t word, unsigned char byte) {
      const std::uint64_t x = word ^ (kOnes * byte);
      return (x - kOnes) & ~x & kHighs;
    };
    for (; n - i >= 8; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t marks = match(word, '\n') | match(word, '"') | match(word, '\'') | match(word, '#');
      if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks) / 8);
    }
  }
  while (i < n && !Special(data[i])) ++i;
  return i;
}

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
  // The next message goes into the spare buffer a used frame left, if any.
  message_ = std::move(spare_);
  spare_ = std::string();
  length_ = 0;
  overrun_ = false;
  afterBlock_ = 0;
  state_ = State::kText;
}

void MessageFramer::Reuse(std::string&& text) {
  if (text.capacity() <= spare_.capacity() || text.capacity() > limit_) return;
  text.clear();
  if (message_.empty() && message_.capacity() < text.capacity() && !InMessage()) {
    message_ = std::move(text);
  } else {
    spare_ = std::move(text);
  }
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
        const std::size_t j = FindSpecial(data, i, n);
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
