// Number formatting and parsing: FormatFloat's picture language, the general format,
// the wire form and the platform's own float grammar.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace {

struct FormatCase {
    const char* format;
    double value;
    const char* expected;
};

// The 18 significant digits of |v|'s exact value, rounded to nearest, and the power of ten
// of the first of them.
std::string EighteenDigits(double v, int& exp10) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
    char* e = std::find(buf, r.ptr, 'e');
    std::string digits(1, buf[0]);
    digits.append(buf + 2, e);
    exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
    return digits;
}

void ExpectFormats(const FormatCase* cases, size_t n, const TFormatSettings& fs) {
    for (size_t i = 0; i < n; ++i) {
        const FormatCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "FormatFloat(\"" << c.format << "\", " << std::hexfloat << c.value << ")");
        EXPECT_EQ(FormatFloat(c.format, c.value, fs), c.expected);
    }
}

const TFormatSettings kDot{'.', ','};

TEST(FormatFloat, RoundsTheExactBinaryValueHalfUp) {
    const FormatCase cases[] = {
        {"0.00", 1.005, "1.00"},       // 1.00499999999999989...
        {"0.00", 0.125, "0.13"},       // a true tie goes up, not to even
        {"0.00", -0.125, "-0.13"},     // up on the magnitude
        {"0.00", 0.135, "0.14"},       // 0.13500000000000000888...
        {"0.00", 2.675, "2.67"},       // 2.67499999999999982...
        {"0.00", 0.005, "0.01"},
        {"0", 0.5, "1"},
        {"0", 1.5, "2"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 0.49999999999999994, "0"},
        {"#,##0.00", 129809.495, "129,809.49"},   // 129809.494999999995...
        {"#,##0.00", 999.995, "1,000.00"},        // 999.99500000000000454...: the carry opens a group
        {"#,##0.00", 1.025, "1.02"},              // 1.02499999999999991...
        {"#,##0.00", 9.995, "9.99"},
        {"#,##0.00", 99.9999, "100.00"},
        {"#,##0.00###", 1.005, "1.005"},
        {"#,##0.00###", 2.000005, "2.00"},        // 2.00000499999999981...
        {"#,##0.00###", 1.000005, "1.00001"},     // 1.00000500000000003...
        {"#,##0.00###", 0.123456, "0.12346"},
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

// A picture that shows every one of the 18 digits a picture starts from (values from 1
// to below 10^17), against those digits taken from the general conversion: amounts
// (whole cents), values next to a power of ten (where rounding carries into a new
// digit), halves of the last place and arbitrary doubles up to 2^53 and beyond it.
TEST(FormatFloat, ShowsTheEighteenDigitsOfTheExactValue) {
    auto expected = [](double v) {
        int exp10 = 0;
        const std::string digits = EighteenDigits(v, exp10);
        // Fixed notation, 18 digits from exponent exp10 down.
        std::string out = v < 0 ? "-" : "";
        if (exp10 >= 17) {
            out += digits + std::string(static_cast<size_t>(exp10 - 17), '0');
        } else if (exp10 >= 0) {
            out += digits.substr(0, static_cast<size_t>(exp10) + 1) + "." + digits.substr(static_cast<size_t>(exp10) + 1);
        } else {
            out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
        }
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0') out.pop_back();
            if (out.back() == '.') out.pop_back();
        }
        return out;
    };
    std::vector<double> values = {1.0, 1.005, 2.675, 129809.495, 999.995, 9007199254740991.0, 9007199254740992.0,
                                  4503599627370495.5, 1 + 0x1p-52, 2 - 0x1p-52, 0.75, 123456789012345.67};
    for (double p10 = 1; p10 <= 1e16; p10 *= 10) {
        values.push_back(std::nextafter(p10, 0.0));
        values.push_back(std::nextafter(p10, 1e300));
    }
    std::mt19937_64 rng(20240329);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<double>(rng() % 100000000000000ULL) / 100);   // whole cents
        values.push_back(static_cast<double>(rng() >> 11) + 0.5);                 // a half of the last place
        values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 60)));
    }
    const char* picture = "0.#################";
    for (double v : values) {
        if (!(v >= 1 && v < 1e17)) continue;   // fewer digits show outside
        for (double s : {v, -v}) {
            SCOPED_TRACE(::testing::Message() << std::hexfloat << s);
            ASSERT_EQ(FormatFloat(picture, s, kDot), expected(s));
        }
    }
}

