// TDateTime (days since 1899-12-30, local time, the time of day as the
// fraction) to and from Qt's date and time types, and the text the windows
// show for a date-time: the locale's short date followed by its long time.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "platform/QelTypes.h"

namespace qel {

// The whole days of Date plus the time of day of Time.
TDateTime QtToDateTime(QDate Date, QTime Time);
QDateTime DateTimeToQt(TDateTime Value);

// Short date, a blank, long time; the long time's zone name is left out, as
// the values are local times without a zone.
QString DateTimeText(TDateTime Value);
// The formats used by DateTimeText (for the date and time pickers too).
QString ShortDateFormat();
QString LongTimeFormat();

}  // namespace qel
