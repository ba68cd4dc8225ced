// The headless graph of a step file against the real window: the PNG must
// hold, pixel for pixel, what the window's surface holds after File select
// in the same state; and what it does with files it cannot read or write.
#include "cli/step_file_plot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/about_dialog_template.h"
#include "app/ctest_dlg.h"
#include "core/control_ids.h"
#include "core/limits.h"
#include "display/graph_renderer.h"
#include "display/main_dialog_template.h"
#include "platform/qt/qt_application_host.h"
#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_text.h"
#include "tests/support/sim_control.h"
#include "tests/support/platform_file_dialog.h"
#include "tests/support/qt_test_platform.h"

namespace qmx {
namespace {

using cli::PlotError;
using cli::PlotRequest;
using cli::PlotResult;
using cli::PlotStepFile;

constexpr const char* kInvalidData = "無効なデータが含まれています。\n\n読み込みを中止しました。";
constexpr const char* kOpenError = "ファイルオープンエラーです。";
constexpr const char* kOverLimit =
    "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。";

// One application object for the run, as the window tests have it; the plot
// must use it rather than make its own.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test::UseTestQtPlatform();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallFontSubstitutions();
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[14] = "test_cli_plot";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Text(double v) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// `count` values from `value`, separated the ways step files mix them.
std::string StepFileText(std::int32_t count, const std::function<double(std::int32_t)>& value) {
  static const char* const separators[] = {"\r\n", ",", "\t", "; ", "\n"};
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) {
    text += Text(value(i));
    text += separators[i % 5];
  }
  return text;
}

// A ramp from -14 V to +14 V with a swing on it: clipped at both ends.
double MixedValue(std::int32_t i) { return std::round((-14.0 + 28.0 * i / 299.0 + 1.5 * std::sin(i * 0.3)) * 1000) / 1000; }
// Swings past both clip limits many times across the plot.
double DenseValue(std::int32_t i) { return std::round(11.8 * std::sin(i * 0.0071) * 10000 + (i % 13) * 97) / 10000; }

struct Files {
  QTemporaryDir dir;
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
};

// The real window offscreen, bound to the simulated units by its binding.
struct RealWindow {
  test::SimControl sim{QMX42R_TEST_SIM_LIBRARY};
  std::unique_ptr<QtDialogWindow> window;
  std::unique_ptr<CtestDlg> dlg;

  explicit RealWindow(const std::string& units) {
    EXPECT_TRUE(sim.Configure(units)) << units;
    QtApplicationHost host(&AboutDialogTemplate());
    std::unique_ptr<DialogWindow> made = host.CreateDialog(MainDialogTemplate());
    window.reset(static_cast<QtDialogWindow*>(made.release()));
    dlg = std::make_unique<CtestDlg>(*window,
                                     CtestDlg::Libraries{QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY});
    dlg->OnInitDialog();
  }
  ~RealWindow() { dlg->OnDestroy(); }

  void ConnectFirst() {
    dlg->OnCommand(ids::kSearch);
    window->SetListSelection(ids::kSerialList, 0);
    dlg->OnCommand(ids::kConnect);
  }

  // "File select", its file dialog answered with `path` and Open. False when
  // no dialog came up or it refused the answer.
  bool SelectFile(const std::string& path) {
    bool answered = false;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
#ifdef _WIN32
      // The system's own dialog: the path typed into its name entry, Open.
      if (test::SystemWindow native = test::PlatformFileDialog()) {
        driver.stop();
        answered = test::AnswerPlatformFileDialog(
            native, QDir::toNativeSeparators(QString::fromStdString(path)).toStdWString());
        if (!answered) test::CancelPlatformFileDialog(native);
        return;
      }
#endif
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      driver.stop();
      dialog->selectFile(QString::fromStdString(path));
      static_cast<QDialog*>(dialog)->accept();
      answered = !dialog->isVisible();
      if (!answered) dialog->reject();
    });
    driver.start();
    dlg->OnCommand(ids::kFileSelect);
    driver.stop();
    return answered;
  }
};

// Pixels that differ, and where the first one is.
struct Difference {
  int count = 0;
  QPoint first{-1, -1};
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      if (x.pixel(column, row) != y.pixel(column, row)) {
        if (d.count++ == 0) d.first = QPoint(column, row);
      }
    }
  }
  return d;
}

