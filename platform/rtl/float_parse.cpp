// Text to double with the platform's own grammar; never the C library's locale.
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

#include "platform/rtl/sysutils.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends to a stack buffer while it lasts, then to the heap: amounts fit the buffer.
class DigitText {
public:
    void Push(char c) {
        if (digits_ < 19) mantissa_ = mantissa_ * 10 + static_cast<uint64_t>(c - '0');
        ++digits_;
        if (heap_.empty() && n_ < sizeof local_) { local_[n_++] = c; return; }
        if (heap_.empty()) heap_.assign(local_, n_);
        heap_ += c;
    }
    size_t Size() const { return heap_.empty() ? n_ : heap_.size(); }
    const char* Data() const { return heap_.empty() ? local_ : heap_.data(); }
    // The significant digits as a number, while there are at most 19 of them.
    size_t Digits() const { return digits_; }
    uint64_t Mantissa() const { return mantissa_; }

private:
    uint64_t mantissa_ = 0;
    size_t digits_ = 0;
    char local_[96];
    size_t n_ = 0;
    std::string heap_;
};

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common form read in one pass: blanks, a sign, at most 19 digits of which at most
// 15 significant, at most 22 decimals, blanks; no exponent. Every amount of a statement
// is written so. Answers false for any other text, which the general reading below then
// decides; the value is the one that reading gives (one correctly rounded division, as
// there).
bool ShortDecimal(std::string_view s, double& value, char separator) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end && *p == ' ') ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The digits as one number: leading zeros add nothing to it, so it stays below 10^15
    // exactly when at most 15 digits are significant (19 digits cannot overflow it).
    uint64_t m = 0;
    const char* const first = p;
    for (; p < end && IsDigit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
    ptrdiff_t digits = p - first;
    bool any = digits > 0;
    ptrdiff_t decimals = 0;
    if (p < end && *p == separator) {
        any = true;
        const char* const fraction = ++p;
        for (; p < end && IsDigit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
        decimals = p - fraction;
        digits += decimals;
    }
    while (p < end && *p == ' ') ++p;
    if (!any || p != end || digits > 19 || m >= 1000000000000000ULL || decimals > 22) return false;
    const double v = static_cast<double>(m) / kPow10[decimals];
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
    if (ShortDecimal(s, value, fs.DecimalSeparator)) return true;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    // The significant digits, leading zeros dropped, and the power of ten they need.
    DigitText digits;
    int64_t scale = 0;
    bool any = false;   // a digit or the separator: what makes a number out of a sign
    for (; i < n && IsDigit(s[i]); ++i) {
        any = true;
        if (digits.Size() == 0 && s[i] == '0') continue;
        digits.Push(s[i]);
    }
    if (i < n && s[i] == fs.DecimalSeparator) {
        any = true;
        for (++i; i < n && IsDigit(s[i]); ++i) {
            --scale;
            if (digits.Size() == 0 && s[i] == '0') continue;
            digits.Push(s[i]);
        }
    }
    if (!any) return false;
    if (i < n && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
        int64_t e = 0;
        for (; i < n && IsDigit(s[i]); ++i)
            if (e < 1000000) e = e * 10 + (s[i] - '0');   // far beyond any double either way
        scale += expNegative ? -e : e;
    }
    while (i < n && s[i] == ' ') ++i;
    if (i != n) return false;

    if (digits.Size() == 0) { value = negative ? -0.0 : 0.0; return true; }
    // Magnitude of the leading digit decides overflow and underflow before conversion.
    const int64_t lead = scale + static_cast<int64_t>(digits.Size());   // value < 10^lead
    if (lead > 400) return false;
    if (lead < -400) { value = negative ? -0.0 : 0.0; return true; }

    // Up to 15 digits are exact in a double, and so is every power of ten up to 10^22:
    // one multiplication or division of the two is then rounded correctly, as the exact
    // converter would round. Statement amounts take this way.
    if (digits.Digits() <= 15 && scale >= -22 && scale <= 22) {
        const double m = static_cast<double>(digits.Mantissa());
        const double v = scale >= 0 ? m * kPow10[scale] : m / kPow10[-scale];
        value = negative ? -v : v;
        return true;
    }
    // "<digits>e<scale>" read by the exact converter.
    char exponent[24] = {'e'};
    const auto er = std::to_chars(exponent + 1, exponent + sizeof exponent, scale);
    for (const char* p = exponent; p != er.ptr; ++p) digits.Push(*p);
    double v = 0;
    const auto r = std::from_chars(digits.Data(), digits.Data() + digits.Size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        if (lead > 0) return false;   // too large for a double
        v = 0;                        // too small: it reads as zero
    } else if (r.ec != std::errc() || std::isinf(v)) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
    double v;
    return TryStrToFloat(s, v, fs) ? v : def;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
    double v;
    if (!TryStrToFloat(s, v, fs)) throw EConvertError("“" + String(s) + "”不是有效的数值");
    return v;
}
