// The baseline of the start-up benchmark: the smallest Qt Widgets program
// that shows a window, reporting its first whole frame the way the tool does.
#include <QApplication>
#include <QWidget>

#include "platform/qt/first_frame_report.h"

namespace {

class EmptyWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (painted_) return;
    painted_ = true;
    qmx::ReportFirstFrameAfterThisPaint(*this);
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