int CountColor(const QImage& image, Color c) {
  const QRgb wanted = qRgb(c.red, c.green, c.blue);
  int count = 0;
  for (int row = 0; row < image.height(); ++row) {
    for (int column = 0; column < image.width(); ++column) count += (image.pixel(column, row) & 0xFFFFFFu) == (wanted & 0xFFFFFFu);
  }
  return count;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StepFilePlot, DrawsWhatTheWindowsSurfaceHoldsAfterFileSelectInTheSameState) {
  Files files;
  ASSERT_TRUE(files.dir.isValid());
  const std::string mixed = files.Write("mixed.csv", StepFileText(300, MixedValue));
  const std::string dense = files.Write("dense.txt", StepFileText(limits::kMaxSteps, DenseValue));
  const std::string three = files.Write("three.csv", "2.5,-7.25,9.999\r\n");
  const QString artefacts = QStringLiteral(QMX42R_ARTEFACT_DIR);
  ASSERT_TRUE(QDir().mkpath(artefacts));

  const struct {
    const char* name;
    std::string file;
    std::int32_t count;
    const char* units;      // simulated units; the window connects unless mode is -1
    std::int32_t mode;      // the window's state, and what the plot is asked for
    std::int32_t stepTimeMs;
    bool clipped;
  } rows[] = {
      // Disconnected: no mode, no step time, a blank badge and no duration.
      {"mixed-disconnected", mixed, 300, "42001", -1, 0, true},
      // The full memory, PC start: "No data" on the badge, a duration in seconds.
      {"dense-pc-start", dense, limits::kMaxSteps, "42001:mode=1,steptime=250", 1, 250, true},
      // A step-trigger mode: the trigger paces the run, so no duration.
      {"dense-step-trigger", dense, limits::kMaxSteps, "42001:mode=4,steptime=100", 4, 100, true},
      // A few steps, falling-edge trigger start, the longest step time.
      {"three-trigger-falling", three, 3, "42001:mode=3,steptime=65536", 3, 65536, false},
      // Direct mode: connected, but the badge stays blank.
      {"mixed-direct", mixed, 300, "42001:steptime=7", 0, 7, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = (artefacts + QStringLiteral("/plot-%1.png").arg(QString::fromUtf8(row.name))).toStdString();
    QFile::remove(QString::fromStdString(out));
    const PlotResult plotted = PlotStepFile(PlotRequest{row.file, out, row.stepTimeMs, row.mode});
    ASSERT_EQ(plotted.error, PlotError::kNone) << plotted.message;
    EXPECT_EQ(plotted.stepCount, row.count);
    EXPECT_EQ(plotted.warning, "");

    RealWindow real(row.units);
    if (row.mode >= 0) {
      real.ConnectFirst();
      ASSERT_TRUE(real.dlg->State().connected);
      ASSERT_EQ(real.dlg->State().outputMode, row.mode);
      ASSERT_EQ(real.dlg->State().stepTimeMs, row.stepTimeMs);
    }
    ASSERT_TRUE(real.SelectFile(row.file));
    ASSERT_TRUE(real.dlg->State().dataLoaded);
    ASSERT_EQ(real.dlg->State().stepCount, row.count);
    const QImage window = *real.window->SurfaceImage();

    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(out), "PNG"));
    EXPECT_EQ(plotted.width, window.width());
    EXPECT_EQ(plotted.height, window.height());
    ASSERT_EQ(png.size(), window.size());
    const Difference d = Compare(png, window);
    EXPECT_EQ(d.count, 0) << "first at " << d.first.x() << "," << d.first.y();
    // Both show a drawn sequence, not two equally empty pictures.
    EXPECT_GT(CountColor(png, graph_colors::kWaveform), 0);
    EXPECT_EQ(CountColor(png, graph_colors::kClipMarker) > 0, row.clipped);
  }
}

TEST(StepFilePlot, MoreValuesThanTheMemoryHoldsWarnAndDrawTheFirst16384) {
  Files files;
  ASSERT_TRUE(files.dir.isValid());
  const std::string exact = files.Write("exact.txt", StepFileText(limits::kMaxSteps, DenseValue));
  const std::string over = files.Write("over.txt", StepFileText(limits::kMaxSteps + 5, DenseValue));

  const PlotResult a = PlotStepFile(PlotRequest{exact, files.Path("exact.png"), 10, 1});
  const PlotResult b = PlotStepFile(PlotRequest{over, files.Path("over.png"), 10, 1});
  ASSERT_EQ(a.error, PlotError::kNone) << a.message;
  ASSERT_EQ(b.error, PlotError::kNone) << b.message;
  EXPECT_EQ(a.warning, "");
  EXPECT_EQ(b.warning, kOverLimit);
  EXPECT_EQ(b.stepCount, limits::kMaxSteps);
  QImage pictureA, pictureB;
  ASSERT_TRUE(pictureA.load(QString::fromStdString(files.Path("exact.png"))));
  ASSERT_TRUE(pictureB.load(QString::fromStdString(files.Path("over.png"))));
  EXPECT_EQ(Compare(pictureA, pictureB).count, 0);
}

