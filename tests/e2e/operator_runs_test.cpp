// The real program on a real X server (Xvfb), driven as an operator drives
// it: clicks and key presses on the widgets, the file dialog answered by
// typing a path, and the results read from the simulated unit, the window's
// off-screen picture and what the X server shows.
//
// The program's own start-up code runs unchanged: QtApplicationHost, CtestApp,
// CtestDlg and QtDialogWindow, with the device library bound through its bare
// file name, so LD_LIBRARY_PATH decides which library is used, as for an
// operator. CtestApp::InitInstance blocks in the modal run, so each scenario
// runs as a script from inside that event loop, started by a timer once the
// window is on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QProgressBar>
#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include "display/main_dialog_template.h"
#endif

#include "core/control_ids.h"
#include "core/tool_state.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/waveform_columns.h"
#include "display/window_graph_geometry.h"
#include "platform/qt/qt_image_surface.h"
#include "platform/qt/qt_text.h"
#include "tests/e2e/real_program.h"

namespace qmx::e2e {
namespace {


QRgb Rgb(Color c) { return qRgb(c.red, c.green, c.blue) & 0xFFFFFF; }

// Rectangles of the drawing are inclusive.
bool SameArea(const QImage& a, const QImage& b, const Rect& r) {
  if (a.isNull() || b.isNull()) return false;
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) {
      if (!a.valid(x, y) || !b.valid(x, y)) return false;
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
    }
  }
  return true;
}

// Pixels in the area other than its first one: text has been drawn there.
int InkIn(const QImage& image, const Rect& r) {
  const QRgb ground = image.pixel(r.left, r.top) & 0xFFFFFF;
  int ink = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) != ground) ++ink;
    }
  }
  return ink;
}

QRgb PixelAt(const QImage& image, int x, int y) { return image.valid(x, y) ? image.pixel(x, y) & 0xFFFFFF : 0; }

// The graph's geometry, worked out from the laid-out window as the dialog
// works it out at start.
GraphGeometry GeometryOf(const QtDialogWindow& w) { return ReadGraphGeometry(w); }

// The direct-mode readout as it must look for a voltage: drawn by the
// renderer into a fresh surface of the window's size.
QImage ExpectedDirectReadout(const QtDialogWindow& w, double volts) {
  const GraphGeometry geometry = GeometryOf(w);
  const WaveformColumns columns;
  const GraphFonts fonts = CreateGraphFonts();
  auto state = std::make_unique<ToolState>();
  state->outputMode = 0;
  state->currentVoltage = volts;
  const Rect client = w.ClientRect();
  const QColor face = QApplication::palette().color(QPalette::Button);
  QtImageSurface surface(client.Width(), client.Height(),
                         Color{static_cast<std::uint8_t>(face.red()), static_cast<std::uint8_t>(face.green()),
                               static_cast<std::uint8_t>(face.blue())});
  const GraphRenderer renderer(geometry, columns, fonts, *state, client);
  renderer.DrawDirectVoltage(surface);
  return surface.Image().copy();
}

QImage SurfaceCopy(const QtDialogWindow& w) {
  const QImage* image = w.SurfaceImage();
  return image != nullptr ? image->copy() : QImage();
}

// Search lists the three units the runs are set up with; then the unit is
// picked and connected.
void ConnectToOneOfThree(QtDialogWindow& w, const char* serial) {
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSearch));
  ASSERT_EQ(w.ListCount(ids::kSerialList), 3);
  EXPECT_EQ(w.ListEntry(ids::kSerialList, 0), "42001");
  EXPECT_EQ(w.ListEntry(ids::kSerialList, 2), "42003");
  ASSERT_NO_FATAL_FAILURE(PickFromList(w, ids::kSerialList, QString::fromUtf8(serial)));
  ASSERT_NO_FATAL_FAILURE(Click(w, ids::kConnect));
  ASSERT_TRUE(w.IsControlEnabled(ids::kDisconnect)) << "not connected to " << serial;
  EXPECT_FALSE(w.IsControlEnabled(ids::kConnect));
}


