/*
 * Compiles header patterns into rows of nodes and finds the row that a received header matches.
 * The constructor splits each pattern once; Find then tries the rows in the order they were added
 * and returns the first match, with Matches recursing over the nodes. Commands builds the one
 * shared table on its first call.
 */
#include "scpi/command_table.h"

#include "scpi/parameters.h"

namespace qmx::scpi {

namespace {

// "VOLT1" -> "VOLT" and 1; a mnemonic without digits at its end has none.
std::string_view WithoutSuffix(std::string_view word, int& suffix) {
  std::size_t end = word.size();
  while (end > 0 && word[end - 1] >= '0' && word[end - 1] <= '9') --end;
  suffix = 0;
  if (end == word.size()) return word;
  const std::string_view digits = word.substr(end);
  // Only three digits are read, so the int cannot overflow. Starting from 1000 keeps a longer
  // suffix out of range: "1234" comes out as 1000123.
  suffix = digits.size() > 3 ? 1000 : 0;
  for (const char c : digits.substr(0, 3)) suffix = suffix * 10 + (c - '0');
  return word.substr(0, end);
}

}  // namespace

CommandTable::CommandTable(const std::vector<CommandEntry>& entries) {
  for (const CommandEntry& entry : entries) {
    Row row;
    row.entry = entry;
    std::string_view p = entry.pattern;
    if (!p.empty() && p.front() == '*') {
      row.common = true;
      row.nodes.push_back({std::string(p.substr(1)), false});
      rows_.push_back(std::move(row));
      continue;
    }
    // Nodes are separated by ':'; a '[' opens an optional one, whose ':'
    // may stand inside the brackets on either side.
    std::size_t i = 0;
    // "[SOURce:]VOLTage[:LEVel]" gives SOURce (optional), VOLTage (required) and LEVel (optional).
    while (i < p.size()) {
      bool optional = false;
      if (p[i] == '[') {
        optional = true;
        ++i;
      }
      if (i < p.size() && p[i] == ':') ++i;
      std::string mnemonic;
      while (i < p.size() && p[i] != ':' && p[i] != '[' && p[i] != ']') mnemonic += p[i++];
      if (i < p.size() && p[i] == ':' && optional) ++i;
      if (i < p.size() && p[i] == ']') ++i;
      if (!mnemonic.empty()) row.nodes.push_back({mnemonic, optional});
    }
    rows_.push_back(std::move(row));
  }
}

// Matches the nodes from `n` on against the words from `w` on, and succeeds only if both run out
// together. An optional node is first tried as left out, then as present. badSuffix is set only
// once the rest has matched, so an abandoned attempt leaves no mark.
bool CommandTable::Matches(const std::vector<Node>& nodes, std::size_t n, const std::vector<std::string>& words,
                           std::size_t w, bool& badSuffix) {
  if (n == nodes.size()) return w == words.size();
  if (nodes[n].optional && Matches(nodes, n + 1, words, w, badSuffix)) return true;
  if (w == words.size()) return false;
  int suffix = 0;
  // A word that comes back shorter had digits, which tells "VOLT0" from "VOLT" although both give
  // suffix 0.
  const std::string_view word = WithoutSuffix(words[w], suffix);
  if (!MatchesMnemonic(nodes[n].mnemonic, word)) return false;
  if (!Matches(nodes, n + 1, words, w + 1, badSuffix)) return false;
  // Every node here stands for the instrument's one output, so only the
  // suffix 1 (or none) names something that exists.
  if (suffix > 1 || (suffix == 0 && word.size() != words[w].size())) badSuffix = true;
  return true;
}

const CommandEntry* CommandTable::Find(const std::vector<std::string>& mnemonics, bool common, Error& error) const {
  for (const Row& row : rows_) {
    if (row.common != common) continue;
    bool badSuffix = false;
    if (common) {
      if (mnemonics.size() == 1 && mnemonics.front() == row.nodes.front().mnemonic) return &row.entry;
      continue;
    }
    if (Matches(row.nodes, 0, mnemonics, 0, badSuffix)) {
      // The header is known and only its number is wrong, so the search ends here with the suffix
      // error and later rows are not tried.
      if (badSuffix) {
        error = {err::kHeaderSuffixOutOfRange, {}};
        return nullptr;
      }
      return &row.entry;
    }
  }
  error = {err::kUndefinedHeader, {}};
  return nullptr;
}

const CommandTable& Commands() {
  static const CommandTable table = [] {
    std::vector<CommandEntry> entries;
    AddCommonCommands(entries);
    AddSourceCommands(entries);
    AddSystemCommands(entries);
    return CommandTable(entries);
  }();
  return table;
}

}  // namespace qmx::scpi
