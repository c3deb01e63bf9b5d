// Number formatting: the picture language of FormatFloat and the general format.
//
// A picture starts from 18 significant digits of the double's exact value, then rounds
// half up (on the magnitude) at the last digit it shows. Rounding the exact binary value
// is what makes 1.005 print as "1.00" while a true tie such as 0.125 prints as "0.13".
// The general format rounds the exact value once, half up at its last digit.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/rtl/sysutils.h"

namespace {

constexpr int kMaxDigits = 18;

// value = 0.<digits> * 10^exponent; no digits means zero.
struct Decimal {
    bool negative = false;
    int exponent = 0;
    std::string digits;
};

// The 18 significant digits of a in [1, 2^53), correctly rounded (half to even on the
// exact binary value, as the general conversion rounds), worked out in 128-bit
// integers: amounts are all in this range and the general conversion costs several
// times as much. a = 0.<digits> * 10^exponent. False for any other a.
bool EighteenDigits(double a, char* digits, int& exponent) {
    if (!(a >= 1 && a < 9007199254740992.0)) return false;
    int q = 0;
    const double fr = std::frexp(a, &q);
    const auto m = static_cast<uint64_t>(std::ldexp(fr, 53));   // a = m * 2^(q-53), exactly
    const int shift = 53 - q;                                    // 0..52
    using U128 = unsigned __int128;
    auto whole = static_cast<uint64_t>(a);
    int intDigits = 0;
    for (; whole != 0; whole /= 10) ++intDigits;
    U128 scale = 1;
    for (int i = intDigits; i < kMaxDigits; ++i) scale *= 10;
    const U128 p = U128{m} * scale;
    U128 n = p >> shift;
    if (shift > 0) {
        const U128 rest = p & ((U128{1} << shift) - 1);
        const U128 half = U128{1} << (shift - 1);
        if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }
    constexpr uint64_t kTop = 1000000000000000000ULL;   // 10^18: a carry out of the last digit
    auto v = static_cast<uint64_t>(n);
    if (v == kTop) {
        v /= 10;
        ++intDigits;
    }
    for (int i = kMaxDigits - 1; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
    exponent = intDigits;
    return true;
}

// Decimal form of a finite value, rounded half up at min(precision, exponent + decimals)
// significant digits. A value that rounds away entirely loses its sign; when it vanishes
// exactly at the rounding position it keeps its exponent (which the picture shows as
// leading zeros of the fraction).
Decimal ToDecimal(double value, int precision, int decimals) {
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0) { d.negative = false; return d; }
    // 18 significant digits, correctly rounded from the exact binary value.
    // The digits are rounded in place, in `digits`, and only what is left is stored:
    // mostly short enough to need no allocation.
    char digits[kMaxDigits + 1];
    size_t len = 0;
    if (!EighteenDigits(std::fabs(value), digits, d.exponent)) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kMaxDigits - 1);
        char* e = std::find(buf, r.ptr, 'e');
        digits[len++] = buf[0];
        for (const char* c = buf + 2; c < e; ++c) digits[len++] = *c;
        // to_chars writes no terminating NUL: read the exponent within what it wrote.
        int exp10 = 0;
        std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
        d.exponent = exp10 + 1;
    } else {
        len = kMaxDigits;
    }

    precision = std::clamp(precision, 0, kMaxDigits);
    const long long pos = std::min<long long>(precision, static_cast<long long>(d.exponent) + decimals);
    if (pos < 0) { d.exponent = 0; d.negative = false; return d; }
    const auto p = static_cast<size_t>(pos);
    if (p < len && digits[p] >= '5') {
        size_t i = p;
        while (i > 0 && digits[i - 1] == '9') --i;
        if (i == 0) {                       // carry out of the first digit: 0.99.. -> 1.0
            digits[0] = '1';
            len = 1;
            ++d.exponent;
        } else {
            ++digits[i - 1];
            len = i;
        }
    } else {
        if (p < len) len = p;
    }
    while (len > 0 && digits[len - 1] == '0') --len;
    d.digits.assign(digits, len);
    if (len == 0) d.negative = false;
    return d;
}

