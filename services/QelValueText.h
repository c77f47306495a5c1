// The texts of typed values in the settings stores. They are fixed forms,
// the same on every machine and in every locale, so a settings file moves
// between users and machines and reads the same:
//
//  - float: the shortest text that reads back as the same double, with "."
//    as decimal separator ("0.1", "1e+300", "-2.5");
//  - date "YYYY-MM-DD", time "HH:MM:SS" (".mmm" added when the
//    milliseconds are not 0), date-time the two with a blank between; when
//    reading a date or date-time without "-", every "." and "/" is taken as
//    the date separator ("2024.03.07" and "2024/03/07" read too);
//  - colour: a name from the toolkit's table ("clRed", "clBtnFace", ...)
//    or "$" with eight hexadecimal digits; reading also takes any integer.
//
// Texts that do not parse raise EConvertError.
#pragma once

#include "platform/QelTypes.h"
#include "services/QelGraphics.h"

namespace qel {

String FloatToStr(double Value);
double StrToFloat(StringView Text);

String DateToStr(TDateTime Value);
String TimeToStr(TDateTime Value);
String DateTimeToStr(TDateTime Value);
TDateTime StrToDate(StringView Text);
TDateTime StrToTime(StringView Text);
TDateTime StrToDateTime(StringView Text);

String ColorToString(TColor Color);
TColor StringToColor(StringView Text);

}  // namespace qel
