#include "tests/cli/cli_test_support.h"

#include <regex>

namespace qmx::test {

std::string FollowLogMismatch(const std::vector<std::string>& log, const std::vector<std::string>& prefix,
                              int finalCounter, const std::vector<std::string>& suffix) {
  const auto dump = [&] {
    std::string text;
    for (const std::string& line : log) text += "\n  " + line;
    return text;
  };
  if (log.size() < prefix.size() + 2 + suffix.size()) return "too short:" + dump();
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (log[i] != prefix[i]) return "line " + std::to_string(i) + " is not " + prefix[i] + ":" + dump();
  }
  const std::size_t pollsEnd = log.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (log[pollsEnd + i] != suffix[i]) return "the end is not " + suffix[i] + ":" + dump();
  }
  if ((pollsEnd - prefix.size()) % 2 != 0) return "polls are not status and counter pairs:" + dump();
  static const std::regex status(R"(QMX42R_GetStatus handle=1 -> 0 status=([0-9]+) detail=0)");
  static const std::regex counter(R"(QMX42R_ReadStepCounter handle=1 -> 0 counter=(-?[0-9]+))");
  for (std::size_t i = prefix.size(); i < pollsEnd; i += 2) {
    std::smatch s;
    std::smatch c;
    if (!std::regex_match(log[i], s, status) || !std::regex_match(log[i + 1], c, counter)) {
      return "not a poll at line " + std::to_string(i) + ":" + dump();
    }
    const bool last = i + 2 == pollsEnd;
    const int st = std::stoi(s[1]);
    if (last && (st != 1 || std::stoi(c[1]) != finalCounter)) return "the last poll is not Ready:" + dump();
    if (!last && st != 2 && st != 3) return "a poll before the last is not Waiting or Running:" + dump();
  }
  return std::string();
}

CliRun WithCommaDecimalLocale(CliRun run) {
  run.env["LC_ALL"] = "de_DE.UTF-8";
#ifdef QMX42R_TEST_LOCALE_DIR
  run.env["LOCPATH"] = QMX42R_TEST_LOCALE_DIR;
#endif
  return run;
}

std::string StepFileText(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i % 10) + "\n";
  return text;
}

}  // namespace qmx::test
