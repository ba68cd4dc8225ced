#include "platform/qt/qt_png_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include "platform/qt/qt_text.h"
#include "platform/replaced_file.h"

namespace qmx {

namespace {

bool Fail(const std::string& path, const std::string& reason, std::string& message) {
  message = "cannot write \"" + path + "\": " + reason;
  return false;
}

}  // namespace

bool SavePngFile(const QImage& image, const std::string& path, std::string& message) {
  if (path.empty()) return Fail(path, "no file name given", message);
  if (image.isNull()) return Fail(path, "there is no picture to save", message);
  // Encoded in memory and written by the file system's own calls: the name
  // never passes through Qt's text (a name that is not UTF-8 would turn into
  // another), and the file is replaced only when it is one.
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return Fail(path, ToStdString(writer.errorString()), message);
  std::string reason;
  if (!ReplaceFileContents(path, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())),
                           reason)) {
    return Fail(path, reason, message);
  }
  return true;
}

}  // namespace qmx
