#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/command_error.h"

namespace qmx::cli {

// JSON objects keep their keys in the order they were added.
using JsonObject = nlohmann::ordered_json;

// Where a command's results go: data on standard output (text lines, or with
// --json one JSON object a line), messages on standard error.
class Output {
 public:
  // An empty `command` for a failure before a subcommand is known: its
  // messages start "qmx42r:" and its object has "command": null.
  Output(std::string command, bool json, bool quiet, std::FILE* out = stdout, std::FILE* err = stderr);

  bool Json() const { return json_; }
  bool Quiet() const { return quiet_; }
  const std::string& Command() const { return command_; }
  std::FILE* DataStream() const { return out_; }

  // A line of data (text mode).
  void Line(std::string_view text);
  // An object on a line of its own (JSON mode), with "command" first.
  void Object(JsonObject object);
  // A message for the operator: "qmx42r <command>: text".
  void Message(std::string_view text);
  // Redraws the line the cursor is on (a terminal) and, with `end`, moves to
  // the next line.
  void RedrawLine(std::string_view text, bool end);
  // Leaves a line being redrawn as it is and moves below it.
  void EndRedrawnLine();

  // Reports a failure: its message on standard error and, with --json, an
  // object with "ok": false, the exit code, the message and the library's
  // call and result code. Returns the exit code.
  int Fail(const CommandError& error);

 private:
  std::string command_;
  bool json_;
  bool quiet_;
  std::FILE* out_;
  std::FILE* err_;
  std::size_t redrawn_ = 0;  // length of the line last redrawn
};

// Adds the members of `from` to `into`, after those it has.
void AppendMembers(JsonObject& into, JsonObject from);

// The JSON text of an object on one line. Text that is not valid UTF-8 (a
// file name, say) is replaced rather than refused.
std::string JsonLine(const JsonObject& object);

// The text a failure shows: its message and, for a refused call, the call
// and the result code.
std::string FailureText(const CommandError& error);

}  // namespace qmx::cli
