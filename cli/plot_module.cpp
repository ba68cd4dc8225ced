/*
 * Loads the plot module from a fixed place relative to the executable, calls its entry point with
 * a plain C struct and turns the outcome into a PlotAnswer or a CommandError. Texts come back
 * through two callbacks that share one Texts object as their context. The order matters: the
 * returned version is checked before the error code, and the error code before the numbers.
 */
#include "cli/plot_module.h"

#include "cli/plot_module_abi.h"
#include "cli/printable_text.h"
#include "platform/executable_path.h"
#include "platform/library_loader.h"

namespace qmx::cli {

namespace {

void AssignText(void* context, const char* text, std::size_t length) {
  // The bytes are copied, so the module's buffer needs to live no longer than the callback. A null
  // text leaves the string as it was.
  if (text != nullptr) static_cast<std::string*>(context)->assign(text, length);
}

struct Texts {
  std::string message;
  std::string warning;
};

// The context must be the Texts object that PlotThroughModule puts in call.context, since the cast
// is unchecked.
void SetMessage(void* context, const char* text, std::size_t length) {
  AssignText(&static_cast<Texts*>(context)->message, text, length);
}

void SetWarning(void* context, const char* text, std::size_t length) {
  AssignText(&static_cast<Texts*>(context)->warning, text, length);
}

CommandError ModuleError(const std::string& text) {
  return {kExitLibrary, "the plot module is missing or incomplete: " + text, {}, std::nullopt};
}

// The module names the output file as it was given; shown here, it is made
// printable like every name.
std::string ShownNames(const std::string& message, const std::string& outputPath) {
  // The search uses the raw name, because PrintableText may change its bytes.
  const std::string named = "\"" + outputPath + "\"";
  const std::size_t at = message.find(named);
  if (at == std::string::npos) return PrintableText(message);
  return PrintableText(message.substr(0, at)) + "\"" + PrintableText(outputPath) + "\"" +
         PrintableText(message.substr(at + named.size()));
}

}  // namespace

std::string PlotModulePath() {
  const std::string folder = ExecutableDirectory();
  // Without this check an empty folder would give a path that starts at the root.
  if (folder.empty()) return std::string();
#ifdef _WIN32
  // Beside the program, spelt with the folder's own separators.
  return folder + "\\" + QMX42R_PLOT_MODULE_FILE;
#else
  return folder + "/" + QMX42R_PLOT_MODULE_SUBDIR + "/" + QMX42R_PLOT_MODULE_FILE;
#endif
}

CommandError PlotThroughModule(const std::string& stepFile, const std::string& outputPath, std::int32_t stepTimeMs,
                               std::int32_t outputMode, double scale, PlotAnswer& answer) {
  const std::string path = PlotModulePath();
  if (path.empty()) return ModuleError("the program's own folder is unknown");
  std::string reason;
  LibraryLoader::Module module = LibraryLoader::Load(path, &reason);
  if (module == nullptr) return ModuleError(reason);
  const auto plot = reinterpret_cast<Qmx42rPlotStepFileFn>(LibraryLoader::Lookup(module, QMX42R_PLOT_ENTRY_POINT));
  if (plot == nullptr) {
    // The entry point has not been called yet, so the module can still be unloaded here.
    LibraryLoader::Unload(module);
    return ModuleError(path + ": the entry point " + QMX42R_PLOT_ENTRY_POINT + " is missing");
  }

  Texts texts;
  // Zeroed first, so that the error code and the numbers have defined values even if the module
  // leaves them unset.
  Qmx42rPlotCall call{};
  call.abiVersion = QMX42R_PLOT_ABI_VERSION;
  // Both paths are borrowed from the caller's strings, which stay alive during the call.
  call.stepFile = stepFile.c_str();
  call.outputPath = outputPath.c_str();
  call.stepTimeMs = stepTimeMs;
  call.outputMode = outputMode;
  call.scale = scale;
  call.context = &texts;
  call.setMessage = SetMessage;
  call.setWarning = SetWarning;
  const std::int32_t version = plot(&call);
  // Qt, loaded with the module, may keep threads and handlers of its own;
  // the module stays loaded until the program ends.
  if (version != QMX42R_PLOT_ABI_VERSION) {
    return ModuleError(path + ": it was built for another version of qmx42r");
  }
  switch (call.error) {
    case 0: break;
    case 1: return {kExitStepFile, PrintableText(stepFile) + ": " + texts.message, {}, std::nullopt};
    // Covers code 2 and also codes this program does not know, so that an unexpected error is not
    // taken for success.
    default: return {kExitOutputFile, ShownNames(texts.message, outputPath), {}, std::nullopt};
  }
  // The caller's answer is filled in after the checks have passed; a failure leaves it untouched.
  answer.stepCount = call.stepCount;
  answer.width = call.width;
  answer.height = call.height;
  answer.warning = texts.warning;
  return {};
}

}  // namespace qmx::cli