TEST(StepFilePlot, FilesItCannotReadOrWriteLeaveTheOutputAsItWas) {
  Files files;
  ASSERT_TRUE(files.dir.isValid());
  const std::string good = files.Write("good.csv", "1,2,3\n");
  const std::string invalid = files.Write("invalid.csv", "1,2,x3\n");
  const std::string plainFile = files.Write("plain.txt", "not a folder");
  const std::string existing = files.Write("existing.png", "an earlier picture");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(files.Path("folder"))));

  const struct {
    const char* name;
    std::string stepFile;
    std::string output;
    PlotError error;
    const char* message;  // exact text, or (for output errors) one the message must contain
  } rows[] = {
      {"invalid data", invalid, existing, PlotError::kStepFile, kInvalidData},
      {"missing step file", files.Path("absent.csv"), existing, PlotError::kStepFile, kOpenError},
      {"output folder missing", good, files.Path("absent/out.png"), PlotError::kOutputFile, "absent/out.png"},
      {"output is a folder", good, files.Path("folder"), PlotError::kOutputFile, "directory"},
      {"output under a plain file", good, plainFile + "/out.png", PlotError::kOutputFile, "plain.txt/out.png"},
      {"no output named", good, "", PlotError::kOutputFile, "no file name"},
  };
  const QStringList before = QDir(files.dir.path()).entryList();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const PlotResult r = PlotStepFile(PlotRequest{row.stepFile, row.output, 100, 1});
    EXPECT_EQ(r.error, row.error);
    if (row.error == PlotError::kStepFile) {
      EXPECT_EQ(r.message, row.message);
    } else {
      EXPECT_NE(r.message.find(row.message), std::string::npos) << r.message;
      EXPECT_EQ(r.message.find("cannot write"), 0u) << r.message;
    }
    EXPECT_EQ(r.stepCount, 0);
    EXPECT_EQ(ReadAll(existing), "an earlier picture");
    EXPECT_EQ(ReadAll(plainFile), "not a folder");
    // No temporary file left behind, and nothing new made.
    EXPECT_EQ(QDir(files.dir.path()).entryList(), before);
    EXPECT_TRUE(QDir(QString::fromStdString(files.Path("folder"))).isEmpty());
  }

  // A good plot replaces the earlier file whole.
  const PlotResult r = PlotStepFile(PlotRequest{good, existing, 100, 1});
  ASSERT_EQ(r.error, PlotError::kNone) << r.message;
  QImage picture;
  EXPECT_TRUE(picture.load(QString::fromStdString(existing), "PNG"));
  EXPECT_EQ(QDir(files.dir.path()).entryList(), before);
}

