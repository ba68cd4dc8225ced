#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/limits.h"

namespace qmx {

// Connection, data and display state of the main dialog. Every operation of
// the tool reads and writes these fields directly; the comments give the
// invariants they keep together:
//  - while `connected` is false: deviceStatus and outputMode are -1,
//    stepTimeMs 0, currentVoltage -100.0, pollingActive false and
//    progressPercent 0;
//  - pollingActive implies connected;
//  - dataLoaded, memoryWritten, stepData, stepCount and deviceHandle survive
//    a disconnection.
// The arrays are zero-filled at construction, so nothing is ever read that was
// not written.
struct ToolState {
  static constexpr double kNoVoltage = -100.0;

  std::string messageCaption;                 // the window title; caption of every message box
  void* libraryModule = nullptr;              // loaded device library, or none
  std::uint8_t deviceHandle = 0;              // handle of the open unit; valid while connected
  std::array<std::int32_t, limits::kMaxUnits> serialNumbers{};  // by serial-list position
  bool connected = false;
  std::int32_t deviceStatus = -1;             // -1 none, 0 No data, 1 Ready, 2 Waiting, 3 Running
  std::int32_t statusDetail = 0;              // second value of a status read, kept as read
  std::array<double, limits::kMaxSteps> stepData{};   // the sequence, step 0 first
  bool dataLoaded = false;                    // a step file was loaded since start
  bool memoryWritten = true;                  // the unit's memory is taken to hold the sequence
  std::int32_t outputMode = -1;               // -1 none, 0..5 the modes, >5 as reported
  double currentVoltage = kNoVoltage;         // volts being output; -100.0 none
  std::int32_t stepTimeEntry = 1;             // start value of the step-time entry and spin
  std::int32_t stepTimeMs = 0;                // as last read or written; 0 none
  std::int32_t stepCount = 0;                 // steps of the sequence (file or unit)
  std::int32_t loadedStepCount = 0;           // steps of the loaded step file; what Write sends
  bool pollingActive = false;                 // the run-monitor timer runs
  std::int32_t progressPercent = 0;           // last position given to the progress bar
};

}  // namespace qmx
