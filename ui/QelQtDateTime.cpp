/*
 * Converts between TDateTime day counts and Qt's date and time types, and builds the display
 * format from the system locale once, keeping it in function statics.
 */
#include "ui/QelQtDateTime.h"

#include <QLocale>

#include "platform/QelDateUtils.h"

namespace qel {

namespace {

// Day zero of TDateTime; daysTo from it gives the whole-day part, negative for earlier dates.
const QDate kEpoch(1899, 12, 30);

// Drops the time-zone pattern letters ("t") outside quoted text.
QString WithoutZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    // A quoted 't' is literal text and stays; e.g. "h:mm:ss t" becomes "h:mm:ss " and simplified()
    // trims the blank.
    if (!quoted && c == u't') continue;
    out += c;
  }
  return out.simplified();
}

}  // namespace

TDateTime QtToDateTime(QDate Date, QTime Time) {
  const auto days = static_cast<TDateTime>(kEpoch.daysTo(Date));
  // An invalid Time adds nothing to the day count.
  const TDateTime time = Time.isValid() ? Time.msecsSinceStartOfDay() / MSecsPerDay : 0.0;
  return ComposeDateTime(days, time);
}

QDateTime DateTimeToQt(TDateTime Value) {
  unsigned y, mo, d, h, mi, s, ms;
  DecodeDate(Value, y, mo, d);
  DecodeTime(Value, h, mi, s, ms);
  return QDateTime(QDate(int(y), int(mo), int(d)), QTime(int(h), int(mi), int(s), int(ms)));
}

QString ShortDateFormat() {
  static const QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  return f;
}

QString LongTimeFormat() {
  static const QString f = WithoutZone(QLocale::system().timeFormat(QLocale::LongFormat));
  return f;
}

QString DateTimeText(TDateTime Value) {
  static const QLocale locale = QLocale::system();
  static const QString format = ShortDateFormat() + u' ' + LongTimeFormat();
  return locale.toString(DateTimeToQt(Value), format);
}

}  // namespace qel
