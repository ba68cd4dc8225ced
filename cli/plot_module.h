#pragma once

#include <cstdint>
#include <string>

#include "cli/command_error.h"

namespace qmx::cli {

// What the plot module answered.
struct PlotAnswer {
  std::int32_t stepCount = 0;
  int width = 0;
  int height = 0;
  std::string warning;  // the reader's over-limit warning
};

// Where the program looks for its plot module: a fixed place relative to the
// executable's own folder, never a search path.
std::string PlotModulePath();

// Loads the plot module by its absolute path and draws the graph of
// `stepFile` into `outputPath`. A missing or foreign module gives exit 4, a
// step file the reader refuses exit 3, a picture that cannot be written
// exit 5.
CommandError PlotThroughModule(const std::string& stepFile, const std::string& outputPath, std::int32_t stepTimeMs,
                               std::int32_t outputMode, double scale, PlotAnswer& answer);

}  // namespace qmx::cli