// The leading digits of |value|'s exact binary value, truncated after `count` digits;
// value = 0.<digits> * 10^exponent. Needs no rounding of its own, so rounding after it
// happens once, on the exact value.
void ExactLeadingDigits(double a, int count, std::string& digits, int& exponent) {
    int q = 0;
    const double fr = std::frexp(a, &q);
    auto m = static_cast<uint64_t>(std::ldexp(fr, 53));
    q -= 53;
    while ((m & 1) == 0) { m >>= 1; ++q; }
    using U128 = unsigned __int128;
    digits.clear();
    // An integer below 2^127: its digits in 128-bit arithmetic.
    auto integerDigits = [&](U128 n) {
        char buf[48];
        int len = 0;
        for (; n != 0; n /= 10) buf[len++] = static_cast<char>('0' + static_cast<int>(n % 10));
        std::reverse(buf, buf + len);
        digits.assign(buf, static_cast<size_t>(std::min(len, count)));
        return len;
    };
    if (q >= 0 && q <= 74) {
        exponent = integerDigits(U128{m} << q);
        return;
    }
    // A fraction of at most 120 binary places: the integer part as above, then each
    // decimal of the fraction by multiplying it by ten, all exact in 128 bits.
    if (q < 0 && q >= -120) {
        const int s = -q;
        const U128 mask = (U128{1} << s) - 1;
        U128 frac = U128{m} & mask;
        const U128 whole = U128{m} >> s;
        exponent = whole != 0 ? integerDigits(whole) : 0;
        while (static_cast<int>(digits.size()) < count && frac != 0) {
            frac *= 10;
            const auto d = static_cast<char>('0' + static_cast<int>(frac >> s));
            frac &= mask;
            if (digits.empty() && d == '0') --exponent;   // a leading zero of the fraction
            else digits += d;
        }
        return;
    }
    // Otherwise (beyond 2^127, or below 2^-67) round to three more digits than kept:
    // that changes the kept ones only when a run of nines carried into them, which
    // leaves only zeros behind them; then (rarely) take every exact digit.
    char buf[800];
    auto convert = [&](int precision) {
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
        char* e = std::find(buf, r.ptr, 'e');
        digits.assign(1, buf[0]);
        digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
        int exp10 = 0;
        std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
        exponent = exp10 + 1;
    };
    convert(count + 2);
    if (digits.find_first_not_of('0', static_cast<size_t>(count)) == std::string::npos) convert(767);
    digits.resize(static_cast<size_t>(count));
}