// The output name may be planted by someone else (a shared folder) or be
// the input by mistake: only a new name or a regular file is replaced, and
// never through a link.
TEST(StepFilePlot, OnlyANewNameOrARegularFileIsReplaced) {
  Files files;
  ASSERT_TRUE(files.dir.isValid());
  const std::string steps = files.Write("steps.csv", "1,2,3\n");
  const std::string victim = files.Write("victim.txt", "someone else's file");
  const auto plot = [&](const std::string& output) { return PlotStepFile(PlotRequest{steps, output, 100, 1}); };

  struct Refused {
    const char* name;
    std::string output;
    const char* reason;
  };
  std::vector<Refused> rows = {{"the step file itself", steps, "it is the step file being drawn"}};
#ifndef _WIN32
  const std::string link = files.Path("out.png");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  const std::string dangling = files.Path("dangling.png");
  ASSERT_EQ(::symlink(files.Path("not-yet.png").c_str(), dangling.c_str()), 0);
  const std::string hardLink = files.Path("steps-again.csv");
  ASSERT_EQ(::link(steps.c_str(), hardLink.c_str()), 0);
  const std::string fifo = files.Path("fifo.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  rows.push_back({"a link to another file", link, "symbolic link"});
  rows.push_back({"a link to a new name", dangling, "symbolic link"});
  rows.push_back({"another name of the step file", hardLink, "it is the step file being drawn"});
  rows.push_back({"a named pipe", fifo, "not a regular file"});
  rows.push_back({"a device", "/dev/null", "not a regular file"});
#endif
  const QStringList before = QDir(files.dir.path()).entryList(QDir::AllEntries | QDir::System);
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    const PlotResult r = plot(row.output);
    EXPECT_EQ(r.error, PlotError::kOutputFile);
    EXPECT_EQ(r.message.rfind("cannot write \"" + row.output + "\": ", 0), 0u) << r.message;
    EXPECT_NE(r.message.find(row.reason), std::string::npos) << r.message;
    EXPECT_EQ(ReadAll(steps), "1,2,3\n");
    EXPECT_EQ(ReadAll(victim), "someone else's file");
    EXPECT_EQ(QDir(files.dir.path()).entryList(QDir::AllEntries | QDir::System), before);
  }
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(::lstat(files.Path("not-yet.png").c_str(), &st), 0);

  // A replaced file keeps its permissions; and names that are not UTF-8 are
  // the file system's own: two of them are two files, each a picture.
  const std::string kept = files.Write("kept.png", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(plot(kept).error, PlotError::kNone);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string latin1 = files.dir.path().toStdString() + "/gr\xe4ph.png";
  const std::string other = files.dir.path().toStdString() + "/gr\xf6ph.png";
  ASSERT_EQ(plot(latin1).error, PlotError::kNone);
  ASSERT_EQ(plot(other).error, PlotError::kNone);
  EXPECT_EQ(ReadAll(latin1).substr(1, 3), "PNG");
  EXPECT_EQ(ReadAll(other).substr(1, 3), "PNG");
  // What QTemporaryDir does not remove by itself (nor name, for the last two).
  for (const std::string& path : {dangling, fifo, latin1, other}) ::unlink(path.c_str());
#endif
}

// The command line calls the plot in a process with no Qt application
// object, on a machine that may have no display at all.
TEST(StepFilePlot, WithoutAnApplicationObjectItDrawsOffscreenAndLeavesTheCallersLocaleAlone) {
  Files files;
  ASSERT_TRUE(files.dir.isValid());
  const std::string steps = files.Write("steps.csv", StepFileText(500, MixedValue));
  const PlotResult here = PlotStepFile(PlotRequest{steps, files.Path("here.png"), 40, 2});
  ASSERT_EQ(here.error, PlotError::kNone) << here.message;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Settings that would send an application to a display that is not there.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
#ifdef QMX42R_TEST_LOCALE_DIR
  // A comma-decimal locale in the environment, which the application would
  // apply to the C library.
  env.insert(QStringLiteral("LOCPATH"), QStringLiteral(QMX42R_TEST_LOCALE_DIR));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
#endif
  const auto run = [&](const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QMX42R_TEST_PLOT_HEADLESS), arguments);
    const bool finished = process.waitForFinished(60000);
    const bool clean = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // (On Windows the helper's C runtime ends its lines with "\r\n".)
    QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return std::make_pair(clean, output.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  };

  const QString there = QString::fromStdString(files.Path("there.png"));
  const auto [ok, output] = run({QString::fromStdString(steps), there, QStringLiteral("2"), QStringLiteral("40")});
  ASSERT_TRUE(ok) << output.toStdString();
  EXPECT_TRUE(output.startsWith(QStringLiteral("error=0 steps=500 locale=C number=2.5\n"))) << output.toStdString();
  QImage a, b;
  ASSERT_TRUE(a.load(QString::fromStdString(files.Path("here.png"))));
  ASSERT_TRUE(b.load(there));
  EXPECT_EQ(Compare(a, b).count, 0);

  // A process whose application object cannot draw gets a message, not a crash.
  const QString refused = QString::fromStdString(files.Path("refused.png"));
  const auto [coreOk, coreOutput] =
      run({QString::fromStdString(steps), refused, QStringLiteral("2"), QStringLiteral("40"), QStringLiteral("core")});
  ASSERT_TRUE(coreOk) << coreOutput.toStdString();
  EXPECT_TRUE(coreOutput.startsWith(QStringLiteral("error=2 steps=0"))) << coreOutput.toStdString();
  EXPECT_TRUE(coreOutput.contains(QStringLiteral("no graphical part"))) << coreOutput.toStdString();
  EXPECT_FALSE(QFile::exists(refused));
}

}  // namespace
}  // namespace qmx
