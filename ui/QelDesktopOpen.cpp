/*
 * Routes URL opening through a replaceable function held in a function-local static; while it is
 * empty, QDesktopServices opens the URL.
 */
#include "ui/QelDesktopOpen.h"

#include <QDesktopServices>

namespace qel {

namespace {
TQelOpenUrlFunction& OpenFunction() {
  static TQelOpenUrlFunction f;
  return f;
}
}  // namespace

bool QelOpenUrl(const QUrl& Url) {
  if (const TQelOpenUrlFunction& f = OpenFunction()) return f(Url);
  return QDesktopServices::openUrl(Url);
}

void SetQelOpenUrlFunction(TQelOpenUrlFunction Function) { OpenFunction() = std::move(Function); }

}  // namespace qel
