#include "platform/qt/qt_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace qmx {

QFont CellHeightFont(const FontSpec& spec) {
  QFont font(ToQString(spec.face));
  font.setStyleStrategy(QFont::NoAntialias);
  font.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
  // Shrink the pixel size until the cell fits the requested height.
  int pixels = spec.height;
  for (; pixels > 1; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= spec.height) break;
  }
  font.setPixelSize(std::max(pixels, 1));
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