// `precision` significant digits of the exact value, rounded half away from zero;
// trailing zeros dropped, no digits (and no sign) for zero.
Decimal ExactDecimal(double value, int precision) {
    Decimal d;
    if (value == 0) return d;
    d.negative = std::signbit(value);
    ExactLeadingDigits(std::fabs(value), precision + 1, d.digits, d.exponent);
    const auto p = static_cast<size_t>(precision);
    const bool up = d.digits.size() > p && d.digits[p] >= '5';
    if (d.digits.size() > p) d.digits.resize(p);
    if (up) {
        size_t i = p;
        while (i > 0 && d.digits[i - 1] == '9') --i;
        if (i == 0) {
            d.digits.assign(1, '1');
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
            d.digits.resize(i);
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// Amounts have few decimals, and then their text comes without digit generation:
// a = m / 10^k reads back exactly when m < 2^53 (m and 10^k are exact, so the division
// rounds correctly), and while 10^-k is at least four times the spacing of doubles at a,
// no other text of k or fewer decimals reads back to a, so the first such k gives the
// shortest text. A shortest text of at most 15 significant digits is also the exact
// value rounded to any precision from its length to 15: the double lies far closer to
// it than half a unit of the 15th digit.
// ShortDigits gives the n and k of the shortest a = n / 10^k (k at most 10); false when a
// has no such text (or is outside [1e-5, 1e15)).
// The last k to try for a in [2^e, 2^(e+1)), e from -17 (1e-5) to 49 (1e15): the
// largest k <= 10 with 4 * spacing * 10^k <= 1, spacing = 2^(e-52); -1 for none. Then
// a * 10^k < 2^(e+1) * 2^(50-e) = 2^51 as well, so neither bound is checked per k.
struct LastDecimals {
    signed char k[67] = {};
    constexpr LastDecimals() {
        for (int e = -17; e <= 49; ++e) {
            double limit = 1;   // 2^(50-e), exact
            for (int i = 0; i < 50 - e; ++i) limit *= 2;
            int last = -1;
            double p = 1;
            for (int d = 0; d <= 10; ++d, p *= 10)
                if (p <= limit) last = d;
            k[e + 17] = static_cast<signed char>(last);
        }
    }
};
constexpr LastDecimals kLastDecimals;

bool ShortDigits(double a, uint64_t& n, int& k) {
    if (!(a >= 1e-5 && a < 1e15)) return false;
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int last = kLastDecimals.k[static_cast<int>(bits >> 52) - 1023 + 17];
    bits = ((bits >> 52) - 52) << 52;   // the spacing of doubles at a: 2^(exponent - 52)
    double spacing;
    std::memcpy(&spacing, &bits, sizeof spacing);
    const double twoSpacing = 2 * spacing;
    // Amounts mostly have two decimals or fewer: a = m / 100 answers at once, m's
    // trailing zeros then giving the fewer decimals. (If a has a text of one decimal or
    // none, it has one of two too, so when this test fails so would k = 0 and 1.)
    if (last >= 2) {
        const double scaled = a * 100;
        const double m = (scaled + 0x1p52) - 0x1p52;
        if (std::fabs(scaled - m) <= twoSpacing * 100 && m / 100 == a) {
            n = static_cast<uint64_t>(m);
            k = 2;
            while (k > 0 && n % 10 == 0) {
                n /= 10;
                --k;
            }
            return true;
        }
    }
    for (k = last >= 2 ? 3 : 0; k <= last; ++k) {
        const double scaled = a * kPow10[k];
        const double m = (scaled + 0x1p52) - 0x1p52;   // to the nearest integer
        // If m / 10^k reads back as a, a * 10^k lies within half a spacing of a (times
        // 10^k) of m, and its product within half a spacing of scaled: within 2 units
        // of m in all. Farther off, no division is needed to tell it does not.
        if (std::fabs(scaled - m) > twoSpacing * kPow10[k]) continue;
        if (m / kPow10[k] != a) continue;
        n = static_cast<uint64_t>(m);
        return true;
    }
    return false;
}

// The same text found with one try: for k <= last at most one text of k decimals reads
// back to a, so a has a short text exactly when its text of `last` decimals,
// m / 10^last, reads back; the shortest one is m without its trailing zeros. False as
// ShortDigits answers false. m < 2^51, so it has at most 16 digits.
bool ScaledDigits(double a, uint64_t& m, int& last) {
    if (!(a >= 1e-5 && a < 1e15)) return false;
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    last = kLastDecimals.k[static_cast<int>(bits >> 52) - 1023 + 17];
    if (last < 0) return false;
    bits = ((bits >> 52) - 52) << 52;
    double spacing;
    std::memcpy(&spacing, &bits, sizeof spacing);
    const double p = kPow10[last];
    const double scaled = a * p;
    const double r = (scaled + 0x1p52) - 0x1p52;
    if (std::fabs(scaled - r) > 2 * spacing * p || r / p != a) return false;
    m = static_cast<uint64_t>(static_cast<int64_t>(r));
    return true;
}

// Four digits per entry (leading zeros included), the first in the low byte: one look-up
// per four digits costs less than the multiplications that make them.
struct DigitQuads {
    uint32_t q[10000] = {};
    constexpr DigitQuads() {
        for (uint32_t i = 0; i < 10000; ++i)
            q[i] = ('0' + i / 1000) | ('0' + i / 100 % 10) << 8 | ('0' + i / 10 % 10) << 16 | ('0' + i % 10) << 24;
    }
};
constexpr DigitQuads kDigitQuads;

// The eight digits of v < 10^8 as characters, the first in the low byte.
uint64_t EightDigitChars(uint32_t v) {
    const uint32_t hi = v / 10000, lo = v - hi * 10000;
    return uint64_t{kDigitQuads.q[hi]} | uint64_t{kDigitQuads.q[lo]} << 32;
}

// Writes the general text of a short value to `out` (48 bytes) and answers its length,
// or 0 to leave the value to the exact path. Most cells of a statement come this way:
// the 16 digits of m are made in two registers, their leading and trailing zeros
// counted there, and the whole part and the decimals moved in fixed 16-byte pieces,
// which spares the calls that copies of varying length cost.
size_t ShortPlainText(double value, int precision, char separator, char* out) {
    uint64_t m;
    int last;
    if (!ScaledDigits(std::fabs(value), m, last)) return 0;
    const uint64_t high = m / 100000000;
    const uint64_t c0 = EightDigitChars(static_cast<uint32_t>(high));
    const uint64_t c1 = EightDigitChars(static_cast<uint32_t>(m - high * 100000000));
    constexpr uint64_t kZeros = 0x3030303030303030ULL;
    const uint64_t d0 = c0 - kZeros, d1 = c1 - kZeros;   // a zero digit is a zero byte (m > 0)
    const int lz = d0 ? __builtin_ctzll(d0) >> 3 : 8 + (__builtin_ctzll(d1) >> 3);
    const int tz = d1 ? __builtin_clzll(d1) >> 3 : 8 + (__builtin_clzll(d0) >> 3);
    const int whole = 16 - last - lz;           // digits before the separator
    const int k = last > tz ? last - tz : 0;    // decimals shown
    if (16 - lz - tz > precision || whole > precision) return 0;
    char d[40];   // the 16 digits, then zeros for the pieces to read past them
    std::memcpy(d, &c0, 8);
    std::memcpy(d + 8, &c1, 8);
    std::memset(d + 16, 0, 24);
    char* o = out;
    *o = '-';
    o += value < 0;
    if (whole > 0) {
        std::memcpy(o, d + lz, 16);   // at most out + 17
        o += whole;
    } else {
        *o++ = '0';
    }
    if (k > 0) {
        *o++ = separator;
        std::memcpy(o, d + 16 - last, 16);   // whole + k <= 16: at most out + 34
        o += k;
    }
    return static_cast<size_t>(o - out);
}

// A picture's digits of a value with a short text X = n / 10^k, when the picture shows
// at least k decimals and at most 15 significant digits: the double lies within 0.12 of
// a unit of X's 15th digit, so its 18 digits are X's, followed by zeros or preceded by
// a run of nines that the rounding at the picture's last digit carries back into X.
// Then they are X's own digits, without the 18-digit conversion.
bool ShortPictureDecimal(double value, int decimals, Decimal& d) {
    uint64_t n;
    int k;
    if (!ShortDigits(std::fabs(value), n, k) || k > decimals) return false;
    char buf[24];
    int len = static_cast<int>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf);
    const int exponent = len - k;
    if (static_cast<long long>(exponent) + decimals > 15) return false;
    while (len > 0 && buf[len - 1] == '0') --len;
    d.negative = std::signbit(value);
    d.exponent = exponent;
    d.digits.assign(buf, static_cast<size_t>(len));
    return true;
}

String SpecialText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The description of one section of a picture, as the formatter walks it.
struct Section {
    std::string_view text;
    int digitCount = 0;    // placeholders ('0' and '#')
    int decimalIndex = 0;  // placeholders before the decimal point
    int firstDigit = 0;    // integer positions that always print (from the first '0')
    int lastDigit = 0;     // minus the fraction positions that always print (to the last '0')
    bool thousands = false;
    bool scientific = false;
    bool plain = true;     // placeholders, points and commas only: PlainPictureText can write it
};

bool IsExponentAt(std::string_view t, size_t i) {
    return (t[i] == 'E' || t[i] == 'e') && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-');
}

// Index just past a quoted literal that opens at t[i] (or the end when unterminated).
size_t SkipQuoted(std::string_view t, size_t i) {
    const size_t close = t.find(t[i], i + 1);
    return close == std::string_view::npos ? t.size() : close + 1;
}

Section Scan(std::string_view text, const TFormatSettings& fs) {
    Section s;
    s.text = text;
    int decimal = -1, first = 32767, last = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '#' && c != '0' && c != '.' && c != ',') s.plain = false;
        if (c == '"' || c == '\'') { i = SkipQuoted(text, i); continue; }
        if (IsExponentAt(text, i)) {
            s.scientific = true;
            i += 2;
            while (i < text.size() && text[i] == '0') ++i;
            continue;
        }
        if (c == '#') ++s.digitCount;
        else if (c == '0') { first = std::min(first, s.digitCount); ++s.digitCount; last = s.digitCount; }
        else if (c == '.') { if (decimal < 0) decimal = s.digitCount; }
        else if (c == ',') s.thousands = fs.ThousandSeparator != 0;
        ++i;
    }
    s.decimalIndex = decimal < 0 ? s.digitCount : decimal;
    s.lastDigit = std::min(0, s.decimalIndex - last);
    s.firstDigit = std::max(0, s.decimalIndex - first);
    if (s.digitCount == 0) s.plain = false;
    return s;
}