// Pictures with a fixed count of decimals, against the rule itself worked on the text of
// the 18 digits: rounded half up at the last decimal shown. Amounts with as many decimals
// as shown, fewer and more, ties of the exact value (1.005 is below its text), and each
// one's neighbour double.
TEST(FormatFloat, FixedDecimalsRoundTheEighteenDigitsHalfUp) {
    auto expected = [](double v, int decimals) {
        int exp10 = 0;
        const std::string digits = EighteenDigits(v, exp10);
        const long keep = exp10 + 1 + decimals;   // digits up to the last decimal shown
        std::string k;                            // round(|v| * 10^decimals), as digits
        if (keep >= 0) {
            k = keep >= 18 ? digits + std::string(static_cast<size_t>(keep - 18), '0') : digits.substr(0, static_cast<size_t>(keep));
            if (keep < 18 && digits[static_cast<size_t>(keep)] >= '5') {
                size_t i = k.size();
                while (i > 0 && k[i - 1] == '9') k[--i] = '0';
                if (i == 0) k.insert(0, 1, '1');
                else ++k[i - 1];
            }
        }
        if (k.size() < static_cast<size_t>(decimals) + 1) k.insert(0, static_cast<size_t>(decimals) + 1 - k.size(), '0');
        std::string out = k.substr(0, k.size() - static_cast<size_t>(decimals));
        while (out.size() > 1 && out[0] == '0') out.erase(0, 1);
        if (decimals > 0) out += "." + k.substr(k.size() - static_cast<size_t>(decimals));
        if (v < 0 && k.find_first_not_of('0') != std::string::npos) out.insert(0, 1, '-');
        return out;
    };
    std::vector<double> values = {1.005, 2.675, 0.125, 0.5, 1.5, 999.995, 0.001, 0.00001, 99999999999999.99,
                                  123456789012.345, 0.045, 1e-6, 1000, 9.9999, 1234567890123.4, 987654321098.76,
                                  12345678901.234, 99999999999.99};   // the last four show digits past the 15th
    std::mt19937_64 rng(8);
    for (int i = 0; i < 20000; ++i) {
        const double n = static_cast<double>(rng() % 10000000000000ULL) / std::pow(10.0, static_cast<double>(rng() % 9));
        values.push_back(std::round(n) / std::pow(10.0, static_cast<double>(rng() % 7)));
        values.push_back(std::nextafter(values.back(), rng() % 2 ? 1e300 : 0.0));
    }
    const struct { const char* picture; int decimals; } pictures[] = {{"0", 0}, {"0.0", 1}, {"0.00", 2}, {"0.0000", 4}};
    for (double v : values)
        for (double s : {v, -v})
            for (const auto& p : pictures) {
                SCOPED_TRACE(::testing::Message() << std::hexfloat << s << " " << p.picture);
                ASSERT_EQ(FormatFloat(p.picture, s, kDot), expected(s, p.decimals));
            }
}

