// TDateTime arithmetic and Variant conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

namespace {

TEST(DateTime, EncodesDaysSinceTheEpoch) {
    const struct { int y, m, d; double value; } cases[] = {
        {1899, 12, 30, 0},
        {1899, 12, 29, -1},
        {1900, 1, 1, 2},
        {1900, 3, 1, 61},        // 1900 was no leap year
        {2000, 2, 29, 36585},
        {2024, 5, 31, 45443},
        {1, 1, 1, -693593},
        {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d).Value, c.value);
        int y, m, d;
        DecodeDate(TDateTime(c.value), y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(DateTime, RefusesImpossibleDates) {
    const int bad[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1}, {0, 1, 1}, {10000, 1, 1}, {2024, 1, 0}};
    for (const auto& b : bad) {
        TDateTime out(7);
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], out));
        EXPECT_EQ(out.Value, 7);
        EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError);
    }
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, 24, 0, 0), EConvertError);
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, 0, 60, 0), EConvertError);
}

TEST(DateTime, TimeOfDayIsTheFractionWhateverTheSign) {
    const TDateTime afternoon = EncodeDateTime(2024, 5, 31, 15, 30, 0);
    EXPECT_NEAR(afternoon.Value, 45443.645833333333, 1e-9);
    EXPECT_EQ(FormatYMD(afternoon), "2024-05-31");
    EXPECT_EQ(DateOf(afternoon).Value, 45443);

    const TDateTime early = EncodeDateTime(1899, 12, 29, 6, 0, 0);
    EXPECT_EQ(early.Value, -1.25);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(early, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(DateOf(early).Value, -1);   // toward zero

    // Decoding rounds to the millisecond, so a value a hair before midnight is midnight.
    DecodeDateTime(TDateTime(45443.9999999999), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(d * 100 + h, 100);
    DecodeDateTime(EncodeDateTime(2024, 5, 31, 23, 59, 59, 999), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
    EXPECT_THROW(FormatYMD(TDateTime(std::nan(""))), EConvertError);
}

TEST(DateTime, ParsesExactlyYearMonthDay) {
    TDateTime dt;
    ASSERT_TRUE(TryParseYMD("2024-05-31", dt));
    EXPECT_EQ(dt.Value, 45443);
    for (const char* bad : {"2024-5-31", "2024-02-30", "2024/05/31", "2024-05-31 ", " 2024-05-31", "20240531", "2024-0a-31", ""})
        EXPECT_FALSE(TryParseYMD(bad, dt)) << bad;
}

TEST(DateTime, NowIsTheLocalClock) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const double expected = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec).Value;
    EXPECT_NEAR(Now().Value, expected, 5.0 / 86400);
}

TEST(Variant, ConvertsToText) {
    const struct { Variant v; const char* text; } cases[] = {
        {Variant(), ""},
        {Variant::Null(), ""},
        {Variant(42), "42"},
        {Variant(int64_t{-9000000000}), "-9000000000"},
        {Variant(0.1), "0.1"},
        {Variant(1e20), "1E20"},
        {Variant(-2.5), "-2.5"},
        {Variant(1.0 / 3), "0.333333333333333"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant("证券"), "证券"},
        {Variant(EncodeDate(2024, 5, 31)), "2024-05-31"},
        {Variant(EncodeDateTime(2024, 5, 31, 15, 30, 5)), "2024-05-31 15:30:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.AsString(), c.text);
}

TEST(Variant, NumericAndOtherConversions) {
    EXPECT_EQ(Variant().AsDouble(), 0);
    EXPECT_EQ(Variant::Null().AsInteger(), 0);
    EXPECT_FALSE(Variant::Null().AsBoolean());
    EXPECT_EQ(Variant(" 12.5 ").AsDouble(), 12.5);
    EXPECT_THROW(Variant("12,5").AsDouble(), EConvertError);
    EXPECT_THROW(Variant("abc").AsInteger(), EConvertError);
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);    // banker's rounding
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant("7").AsInteger(), 7);
    EXPECT_THROW(Variant(1e300).AsInteger(), EConvertError);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_TRUE(Variant("true").AsBoolean());
    EXPECT_FALSE(Variant("FALSE").AsBoolean());
    EXPECT_TRUE(Variant("2").AsBoolean());
    EXPECT_THROW(Variant("yes").AsBoolean(), EConvertError);
    EXPECT_EQ(Variant("2024-05-31").AsDate().Value, 45443);
    EXPECT_NEAR(Variant("2024-05-31T15:30:00").AsDate().Value, 45443.645833333333, 1e-9);
    EXPECT_THROW(Variant("31/05/2024").AsDate(), EConvertError);
    EXPECT_EQ(Variant(45443.5).AsDate().Value, 45443.5);
    EXPECT_EQ(Variant(EncodeDate(2024, 5, 31)).AsDouble(), 45443);
}

TEST(Variant, TypesAndEquality) {
    EXPECT_EQ(Variant().VarType(), TVarType::Empty);
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_TRUE(Variant::Null().IsEmptyOrNull());
    EXPECT_EQ(Variant(1).VarType(), TVarType::Integer);
    EXPECT_EQ(Variant("x").VarType(), TVarType::String);
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant());
    EXPECT_FALSE(Variant(1) == Variant(1.0));
}

