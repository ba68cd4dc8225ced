#pragma once

// Numbers of the main dialog's controls. Commands, enabling rules and the
// window layout address controls only by these.
namespace qmx::ids {

inline constexpr int kSerialList = 1002;
inline constexpr int kGraphFrame = 1003;
inline constexpr int kCancelDirect = 1005;
inline constexpr int kCancelProgram = 1006;
inline constexpr int kStart = 1007;
inline constexpr int kSearch = 1011;
inline constexpr int kFileSelect = 1014;
inline constexpr int kProgress = 1016;
inline constexpr int kDeviceGroup = 1021;
inline constexpr int kDirectGroup = 1022;
inline constexpr int kProgramGroup = 1023;
inline constexpr int kStepTimeEntry = 1025;
inline constexpr int kStepTimeSpin = 1026;
inline constexpr int kSetStepTime = 1027;
inline constexpr int kConnect = 1029;
inline constexpr int kWrite = 1030;
inline constexpr int kStatusBadge = 1031;
inline constexpr int kStepTimeDisplay = 1032;
inline constexpr int kDisconnect = 1033;
inline constexpr int kVoltageEntry = 1034;
inline constexpr int kOutput = 1035;
inline constexpr int kFilePath = 1036;
inline constexpr int kModeDirect = 1046;          // modes 0..5 are 1046..1051
inline constexpr int kModePcStart = 1047;
inline constexpr int kModeTriggerRising = 1048;
inline constexpr int kModeTriggerFalling = 1049;
inline constexpr int kModeStepRising = 1050;
inline constexpr int kModeStepFalling = 1051;

inline constexpr int kModeButtonCount = 6;
inline constexpr int ModeButton(int mode) { return kModeDirect + mode; }

// System-menu command of the About box entry.
inline constexpr int kAboutCommand = 16;
// The run-monitor timer.
inline constexpr int kMonitorTimer = 1;
inline constexpr int kMonitorPeriodMs = 100;

}  // namespace qmx::ids
