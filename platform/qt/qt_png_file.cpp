#include "platform/qt/qt_png_file.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "platform/qt/qt_text.h"

namespace qmx {

namespace {

bool Fail(const std::string& path, const QString& reason, std::string& message) {
  message = "cannot write \"" + path + "\": " + ToStdString(reason);
  return false;
}

}  // namespace

bool SavePngFile(const QImage& image, const std::string& path, std::string& message) {
  if (path.empty()) return Fail(path, QStringLiteral("no file name given"), message);
  if (image.isNull()) return Fail(path, QStringLiteral("there is no picture to save"), message);
  const QString name = ToQString(path);
  if (QFileInfo(name).isDir()) return Fail(path, QStringLiteral("it is a directory"), message);

  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return Fail(path, file.errorString(), message);
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    // A failed write to the file says more than the encoder's own error.
    const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
    file.cancelWriting();
    return Fail(path, reason, message);
  }
  if (!file.commit()) return Fail(path, file.errorString(), message);
  return true;
}

}  // namespace qmx