// Splits a picture at the ';' that stand outside quotes; at most three sections count.
int SplitSections(std::string_view format, std::string_view out[3]) {
    int n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= format.size() && n < 3;) {
        if (i == format.size() || format[i] == ';') {
            out[n++] = format.substr(start, i - start);
            start = ++i;
            continue;
        }
        if (format[i] == '"' || format[i] == '\'') i = SkipQuoted(format, i);
        else ++i;
    }
    return n;
}

// A picture split and scanned, kept per thread for the last picture used: a grid
// formats every amount of a column with the same one.
struct Picture {
    String format;
    bool made = false;        // format, thousands and the sections are set
    bool thousands = false;   // the settings have a thousand separator
    int count = 0;
    std::string_view sections[3];
    Section scanned[3];
};

// Equal texts; one of 8 to 16 bytes (a picture) compared as two words, without a call.
bool SameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8 || n > 16) return a == b;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Splits and scans `format` into `p`; out of line, so that the check for the kept
// picture (every call of a grid's walk) costs no more than the check.
[[gnu::noinline]] const Picture& MakePicture(Picture& p, std::string_view format, bool thousands,
                                             const TFormatSettings& fs) {
    p.made = false;   // stays false should a step below throw
    p.format.assign(format);
    p.thousands = thousands;
    p.count = SplitSections(p.format, p.sections);
    for (int i = 0; i < p.count; ++i) p.scanned[i] = Scan(p.sections[i], fs);
    p.made = true;
    return p;
}