// Writes a step file of `count` values, one a line, at `path`.
std::vector<double> WriteStepFile(const QString& path, int count) {
  std::vector<double> values;
  std::string text;
  for (int i = 0; i < count; ++i) {
    // A zigzag between -5 and +4.75 in quarter volts: exact in binary.
    const double v = (i % 2 == 0 ? -5.0 : 0.0) + i * 0.25;
    values.push_back(v);
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
    text.append(buffer.data(), end);
    text += "\r\n";
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text.data(), static_cast<qint64>(text.size()));
  return values;
}

// --- The program ---

class OperatorRun : public ::testing::Test {
 protected:
  // Starts the program as main() does and runs `script` once its window is
  // on screen; the script ends by closing the window as an operator does.
  // Any message box is unexpected in these runs.
  void RunProgram(const RealProgram::Script& script) {
    RealProgram program;
    program.Run(script);
    EXPECT_TRUE(program.Unexpected().empty()) << "message box: " << program.Unexpected().front();
  }
};


// Direct output: Search, pick the second unit, Connect, type 2.5, Output; the
// unit outputs 2.5 V and the readout under the entry shows it; Cancel brings
// the output back to 0 V.
TEST_F(OperatorRun, DirectOutput) {
  RunProgram([](QtDialogWindow& w, test::SimControl& sim) {
    const GraphGeometry geometry = GeometryOf(w);
    const Rect strip = geometry.directReadoutRect;

    ASSERT_NO_FATAL_FAILURE(ConnectToOneOfThree(w, "42002"));
    EXPECT_TRUE(w.IsChecked(ids::kModeDirect));
    EXPECT_EQ(w.ControlText(ids::kModeDirect), "Direct output *");
    ASSERT_TRUE(w.IsControlEnabled(ids::kOutput));
    const QImage blank = ExpectedDirectReadout(w, ToolState::kNoVoltage);
    const QImage shows25 = ExpectedDirectReadout(w, 2.5);
    ASSERT_FALSE(SameArea(blank, shows25, strip)) << "the readout strip is not where the voltage is drawn";
    EXPECT_TRUE(SameArea(SurfaceCopy(w), blank, strip)) << "a voltage is shown before any output";

    ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kVoltageEntry, QStringLiteral("2.5")));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kOutput));
    EXPECT_EQ(sim.OutputVoltage(42002), 2.5);
    EXPECT_EQ(sim.OutputVoltage(42001), 0.0) << "the output went to a unit that was not selected";
    EXPECT_EQ(w.FocusedControl(), ids::kOutput);

    // The picture holds "2.5000" under the entry, and the screen shows it.
    const QImage after = SurfaceCopy(w);
    EXPECT_TRUE(SameArea(after, shows25, strip)) << "the readout does not show 2.5000";
    EXPECT_GT(InkIn(after, strip), 20);
    EXPECT_TRUE(WaitUntil([&] { return SameArea(ScreenImage(w), after, strip); }, kPatienceMs))
        << "the screen does not show the readout";
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "direct-output.png"));

    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kCancelDirect));
    EXPECT_EQ(sim.OutputVoltage(42002), 0.0);
    EXPECT_TRUE(SameArea(SurfaceCopy(w), ExpectedDirectReadout(w, 0.0), strip)) << "the readout is not 0.0000";
  });
}

