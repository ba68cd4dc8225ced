/*
 * Filters key presses for one dialog. Watching a widget installs the filter on it and its
 * descendants, and ChildAdded events extend this to widgets added later; a refused key ends here,
 * others reach the base class.
 */
#include "platform/qt/qt_key_filter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qmx {

void QtKeyFilter::WatchDialog(QWidget* dialog) {
  dialog_ = dialog;
  Watch(dialog);
}

void QtKeyFilter::Watch(QObject* root) {
  WatchOne(root);
  for (QObject* child : root->findChildren<QObject*>()) WatchOne(child);
}

void QtKeyFilter::WatchOne(QObject* object) {
  if (!object->isWidgetType()) return;
  // Installing the filter again only moves it to the front, so a widget watched twice still has
  // its keys handled once.
  object->installEventFilter(this);
}

void QtKeyFilter::MarkDigitsOnly(QWidget* entry) { digitsOnly_.insert(entry); }

bool QtKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Descendants that are windows themselves are filtered too, so this test must precede the
      // one for Enter.
      if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != dialog_) break;
      const auto* key = static_cast<const QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
      if (digitsOnly_.contains(watched)) {
        const QString text = key->text();
        if (!text.isEmpty() && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
          for (const QChar c : text) {
            // Backspace passes because its text is a control character, not printable; "7" passes,
            // "a" and "-" are swallowed.
            if (c.isPrint() && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return true;
          }
        }
      }
      break;
    }
    case QEvent::ChildAdded: {
      // Widgets created later (a drop-down's list, for one) are watched too.
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child != nullptr && child->isWidgetType()) Watch(child);
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qmx
