#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/global_options.h"
#include "cli/output.h"

namespace qmx::cli {

// `plot FILE -o OUT.png [--steptime MS] [--mode M] [--scale S]`: the graph of a step file
// as the window draws it, saved as a PNG; no unit and no display needed.
struct PlotRequestOptions {
  std::string path;
  std::string outputPath;
  std::optional<std::uint32_t> stepTimeMs;
  std::optional<std::uint8_t> mode;
  double scale = 1.0;  // device pixels per window pixel
};
int RunPlot(const GlobalOptions& options, Output& output, const PlotRequestOptions& request);

}  // namespace qmx::cli