// Assign and Swap give what the assignment and std::swap give, whatever the two kinds.
TEST(Variant, AssignAndSwapAcrossKinds) {
    const Variant kinds[] = {Variant(), Variant::Null(), Variant(7), Variant(2.5), Variant(-0.0), Variant(true),
                             Variant("a text longer than the short-string buffer"), Variant(TDateTime(45000.5))};
    for (const Variant& a : kinds) {
        for (const Variant& b : kinds) {
            Variant dst = a, src = b;
            dst.Assign(std::move(src));
            EXPECT_EQ(dst, b);
            EXPECT_EQ(dst.VarType(), b.VarType());
            Variant x = a, y = b;
            x.Swap(y);
            EXPECT_EQ(x, b);
            EXPECT_EQ(y, a);
        }
    }
    Variant z(0.0);
    z.Assign(Variant(-0.0));
    EXPECT_TRUE(std::signbit(z.DoubleRef()));   // the bits themselves, not an equal number
}

// A long text copied over another long one, shorter or longer, holds the source's
// bytes alone, whatever storage it kept; the source stays as it was. As a C string it
// ends where the text ends (or at a NUL inside it), in its own storage.
TEST(Variant, LongTextsAssignedOverLongTexts) {
    const String texts[] = {String(15, 'a'), String(16, 'b'), String("总账账套00001"), String(40, 'c'),
                            String(100, 'd') + String("\0tail", 5)};
    String scratch;
    for (const String& from : texts) {
        for (const String& over : texts) {
            const Variant src(from);
            Variant dst(over);
            dst = src;
            EXPECT_EQ(dst.StrRef(), from);
            EXPECT_EQ(src.StrRef(), from);
            EXPECT_EQ(std::string_view(dst.StrZ(scratch)), std::string_view(from.c_str()));
            EXPECT_EQ(dst.StrZ(scratch), dst.StrRef().data());
            dst = Variant(over);   // and back, into what the first assignment left
            EXPECT_EQ(dst.StrRef(), over);
            EXPECT_EQ(Variant(dst).StrRef(), over);
            EXPECT_EQ(std::string_view(dst.StrZ(scratch)), std::string_view(over.c_str()));
        }
    }
    // Short texts come through the scratch text; anything else is no text.
    for (const char* t : {"", "x", "12345678901234"}) EXPECT_STREQ(Variant(t).StrZ(scratch), t);
    EXPECT_THROW(Variant(1.5).StrZ(scratch), std::bad_variant_access);
}

// Copies of a text are texts of their own; a moved-from value is empty; a value
// assigned to itself stays as it was.
TEST(Variant, CopiesOwnTheirTextAndMovesLeaveEmpty) {
    Variant a(String("a text longer than the short-string buffer"));
    Variant b = a;
    EXPECT_NE(a.StrRef().data(), b.StrRef().data());
    b = Variant("other");
    EXPECT_EQ(a.StrRef(), "a text longer than the short-string buffer");
    Variant c = std::move(a);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(c, Variant("a text longer than the short-string buffer"));
    Variant& self = c;
    c = self;
    EXPECT_EQ(c, Variant("a text longer than the short-string buffer"));
    c = 3.5;
    EXPECT_EQ(c.DoubleRef(), 3.5);
    EXPECT_THROW(c.StrRef(), std::bad_variant_access);
    EXPECT_FALSE(Variant(std::nan("")) == Variant(std::nan("")));
    EXPECT_TRUE(Variant(0.0) == Variant(-0.0));
    EXPECT_FALSE(Variant(TDateTime(1)) == Variant(1.0));
}

// A short text set in place reads as the same text made the usual way, whatever the
// value held before (a long text is freed: the leak check sees it) and whatever lies
// past the text in its buffer.
TEST(Variant, ShortTextSetInPlaceIsTheSameText) {
    const char buffer[] = "2635.23XXXXXXXXXXXXXXXX";
    for (const Variant& before : {Variant(), Variant(7), Variant("short"), Variant("a text longer than the short-string buffer")}) {
        for (size_t n : {size_t{0}, size_t{7}, Variant::kShortText}) {
            Variant v = before;
            v.SetShortText(buffer, n);
            EXPECT_EQ(v.VarType(), TVarType::String);
            EXPECT_EQ(v.StrRef(), std::string_view(buffer, n));
            EXPECT_TRUE(v == Variant::FromText(std::string_view(buffer, n)));
            const Variant copy = v;
            EXPECT_EQ(copy.AsString(), String(buffer, n));
        }
    }
}

}  // namespace
