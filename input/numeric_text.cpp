// Temporary stand-in so that the graph branch links; the numeric-text branch
// provides the real one.
#include "input/numeric_text.h"

#include <charconv>

namespace qmx {

bool FixedPointText(std::int64_t value, std::int32_t scaleCode, std::string& text) {
  text.clear();
  if (scaleCode == -1) return false;
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return false;
  text.assign(buffer, end);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  std::size_t decimals = 0;
  if (scaleCode == 3) {
    decimals = 3;
  } else if (scaleCode != 2) {
    return false;
  }
  if (text.size() > decimals) {
    text.insert(text.size() - decimals, 1, '.');
  } else {
    text.insert(0, decimals + 1 - text.size(), '0');
    text.insert(1, 1, '.');
  }
  const std::size_t point = text.find('.');
  while (text.size() > point + 1 && text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (negative) text.insert(0, 1, '-');
  return true;
}

}  // namespace qmx
