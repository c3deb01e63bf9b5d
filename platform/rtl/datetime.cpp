// TDateTime arithmetic on the proleptic Gregorian calendar.
#include "platform/rtl/datetime.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Shifting negative years by 399 makes the division round down, so yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, 1 March being 0. For 30 December the month index is 9: (153 * 9
    // + 2) / 5 = 275, plus 29 gives 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    // 1899-12-30 comes out as -25569.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Taking out the leap days first leaves 365 days to each year, so the division cannot slip at
    // a year's end.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // The inverse of the shift in DaysFromCivil: January and February go back to the following
    // civil year.
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes the table unchecked, so m must be 1..12.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Whole days and milliseconds of the day; the fraction is the time of day whatever the sign.
void Split(TDateTime dt, int64_t& days, int64_t& ms) {
    // The limit also keeps the millisecond total near 2.6e14 at most, well within int64_t, before
    // llround runs.
    if (!std::isfinite(dt.Value) || std::fabs(dt.Value) > 3.0e6) throw EConvertError("无效的日期值 " + FloatToStr(dt.Value));
    // Rounding comes before the split, so ms stays below kMsPerDay. For -1.25 the total is
    // -108000000, giving day -1 and 21600000 ms, which is 06:00.
    const auto total = static_cast<int64_t>(std::llround(dt.Value * kMsPerDay));
    days = total / kMsPerDay;   // toward zero
    ms = std::llabs(total % kMsPerDay);
}

TDateTime Compose(int64_t days, int64_t ms) {
    const double t = static_cast<double>(ms) / kMsPerDay;
    // The time moves the value away from zero on negative days, matching Split: day -1 at 06:00 is
    // -1 - 0.25 = -1.25.
    return TDateTime(days < 0 ? static_cast<double>(days) - t : static_cast<double>(days) + t);
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    // The month is tested before DaysInMonth is called, since that uses it as an index.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    out = TDateTime(static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime dt;
    if (!TryEncodeDate(year, month, day, dt)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Invalid date %04d-%02d-%02d", year, month, day);
        throw EConvertError(buf);
    }
    return dt;
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    // The date is checked first, so when both parts are bad the error names the date.
    const TDateTime date = EncodeDate(y, mo, d);
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Invalid time %02d:%02d:%02d.%03d", h, mi, s, ms);
        throw EConvertError(buf);
    }
    return Compose(static_cast<int64_t>(date.Value), ((h * 60 + mi) * 60 + s) * 1000LL + ms);
}

void DecodeDateTime(TDateTime dt, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms) {
    int64_t days, t;
    Split(dt, days, t);
    // Day 0 becomes -25569, which CivilFromDays turns into 1899-12-30.
    CivilFromDays(days + kEpochOffset, y, mo, d);
    ms = static_cast<int>(t % 1000);
    t /= 1000;
    s = static_cast<int>(t % 60);
    t /= 60;
    mi = static_cast<int>(t % 60);
    h = static_cast<int>(t / 60);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    int h, mi, s, ms;
    DecodeDateTime(dt, year, month, day, h, mi, s, ms);
}

TDateTime DateOf(TDateTime dt) { return TDateTime(std::trunc(dt.Value)); }

TDateTime Now() {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    // tm_year counts from 1900 and tm_mon from 0. A leap second (60) is held at 59 because
    // EncodeDateTime would throw on it.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

String FormatYMD(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

String DateTimeToStr(TDateTime dt) {
    // The fraction is the time of day on either side of 1899-12-30; a time that rounds
    // to midnight moves to the next day.
    double days = std::trunc(dt.Value);
    long long secs = std::llround(std::fabs(dt.Value - days) * 86400.0);
    if (secs >= 86400) { secs -= 86400; days += dt.Value < 0 ? -1 : 1; }
    // Only whole days are passed on, so the rounding inside DecodeDate has no fraction left to act
    // on.
    String out = FormatYMD(TDateTime(days));
    if (secs) {
        char b[16];
        std::snprintf(b, sizeof b, " %02d:%02d:%02d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60));
        out += b;
    }
    return out;
}

bool TryParseYMD(std::string_view s, TDateTime& out) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    int v[3] = {0, 0, 0};
    const int start[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < len[k]; ++j) {
            const char c = s[static_cast<size_t>(start[k] + j)];
            // Digits only: signs and spaces fail here, while ranges are left to TryEncodeDate,
            // which turns down 2023-02-29. On any failure out keeps its value.
            if (c < '0' || c > '9') return false;
            v[k] = v[k] * 10 + (c - '0');
        }
    return TryEncodeDate(v[0], v[1], v[2], out);
}
