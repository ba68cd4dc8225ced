/*
 * Checks how a listen address and an allow list are parsed and how a peer is matched against the
 * list. ParseAllowList turns a text into PeerRange values, and PeerInRanges compares these with a
 * peer given as a family flag and 16 address bytes. Each test walks a table of texts, and a
 * refused text must leave a message for the user.
 */
#include "server/peer_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmx::server {
namespace {

TEST(PeerAddress, ListenTakesNumericAddressesAndPorts) {
  struct Row {
    std::string text;
    bool ok;
    std::string address;
    std::uint16_t port;
  };
  // An IPv6 address needs brackets when a port follows, as "::1" alone is read whole as an
  // address. Host names such as localhost are refused, and so is a colon with no port after it.
  const std::vector<Row> rows = {
      {"127.0.0.1:5025", true, "127.0.0.1", 5025},
      {"0.0.0.0:6000", true, "0.0.0.0", 6000},
      {"192.168.1.20", true, "192.168.1.20", 5025},
      {"[::1]:5026", true, "::1", 5026},
      {"[::]", true, "::", 5025},
      {"::1", true, "::1", 5025},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:50x", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"localhost:5025", false, "", 0},
      {"[::1:5025", false, "", 0},
      {"[::1]5025", false, "", 0},
      {"", false, "", 0},
      {"300.1.1.1:5025", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Differs from each expected address, so an accepted text that failed to set it would show.
    std::string address = "unchanged";
    // Rows whose text names no port expect 5025, the value the variable already holds here.
    std::uint16_t port = 5025;
    std::string message;
    EXPECT_EQ(ParseListen(row.text, address, port, message), row.ok);
    if (row.ok) {
      EXPECT_EQ(address, row.address);
      EXPECT_EQ(port, row.port);
    } else {
      EXPECT_FALSE(message.empty());
    }
  }
}

// Which peers a list lets in, IPv4 peers on an IPv6 listener among them.
TEST(PeerAddress, AllowListsMatchBlocksBitByBit) {
  struct Peer {
    bool v6;
    // In network order; an IPv4 peer fills the first four bytes and the rest are zero.
    std::array<std::uint8_t, 16> bytes;
  };
  const Peer v4_127_0_0_1{false, {127, 0, 0, 1}};
  const Peer v4_127_0_0_2{false, {127, 0, 0, 2}};
  const Peer v4_10_1_2_3{false, {10, 1, 2, 3}};
  const Peer v4_192_168_1_130{false, {192, 168, 1, 130}};
  const Peer mapped_127_0_0_2{true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 2}};
  const Peer v6_loopback{true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const Peer v6_link_local{true, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
  struct Row {
    std::string list;
    Peer peer;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {"127.0.0.2", v4_127_0_0_2, true},
      {"127.0.0.2", v4_127_0_0_1, false},
      {"127.0.0.2", mapped_127_0_0_2, true},
      {"127.0.0.0/8", v4_127_0_0_1, true},
      {"10.0.0.0/8, 127.0.0.2", v4_10_1_2_3, true},
      {"10.0.0.0/8,127.0.0.2", v4_127_0_0_1, false},
      {"192.168.1.128/25", v4_192_168_1_130, true},
      {"192.168.1.0/25", v4_192_168_1_130, false},
      {"0.0.0.0/0", v4_10_1_2_3, true},
      {"0.0.0.0/0", v6_loopback, false},
      {"::1", v6_loopback, true},
      {"::1", v4_127_0_0_1, false},
      {"fe80::/10", v6_link_local, true},
      {"fe80::/10", v6_loopback, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    std::vector<PeerRange> ranges;
    std::string message;
    ASSERT_TRUE(ParseAllowList(row.list, ranges, message)) << message;
    EXPECT_EQ(PeerInRanges(ranges, row.peer.v6, row.peer.bytes), row.allowed);
  }
}

TEST(PeerAddress, MalformedAllowListsAreRefusedWhole) {
  for (const std::string text : {"", "127.0.0.1,", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "host.lan",
                                 "127.0.0.1,,::1", "127.0.0.1/8/8"}) {
    SCOPED_TRACE(text);
    // Starts with one range, so that clearing the vector and adding to it would both change its
    // size.
    std::vector<PeerRange> ranges(1);
    std::string message;
    EXPECT_FALSE(ParseAllowList(text, ranges, message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(ranges.size(), 1u) << "a refused list changes nothing";
  }
}

}  // namespace
}  // namespace qmx::server
