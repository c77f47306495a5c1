/*
 * Wraps Qt's event delivery so that an exception thrown while an event is handled goes to
 * HandleApplicationException, and the event counts as unhandled.
 */
#include "ui/QelQtApplication.h"

#include <stdexcept>

#include "platform/QelAppHooks.h"

namespace qel {

bool TQelQtApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& e) {
    HandleApplicationException(nullptr, e);
  } catch (...) {
    HandleApplicationException(nullptr, std::runtime_error("Unknown exception"));
  }
  return false;
}

}  // namespace qel
