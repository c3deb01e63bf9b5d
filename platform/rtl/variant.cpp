/*
 * Converts a variant to text, number, boolean or date, and manages the heap blocks that hold long
 * texts. Each conversion switches on the stored kind and reads through the accessor for that kind,
 * so the accessor's own type check passes. Empty and null give a neutral result; a value that does
 * not fit raises EConvertError. Conversions to an integer from a double, a text or a date share
 * one rounding and range check, and texts become dates through one strict parser.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <cstdio>

namespace {

// The answer after the switch covers a kind outside the enumeration.
const char* TypeName(TVarType t) {
    switch (t) {
        case TVarType::Empty: return "空";
        case TVarType::Null: return "空值";
        case TVarType::Integer: return "整数";
        case TVarType::Double: return "数值";
        case TVarType::Boolean: return "布尔值";
        case TVarType::String: return "文字";
        case TVarType::Date: return "日期";
    }
    return "?";
}

[[noreturn]] void CastError(TVarType from, const char* to) {
    throw EConvertError(String("不能把") + TypeName(from) + "转换为" + to);
}

int64_t ToInteger(double v, TVarType from) {
    // Banker's rounding, as a variant's conversion to an integer does.
    const double r = std::nearbyint(v);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // upper bound is exclusive because 2^63 is one above the largest int64_t, while -2^63 still
    // fits. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) CastError(from, "整数");
    return static_cast<int64_t>(r);
}

// "YYYY-MM-DD", optionally followed by " hh:mm:ss" or "Thh:mm:ss".
bool TryParseDateTimeText(std::string_view s, TDateTime& out) {
    if (s.size() == 10) return TryParseYMD(s, out);
    // The length is tested first, so the fixed positions read after it exist.
    if (s.size() != 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return false;
    TDateTime date;
    if (!TryParseYMD(s.substr(0, 10), date)) return false;
    int v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j) {
            // The pairs start at 11, 14 and 17: "2024-03-05 07:08:09" fills v with 7, 8, 9.
            const char c = s[static_cast<size_t>(11 + 3 * k + j)];
            if (c < '0' || c > '9') return false;
            v[k] = v[k] * 10 + (c - '0');
        }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
    int y, mo, d;
    DecodeDate(date, y, mo, d);
    out = EncodeDateTime(y, mo, d, v[0], v[1], v[2]);
    return true;
}

}  // namespace

Variant::HeapText* Variant::NewText(std::string_view s) {
    // Header, bytes and NUL share one block, so with 8-byte sizes a text of 20 bytes takes 16 + 20
    // + 1 = 37. Copy assignment calls this before releasing its old text, so a failed allocation
    // leaves the target unchanged.
    auto* h = static_cast<HeapText*>(::operator new(sizeof(HeapText) + s.size() + 1));
    // Later, size may shrink when assignment reuses the block; capacity keeps the allocated
    // length.
    h->size = h->capacity = s.size();
    std::memcpy(h->bytes(), s.data(), s.size());
    h->bytes()[s.size()] = 0;
    return h;
}

// HeapText has a trivial destructor, so returning the raw memory is enough.
void Variant::DeleteText(HeapText* s) noexcept { ::operator delete(s); }

String Variant::AsString() const {
    switch (VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return "";
        case TVarType::Integer: return IntToStr(IntRef());
        case TVarType::Double: return FloatToStr(DoubleRef());
        case TVarType::Boolean: return BoolRef() ? "True" : "False";
        case TVarType::String: return String(StrRef());
        case TVarType::Date: {
            int y, mo, d, h, mi, s, ms;
            DecodeDateTime(DateRef(), y, mo, d, h, mi, s, ms);
            char buf[32];
            // Midnight prints as the date alone. For four-digit years the result has 10 or 19
            // characters, the two lengths TryParseDateTimeText accepts.
            if (h == 0 && mi == 0 && s == 0 && ms == 0) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
            else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
            return buf;
        }
    }
    return "";
}

double Variant::AsDouble() const {
    switch (VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return 0;
        case TVarType::Integer: return static_cast<double>(IntRef());
        case TVarType::Double: return DoubleRef();
        case TVarType::Boolean: return BoolRef() ? -1 : 0;   // True is all bits set
        case TVarType::String: return StrToFloat(StrRef());
        case TVarType::Date: return DateRef().Value;
    }
    return 0;
}

int64_t Variant::AsInteger() const {
    switch (VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return 0;
        case TVarType::Integer: return IntRef();
        case TVarType::Double: return ToInteger(DoubleRef(), TVarType::Double);
        case TVarType::Boolean: return BoolRef() ? -1 : 0;
        case TVarType::String: {
            double v;
            // The text is read as a double first, so one that parses as 2.5 is rounded to 2 rather
            // than refused.
            if (!TryStrToFloat(StrRef(), v)) throw EConvertError("“" + String(StrRef()) + "”不是有效的整数");
            return ToInteger(v, TVarType::String);
        }
        case TVarType::Date: return ToInteger(DateRef().Value, TVarType::Date);
    }
    return 0;
}

bool Variant::AsBoolean() const {
    switch (VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return false;
        case TVarType::Integer: return IntRef() != 0;
        case TVarType::Double: return DoubleRef() != 0;
        case TVarType::Boolean: return BoolRef();
        case TVarType::String: {
            // The words come before the number, so what AsString writes for a boolean reads back
            // as the same value.
            if (SameText(StrRef(), "True")) return true;
            if (SameText(StrRef(), "False")) return false;
            double v;
            if (TryStrToFloat(StrRef(), v)) return v != 0;
            throw EConvertError("“" + String(StrRef()) + "”不是有效的布尔值");
        }
        case TVarType::Date: return DateRef().Value != 0;
    }
    return false;
}

TDateTime Variant::AsDate() const {
    switch (VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return TDateTime(0);
        case TVarType::Integer: return TDateTime(static_cast<double>(IntRef()));
        case TVarType::Double: return TDateTime(DoubleRef());
        // CastError does not return, so control never falls into the text case.
        case TVarType::Boolean: CastError(TVarType::Boolean, "日期");
        case TVarType::String: {
            TDateTime dt;
            // Only the date forms are tried: the integer 45000 converts, the text "45000" is
            // refused.
            if (TryParseDateTimeText(StrRef(), dt)) return dt;
            throw EConvertError("“" + String(StrRef()) + "”不是有效的日期");
        }
        case TVarType::Date: return DateRef();
    }
    return TDateTime(0);
}
