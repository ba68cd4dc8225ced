/*
 * Writes a command's results to two streams: data to out_ and messages to err_. Objects are turned
 * into one line by JsonLine and leave through Line, while a failure goes through Fail, which
 * writes its text to err_ and, in JSON mode, an object to out_ as well. redrawn_ is the state
 * behind the line redrawn in place: RedrawLine sets it, and EndRedrawnLine must run before other
 * text if a redrawn line is still open.
 */
#include "cli/output.h"

#include <utility>

namespace qmx::cli {

Output::Output(std::string command, bool json, bool quiet, std::FILE* out, std::FILE* err)
    : command_(std::move(command)), json_(json), quiet_(quiet), out_(out), err_(err) {}

void Output::Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Output::Object(JsonObject object) {
  JsonObject line;
  line["command"] = command_.empty() ? JsonObject(nullptr) : JsonObject(command_);
  AppendMembers(line, std::move(object));
  Line(JsonLine(line));
}

void Output::Message(std::string_view text) {
  // Data written earlier is pushed out first, so that it comes before the message when both
  // streams end at the same terminal.
  std::fflush(out_);
  const std::string line = (command_.empty() ? "qmx42r: " : "qmx42r " + command_ + ": ") + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

void Output::RedrawLine(std::string_view text, bool end) {
  std::string line = "\r" + std::string(text);
  // Blank out what is left of a longer line drawn before.
  if (text.size() < redrawn_) line.append(redrawn_ - text.size(), ' ');
  // Updated after the padding, which needs the old length: after 20 bytes, a text of 15 gets 5
  // blanks and 15 is kept here.
  redrawn_ = end ? 0 : text.size();
  if (end) line += "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Output::EndRedrawnLine() {
  if (redrawn_ == 0) return;
  // The last picture of the line stays; what follows starts below it.
  std::fputc('\n', out_);
  std::fflush(out_);
  redrawn_ = 0;
}

int Output::Fail(const CommandError& error) {
  EndRedrawnLine();
  Message(FailureText(error));
  if (json_) {
    JsonObject object;
    object["ok"] = false;
    object["exitCode"] = error.exitCode;
    object["message"] = error.message;
    if (!error.call.empty()) object["call"] = error.call;
    if (error.resultCode) object["resultCode"] = *error.resultCode;
    Object(std::move(object));
  }
  return error.exitCode;
}

void AppendMembers(JsonObject& into, JsonObject from) {
  // A key that `into` already has keeps its place and takes the new value.
  for (auto& item : from.items()) into[item.key()] = std::move(item.value());
}

std::string JsonLine(const JsonObject& object) {
  // An indent of -1 keeps the text on one line; the default error handler would throw on invalid
  // UTF-8.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FailureText(const CommandError& error) {
  if (!error.resultCode) return error.message;
  std::string text = error.message + " (";
  if (!error.call.empty()) text += error.call + ", ";
  return text + "result code " + std::to_string(*error.resultCode) + ")";
}

}  // namespace qmx::cli
