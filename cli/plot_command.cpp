/*
 * Runs one plot request through the plot module and reports the answer as a JSON object or as a
 * line of text. A failure ends in Output::Fail, which also supplies the exit code. A warning goes
 * out as a message and leaves the exit code at kExitDone.
 */
#include "cli/plot_command.h"

#include "cli/plot_module.h"
#include "cli/printable_text.h"

namespace qmx::cli {

int RunPlot(const GlobalOptions&, Output& output, const PlotRequestOptions& request) {
  PlotAnswer answer;
  // The window shows no step time and no mode until it reads them from a
  // unit: 0 and -1 draw it so.
  const std::int32_t stepTimeMs = request.stepTimeMs ? static_cast<std::int32_t>(*request.stepTimeMs) : 0;
  // A given mode is an unsigned byte, so it cannot collide with -1.
  const std::int32_t mode = request.mode ? *request.mode : -1;
  if (CommandError error = PlotThroughModule(request.path, request.outputPath, stepTimeMs, mode, request.scale, answer);
      error.Failed()) {
    return output.Fail(error);
  }
  if (!answer.warning.empty()) output.Message(answer.warning);
  if (output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["file"] = request.path;
    object["output"] = request.outputPath;
    object["steps"] = answer.stepCount;
    object["width"] = answer.width;
    object["height"] = answer.height;
    object["warning"] = answer.warning.empty() ? JsonObject(nullptr) : JsonObject(answer.warning);
    output.Object(std::move(object));
  } else {
    // The path is escaped here but not in the JSON object, where the serializer escapes control
    // characters itself.
    output.Line(PrintableText(request.outputPath) + ": " + std::to_string(answer.stepCount) + " steps, " +
                std::to_string(answer.width) + "x" + std::to_string(answer.height) + " pixels");
  }
  return kExitDone;
}

}  // namespace qmx::cli
