/*
 * Feeds byte streams to a MessageFramer and checks the frames it appends: a message's text without
 * its terminator, or an overrun mark for a message above the limit. The table tests go through
 * ExpectRows, which gives each input to one framer whole and to another a byte at a time and
 * expects the same frames and InMessage() from both. The other tests drive framers directly to
 * look at the bytes held, long blocks cut into pieces, buffers handed back for reuse and the
 * default limit. Feed adds to the vector it is given, so frames gather over several calls until a
 * test clears it.
 */
#include "scpi/message_framer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qmx::scpi {
namespace {

// Stands for an overrun frame in the expected lists; no input contains this text, so it cannot be
// mistaken for a message.
constexpr const char* kOverrun = "<overrun>";

struct Row {
  const char* name;
  std::string input;
  std::vector<std::string> frames;  // kOverrun for a discarded message
  bool inMessage = false;           // part of a message left waiting for its terminator
  std::size_t limit = MessageFramer::kDefaultLimit;
};

// Turns frames into plain strings so that one EXPECT_EQ compares the whole list. The text of an
// overrun frame is ignored, so these tests promise nothing about it.
std::vector<std::string> Texts(const std::vector<MessageFramer::Frame>& frames) {
  std::vector<std::string> texts;
  for (const MessageFramer::Frame& f : frames) texts.push_back(f.overrun ? std::string(kOverrun) : f.text);
  return texts;
}

// Every row is fed whole, and a byte at a time: where the reads of a
// connection happen to split the stream must not matter.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageFramer whole(row.limit);
    std::vector<MessageFramer::Frame> frames;
    whole.Feed(row.input, frames);
    EXPECT_EQ(Texts(frames), row.frames);
    EXPECT_EQ(whole.InMessage(), row.inMessage);

    MessageFramer bytewise(row.limit);
    std::vector<MessageFramer::Frame> pieces;
    // The view points at the loop variable, which is overwritten by the next byte, so this also
    // shows that the framer copies what it needs before Feed returns.
    for (char c : row.input) bytewise.Feed(std::string_view(&c, 1), pieces);
    EXPECT_EQ(Texts(pieces), row.frames) << "fed a byte at a time";
    EXPECT_EQ(bytewise.InMessage(), row.inMessage) << "fed a byte at a time";
  }
}

TEST(MessageFramer, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  // In "A\nB\r\nC" the line feeds end A and B; C has no terminator yet, so it gives no frame and
  // InMessage() stays true. Just one CR directly before the LF belongs to the terminator, which is
  // why "A\r\r\n" keeps its first CR.
  ExpectRows({
      {"LF", "*IDN?\n", {"*IDN?"}},
      {"CR LF", "*IDN?\r\n", {"*IDN?"}},
      {"several, the last unfinished", "A\nB\r\nC", {"A", "B"}, true},
      {"empty messages give nothing", "\n\r\n\n", {}},
      {"a CR elsewhere stays", "A\rB\n", {"A\rB"}},
      {"only the last CR goes", "A\r\r\n", {"A\r"}},
      {"joined commands are one message", "VOLT 1;:VOLT?\n", {"VOLT 1;:VOLT?"}},
  });
}

TEST(MessageFramer, BlocksMayHoldAnyByte) {
  // A definite block is '#', a digit telling how many length digits follow, the length, then that
  // many bytes: #15 takes 5 bytes and #210 takes 10, and no LF among them ends the message. #0 has
  // no length and ends at the LF, so the CR before that is dropped, while the CR in "#12a\r" is
  // the block's second byte and stays. "#15ab\n" has brought only 3 of its 5 bytes, so its LF is
  // data and the message waits.
  ExpectRows({
      {"LF and CR inside a definite block", "LIST:VOLT #15a\nb\rc\nX\n", {"LIST:VOLT #15a\nb\rc", "X"}},
      {"a CR as a block's last byte is data", "X #12a\r\n", {"X #12a\r"}},
      {"two-digit length", "X #210" + std::string("\n\n\n\n\n\n\n\n\n\n") + "\n", {"X #210\n\n\n\n\n\n\n\n\n\n"}},
      {"a block then more text", "X #13\n\n\n;Y?\n", {"X #13\n\n\n;Y?"}},
      {"empty block", "X #10\nB\n", {"X #10", "B"}},
      {"indefinite block runs to the terminator", "X #0ab#1\"'\r\nY\n", {"X #0ab#1\"'", "Y"}},
      {"hexadecimal and binary numbers are not blocks", "X #H1F;Y #B101\n", {"X #H1F;Y #B101"}},
      {"a malformed header is text for the parser", "X #2a\nB\n", {"X #2a", "B"}},
      {"a header cut by the terminator", "X #3\nB\n", {"X #3", "B"}},
      {"a block that announces more than comes waits", "X #15ab\n", {}, true},
      {"a hash at the very end waits", "X #", {}, true},
  });
}