const Picture& PictureOf(std::string_view format, const TFormatSettings& fs) {
    // One per thread. Initial-exec: this library is loaded with the program (never opened
    // later into a process that has run out of static TLS), and then an access is a load
    // at a fixed offset from the thread pointer instead of a call for the thread's block.
    [[gnu::tls_model("initial-exec")]] thread_local Picture last;
    Picture& p = last;
    const bool thousands = fs.ThousandSeparator != 0;
    if (p.made && p.thousands == thousands && SameText(p.format, format)) return p;
    return MakePicture(p, format, thousands, fs);
}

class Writer {
public:
    Writer(const Section& s, const Decimal& d, const TFormatSettings& fs) : s_(s), d_(d), fs_(fs) {
        if (s.scientific) {
            place_ = s.decimalIndex;
            delta_ = 0;
        } else {
            delta_ = d.exponent - s.decimalIndex;
            place_ = delta_ > 0 ? d.exponent : s.decimalIndex;
        }
    }

    String Run(bool withSign) {
        if (withSign) out_ += '-';
        const std::string_view t = s_.text;
        for (size_t i = 0; i < t.size();) {
            const char c = t[i];
            if (c == '#' || c == '0') { PutPlaceholder(); ++i; continue; }
            if (c == '.' || c == ',') { ++i; continue; }
            if (c == '"' || c == '\'') {
                const size_t close = t.find(c, i + 1);
                const size_t stop = close == std::string_view::npos ? t.size() : close;
                out_.append(t.substr(i + 1, stop - (i + 1)));
                i = stop == t.size() ? stop : stop + 1;
                continue;
            }
            if (s_.scientific && IsExponentAt(t, i)) {
                i = PutExponent(t, i);
                continue;
            }
            out_ += c;
            ++i;
        }
        return std::move(out_);
    }

private:
    // A placeholder stands for one position; the first one also takes the integer
    // digits that the picture has no room for.
    void PutPlaceholder() {
        if (delta_ < 0) {
            ++delta_;
            Write(place_ <= s_.firstDigit ? '0' : 0);   // a leading zero
        } else {
            for (; delta_ > 0; --delta_) Write(NextDigit());
            Write(NextDigit());
        }
    }

