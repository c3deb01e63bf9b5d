/*
 * Converts stored Variant values between the field types and gives TField its typed reads and
 * writes. A read fetches the dataset's current value by the field's index and passes it through
 * one of the Var helpers. A write converts the value with the same helpers, unless it already
 * suits the field, and ends in the dataset's SetFieldValue. Null and empty values are written as
 * Null, and a text that cannot be read as the wanted type raises EConvertError.
 */
#include "platform/data/field.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/data/ado_dataset.h"

namespace {

// Callers rely on this not returning: VarBool's text case would otherwise run on into the Empty
// and Null case and answer false.
[[noreturn]] void NotA(std::string_view text, const char* what) {
    throw EConvertError("“" + String(text) + "”不是有效的" + what);
}

String VarText(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::String: return String(v.StrRef());
        case TVarType::Double: return FloatToStrGeneral(v.DoubleRef());
        case TVarType::Integer: return IntToStr(v.IntRef());
        case TVarType::Boolean: return v.BoolRef() ? "True" : "False";
        case TVarType::Date: return DateTimeToStr(v.DateRef());
        default: return {};
    }
}

double VarFloat(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Double: return v.DoubleRef();
        case TVarType::Integer: return static_cast<double>(v.IntRef());
        case TVarType::Date: return v.DateRef().Value;
        case TVarType::Boolean: return v.BoolRef() ? 1 : 0;
        case TVarType::String: {
            double d;
            if (!TryStrToFloat(v.StrRef(), d)) NotA(v.StrRef(), "数值");
            return d;
        }
        default: return 0;
    }
}

int64_t VarInt(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Integer: return v.IntRef();
        case TVarType::Boolean: return v.BoolRef() ? 1 : 0;
        case TVarType::Double:
        case TVarType::Date: {
            // Rounds half to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. A
            // date goes in as its day number.
            const double d = std::nearbyint(VarFloat(v));
            // Casting a double outside the int64_t range is undefined, so it is refused first.
            // -2^63 fits and is allowed, 2^63 does not and is excluded; the negated test also
            // catches NaN, which fails both comparisons.
            if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) NotA(VarText(v), "整数");
            return static_cast<int64_t>(d);
        }
        case TVarType::String: {
            const String t = Trim(v.StrRef());
            std::string_view s = t;
            // from_chars reads a minus sign but no plus sign, so "+5" is passed on as "5".
            if (!s.empty() && s[0] == '+') s.remove_prefix(1);
            int64_t i = 0;
            const auto r = std::from_chars(s.data(), s.data() + s.size(), i);
            // The whole text must be used up: "12.5" stops at the point and raises, as does a
            // number too large for int64_t, which sets r.ec.
            if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) NotA(v.StrRef(), "整数");
            return i;
        }
        default: return 0;
    }
}

bool VarBool(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Boolean: return v.BoolRef();
        case TVarType::String: {
            const String t = Trim(v.StrRef());
            if (SameText(t, "true")) return true;
            if (SameText(t, "false")) return false;
            NotA(v.StrRef(), "布尔值");
        }
        case TVarType::Empty:
        case TVarType::Null: return false;
        default: return VarFloat(v) != 0;
    }
}

TDateTime VarDate(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Date: return v.DateRef();
        case TVarType::String: {
            TDateTime d;
            if (!TryParseYMD(Trim(v.StrRef()), d)) NotA(v.StrRef(), "日期");
            return d;
        }
        case TVarType::Empty:
        case TVarType::Null: return TDateTime(0);
        default: return TDateTime(VarFloat(v));
    }
}

}  // namespace

String FloatToStrGeneral(double v) { return FloatToStr(v); }

String FieldText(const Variant& v) { return VarText(v); }

Variant ConvertToFieldType(const Variant& v, TFieldType t) {
    // Tested before the switch because the helpers would turn a null into "", 0 or false.
    if (v.IsEmptyOrNull()) return Variant::Null();
    switch (t) {
        case ftString: return v.VarType() == TVarType::String ? v : Variant(VarText(v));
        case ftFloat: return Variant(VarFloat(v));
        case ftInteger: return Variant(VarInt(v));
        case ftBoolean: return Variant(VarBool(v));
        case ftDateTime: return Variant(VarDate(v));
    }
    return v;
}

TField* TFields::operator[](int i) const {
    if (i < 0 || i >= Count())
        throw EDatabaseError("Field index " + IntToStr(i) + " out of range (" + IntToStr(Count()) + " fields)");
    return items_[static_cast<size_t>(i)].get();
}

const Variant& TField::Value() const { return dataset_->CurrentValue(index_); }
bool TField::IsNull() const { return Value().IsEmptyOrNull(); }
Variant TField::AsVariant() const {
    const Variant& v = Value();
    return v.IsEmptyOrNull() ? Variant::Null() : v;
}
String TField::AsString() const { return VarText(Value()); }
double TField::AsFloat() const { return VarFloat(Value()); }
int64_t TField::AsInteger() const { return VarInt(Value()); }
bool TField::AsBoolean() const { return VarBool(Value()); }
TDateTime TField::AsDateTime() const { return VarDate(Value()); }

void TField::SetAsVariant(const Variant& v) { dataset_->SetFieldValue(index_, ConvertToFieldType(v, def_.DataType)); }
// Only a value that already has the field's storage type is moved; an Integer 3 for a float field
// still goes through the conversion and is stored as a Double.
void TField::SetAsVariant(Variant&& v) {
    // A text into a text field and a number into a number field go in as they are.
    const bool suits = (def_.DataType == ftString && v.VarType() == TVarType::String) ||
                       (def_.DataType == ftFloat && v.VarType() == TVarType::Double);
    if (suits) dataset_->SetFieldValue(index_, std::move(v));
    else dataset_->SetFieldValue(index_, ConvertToFieldType(v, def_.DataType));
}
void TField::SetAsString(const String& s) {
    // An integer or boolean field would raise EConvertError for "", so it is cleared instead; a
    // text field stores the empty text.
    if (s.empty() && def_.DataType != ftString) Clear();
    else SetAsVariant(Variant(s));
}
void TField::SetAsFloat(double v) {
    if (def_.DataType == ftFloat) dataset_->SetFieldValue(index_, Variant(v));
    else SetAsVariant(Variant(v));
}
void TField::SetAsInteger(int64_t v) { SetAsVariant(Variant(v)); }
void TField::SetAsBoolean(bool v) { SetAsVariant(Variant(v)); }
void TField::SetAsDateTime(TDateTime v) { SetAsVariant(Variant(v)); }
void TField::Clear() { dataset_->SetFieldValue(index_, Variant::Null()); }

String TField::DisplayText() const { return DisplayTextOf(Value()); }

String TField::DisplayTextOf(const Variant& v) const {
    // Without this test a numeric field with a format would show a null as a formatted 0, since
    // VarFloat reads null as 0.
    if (v.IsEmptyOrNull()) return {};
    if (IsNumeric() && !displayFormat_.empty()) return FormatFloat(displayFormat_, VarFloat(v));
    return VarText(v);
}
