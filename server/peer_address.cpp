/*
 * Turns the text of a listen address, a port and an allow list into values, and decides whether a
 * peer falls in one of the allowed blocks. The parsers return false with the reason in `message`
 * and then leave their other outputs as they were, so a caller's defaults survive bad input.
 * PeerInRanges compares raw address bytes with the blocks that ParseAllowList built, whose prefix
 * is held to the width of the address.
 */
#include "server/peer_address.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

namespace qmx::server {

namespace {

bool ParseAddress(std::string_view text, asio::ip::address& address) {
  // Scoped IPv6 addresses (fe80::1%eth0) name an interface of this machine
  // and are taken as the system reads them.
  std::error_code error;
  address = asio::ip::make_address(std::string(text), error);
  return !error;
}

// The limit of five digits keeps the value within an unsigned: 99999 is parsed and then fails the
// comparison with `max`. Signs and blanks are refused, while leading zeros pass, so 00080 is 80.
bool ParseNumber(std::string_view text, unsigned max, unsigned& value) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// `text` in quotes, then `rest`; appended rather than joined with +, which
// g++ 12 for mingw-w64 takes for an overlapping copy and warns about.
std::string Quoted(std::string_view text, std::string_view rest) {
  std::string message = "\"";
  message.append(text);
  message += '"';
  message.append(rest);
  return message;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParsePort(std::string_view text, std::uint16_t& port, std::string& message, bool allowZero) {
  unsigned value = 0;
  if (!ParseNumber(text, 65535, value) || (value == 0 && !allowZero)) {
    message = Quoted(text, " is not a port number (1 to 65535)");
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseListen(std::string_view text, std::string& address, std::uint16_t& port, std::string& message) {
  std::string_view host = text;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
      message = Quoted(text, " is not ADDRESS:PORT (IPv6 as [ADDRESS]:PORT)");
      return false;
    }
    // For [::1]:5025 `close` is 4, so the host is the 3 characters between the brackets and the
    // port starts at index 6, past the colon.
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) portText = text.substr(close + 2);
  } else if (text.find(':') == text.rfind(':') && text.find(':') != std::string_view::npos) {
    // One colon: IPv4 address and port. More than one: a bare IPv6 address.
    host = text.substr(0, text.find(':'));
    portText = text.substr(text.find(':') + 1);
  }
  asio::ip::address parsed;
  if (!ParseAddress(host, parsed)) {
    message = Quoted(host, " is not an IP address (a name is not looked up)");
    return false;
  }
  if (!portText.empty() || (text.size() > 0 && text.back() == ':')) {
    if (!ParsePort(portText, port, message, true)) return false;
  }
  // Written last, once the port has passed, and in the library's spelling of the address rather
  // than the caller's.
  address = parsed.to_string();
  return true;
}

// Items are collected in a local list that replaces `ranges` only after the last one has passed.
// An empty item is an error, so neither empty text nor a trailing comma is accepted.
bool ParseAllowList(std::string_view text, std::vector<PeerRange>& ranges, std::string& message) {
  std::vector<PeerRange> parsed;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trimmed(text.substr(0, comma));
    const std::size_t slash = item.find('/');
    asio::ip::address address;
    if (!ParseAddress(item.substr(0, slash), address)) {
      message = Quoted(item, " is not an IP address or ADDRESS/BITS block");
      return false;
    }
    PeerRange range;
    range.v6 = address.is_v6();
    const unsigned bits = range.v6 ? 128 : 32;
    // Without a slash the block is a single address, so all of its bits must match.
    range.prefix = bits;
    if (slash != std::string_view::npos && !ParseNumber(item.substr(slash + 1), bits, range.prefix)) {
      message = Quoted(item, ": the block's bits must be 0 to ");
      message += std::to_string(bits);
      return false;
    }
    if (range.v6) {
      const auto b = address.to_v6().to_bytes();
      std::copy(b.begin(), b.end(), range.bytes.begin());
    } else {
      const auto b = address.to_v4().to_bytes();
      std::copy(b.begin(), b.end(), range.bytes.begin());
    }
    parsed.push_back(range);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  ranges = std::move(parsed);
  return true;
}

// An empty list matches no peer here, whereas ServerOptions takes one to mean every peer, so a
// caller has to tell that case apart.
bool PeerInRanges(const std::vector<PeerRange>& ranges, bool v6, const std::array<std::uint8_t, 16>& bytes) {
  std::array<std::uint8_t, 16> peer = bytes;
  // An IPv4 peer on an IPv6 listener arrives as ::ffff:a.b.c.d.
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (v6 && std::equal(std::begin(kMapped), std::end(kMapped), peer.begin())) {
    v6 = false;
    std::copy(peer.begin() + 12, peer.end(), peer.begin());
  }
  for (const PeerRange& range : ranges) {
    if (range.v6 != v6) continue;
    unsigned bits = range.prefix;
    bool match = true;
    // Compares up to eight bits per step, so a /20 uses the masks 0xff, 0xff and 0xf0. A prefix of
    // 0 skips the loop and matches every peer of its family.
    for (std::size_t i = 0; bits > 0 && match; ++i) {
      const unsigned take = bits < 8 ? bits : 8;
      const std::uint8_t mask = static_cast<std::uint8_t>(0xff00u >> take);
      match = (peer[i] & mask) == (range.bytes[i] & mask);
      bits -= take;
    }
    if (match) return true;
  }
  return false;
}

}  // namespace qmx::server
