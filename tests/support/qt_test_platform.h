#pragma once

#include <QtGlobal>

namespace qmx::test {

// The Qt platform the tests draw on, unless QT_QPA_PLATFORM names one: the
// offscreen platform, which shows nothing. On Windows it is Windows' own,
// which has the system's fonts; the offscreen platform there finds none and
// measures every caption in boxes. (Wine does not hand QT_ variables of the
// environment to its programs, so the tests under Wine always take this.)
inline void UseTestQtPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
#ifdef _WIN32
  qputenv("QT_QPA_PLATFORM", "windows");
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

}  // namespace qmx::test
