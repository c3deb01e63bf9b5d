#include "refhost/book/amount.h"

#include <limits>
#include <string>

#include "platform/rtl/utf8_decode.h"

namespace qvbook {
namespace {

constexpr Units kMax = std::numeric_limits<Units>::max();

bool Fail(String& why, String text) {
    why = std::move(text);
    return false;
}

// Digits of the mantissa with the exponent that scales them to units:
// value in units = digits * 10^shift.
struct Decimal {
    bool negative = false;
    std::string digits;
    long shift = kAmountDecimals;
};

// Reads sign, digits, point, digits and (when allowed) an exponent.
bool ScanDecimal(std::string_view s, bool allowExponent, Decimal& d, String& why) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    bool anyDigit = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            d.digits.push_back(c);
            anyDigit = true;
            if (point) --d.shift;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return Fail(why, "没有数字");
    if (i < s.size() && allowExponent && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
        long exponent = 0;
        bool expDigit = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            expDigit = true;
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (!expDigit) return Fail(why, "指数没有数字");
        d.shift += expNegative ? -exponent : exponent;
    }
    if (i != s.size()) {
        int32_t cp = 0;
        const size_t len = qv::utf8::Decode(s, i, cp);   // the whole character, not its first byte
        return Fail(why, "有不该有的字符“" + String(s.substr(i, len)) + "”");
    }
    return true;
}

// Turns the scanned decimal into units; `exact` refuses dropped digits other than 0,
// otherwise they round half away from zero.
bool ToUnits(const Decimal& d, bool exact, Units& out, String& why) {
    size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out = 0;
        return true;
    }
    std::string_view digits(d.digits);
    digits.remove_prefix(first);
    long keep = static_cast<long>(digits.size()) + d.shift;   // digits that stay whole units
    bool roundUp = false;
    if (d.shift < 0) {
        size_t kept = keep > 0 ? static_cast<size_t>(keep) : 0;
        std::string_view dropped = digits.substr(kept);
        if (exact && dropped.find_first_not_of('0') != std::string_view::npos)
            return Fail(why, "小数超过五位");
        // The first dropped digit decides; when whole digits were dropped before it
        // (keep < 0) it is an implicit zero.
        roundUp = keep >= 0 && !dropped.empty() && dropped[0] >= '5';
        digits = digits.substr(0, kept);
    }
    Units value = 0;
    auto push = [&](int digit) {
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
        return true;
    };
    for (char c : digits)
        if (!push(c - '0')) return Fail(why, "数值太大");
    for (long k = 0; k < d.shift; ++k)
        if (!push(0)) return Fail(why, "数值太大");
    if (roundUp) {
        if (value == kMax) return Fail(why, "数值太大");
        ++value;
    }
    out = d.negative ? -value : value;
    return true;
}

}  // namespace

bool ParsePlainAmount(std::string_view text, Units& out, String& why) {
    if (text.empty()) return Fail(why, "是空的");
    Decimal d;
    return ScanDecimal(text, false, d, why) && ToUnits(d, true, out, why);
}

bool ParseLenientAmount(std::string_view text, Units& out, String& why) {
    std::string compact;
    compact.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 32 || c == ',') continue;
        // No-break space (U+00A0) and ideographic space (U+3000), as office programs write them.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            ++i;
            continue;
        }
        if (c == 0xE3 && text.substr(i, 3) == "\xE3\x80\x80") {
            i += 2;
            continue;
        }
        compact.push_back(static_cast<char>(c));
    }
    if (compact.empty()) {
        out = 0;
        return true;
    }
    Decimal d;
    return ScanDecimal(compact, true, d, why) && ToUnits(d, false, out, why);
}

double UnitsToDouble(Units u) {
    // Both operands are exact and the division rounds once, so this is the double
    // nearest to the decimal value (for |u| below 2^53).
    return static_cast<double>(u) / static_cast<double>(kUnitsPerOne);
}

String FormatUnits(Units u) {
    bool negative = u < 0;
    // Via unsigned so that the smallest value has a magnitude too.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(u) : static_cast<uint64_t>(u);
    String whole = std::to_string(mag / kUnitsPerOne);
    uint64_t frac = mag % kUnitsPerOne;
    String out = negative ? "-" + whole : whole;
    if (frac != 0) {
        String f = std::to_string(frac);
        f.insert(0, kAmountDecimals - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        out += "." + f;
    }
    return out;
}

bool AddUnits(Units a, Units b, Units& out) { return !__builtin_add_overflow(a, b, &out); }

}  // namespace qvbook
