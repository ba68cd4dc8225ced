/*
 * Checks the call log of a command that follows a run, and prepares test input: a locale for the
 * child and step file text. The log check walks the lines with one index, first along the fixed
 * prefix, then poll by poll, and stops at the first line that does not fit, returning the whole
 * log with the reason.
 */
#include "tests/cli/cli_test_support.h"

#include <regex>

namespace qmx::test {

std::string FollowLogMismatch(const std::vector<std::string>& log, const std::vector<std::string>& prefix,
                              std::int32_t serial, int finalCounter) {
  const auto dump = [&] {
    std::string text;
    for (const std::string& line : log) text += "\n  " + line;
    return text;
  };
  if (log.size() < prefix.size()) return "too short:" + dump();
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (log[i] != prefix[i]) return "line " + std::to_string(i) + " is not " + prefix[i] + ":" + dump();
  }
  static const std::regex open(R"(QMX42R_OpenBySerialNumber serial=(-?[0-9]+) -> 0 handle=([0-9]+))");
  static const std::regex status(R"(QMX42R_GetStatus handle=([0-9]+) -> 0 status=([0-9]+) detail=0)");
  static const std::regex counter(R"(QMX42R_ReadStepCounter handle=([0-9]+) -> 0 counter=(-?[0-9]+))");
  static const std::regex close(R"(QMX42R_Close handle=([0-9]+) -> 0)");
  // Steps past the line at i even when it does not match; a log that has run out counts as a
  // mismatch. The matches point into `log`, so they outlive the call.
  const auto next = [&](std::size_t& i, const std::regex& pattern, std::smatch& m) {
    return i < log.size() && std::regex_match(log[i++], m, pattern);
  };
  // The first poll uses the handle the command opened the unit with; each
  // one after it opens the unit again. Every poll but the last closes it.
  std::string handle = "1";
  std::size_t i = prefix.size();
  for (int poll = 0;; ++poll) {
    const std::string at = "poll " + std::to_string(poll) + ", line " + std::to_string(i) + ":";
    std::smatch m;
    if (poll > 0) {
      if (!next(i, open, m) || m[1] != std::to_string(serial)) return at + " not an open of the unit" + dump();
      handle = m[2];
    }
    std::smatch s;
    std::smatch c;
    if (!next(i, status, s) || s[1] != handle || !next(i, counter, c) || c[1] != handle) {
      return at + " not a status and counter read on handle " + handle + dump();
    }
    if (!next(i, close, m) || m[1] != handle) return at + " the unit is not closed after it" + dump();
    const int st = std::stoi(s[2]);
    // Nothing after the close makes this poll the last one, which must read 1 (Ready). A 1 with
    // more lines behind it fails the check below.
    if (i == log.size()) {
      if (st != 1 || std::stoi(c[2]) != finalCounter) return at + " the last poll is not Ready:" + dump();
      return std::string();
    }
    if (st != 2 && st != 3) return at + " a poll before the last is not Waiting or Running:" + dump();
  }
}

CliRun WithCommaDecimalLocale(CliRun run) {
  // LC_ALL overrides LANG and the single LC_ variables.
  run.env["LC_ALL"] = "de_DE.UTF-8";
#ifdef QMX42R_TEST_LOCALE_DIR
  run.env["LOCPATH"] = QMX42R_TEST_LOCALE_DIR;
#endif
  return run;
}

std::string StepFileText(int count) {
  std::string text;
  // Only the last digit is written: a count of 12 gives 1 to 9, then 0, 1, 2.
  for (int i = 1; i <= count; ++i) text += std::to_string(i % 10) + "\n";
  return text;
}

}  // namespace qmx::test
