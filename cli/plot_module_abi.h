#pragma once

#include <cstddef>
#include <cstdint>

// The plain-C boundary between `qmx42r` and its plot module, which holds the
// graph drawing and Qt. The program loads the module only when `plot` runs,
// so that every other subcommand starts without loading Qt. Texts cross the
// boundary as UTF-8 through callbacks, so neither side frees the other's
// memory.
extern "C" {

// Raised whenever the structures below change; a module of another version
// is refused.
#define QMX42R_PLOT_ABI_VERSION 2

typedef void (*Qmx42rPlotTextSink)(void* context, const char* text, std::size_t length);

struct Qmx42rPlotCall {
  std::int32_t abiVersion;  // QMX42R_PLOT_ABI_VERSION
  const char* stepFile;
  const char* outputPath;
  std::int32_t stepTimeMs;  // 0: none known
  std::int32_t outputMode;  // -1: none
  double scale;             // device pixels per window pixel
  // Answers.
  std::int32_t error;       // 0 none, 1 step file, 2 output file
  std::int32_t stepCount;
  std::int32_t width;
  std::int32_t height;
  void* context;
  Qmx42rPlotTextSink setMessage;
  Qmx42rPlotTextSink setWarning;
};

// Draws and saves the graph. Returns QMX42R_PLOT_ABI_VERSION; a caller that
// finds another number must not read the answers.
typedef std::int32_t (*Qmx42rPlotStepFileFn)(Qmx42rPlotCall* call);

#define QMX42R_PLOT_ENTRY_POINT "qmx42r_PlotStepFile"

}  // extern "C"