TEST(MessageFramer, QuotedStringsNeverStartBlocks) {
  // Taken for a header, a quoted #15 would claim five bytes, more than the input still has, and
  // neither A nor B would come out. In the row with #12 the string is already closed: two LFs are
  // data and the third ends the message. An unclosed string must not carry its quote state over
  // into B.
  ExpectRows({
      {"double quotes", "A \"#15\"\nB\n", {"A \"#15\"", "B"}},
      {"single quotes", "A '#15'\nB\n", {"A '#15'", "B"}},
      {"the other quote inside a string", "A \"'#15\"\nB\n", {"A \"'#15\"", "B"}},
      {"doubled quotes inside a string", "A \"x\"\"#15\"\nB\n", {"A \"x\"\"#15\"", "B"}},
      {"a block after a closed string", "A \"s\",#12\n\n\n", {"A \"s\",#12\n\n"}},
      {"an unclosed string ends at the terminator", "A \"#15\nB\n", {"A \"#15", "B"}},
  });
}

TEST(MessageFramer, MessagesAboveTheLimitAreDiscardedToTheirTerminator) {
  const std::string sixteen = "0123456789ABCDEF";
  // The limit counts the text without its terminator: 16 bytes pass, 17 do not. "0123456789 #16"
  // and its 6 data bytes make 20, though the block alone is 9. Headers are still followed while a
  // message is being discarded; otherwise the LF in "a\nb" would end it and "b" would come out as
  // a message. The overrun frame appears once, at the terminator.
  ExpectRows({
      {"exactly the limit is kept", sixteen + "\nok\n", {sixteen, "ok"}, false, 16},
      {"one byte more is an overrun", sixteen + "G\nok\n", {kOverrun, "ok"}, false, 16},
      {"an overrun waits for its terminator", sixteen + "GHI", {}, true, 16},
      {"a block that cannot fit", "X #3100" + std::string(100, '\n') + "\nok\n", {kOverrun, "ok"}, false, 16},
      {"a block fitting only by itself", "0123456789 #16\n\n\n\n\n\n\nok\n", {kOverrun, "ok"}, false, 16},
      {"a block inside a discarded message still holds its LFs", sixteen + "G #13a\nb\nok\n", {kOverrun, "ok"},
       false, 16},
      {"a message after the overrun", "X\n" + sixteen + sixteen + "\nY\n", {"X", kOverrun, "Y"}, false, 16},
  });
}

TEST(MessageFramer, AHugeBlockHeaderIsRefusedBeforeAnythingIsHeld) {
  MessageFramer framer;
  std::vector<MessageFramer::Frame> frames;
  // #9 announces nine length digits, here 999999999. A buffer reserved on the strength of the
  // header alone would show in HeldBytes().
  framer.Feed("LIST:VOLT #9999999999", frames);
  EXPECT_LT(framer.HeldBytes(), 4096u);
  EXPECT_TRUE(framer.InMessage());
  // Its bytes are counted off, not kept, and the stream goes on after them.
  const std::string chunk(1 << 16, '\n');
  for (std::uint64_t left = 999999999; left > 0;) {
    // The last piece is cut to what is left, so feeding stops exactly at the block's end: 15258
    // full pieces and one of 51711 bytes.
    const std::size_t take = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    framer.Feed(std::string_view(chunk.data(), take), frames);
    left -= take;
  }
  EXPECT_LT(framer.HeldBytes(), 4096u);
  // The first LF ends the discarded message and brings its overrun frame. If the framer counted
  // past the block's end, it would swallow bytes of *IDN? as well.
  framer.Feed("\n*IDN?\n", frames);
  EXPECT_EQ(Texts(frames), (std::vector<std::string>{kOverrun, "*IDN?"}));
}

