// The baseline of the start-up benchmark: the smallest Qt Widgets program
// that shows a window, reporting its first paint the way the tool does.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <charconv>
#include <cstdio>

namespace {

class EmptyWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (painted_) return;
    painted_ = true;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    char line[64] = "first-paint-ns ";
    const auto result = std::to_chars(line + 15, line + sizeof line - 1, ns);
    *result.ptr = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(result.ptr + 1 - line), stderr);
    std::fflush(stderr);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  EmptyWindow window;
  window.resize(434, 705);
  window.show();
  return application.exec();
}