    char NextDigit() {
        if (next_ < d_.digits.size()) return d_.digits[next_++];
        return place_ > s_.lastDigit ? '0' : 0;
    }

    void Write(char digit) {
        if (digit) {
            if (place_ <= 0 && !pointWritten_) {
                out_ += fs_.DecimalSeparator;
                pointWritten_ = true;
            }
            out_ += digit;
            if (s_.thousands && place_ > 1 && (place_ - 1) % 3 == 0) out_ += fs_.ThousandSeparator;
        }
        --place_;
    }

    size_t PutExponent(std::string_view t, size_t i) {
        out_ += t[i];
        const bool plus = t[i + 1] == '+';
        i += 2;
        int width = 0;
        while (i < t.size() && t[i] == '0') { ++width; ++i; }
        const int e = d_.digits.empty() ? 0 : d_.exponent - s_.decimalIndex;
        if (e < 0) out_ += '-';
        else if (plus) out_ += '+';
        String digits = std::to_string(std::abs(e));
        if (static_cast<int>(digits.size()) < std::min(width, 4)) digits.insert(0, std::min(width, 4) - digits.size(), '0');
        out_ += digits;
        return i;
    }

    const Section& s_;
    const Decimal& d_;
    const TFormatSettings& fs_;
    String out_;
    int delta_ = 0;     // positions still to pass before the first significant digit (<0) or extra integer digits (>0)
    int place_ = 0;     // position of the next placeholder: 1 is the units, 0 the first decimal
    size_t next_ = 0;
    bool pointWritten_ = false;
};

// What the Writer makes of a plain section (placeholders, points and commas only) and a
// value that is zero or has a short text with no more decimals than the section shows,
// written straight into `out` (64 bytes): the integer digits, padded with zeros to the
// positions that always print and grouped in threes, then the decimals, padded with
// zeros to the last '0'. Answers the length, or 0 to leave the value to the Writer.
// A grid shows every amount through one such picture.
size_t PlainPictureText(const Section& s, double value, bool withSign, const TFormatSettings& fs, char* out) {
    constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                      100000000, 1000000000, 10000000000};
    const int decimals = s.digitCount - s.decimalIndex;
    uint64_t n = 0;
    int k = 0;
    if (value != 0) {
        if (!ShortDigits(std::fabs(value), n, k) || k > decimals) return 0;
    }
    const uint64_t whole = n / kPow10Int[k];
    const uint64_t fraction = n % kPow10Int[k];
    char intText[24];
    const int intLen = whole == 0 ? 0 : static_cast<int>(std::to_chars(intText, intText + sizeof intText, whole).ptr - intText);
    if (value != 0) {
        // Past 15 significant digits the exact value's digits are no longer the text's.
        int exponent = intLen;
        if (whole == 0) {
            exponent = -k;
            for (uint64_t t = fraction; t != 0; t /= 10) ++exponent;
        }
        if (exponent + decimals > 15) return 0;
    }
    const int positions = std::max(intLen, s.firstDigit);
    const int fractionDigits = std::max(k, -s.lastDigit);
    if (positions + positions / 3 + fractionDigits + 2 > 64) return 0;
    char* o = out;
    if (withSign && value < 0) *o++ = '-';
    for (int p = positions; p >= 1; --p) {
        *o++ = p > intLen ? '0' : intText[intLen - p];
        if (s.thousands && p > 1 && (p - 1) % 3 == 0) *o++ = fs.ThousandSeparator;
    }
    if (fractionDigits > 0) {
        *o++ = fs.DecimalSeparator;
        uint64_t f = fraction;
        for (int i = k - 1; i >= 0; --i, f /= 10) o[i] = static_cast<char>('0' + f % 10);
        o += k;
        std::memset(o, '0', static_cast<size_t>(fractionDigits - k));
        o += fractionDigits - k;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

void FloatToStrFInto(String& out, double value, TFloatFormat format, int precision, int digits,
                     const TFormatSettings& fs) {
    (void)format;   // ffGeneral is the only format
    if (!std::isfinite(value)) {
        out = SpecialText(value);
        return;
    }
    precision = std::clamp(precision, 2, kMaxDigits);
    digits = std::clamp(digits, 0, 4);
    if (precision <= 15) {
        char text[48];
        if (const size_t n = ShortPlainText(value, precision, fs.DecimalSeparator, text)) {
            out.assign(text, n);
            return;
        }
    }
    out.clear();
    const Decimal d = ExactDecimal(value, precision);
    if (d.digits.empty()) {
        out = "0";
        return;
    }
    if (d.negative) out += '-';
    const int e = d.exponent;
    // Fixed notation while the integer part fits the precision and the value is at
    // least 0.00001 (0.1E-4), both after rounding.
    if (e > precision || e < -4) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += fs.DecimalSeparator;
            out.append(d.digits, 1);
        }
        out += 'E';
        if (e - 1 < 0) out += '-';
        String exp = IntToStr(std::abs(e - 1));
        if (static_cast<int>(exp.size()) < digits) exp.insert(0, static_cast<size_t>(digits) - exp.size(), '0');
        out += exp;
    } else if (e <= 0) {
        out += '0';
        out += fs.DecimalSeparator;
        out.append(static_cast<size_t>(-e), '0');
        out += d.digits;
    } else {
        const auto ie = static_cast<size_t>(e);
        if (d.digits.size() <= ie) {
            out += d.digits;
            out.append(ie - d.digits.size(), '0');
        } else {
            out.append(d.digits, 0, ie);
            out += fs.DecimalSeparator;
            out.append(d.digits, ie);
        }
    }
}

