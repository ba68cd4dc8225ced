#pragma once

#include <cstdint>
#include <string>

namespace qmx::cli {

// What `qmx42r plot FILE -o OUT.png [--steptime MS] [--mode M] [--scale S]` asks for.
struct PlotRequest {
  std::string stepFile;       // read with the tool's own step file reader
  std::string outputPath;     // PNG to write (never left half-written: write a temporary, then rename)
  std::int32_t stepTimeMs = 0;  // 0: none known (the summary then shows no duration), as in the window
  std::int32_t outputMode = -1; // -1: none (disconnected window); 0..5 as the unit's modes
  double scale = 1.0;           // device pixels per window pixel, as on a screen of that density
};

enum class PlotError {
  kNone,
  kStepFile,    // the reader refused the file or could not read it; message is the reader's own text
  kOutputFile,  // the PNG could not be written; message says why (path and reason)
};

struct PlotResult {
  PlotError error = PlotError::kNone;
  std::string message;        // on error
  std::string warning;        // the reader's over-limit warning when the file holds more than 16384 values
  std::int32_t stepCount = 0; // steps drawn
  int width = 0;              // picture size in pixels (the window's client area times the scale)
  int height = 0;
};

// Draws the graph of a step file exactly as the window draws it after File select with that state, into an
// image of the window's client size, and saves it as PNG. Needs no display: it uses the process's Qt
// application object when there is one (tests), and otherwise creates one on the offscreen platform for the call.
PlotResult PlotStepFile(const PlotRequest& request);

}  // namespace qmx::cli
