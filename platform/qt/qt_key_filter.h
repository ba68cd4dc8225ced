#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class QWidget;

namespace qmx {

// Sees every key of the dialog and its controls before they do.
//  - Enter (either key) is swallowed wherever the focus is, so it never
//    presses a button or ends the dialog.
//  - In an entry that takes digits only, typed characters other than the
//    digits 0 to 9 are refused; editing keys and pasting pass, as with the
//    platform's digits-only entries.
class QtKeyFilter final : public QObject {
 public:
  explicit QtKeyFilter(QObject* parent) : QObject(parent) {}

  // Watches `dialog` and every widget inside it, now and later. Other
  // windows it owns (message boxes, menus) keep their own keys.
  void WatchDialog(QWidget* dialog);
  void MarkDigitsOnly(QWidget* entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QObject* root);
  void WatchOne(QObject* object);

  QPointer<QWidget> dialog_;
  QSet<QObject*> digitsOnly_;
};

}  // namespace qmx
