// The peer of the start-up benchmark: the tool's main window as a Qt
// developer would write it with plain Qt Widgets: the same controls at the
// same places in the same faces and sizes, the same initial texts and
// enabled controls, and the graph's start-up picture (frame, grid, voltage
// labels, badge outline) painted with QPainter in the dialog's paint event.
// It reports its first whole frame the way the tool does.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVector>

#include "core/control_ids.h"
#include "display/graph_geometry.h"
#include "display/main_dialog_template.h"
#include "display/window_graph_geometry.h"
#include "platform/dialog_units.h"
#include "platform/qt/first_frame_report.h"

namespace {

// The faces the tool's fonts come out as here.
const QString kDialogFace = QStringLiteral("IPAPGothic");
const QString kGraphFace = QStringLiteral("IPAGothic");

// Passes a size, not a second corner: QRect counts its right edge as left + width - 1, so edges 10
// and 30 cover pixels 10 to 29.
QRect ToQRect(const qmx::Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Every alignment is centred vertically. kLeft leaves the switch for the final return, which also
// serves any value without a case.
Qt::Alignment Align(qmx::TextAlignment align) {
  switch (align) {
    case qmx::TextAlignment::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case qmx::TextAlignment::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    case qmx::TextAlignment::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// The constructor creates the controls as child widgets, which paint themselves; paintEvent adds
// only the graph and the group outlines. Both work from the same template and base units, which
// keeps the lines in place around the controls.
class PlainDialog final : public QDialog {
 public:
  PlainDialog() {
    const qmx::DialogTemplate& dialog = qmx::MainDialogTemplate();
    setWindowTitle(QString::fromStdString(dialog.caption));
    QFont font(kDialogFace);
    // A point is 1/72 inch, so 9 points at 96 dpi become 12 pixels.
    font.setPixelSize(qmx::MulDivRound(dialog.fontPointSize, logicalDpiY(), 72));
    setFont(font);
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The horizontal unit is the average width of the 52 letters, rounded to the nearest pixel by
    // integer steps: 338 pixels / 26 = 13, plus 1 is 14, halved is 7, for an average of 6.5. The
    // font must be settled before this, as all places and sizes below follow from it.
    units_ = qmx::DialogBaseUnits{(metrics.horizontalAdvance(alphabet) / 26 + 1) / 2, metrics.height()};
    setFixedSize(ToQRect(qmx::DialogClientRect(dialog, units_)).size());
    geometry_ = qmx::TemplateGraphGeometry(dialog, units_);

    using K = qmx::ControlKind;
    for (const qmx::ControlTemplate& row : dialog.controls) {
      const QRect place = ToQRect(qmx::DialogUnitsToPixels(row.x, row.y, row.width, row.height, units_.x, units_.y));
      const QString caption = QString::fromStdString(row.caption);
      QWidget* widget = nullptr;
      switch (row.kind) {
        case K::kPushButton:
        case K::kDefaultPushButton: widget = new QPushButton(caption, this); break;
        case K::kRadioButton: widget = new QRadioButton(caption, this); break;
        case K::kEdit: {
          // The spin box brings its own arrows, which is why the separate up-down row is skipped
          // further down.
          if (row.id == qmx::ids::kStepTimeEntry) {
            auto* spin = new QSpinBox(this);  // the entry and its up-down in one
            spin->setRange(1, 65536);
            spin->setAlignment(Qt::AlignRight);
            widget = spin;
            break;
          }
          auto* edit = new QLineEdit(this);
          edit->setAlignment(Align(row.style.align));
          edit->setReadOnly(row.style.readOnly);
          if (row.id == qmx::ids::kVoltageEntry) {
            QFont entry(kGraphFace);
            entry.setPixelSize(27);
            edit->setFont(entry);
            edit->setText(QStringLiteral("0"));
          }
          widget = edit;
          break;
        }
        case K::kDropDownList: {
          auto* combo = new QComboBox(this);
          // A drop-down's template height conventionally includes the opened list, so the closed
          // box takes its height from the size hint. The common setGeometry below leaves this kind
          // out to keep that height.
          combo->setGeometry(place.x(), place.y(), place.width(), combo->sizeHint().height());
          widget = combo;
          break;
        }
        case K::kProgressBar: {
          auto* bar = new QProgressBar(this);
          bar->setTextVisible(false);
          widget = bar;
          break;
        }
        case K::kLabel: {
          auto* label = new QLabel(caption, this);
          label->setAlignment(Align(row.style.align));
          widget = label;
          break;
        }
        case K::kUpDown:
        case K::kIcon:
        // Continues the loop over the rows, not just the switch: no widget was made, and the lines
        // below need one.
        case K::kHiddenFrame: continue;
      }
      if (row.kind != K::kDropDownList) widget->setGeometry(place);
      // Before a unit is connected only searching and connecting can be done.
      const bool enabled = row.kind == K::kLabel || row.id == qmx::ids::kSearch || row.id == qmx::ids::kConnect ||
                           row.id == qmx::ids::kSerialList;
      widget->setEnabled(enabled);
    }
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QColor outline(128, 128, 128);
    const QColor grid(168, 168, 168);
    const auto box = [&painter](const qmx::Rect& r) {
      // An outline drawn with a one-pixel pen reaches one pixel past the given size, so edges 10
      // and 30 put lines on pixels 10 and 30, the right edge included.
      painter.drawRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    };
    painter.setPen(outline);
    box(geometry_.frameRect);
    box(geometry_.deviceGroupRect);
    box(geometry_.directGroupRect);
    box(geometry_.programGroupRect);
    box(geometry_.badgeRect);

    const qmx::Rect& plot = geometry_.plotRect;
    QPen solid(grid);
    QPen dotted(grid);
    // Dashes are measured in pen widths; with this one-pixel pen that is 3 pixels on, 3 off.
    dotted.setDashPattern(QVector<qreal>{3, 3});
    for (int k = 0; k <= 10; ++k) {
      painter.setPen(k == 10 || k == 0 ? solid : dotted);
      painter.drawLine(plot.left, geometry_.gridYPositive[k], plot.right, geometry_.gridYPositive[k]);
      // Row 0 belongs to both halves and is drawn once, from the positive one, giving 21 lines in
      // all.
      if (k > 0) {
        painter.setPen(k == 10 ? solid : dotted);
        painter.drawLine(plot.left, geometry_.gridYNegative[k], plot.right, geometry_.gridYNegative[k]);
      }
    }

    QFont labels(kGraphFace);
    labels.setPixelSize(12);
    painter.setFont(labels);
    painter.setPen(Qt::black);
    for (int k = 10; k >= -10; k -= 2) {
      // The negative rows are indexed by magnitude: -4 V reads gridYNegative[4].
      const int row = k >= 0 ? geometry_.gridYPositive[k] : geometry_.gridYNegative[-k];
      // The 12-pixel box is centred on its grid line, 94 to 106 for row 100, and ends 4 pixels
      // short of the plot.
      painter.drawText(QRect(0, row - 6, plot.left - 4, 12), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("%1V").arg(k));
    }
    if (!painted_) {
      // Set before the call, so later paints, even one arriving during the report, do not report
      // again.
      painted_ = true;
      qmx::ReportFirstFrameAfterThisPaint(*this);
    }
  }

 private:
  qmx::DialogBaseUnits units_;
  // Filled by the constructor, hence ready before the first paint, which cannot come until the
  // dialog is shown.
  qmx::GraphGeometry geometry_;
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Declared after the application, since widgets and font metrics need one, and so destroyed
  // before it.
  PlainDialog dialog;
  dialog.show();
  return application.exec();
}