TEST(FormatFloat, PlaceholdersAndGrouping) {
    const FormatCase cases[] = {
        {"#,##0.00###", 0, "0.00"},
        {"#,##0.00###", 1234.5, "1,234.50"},
        {"#,##0.00###", -1234.5, "-1,234.50"},
        {"#,##0.00###", 1234567.125, "1,234,567.125"},
        {"#,##0.00###", 12.3456789, "12.34568"},
        {"#,##0.00###", -0.001, "-0.001"},
        {"#,##0", 1234567, "1,234,567"},
        {"#,##0", 999, "999"},
        {"#,##0", 0.4, "0"},
        {"#,##0", 123456789, "123,456,789"},   // more integer digits than placeholders
        {"0", 1000, "1000"},
        {"0000", 12, "0012"},
        {"0.##", 1, "1"},                      // no decimal point without a decimal digit
        {"0.##", 1.5, "1.5"},
        {"0.##", 0, "0"},
        {"#.##", 0.5, ".5"},
        {"#.##", 0, ""},
        {"#", 0, ""},
        {"0.00.0", 1.25, "1.250"},             // only the first point counts
        {"0,00", 1234, "1,234"},               // a comma anywhere turns grouping on
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

// `count` amounts of up to 14 digits with up to 11 of them decimals, each followed by the
// next double above it, from a fixed seed.
void AddRandomAmounts(std::vector<double>& values, uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; ++i) {
        const double n = static_cast<double>(rng() % 100000000000000ULL);
        values.push_back(n / std::pow(10.0, static_cast<double>(rng() % 12)));
        values.push_back(std::nextafter(values.back(), 1e300));
    }
}

// Plain pictures (placeholders, points and commas) are written without walking the
// picture; an empty quoted literal in each section sends the same picture through the
// walk, which must give the same text: amounts with as many decimals as shown and
// fewer, zero of both signs, values past 15 digits and below 1e-5, in each section.
TEST(FormatFloat, PlainPicturesWriteWhatTheWalkWrites) {
    const char* pictures[] = {"#,##0.00###", "#,##0.00", "0", "0.00", "#.##", "0000", ".00", "#,##0",
                              "0,000.0#", "#,#0.0", "00.##", "#", "0.00.0", "#0#.0#0", "0.0000000000",
                              "#,##0.00;0.00", "0.00;#,##0.0;0.000"};
    std::vector<double> values = {0, -0.0, 1, 0.5, 0.05, 1.005, 999.995, 1e-5, 1e-6, 123456789012.345,
                                  99999999999999.99, 999999999999999.0, 1e15, 0.1, 1234567.125, 12.3456789};
    AddRandomAmounts(values, 25, 4000);
    const TFormatSettings settings[] = {kDot, {',', '.'}, {'.', 0}};
    for (const char* picture : pictures) {
        std::string walked;   // the same sections, each with an empty literal
        for (const char* c = picture;; ++c) {
            if (*c == ';' || *c == 0) walked += "\"\"";
            if (*c == 0) break;
            walked += *c;
        }
        for (const TFormatSettings& fs : settings)
            for (double v : values)
                for (double s : {v, -v}) {
                    SCOPED_TRACE(::testing::Message() << std::hexfloat << s << " " << picture);
                    ASSERT_EQ(FormatFloat(picture, s, fs), FormatFloat(walked, s, fs));
                }
    }
}

// The shown text and the wire text made together are each what its own call makes,
// wherever the short path takes a value; amounts through a plain picture take it, and
// literals, exponents, an empty first section and specials are left to the two calls.
TEST(FormatFloat, WithWireGivesBothTextsAsTheirOwnCalls) {
    const char* pictures[] = {"#,##0.00###", "#,##0.00", "0", "0.00;0.00;0", "#.##", "0000", "#,##0;;0.0",
                              "0.0000000000", "#,#0.0", ".00", "0.00E+00", "\"$\"#,##0.00", "", ";0.0"};
    std::vector<double> values = {0, -0.0, 1, 0.5, 0.05, 1.005, 999.995, 1e-5, 1e-6, 123456789012.345,
                                  99999999999999.99, 999999999999999.0, 1e15, 1e300, 5e-324, 0.1 + 0.2,
                                  std::numeric_limits<double>::infinity(), std::nan("")};
    AddRandomAmounts(values, 27, 3000);
    const TFormatSettings settings[] = {kDot, {',', '.'}, {'.', 0}};
    for (const char* picture : pictures) {
        const bool plain = std::strpbrk(picture, "E\"") == nullptr && picture[0] != 0 && picture[0] != ';';
        const bool amounts = std::string_view(picture) == "#,##0.00###" || std::string_view(picture) == "#,##0.00";
        for (const TFormatSettings& fs : settings)
            for (double v : values)
                for (double s : {v, -v}) {
                    SCOPED_TRACE(::testing::Message() << std::hexfloat << s << " " << picture);
                    char text[64], wire[kFloatWireMax], want[kFloatWireMax];
                    size_t textLen = 0, wireLen = 0;
                    if (!FormatFloatAndWireChars(picture, s, text, textLen, wire, wireLen, fs)) {
                        ASSERT_FALSE(amounts && std::fabs(s) < 1e10 &&
                                     std::nearbyint(std::fabs(s) * 100) / 100 == std::fabs(s))
                            << "an amount left to the general path";
                        continue;
                    }
                    ASSERT_TRUE(plain);
                    ASSERT_EQ(std::string(text, textLen), FormatFloat(picture, s, fs));
                    ASSERT_EQ(std::string(wire, wireLen), std::string(want, FloatToWireChars(s, want)));
                }
    }
}

TEST(FormatFloat, NegativeThatRoundsToZeroHasNoSign) {
    const FormatCase cases[] = {
        {"#,##0.00", -0.001, "0.00"},
        {"0.00", -0.004, "0.00"},
        {"#,##0", -0.4, "0"},
        {"0", -0.5, "-1"},
        {"#,##0.00", -0.005, "-0.01"},
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, ValueVanishingAtTheLastPlaceKeepsItsLeadingZeros) {
    const FormatCase cases[] = {
        {"#,##0.00###", 1.0000001e-6, "0.00000"},
        {"#,##0.00###", 1e-6, "0.00"},           // 9.99999999999999954...e-7
        {"#,##0.00###", 3e-6, "0.00000"},
        {"#,##0.00###", -4.9e-6, "0.00000"},
        {"#,##0.00###", 5e-6, "0.00001"},
        {"#,##0.00###", 9.9e-7, "0.00"},
        {"#,##0.00###", 1e-300, "0.00"},
        {"0.##", 0.004, "0.00"},
        {"0.##", 0.0004, "0"},
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, OnlyEighteenSignificantDigitsSurvive) {
    const FormatCase cases[] = {
        {"#,##0.00###", 12345678901234.5678, "12,345,678,901,234.5684"},
        {"0.00000000000000000000", 0.1, "0.10000000000000000600"},
        {"#,##0.00", 123456789012345678.0, "123,456,789,012,345,680.00"},
        {"0", 9.87654321e17, "987654321000000000"},
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, GeneralFormatBeyondEighteenIntegerDigitsAndForSpecials) {
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {"#,##0.00", 1e18, "1E18"},
        {"#,##0.00", -1e19, "-1E19"},
        {"#,##0.00", 1.5e20, "1.5E20"},
        {"#,##0.00", 9.99999999999999999e17, "1E18"},
        {"#,##0.00", std::nan(""), "NAN"},
        {"#,##0.00", inf, "INF"},
        {"#,##0.00", -inf, "-INF"},
        {"", 1.5, "1.5"},
        {";0.00", 1.5, "1.5"},                 // an empty first section
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, SectionChoice) {
    const FormatCase cases[] = {
        {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        {"#,##0.00;(#,##0.00)", 1234.5, "1,234.50"},
        {"#,##0.00;(#,##0.00)", -0.001, "0.00"},   // rounds to zero: the zero section, else the first
        {"#,##0.00;(#,##0.00);'zero'", 0, "zero"},
        {"#,##0.00;(#,##0.00);'zero'", -0.001, "zero"},
        {"#,##0.00;(#,##0.00);'zero'", 0.001, "zero"},
        {"#,##0.00;(#,##0.00);'zero'", -0.0, "zero"},
        {"0.00;;'z'", -1.5, "-1.50"},              // an empty negative section: the first, with sign
        {"0.00;-0.0;", 0, "0.00"},                 // an empty zero section: the first
        {"0.00;'neg';'zero';'ignored'", -3, "neg"},
        {"'a;b' 0;0", 1, "a;b 1"},                 // ';' inside quotes splits nothing
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, Literals) {
    const FormatCase cases[] = {
        {"'$'#,##0.00", 1234.5, "$1,234.50"},
        {"'$'#,##0.00", -1234.5, "-$1,234.50"},   // the sign comes first
        {"0.00\" USD\"", 1.5, "1.50 USD"},
        {"0 kg", 5, "5 kg"},
        {"[0]", 7, "[7]"},
        {"'0.#,'0", 7, "0.#,7"},                  // placeholders in quotes are text
        {"0'unterminated", 7, "7unterminated"},
        {"元0.00", 2, "元2.00"},
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, Scientific) {
    const FormatCase cases[] = {
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E+00", 1235, "1.24E+03"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", -0.000123, "-1.23E-04"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.0E-0", 1234.5, "1.2E3"},
        {"0.0e-0", 0.05, "5.0e-2"},
        {"00.0E+0", 1234.5, "12.3E+2"},
        {"0.00E+00", 1e200, "1.00E+200"},        // no general-format fallback here
        {"0E", 5, "5E"},                         // 'E' without a sign is text
    };
    ExpectFormats(cases, std::size(cases), kDot);
}

TEST(FormatFloat, CommaDecimalAndPointThousands) {
    const TFormatSettings fs{',', '.'};
    const FormatCase cases[] = {
        {"#,##0.00###", 1234567.5, "1.234.567,50"},
        {"#,##0.00###", -0.5, "-0,50"},
        {"#,##0.00", 129809.495, "129.809,49"},
        {"0.00E+00", 1234.5, "1,23E+03"},
        {"#,##0.00", 1e20, "1E20"},
    };
    ExpectFormats(cases, std::size(cases), fs);
    const TFormatSettings noGrouping{',', '\0'};
    const FormatCase ungrouped[] = {{"#,##0.00", 1234567.5, "1234567,50"}};
    ExpectFormats(ungrouped, std::size(ungrouped), noGrouping);
}

// One picture after another and one picture under other settings, in turn: each call
// is formatted with its own picture and grouping, not the last call's.
TEST(FormatFloat, EachCallWithItsOwnPictureAndSettings) {
    const TFormatSettings grouped{'.', ','}, ungrouped{'.', '\0'};
    struct Case { const char* format; const TFormatSettings* fs; double value; const char* out; };
    const Case cases[] = {
        {"#,##0.00", &grouped, 1234567.5, "1,234,567.50"},
        {"#,##0.00", &ungrouped, 1234567.5, "1234567.50"},
        {"#,##0.00", &grouped, 1234567.5, "1,234,567.50"},
        {"0.0;(0.0);zero", &grouped, -2.25, "(2.3)"},
        {"0.0;(0.0);zero", &grouped, 0, "zero"},
        {"0.0;(0.0)", &grouped, -2.25, "(2.3)"},
        {"0.0", &grouped, -2.25, "-2.3"},
        {"0.00E+00", &grouped, 1234.5, "1.23E+03"},
        {"#,##0.00", &grouped, 1234.5, "1,234.50"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value, *c.fs), c.out) << c.format;
}

TEST(FormatFloat, DefaultsToProcessSettings) {
    TFormatSettings& fs = FormatSettings();
    const TFormatSettings saved = fs;
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
    fs = {',', ' '};
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1 234,50");
    EXPECT_EQ(FloatToStr(0.5), "0,5");
    EXPECT_EQ(StrToFloatDef("0,5", -1), 0.5);
    fs = saved;
}

TEST(FloatToStr, FifteenSignificantDigitsGeneralForm) {
    const struct { double value; const char* expected; } cases[] = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {std::nextafter(0.00001, 0.0), "0.00001"},   // rounds up into fixed notation
        {9.99999e-6, "9.99999E-6"},
        {1.5e-7, "1.5E-7"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100, "100"},
        {0, "0"},
        {-0.0, "0"},
        {1e-300, "1E-300"},
        {0.999999999999999999, "1"},
        {std::nan(""), "NAN"},
    };
    String reused = "what an earlier cell read";   // written over by each case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FloatToStr(c.value, kDot), c.expected);
        FloatToStrFInto(reused, c.value, ffGeneral, 15, 0, kDot);
        EXPECT_EQ(reused, c.expected);
        char chars[48];
        if (const size_t n = FloatToStrFChars(chars, c.value, 15, kDot)) {
            EXPECT_EQ(String(chars, n), c.expected);
        }
    }
    // Amounts are written to the buffer, not left to the string forms.
    for (const char* amount : {"2635.23", "-1234567.8912", "0.0001", "-100", "123456789012345", "0.3000000001"}) {
        char chars[48];
        const size_t n = FloatToStrFChars(chars, std::stod(amount), 15, kDot);
        EXPECT_EQ(String(chars, n), amount);
    }
    EXPECT_EQ(FloatToStrGeneral(1.0 / 3, 4, kDot), "0.3333");
    EXPECT_EQ(FloatToStrGeneral(12345.0, 4, kDot), "1.235E4");
    EXPECT_EQ(FloatToStrGeneral(12000.0, 2, kDot), "1.2E4");
    EXPECT_EQ(FloatToStrF(1.5e-7, ffGeneral, 15, 3, kDot), "1.5E-007");
    EXPECT_EQ(FloatToStrF(1e20, ffGeneral, 15, 4, kDot), "1E0020");
    EXPECT_EQ(FloatToStrF(1234.5, ffGeneral, 15, 0, TFormatSettings{',', '.'}), "1234,5");
}

// Reference: every digit of the exact binary value, rounded half up once at `precision`.
String ExactGeneral(double x, int precision) {
    if (x == 0) return "0";
    char buf[800];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 767);
    char* e = std::find(buf, r.ptr, 'e');
    String digits = String(1, buf[0]) + String(buf + 2, e);
    int exp10 = std::atoi(String(e + 1, r.ptr).c_str()) + 1;
    const bool up = digits[static_cast<size_t>(precision)] >= '5';
    digits.resize(static_cast<size_t>(precision));
    if (up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) { digits.insert(digits.begin(), '1'); digits.pop_back(); ++exp10; }
        else ++digits[i - 1];
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    String out = std::signbit(x) ? "-" : "";
    if (exp10 > precision || exp10 < -4) {
        out += digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(exp10 - 1);
    } else if (exp10 <= 0) {
        out += "0." + String(static_cast<size_t>(-exp10), '0') + digits;
    } else if (digits.size() <= static_cast<size_t>(exp10)) {
        out += digits + String(static_cast<size_t>(exp10) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(exp10)) + "." + digits.substr(static_cast<size_t>(exp10));
    }
    return out;
}

// Amounts with few decimals take a short path to their text, and so do short dyadic
// values; both must give what rounding every exact digit gives, near their limits too.
TEST(FloatToStr, AgreesWithRoundingEveryExactDigit) {
    std::mt19937_64 rng(11);
    std::vector<double> xs{0.1, 0.7, 1.005, 2.675, 9.995, 99.99999999, 0.00001, 0.000012345, 1e-5 * 3,
                           4503599627370495.5, 999999999999999.9, 123456789012.3456, 0.1 + 0.2,
                           1.0 / 3, 2.0 / 3, 1e14 + 0.5, 8.589973e9, 5e-324, 0x1p-22, 0x1p-27 * 3, 0x1p74 * 5,
                           123456789012344.5, 42443.12790688315, 1e22, 1e23};
    for (int i = 0; i < 100000; ++i) {
        const int decimals = static_cast<int>(rng() % 12);
        const double scale = std::pow(10.0, decimals);
        const double units = static_cast<double>(rng() % 100000000000000ull) / std::pow(10.0, static_cast<double>(rng() % 8));
        xs.push_back(std::round(units) / scale);                                     // a few decimals
        xs.push_back(std::nextafter(xs.back(), rng() % 2 ? 1e300 : -1e300));         // its neighbour
        double bits;
        const uint64_t raw = (rng() & 0x000FFFFFFFFFFFFFull) | (uint64_t{1005 + rng() % 60} << 52);
        std::memcpy(&bits, &raw, sizeof bits);
        xs.push_back(bits);                                                          // any double from 1e-5 to 1e15
        xs.push_back(std::ldexp(static_cast<double>(rng() % (1ull << 53)), static_cast<int>(rng() % 120) - 90));
    }
    for (double x : xs)
        for (double v : {x, -x})
            for (int precision : {15, 6}) {
                const String want = ExactGeneral(v, precision);
                ASSERT_EQ(FloatToStrGeneral(v, precision, kDot), want) << std::hexfloat << v << " at " << precision;
                char chars[48];
                if (const size_t n = FloatToStrFChars(chars, v, precision, kDot)) {
                    ASSERT_EQ(String(chars, n), want) << std::hexfloat << v << " at " << precision;
                }
            }
}

TEST(FloatToWire, ShortestPlainRoundTrip) {
    const struct { double value; const char* expected; } cases[] = {
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0, "0"},
        {2635.23, "2635.23"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToWire(c.value), c.expected);
    const double tricky[] = {5e-324, 1.7976931348623157e308, 1.0 / 3, 2.2250738585072014e-308};
    for (double v : tricky) {
        const String s = FloatToWire(v);
        double back = 0;
        std::from_chars(s.data(), s.data() + s.size(), back);
        EXPECT_EQ(back, v) << s;
        EXPECT_EQ(s.find('e'), String::npos) << s;
    }
}

// Amounts take a short path; every value gives the general shortest plain text.
TEST(FloatToWire, AmountsAndNeighboursAsTheShortestPlainConversion) {
    std::vector<double> values = {1e-5, 9.999999e-6, 1e15, 999999999999999.9, 0.3, 4503599627370495.5, 123.456};
    std::mt19937_64 rng(26);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<double>(rng() % 100000000000000ULL) / std::pow(10.0, static_cast<double>(rng() % 13)));
        values.push_back(std::nextafter(values.back(), 1e300));
    }
    for (double v : values)
        for (double s : {v, -v}) {
            char want[512];
            const auto r = std::to_chars(want, want + sizeof want, s, std::chars_format::fixed);
            ASSERT_EQ(FloatToWire(s), std::string(want, r.ptr)) << std::hexfloat << s;
        }
}

TEST(StrToFloat, GrammarAndExactRounding) {
    constexpr double kDef = -999;
    const struct { const char* text; double expected; } cases[] = {
        {"1.5", 1.5},
        {"  1.5  ", 1.5},
        {"+1", 1},
        {"-1.25", -1.25},
        {"1e", 1},
        {"1e+", 1},
        {"1E3", 1000},
        {"1.5e-3", 0.0015},
        {"2.5E+2", 250},
        {".", 0},
        {"+.5", 0.5},
        {"5.", 5},
        {".e5", 0},
        {"0.1", 0.1},
        {"1e-400", 0},
        {"000000000000000000000000012.5", 12.5},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"9007199254740993", 9007199254740992.0},   // a tie between doubles: to even
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0.000000000000000000000000000001e30", 1},
        // refused: the default comes back
        {"", kDef},
        {"   ", kDef},
        {"-", kDef},
        {"+", kDef},
        {"e5", kDef},
        {"\t1.5", kDef},          // only #32 counts as a blank
        {"1.5\t", kDef},
        {"1,5", kDef},
        {"1,000.5", kDef},
        {"1 000", kDef},
        {"$1", kDef},
        {"inf", kDef},
        {"nan", kDef},
        {"0x10", kDef},
        {"--1", kDef},
        {"1.2.3", kDef},
        {"1e5x", kDef},
        {"1e400", kDef},          // overflow
        {"1.8e308", kDef},
        {"1e99999999999999999999", kDef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloatDef(c.text, kDef, kDot), c.expected);
    }
    EXPECT_TRUE(std::signbit(StrToFloatDef("-0", 1, kDot)));
}

// Short decimals take a quicker way than the exact converter: both must give the same
// double, also where a careless multiplication would round differently.
TEST(StrToFloat, ShortDecimalsRoundAsTheExactConverter) {
    TFormatSettings kDot;
    kDot.DecimalSeparator = '.';
    uint64_t seed = 88172645463325252ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<std::string> texts = {"0.1", "0.3", "2.675", "1e22", "1e-22", "9007199254740993", "123456789012345",
                                      "1234567890123456", "0.000000000000000000000123", "4.35", "8.41e21",
                                      "000000.000000001234567890123456", "0.0000000000000000000001",
                                      "0.00000000000000000000001", "1234567890.12345", "1234567890.123456",
                                      "999999999999999.9", "0.000", "5."};
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(next() % 17);
        std::string t;
        for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + next() % 10);
        const size_t dot = next() % (t.size() + 1);
        t.insert(dot, ".");
        if (next() % 3 == 0) t += "e" + std::to_string(static_cast<int>(next() % 50) - 25);
        texts.push_back((next() % 2 ? "-" : "") + t);
    }
    for (const std::string& t : texts) {
        double exact = 0;
        std::from_chars(t.data() + (t[0] == '-'), t.data() + t.size(), exact);
        if (t[0] == '-') exact = -exact;
        EXPECT_EQ(StrToFloatDef(t, 12345.678, kDot), exact) << t;
    }
}