#ifdef _WIN32
// The window as Windows has it: its client area is the dialog's size, its
// native system menu ends with the About entry, whose command opens the
// About box, and its close item is greyed while closing is refused. Then the
// unit is told what the operator typed (its call log).
TEST_F(OperatorRun, NativeWindowOnWindows) {
  RunProgram([](QtDialogWindow& w, test::SimControl& sim) {
    const HWND hwnd = reinterpret_cast<HWND>(w.winId());
    RECT client{};
    ASSERT_TRUE(::GetClientRect(hwnd, &client));
    const DialogTemplate& dialog = MainDialogTemplate();
    const QRect size = w.DialogUnitsToPixels(0, 0, dialog.width, dialog.height);
    const qreal scale = w.devicePixelRatioF();
    EXPECT_EQ(client.right - client.left, qRound(size.width() * scale));
    EXPECT_EQ(client.bottom - client.top, qRound(size.height() * scale));
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "windows-startup.png"));

    HMENU menu = ::GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(menu, nullptr);
    const int items = ::GetMenuItemCount(menu);
    ASSERT_GE(items, 3);
    EXPECT_EQ(::GetMenuItemID(menu, items - 1), static_cast<UINT>(ids::kAboutCommand));
    wchar_t text[64] = {};
    ASSERT_GT(::GetMenuStringW(menu, static_cast<UINT>(items - 1), text, 64, MF_BYPOSITION), 0);
    EXPECT_EQ(QString::fromWCharArray(text), QString::fromUtf8("バージョン情報(&A)..."));
    EXPECT_TRUE(::GetMenuState(menu, static_cast<UINT>(items - 2), MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_FALSE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

    // The entry's command, as the system menu sends it, opens the About box
    // (modal: it is found and closed from inside its own loop).
    QString aboutTitle;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (box == nullptr || box == &w || !box->isVisible()) return;
      closer.stop();
      aboutTitle = box->windowTitle();
      QDir().mkpath(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR));
      box->screen()->grabWindow(0).save(QString::fromUtf8(QMX42R_E2E_ARTEFACT_DIR "/windows-about.png"));
      box->accept();
    });
    closer.start();
    ::SendMessageW(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(ids::kAboutCommand), 0);
    closer.stop();
    EXPECT_EQ(aboutTitle, QString::fromUtf8("バージョン情報"));

    // Greyed in the native menu while closing is refused, and Escape does
    // not end the window then.
    w.SetCloseItemEnabled(false);
    EXPECT_TRUE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    w.SetCloseItemEnabled(true);
    EXPECT_FALSE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

    sim.EnableCallLog(true);
    sim.ClearCallLog();
    ASSERT_NO_FATAL_FAILURE(ConnectTo(w, "42003"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kVoltageEntry, QStringLiteral("-3.25")));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kOutput));
    const std::vector<std::string> calls = sim.CallLogLines();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("QMX42R_DirectOutput handle=", 0), 0u) << calls.back();
    EXPECT_NE(calls.back().find(" volts=-3.25 -> 0"), std::string::npos) << calls.back();
    EXPECT_EQ(sim.OutputVoltage(42003), -3.25);
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "windows-direct-output.png"));
  });
}
#endif

// Calls of one entry point in the unit's call log so far.
std::size_t CallsOf(test::SimControl& sim, std::string_view entryPoint) {
  const std::string prefix = std::string(entryPoint) + " ";
  std::size_t calls = 0;
  for (const std::string& line : sim.CallLogLines()) calls += line.starts_with(prefix) ? 1 : 0;
  return calls;
}

// The status the tool read last (the last GetStatus answered with 0), or -1.
int LastStatusRead(test::SimControl& sim) {
  const std::vector<std::string> lines = sim.CallLogLines();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->starts_with("QMX42R_GetStatus ")) continue;
    const std::size_t at = line->find(" -> 0 status=");
    if (at == std::string::npos) return -1;
    int status = -1;
    const char* first = line->data() + at + 13;
    std::from_chars(first, line->data() + line->size(), status);
    return status;
  }
  return -1;
}

// Lets the unit's time run on by `ms` and waits for the tool's next tick,
// which then reads the unit as it is after that time.
void AdvanceAndWaitForTick(test::SimControl& sim, int ms) {
  const std::size_t ticks = CallsOf(sim, "QMX42R_ReadStepCounter");
  sim.AdvanceMs(ms);
  ASSERT_TRUE(WaitUntil([&] { return CallsOf(sim, "QMX42R_ReadStepCounter") > ticks; }, kPatienceMs))
      << "no run-monitor tick came";
}

// The runs below are timed by the simulated unit's own clock, which the test
// stops at Start and moves on by hand: the tool's ticks keep their real
// 100 ms period, and each state of the unit lasts until a tick has shown it,
// however late the ticks come on a busy machine. What is checked is the
// order of what the tool shows against where the unit is, not how long
// anything took.

