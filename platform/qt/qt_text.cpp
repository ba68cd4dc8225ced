#include "platform/qt/qt_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>
#include <QStringList>
#include <algorithm>

namespace qmx {

namespace {

// The cell of `font` as loaded: every face and size is matched and loaded
// afresh (a couple of million instructions).
int LoadedCellHeight(const QFont& font) { return QFontMetrics(font).height(); }

// The cell the same face has at another pixel size, as QFontMetrics rounds
// it. A size of a raw font is a scaled copy of the face already loaded, with
// no matching: a small fraction of the cost of loading it.
int ScaledCellHeight(QRawFont& face, int pixels) {
  face.setPixelSize(pixels);
  return qRound(face.ascent()) + qRound(face.descent());
}

}  // namespace

QFont CellHeightFont(const FontSpec& spec) {
  QFont font(ToQString(spec.face));
  font.setStyleStrategy(QFont::NoAntialias);
  font.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
  // The largest pixel size whose cell fits the requested height.
  font.setPixelSize(std::max(spec.height, 1));
  if (spec.height <= 1 || LoadedCellHeight(font) <= spec.height) return font;

  // Smaller sizes are tried on the loaded face scaled, and only the size
  // found is loaded, rather than loading the face at every size on the way
  // down. The loaded cell is checked: should the face loaded at that size
  // differ from the one scaled, the sizes below it are loaded one by one.
  QRawFont face = QRawFont::fromFont(font);
  int pixels = spec.height - 1;
  if (face.isValid()) {
    while (pixels > 1 && ScaledCellHeight(face, pixels) > spec.height) --pixels;
  }
  for (; pixels > 1; --pixels) {
    font.setPixelSize(pixels);
    if (LoadedCellHeight(font) <= spec.height) return font;
  }
  font.setPixelSize(1);
  return font;
}

void InstallFontSubstitutions() {
  const QStringList fallbacks = {QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")};
  QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(QString::fromUtf8("MSゴシック"), fallbacks);
  QFont::insertSubstitutions(QString::fromUtf8("ＭＳ ゴシック"), fallbacks);
}

QFont DialogFont(const DialogTemplate& dialog, int logicalDpiY) {
  QFont font(ToQString(dialog.fontFace));
  font.setPixelSize(MulDivRound(dialog.fontPointSize, logicalDpiY, 72));
  return font;
}

DialogBaseUnits MeasureDialogBaseUnits(const QFont& dialogFont) {
  const QFontMetrics metrics(dialogFont);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return DialogBaseUnits{(metrics.horizontalAdvance(alphabet) / 26 + 1) / 2, metrics.height()};
}

int NewWindowLogicalDpiY() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 72;
}

}  // namespace qmx