size_t FloatToStrFChars(char* out, double value, int precision, const TFormatSettings& fs) {
    if (!std::isfinite(value) || precision < 2 || precision > 15) return 0;
    return ShortPlainText(value, precision, fs.DecimalSeparator, out);
}

String FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    String out;
    FloatToStrFInto(out, value, format, precision, digits, fs);
    return out;
}

String FloatToStrGeneral(double value, int precision, const TFormatSettings& fs) {
    return FloatToStrF(value, ffGeneral, precision, 0, fs);
}

String FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrGeneral(value, 15, fs); }

String FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    const Picture& picture = PictureOf(format, fs);
    const int count = picture.count;
    auto pick = [&](int i) { return i < count && !picture.sections[i].empty() ? i : 0; };
    if (picture.sections[0].empty()) return FloatToStr(value, fs);

    int used = value == 0 ? pick(2) : value < 0 ? pick(1) : 0;
    const Section* s = &picture.scanned[used];
    if (s->plain) {
        char text[64];
        if (const size_t n = PlainPictureText(*s, value, used == 0, fs, text)) return String(text, n);
    }
    Decimal d;
    if (s->scientific) d = ToDecimal(value, s->digitCount, 9999);
    else if (!ShortPictureDecimal(value, s->digitCount - s->decimalIndex, d))
        d = ToDecimal(value, kMaxDigits, s->digitCount - s->decimalIndex);
    if (!s->scientific && d.exponent > kMaxDigits) return FloatToStr(value, fs);
    if (d.digits.empty() && used != pick(2)) {
        used = pick(2);
        s = &picture.scanned[used];
    }
    return Writer(*s, d, fs).Run(d.negative && used == 0);
}

size_t FloatToWireChars(double value, char* out) {
    if (std::isnan(value)) { std::memcpy(out, "NaN", 3); return 3; }
    if (std::isinf(value)) {
        if (value < 0) { std::memcpy(out, "-INF", 4); return 4; }
        std::memcpy(out, "INF", 3);
        return 3;
    }
    if (value == 0) { out[0] = '0'; return 1; }   // also for -0: the wire knows no negative zero
    // An amount's shortest text is its fewest decimals (at most 16 digits, all exact).
    if (const size_t n = ShortPlainText(value, 17, '.', out)) return n;
    // Plain notation keeps readers that know no exponent working; shortest digits
    // round-trip.
    return static_cast<size_t>(std::to_chars(out, out + kFloatWireMax, value, std::chars_format::fixed).ptr - out);
}