// PC start: a 20-step file chosen in the file dialog, written, a step time
// set, started; the run is followed step by step to its end.
TEST_F(OperatorRun, PcStartRunToItsEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("steps.csv"));
  const std::vector<double> values = WriteStepFile(file, 20);
  ASSERT_EQ(values.size(), 20u);

  RunProgram([&](QtDialogWindow& w, test::SimControl& sim) {
    const GraphGeometry geometry = GeometryOf(w);
    const Rect& badge = geometry.badgeRect;
    auto* progress = qobject_cast<QProgressBar*>(w.Control(ids::kProgress));
    ASSERT_NE(progress, nullptr);

    ASSERT_NO_FATAL_FAILURE(ConnectToOneOfThree(w, "42001"));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kModePcStart));
    EXPECT_EQ(sim.State(42001).mode, 1);
    EXPECT_TRUE(w.IsChecked(ids::kModePcStart));
    EXPECT_FALSE(w.IsChecked(ids::kModeDirect));
    EXPECT_EQ(w.ControlText(ids::kModePcStart), "PC start *");
    EXPECT_EQ(w.ControlText(ids::kModeDirect), "Direct output");

    ASSERT_NO_FATAL_FAILURE(ChooseFile(w, file, "file-dialog.png"));
    // The waveform is in the plot.
    int blue = 0;
    const QImage loaded = SurfaceCopy(w);
    for (int x = geometry.plotRect.left; x <= geometry.plotRect.right; ++x) {
      for (int y = geometry.plotRect.top; y <= geometry.plotRect.bottom; ++y) {
        if (PixelAt(loaded, x, y) == Rgb(graph_colors::kWaveform)) ++blue;
      }
    }
    EXPECT_GT(blue, geometry.plotRect.right - geometry.plotRect.left) << "no waveform drawn";
    EXPECT_FALSE(w.IsControlEnabled(ids::kStart)) << "Start before the file is written";

    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kWrite));
    EXPECT_EQ(sim.StepMemory(42001), values);
    EXPECT_TRUE(w.IsReadOnly(ids::kFilePath));

    ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kStepTimeEntry, QStringLiteral("300")));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSetStepTime));
    EXPECT_EQ(sim.State(42001).stepTimeMs, 300);
    EXPECT_EQ(w.ControlText(ids::kStepTimeDisplay), "300 mS");

    sim.UseManualClock(true);
    sim.EnableCallLog(true);
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kStart));
    // Each step in turn: the unit outputs it, and the progress bar shows the
    // 5 % it stands for, neither less nor more.
    for (int step = 1; step <= 20; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      if (step > 1) sim.AdvanceMs(300);
      ASSERT_EQ(sim.State(42001).counter, step);
      ASSERT_EQ(sim.State(42001).status, 3);
      ASSERT_TRUE(WaitUntil([&] { return progress->value() == 5 * step; }, kPatienceMs))
          << "the progress bar shows " << progress->value();
      if (step != 10) continue;

      const QImage mid = SurfaceCopy(w);
      EXPECT_EQ(PixelAt(mid, badge.left + 2, badge.top + 2), Rgb(graph_colors::kBadgeRunning));
      EXPECT_GT(InkIn(mid, geometry.runReadoutRect), 20) << "no running step's voltage shown";
      EXPECT_FALSE(w.IsControlEnabled(ids::kStart));
      EXPECT_FALSE(w.IsControlEnabled(ids::kFileSelect));
      EXPECT_FALSE(w.IsControlEnabled(ids::kModeDirect));
      EXPECT_TRUE(w.IsControlEnabled(ids::kCancelProgram));
      EXPECT_TRUE(WaitUntil(
          [&] { return PixelAt(ScreenImage(w), badge.left + 2, badge.top + 2) == Rgb(graph_colors::kBadgeRunning); },
          kPatienceMs))
          << "the screen does not show the Running badge";
      ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "run-mid.png"));
    }

    // The last step's time is over: the unit is Ready, and the next tick
    // ends the monitoring.
    ASSERT_NO_FATAL_FAILURE(AdvanceAndWaitForTick(sim, 300));
    const test::SimControl::UnitState unit = sim.State(42001);
    EXPECT_EQ(unit.status, 1);
    EXPECT_EQ(unit.counter, 20);
    EXPECT_EQ(sim.OutputVoltage(42001), values.back());
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(w.IsControlEnabled(ids::kStart)) << "the tool did not see the run's end in its first tick after it";

    const QImage end = SurfaceCopy(w);
    EXPECT_EQ(PixelAt(end, badge.left + 2, badge.top + 2), Rgb(graph_colors::kBadgeReady));
    EXPECT_EQ(InkIn(end, geometry.runReadoutRect), 0) << "the running step's voltage is still shown";
    EXPECT_TRUE(w.IsControlEnabled(ids::kFileSelect));
    EXPECT_TRUE(w.IsControlEnabled(ids::kModeDirect));
    EXPECT_TRUE(WaitUntil([&] { return SameArea(ScreenImage(w), end, badge); }, kPatienceMs))
        << "the screen does not show the Ready badge";
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "run-end.png"));
  });
}

