// The few conversions every window of the toolkit layer makes: the system's
// UTF-16 text to and from Qt's (both are UTF-16, so nothing is lost either
// way), and naming a widget as it is created, which is how the tests and the
// settings find controls.
#pragma once

#include <QLatin1String>
#include <QString>

#include "platform/QelTypes.h"

namespace qel {

inline QString QStr(StringView s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
inline String Str(const QString& s) { return s.toStdU16String(); }

template <class W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

}  // namespace qel
