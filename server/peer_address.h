#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmx::server {

// A block of peer addresses, such as 192.168.1.0/24 or ::1. IPv4 peers
// reaching an IPv6 listener (::ffff:a.b.c.d) match IPv4 blocks.
struct PeerRange {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  unsigned prefix = 0;                   // leading bits that must match
};

// "ADDR:PORT", "[IPV6]:PORT", or an address alone (the default port). The
// address must be numeric: a server binds what it is told, never a lookup.
bool ParseListen(std::string_view text, std::string& address, std::uint16_t& port, std::string& message);
// "ADDR[/BITS],..." of IPv4 and IPv6 addresses.
bool ParseAllowList(std::string_view text, std::vector<PeerRange>& ranges, std::string& message);
// A port number, 1 to 65535 (0 too when `allowZero`).
bool ParsePort(std::string_view text, std::uint16_t& port, std::string& message, bool allowZero = false);

// True when the peer (its address in network order: 4 bytes for IPv4, 16
// for IPv6) lies in one of the ranges.
bool PeerInRanges(const std::vector<PeerRange>& ranges, bool v6, const std::array<std::uint8_t, 16>& bytes);

}  // namespace qmx::server
