#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/program_parser.h"
#include "scpi/scpi_error.h"

namespace qmx::scpi {

class SessionState;

// A handler may take what it reads out of the unit (a long list's values)
// instead of copying it: the unit is not used after its handler.
using CommandHandler = void (*)(SessionState&, ProgramUnit&);

// One row of the command table: a header pattern in the SCPI manual's
// notation ("[SOURce:]VOLTage[:LEVel][:IMMediate]": capitals are the short
// form, brackets optional nodes) and what its command and query forms do
// (nullptr: that form does not exist).
struct CommandEntry {
  std::string_view pattern;
  CommandHandler command = nullptr;
  CommandHandler query = nullptr;
};

// The table, compiled once, and the one matcher for all of it.
class CommandTable {
 public:
  explicit CommandTable(const std::vector<CommandEntry>& entries);

  // The entry whose pattern the header's mnemonics match, or nullptr with
  // the error to give (-113, or -114 for a numeric suffix other than 1).
  const CommandEntry* Find(const std::vector<std::string>& mnemonics, bool common, Error& error) const;

 private:
  struct Node {
    std::string mnemonic;  // as in the pattern, "VOLTage"
    bool optional = false;
  };
  struct Row {
    CommandEntry entry;
    std::vector<Node> nodes;
    bool common = false;
  };
  static bool Matches(const std::vector<Node>& nodes, std::size_t n, const std::vector<std::string>& words,
                      std::size_t w, bool& badSuffix);
  std::vector<Row> rows_;
};

// The whole command table of this room.
const CommandTable& Commands();

// Each group of commands adds its rows.
void AddCommonCommands(std::vector<CommandEntry>& entries);
void AddSourceCommands(std::vector<CommandEntry>& entries);
void AddSystemCommands(std::vector<CommandEntry>& entries);

}  // namespace qmx::scpi
