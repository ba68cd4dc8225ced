#include "platform/qt/first_frame_report.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace qmx {

namespace {

std::string Decimal(long long value) {
  char digits[24];  // any long long, with its sign
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// "first-frame-ns WALL cpu-ns CPU": the wall-clock time since the epoch, and
// the CPU time the process has used so far (all its threads), which a
// machine busy with other work changes far less than the wall-clock time.
void WriteFrameTime() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // std::clock() counts every thread's CPU time on POSIX systems.
  const long long cpuNs = static_cast<long long>(std::clock()) * (1'000'000'000 / CLOCKS_PER_SEC);
  const std::string line =
      "first-frame-ns " + Decimal(static_cast<long long>(ns)) + " cpu-ns " + Decimal(cpuNs) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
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
