// The plot module's one entry point: the graph of a step file drawn by the
// tool's own drawing code, behind the plain-C boundary of plot_module_abi.h.
#include <QtGlobal>
#include <QString>

#include <cstdio>

#include "cli/plot_module_abi.h"
#include "cli/step_file_plot.h"

#if defined(_WIN32)
#define QMX42R_PLOT_EXPORT __declspec(dllexport)
#else
#define QMX42R_PLOT_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Qt's own notes (a missing runtime folder, a font fallback) are not the
// command line's to show on its standard error; Qt's failures are.
void ShowOnlyQtFailures(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  std::fprintf(stderr, "qmx42r plot: %s\n", text.toUtf8().constData());
}

// Puts the previous message handler back when the call ends.
class QtMessageFilter {
 public:
  QtMessageFilter() : previous_(qInstallMessageHandler(ShowOnlyQtFailures)) {}
  ~QtMessageFilter() { qInstallMessageHandler(previous_); }
  QtMessageFilter(const QtMessageFilter&) = delete;
  QtMessageFilter& operator=(const QtMessageFilter&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace

extern "C" QMX42R_PLOT_EXPORT std::int32_t qmx42r_PlotStepFile(Qmx42rPlotCall* call) {
  if (call == nullptr || call->abiVersion != QMX42R_PLOT_ABI_VERSION) return QMX42R_PLOT_ABI_VERSION;
  try {
    const QtMessageFilter filter;
    qmx::cli::PlotRequest request;
    request.stepFile = call->stepFile != nullptr ? call->stepFile : "";
    request.outputPath = call->outputPath != nullptr ? call->outputPath : "";
    request.stepTimeMs = call->stepTimeMs;
    request.outputMode = call->outputMode;
    request.scale = call->scale;
    const qmx::cli::PlotResult result = qmx::cli::PlotStepFile(request);
    switch (result.error) {
      case qmx::cli::PlotError::kNone: call->error = 0; break;
      case qmx::cli::PlotError::kStepFile: call->error = 1; break;
      case qmx::cli::PlotError::kOutputFile: call->error = 2; break;
    }
    call->stepCount = result.stepCount;
    call->width = result.width;
    call->height = result.height;
    if (call->setMessage != nullptr) call->setMessage(call->context, result.message.data(), result.message.size());
    if (call->setWarning != nullptr) call->setWarning(call->context, result.warning.data(), result.warning.size());
  } catch (...) {
    // Nothing may unwind into the program through a C boundary.
    static constexpr char kText[] = "the graph could not be drawn (out of memory)";
    call->error = 2;
    if (call->setMessage != nullptr) call->setMessage(call->context, kText, sizeof kText - 1);
  }
  return QMX42R_PLOT_ABI_VERSION;
}
