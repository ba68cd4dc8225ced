#include "platform/qt/first_frame_report.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace qmx {

namespace {

// "first-frame-ns WALL cpu-ns CPU": the wall-clock time since the epoch, and
// the CPU time the process has used so far (all its threads), which a
// machine busy with other work changes far less than the wall-clock time.
void WriteFrameTime() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // std::clock() counts every thread's CPU time on POSIX systems.
  const long long cpuNs = static_cast<long long>(std::clock()) * (1'000'000'000 / CLOCKS_PER_SEC);
  char line[96] = "first-frame-ns ";
  char* const end = line + sizeof line - 1;
  auto result = std::to_chars(line + 15, end, static_cast<long long>(ns));
  constexpr char kCpu[] = " cpu-ns ";
  char* at = std::copy(kCpu, kCpu + sizeof kCpu - 1, result.ptr);
  result = std::to_chars(at, end, cpuNs);
  *result.ptr = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(result.ptr + 1 - line), stderr);
  std::fflush(stderr);
}

}  // namespace

void ReportFirstFrameAfterThisPaint(QWidget& window) {
  if (!qEnvironmentVariableIsSet("QMX42R_REPORT_FIRST_FRAME")) return;
  // A top-level window is painted first in its paint pass; its children
  // (every control) follow, and the pass ends by flushing the backing store
  // to the window system. An event posted now runs after that pass; the
  // round trip to the window system then waits until it has drawn what it
  // was sent.
  QMetaObject::invokeMethod(
      &window,
      [] {
        QGuiApplication::sync();
        WriteFrameTime();
      },
      Qt::QueuedConnection);
}

}  // namespace qmx