bool FormatFloatAndWireChars(std::string_view format, double value, char* text, size_t& textLen, char* wire,
                             size_t& wireLen, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return false;
    const Picture& picture = PictureOf(format, fs);
    if (picture.sections[0].empty()) return false;
    const int count = picture.count;
    auto pick = [&](int i) { return i < count && !picture.sections[i].empty() ? i : 0; };
    const int used = value == 0 ? pick(2) : value < 0 ? pick(1) : 0;
    const Section& s = picture.scanned[used];
    if (!s.plain) return false;
    // What PlainPictureText writes, its digits made once for both texts.
    const int decimals = s.digitCount - s.decimalIndex;
    uint64_t n = 0;
    int k = 0;
    if (value != 0 && (!ShortDigits(std::fabs(value), n, k) || k > decimals)) return false;
    // n < 2^51: its 16 digits (leading zeros included) in two registers, the leading
    // zeros counted there, then 16 zeros: the integer positions and the fraction with its
    // padding are then fixed-size copies out of `d`.
    constexpr uint64_t kZeros = 0x3030303030303030ULL;
    uint64_t c0 = kZeros, c1 = kZeros;
    int lz = 16;
    if (n != 0) {
        const uint64_t high = n / 100000000;
        c0 = EightDigitChars(static_cast<uint32_t>(high));
        c1 = EightDigitChars(static_cast<uint32_t>(n - high * 100000000));
        const uint64_t d0 = c0 - kZeros, d1 = c1 - kZeros;
        lz = d0 ? __builtin_ctzll(d0) >> 3 : 8 + (__builtin_ctzll(d1) >> 3);
    }
    char d[32];
    std::memcpy(d, &c0, 8);
    std::memcpy(d + 8, &c1, 8);
    std::memcpy(d + 16, &kZeros, 8);
    std::memcpy(d + 24, &kZeros, 8);
    const int len = 16 - lz;
    const int intLen = len > k ? len - k : 0;   // digits before the separator
    // Past 15 significant digits the exact value's digits are no longer the text's.
    if (n != 0 && len - k + decimals > 15) return false;
    const int positions = std::max(intLen, s.firstDigit);
    const int fractionDigits = std::max(k, -s.lastDigit);
    // The integer positions (zeros before the digits) lie within `d`, and every fixed
    // copy stays inside `text` (64 bytes) and `d`; a picture beyond that is left to
    // FormatFloat.
    if (positions + k > 16 || fractionDigits > 16) return false;
    const char* integer = d + 16 - k - positions;
    char* o = text;
    *o = '-';
    o += used == 0 && value < 0;
    if (!s.thousands) {
        std::memcpy(o, integer, 16);
        o += positions;
    } else {
        // Groups of three after a first of one to three.
        const int first = positions - (positions - 1) / 3 * 3;
        std::memcpy(o, integer, 4);
        o += first;
        integer += first;
        for (int rest = positions - first; rest > 0; rest -= 3, integer += 3) {
            *o++ = fs.ThousandSeparator;
            std::memcpy(o, integer, 4);
            o += 3;
        }
    }
    if (fractionDigits > 0) {
        *o++ = fs.DecimalSeparator;
        std::memcpy(o, d + 16 - k, 16);   // k digits, then zeros to the last '0'
        o += fractionDigits;
    }
    textLen = static_cast<size_t>(o - text);
    // The wire's text of the same digits, as ShortPlainText writes it: no grouping, no
    // padding, '.', and zero of either sign "0".
    o = wire;
    *o = '-';
    o += n != 0 && value < 0;
    if (intLen == 0) {
        *o++ = '0';
    } else {
        std::memcpy(o, d + 16 - k - intLen, 16);
        o += intLen;
    }
    if (k > 0) {
        *o++ = '.';
        std::memcpy(o, d + 16 - k, 16);
        o += k;
    }
    wireLen = static_cast<size_t>(o - wire);
    return true;
}
