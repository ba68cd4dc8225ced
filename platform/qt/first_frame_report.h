#pragma once

class QWidget;

namespace qmx {

// For the start-up benchmark and the window smoke test: where
// QMX42R_REPORT_FIRST_FRAME is set, the first whole frame of a top-level
// window is reported on standard error as "first-frame-ns N", N being the
// wall-clock time in nanoseconds since the epoch, once that frame is on the
// screen. Call it from the window's first paint; elsewhere it does nothing.
void ReportFirstFrameAfterThisPaint(QWidget& window);

}  // namespace qmx