TEST(StrToFloat, CommaAsDecimalSeparator) {
    const TFormatSettings fs{',', '.'};
    EXPECT_EQ(StrToFloatDef("1,5", -1, fs), 1.5);
    EXPECT_EQ(StrToFloatDef(" -1234,25e1 ", -1, fs), -12342.5);
    EXPECT_EQ(StrToFloatDef("1.5", -1, fs), -1);
    EXPECT_EQ(StrToFloatDef("1.234,5", -1, fs), -1);
}

TEST(StrToFloat, RefusalRaisesConvertErrorNamingTheText) {
    EXPECT_EQ(StrToFloat("42", kDot), 42);
    try {
        StrToFloat("12abc", kDot);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(String(e.what()), "“12abc”不是有效的数值");
    }
    double v = 7;
    EXPECT_FALSE(TryStrToFloat("x", v, kDot));
    EXPECT_EQ(v, 7);   // untouched on failure
}

TEST(Trim, RemovesControlCodesAndBlanksOnly) {
    const struct { const char* in; const char* out; } cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n a\x01", "a"},
        {"", ""},
        {" \t ", ""},
        {"\xC2\xA0" "a\xC2\xA0", "\xC2\xA0" "a\xC2\xA0"},   // NBSP is not trimmed
        {"电子 ", "电子"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in;
    EXPECT_EQ(Trim(std::string_view("\0x\0", 3)), "x");
}

TEST(IntToStr, Extremes) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

}  // namespace