TEST(MessageFramer, AFullStepListAsARealBlockComesThroughByteForByte) {
  // 16384 REAL,32 values of every byte pattern, LF and CR among them.
  std::string payload(16384 * 4, '\0');
  // As 7 is odd, each stretch of 256 bytes holds every byte value once, and i / 256 shifts the
  // pattern by one per stretch, so no two of the 256 stretches are alike and a lost or swapped one
  // shows.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 256);
  const std::string length = std::to_string(payload.size());
  // The payload has 65536 bytes, a number of five digits, so the header reads #565536.
  const std::string message = "LIST:VOLT #" + std::to_string(length.size()) + length + payload;
  MessageFramer framer;
  std::vector<MessageFramer::Frame> frames;
  const std::string stream = message + "\r\n" + message + "\n";
  // Fed in the pieces a socket might give.
  for (std::size_t at = 0; at < stream.size(); at += 1500) framer.Feed(std::string_view(stream).substr(at, 1500), frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].text, message);
  EXPECT_EQ(frames[1].text, message);
  EXPECT_FALSE(framer.InMessage());
}

// Long runs of ordinary text are searched many bytes at a time: a special
// byte at any place in such a run is found as when the text comes a byte at
// a time.
TEST(MessageFramer, FindsEachSpecialByteAtEveryPlaceInALongRun) {
  for (const char* special : {"\n", "\"x\"", "'y'", "#15abcde", "#0z"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      // The special bytes start at each offset from 0 to 39, with 0 to 22 ordinary bytes after
      // them, so they fall at different places in whatever width the search reads. NEXT must come
      // out last, which shows that the string or block before it was closed.
      const std::string input = std::string(at, 'a') + special + std::string(at % 23, 'b') + "\nNEXT\n";
      SCOPED_TRACE(input);
      MessageFramer whole;
      std::vector<MessageFramer::Frame> frames;
      whole.Feed(input, frames);
      MessageFramer bytewise;
      std::vector<MessageFramer::Frame> pieces;
      for (char c : input) bytewise.Feed(std::string_view(&c, 1), pieces);
      EXPECT_EQ(Texts(frames), Texts(pieces));
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(Texts(frames).back(), "NEXT");
    }
  }
}

// A used frame's text is given back and takes a later message: nothing of
// what it held shows in that message, and a text beyond the limit is not
// kept.
TEST(MessageFramer, AReusedTextHoldsOnlyTheNextMessage) {
  MessageFramer framer(1000);
  std::vector<MessageFramer::Frame> frames;
  // SHORT is unfinished when the long text is given back, so Reuse must leave the message in
  // progress alone.
  framer.Feed(std::string(900, 'x') + "\nSHORT", frames);
  ASSERT_EQ(frames.size(), 1u);
  framer.Reuse(std::move(frames.front().text));
  EXPECT_GE(framer.HeldBytes(), 900u);
  frames.clear();
  framer.Feed("\nLAST\n", frames);
  EXPECT_EQ(Texts(frames), (std::vector<std::string>{"SHORT", "LAST"}));
  framer.Reuse(std::move(frames.front().text));
  framer.Reuse(std::move(frames.back().text));
  // Twice the limit of 1000; had it been kept, HeldBytes() would be 2000 or more.
  framer.Reuse(std::string(2000, 'y'));
  EXPECT_LT(framer.HeldBytes(), 2000u);
  frames.clear();
  framer.Feed("A\n", frames);
  EXPECT_EQ(Texts(frames), (std::vector<std::string>{"A"}));
}

TEST(MessageFramer, TheDefaultLimitIsOneMebibyte) {
  MessageFramer framer;
  std::vector<MessageFramer::Frame> frames;
  const std::string atLimit(MessageFramer::kDefaultLimit, 'x');
  framer.Feed(atLimit + "\n" + atLimit + "x\nok\n", frames);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].text.size(), MessageFramer::kDefaultLimit);
  EXPECT_TRUE(frames[1].overrun);
  EXPECT_EQ(frames[2].text, "ok");
}

}  // namespace
}  // namespace qmx::scpi