// Trigger start rising: after Start the unit waits, starts by itself on the
// next automatic rising edge and runs to its end.
TEST_F(OperatorRun, TriggerStartOnAutomaticEdge) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("steps.txt"));
  const std::vector<double> values = WriteStepFile(file, 20);
  ASSERT_EQ(values.size(), 20u);

  RunProgram([&](QtDialogWindow& w, test::SimControl& sim) {
    const GraphGeometry geometry = GeometryOf(w);
    const Rect& badge = geometry.badgeRect;
    auto* progress = qobject_cast<QProgressBar*>(w.Control(ids::kProgress));
    ASSERT_NE(progress, nullptr);

    ASSERT_NO_FATAL_FAILURE(ConnectToOneOfThree(w, "42003"));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kModeTriggerRising));
    EXPECT_EQ(sim.State(42003).mode, 2);
    EXPECT_EQ(w.ControlText(ids::kModeTriggerRising), "Trigger start rising *");
    ASSERT_NO_FATAL_FAILURE(ChooseFile(w, file, "trigger-file-dialog.png"));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kWrite));
    EXPECT_EQ(sim.StepMemory(42003), values);
    ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kStepTimeEntry, QStringLiteral("50")));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSetStepTime));
    EXPECT_EQ(sim.State(42003).stepTimeMs, 50);

    sim.UseManualClock(true);
    sim.EnableCallLog(true);
    sim.ClearCallLog();
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kStart));
    // The status the tool read right after Start: the unit waits for its edge.
    const std::vector<std::string> calls = sim.CallLogLines();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("QMX42R_Start ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("-> 0"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1].rfind("QMX42R_GetStatus ", 0), 0u) << calls[1];
    EXPECT_NE(calls[1].find("status=2"), std::string::npos) << calls[1];
    EXPECT_EQ(PixelAt(SurfaceCopy(w), badge.left + 2, badge.top + 2), Rgb(graph_colors::kBadgeWaiting));
    EXPECT_FALSE(w.IsControlEnabled(ids::kStart));
    EXPECT_FALSE(w.IsControlEnabled(ids::kModeDirect));
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "trigger-waiting.png"));

    // Nobody touches anything. The unit's time runs on in strides of 100 ms,
    // each followed by a tick, so every stride's state is seen. The
    // automatic rising edges come once a second: the run starts on the
    // first, within ten strides, and its 20 x 50 ms fill exactly ten.
    std::vector<std::pair<int, int>> seen;  // (status read, strides in a row)
    for (int stride = 0; stride < 40 && (seen.empty() || seen.back().first != 1); ++stride) {
      ASSERT_NO_FATAL_FAILURE(AdvanceAndWaitForTick(sim, 100));
      const int status = LastStatusRead(sim);
      if (seen.empty() || seen.back().first != status) {
        seen.emplace_back(status, 1);
      } else {
        ++seen.back().second;
      }
    }
    std::string order;
    for (const auto& [status, strides] : seen) order += " " + std::to_string(status) + "x" + std::to_string(strides);
    ASSERT_FALSE(seen.empty());
    if (seen.front().first == 2) {
      EXPECT_LE(seen.front().second, 10) << "no edge within a second:" << order;
      seen.erase(seen.begin());
    }
    const std::vector<std::pair<int, int>> runThenReady = {{3, 10}, {1, 1}};
    EXPECT_EQ(seen, runThenReady) << "statuses seen, in order:" << order;

    const test::SimControl::UnitState unit = sim.State(42003);
    EXPECT_EQ(unit.status, 1);
    EXPECT_EQ(unit.counter, 20);
    EXPECT_EQ(sim.OutputVoltage(42003), values.back());
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(w.IsControlEnabled(ids::kStart));
    EXPECT_EQ(PixelAt(SurfaceCopy(w), badge.left + 2, badge.top + 2), Rgb(graph_colors::kBadgeReady));
    EXPECT_TRUE(WaitUntil([&] { return SameArea(ScreenImage(w), SurfaceCopy(w), badge); }, kPatienceMs));
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "trigger-end.png"));
  });
}

}  // namespace
}  // namespace qmx::e2e
