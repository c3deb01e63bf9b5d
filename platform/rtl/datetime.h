#pragma once
// TDateTime: days since 30 December 1899 as a double, time of day as the fraction
// (the OLE Automation date).
#include <compare>

#include "platform/rtl/export.h"
#include "platform/rtl/sysutils.h"

struct QV_API TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    auto operator<=>(const TDateTime&) const = default;
};

QV_API TDateTime EncodeDate(int year, int month, int day);                // EConvertError on a bad date
QV_API bool TryEncodeDate(int year, int month, int day, TDateTime& out);
QV_API TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms = 0);
QV_API void DecodeDate(TDateTime dt, int& year, int& month, int& day);
// Date and time of day, to the nearest millisecond; before 1899-12-30 the fraction is
// still the time of day (-1.25 is 1899-12-29 06:00).
QV_API void DecodeDateTime(TDateTime dt, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms);
QV_API TDateTime DateOf(TDateTime dt);                                     // truncated toward zero
QV_API TDateTime Now();                                                   // local date and time
QV_API String FormatYMD(TDateTime dt);                                    // YYYY-MM-DD
// The short date and long time text: YYYY-MM-DD, and " HH:MM:SS" when the time of day,
// rounded to the nearest second, is not midnight.
QV_API String DateTimeToStr(TDateTime dt);
QV_API bool TryParseYMD(std::string_view s, TDateTime& out);              // exactly YYYY-MM-DD, a real date
