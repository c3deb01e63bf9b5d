#pragma once
// Variant: empty, null, integer, double, boolean, text (UTF-8), date.
#include <cstdint>
#include <variant>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

enum class TVarType : uint8_t { Empty, Null, Integer, Double, Boolean, String, Date };

class QV_API Variant {
public:
    Variant() = default;
    Variant(int v) : v_(int64_t{v}) {}
    Variant(int64_t v) : v_(v) {}
    Variant(double v) : v_(v) {}
    Variant(bool v) : v_(v) {}
    Variant(const char* s) : v_(String(s)) {}
    Variant(String s) : v_(std::move(s)) {}
    Variant(TDateTime d) : v_(d) {}
    static Variant Null() { Variant v; v.v_ = NullTag{}; return v; }

    TVarType VarType() const { return static_cast<TVarType>(v_.index()); }
    bool IsEmpty() const { return v_.index() == 0; }
    bool IsNull() const { return v_.index() == 1; }
    bool IsEmptyOrNull() const { return v_.index() <= 1; }

    // Conversions as the platform makes them: null and empty give "" / 0 / false;
    // a text converts with StrToFloat rules (EConvertError when it does not).
    String AsString() const;
    double AsDouble() const;
    int64_t AsInteger() const;
    bool AsBoolean() const;
    TDateTime AsDate() const;

    // Raw access; undefined unless VarType() matches.
    const String& StrRef() const { return std::get<String>(v_); }
    double DoubleRef() const { return std::get<double>(v_); }
    int64_t IntRef() const { return std::get<int64_t>(v_); }
    bool BoolRef() const { return std::get<bool>(v_); }
    TDateTime DateRef() const { return std::get<TDateTime>(v_); }

    bool operator==(const Variant& o) const { return v_ == o.v_; }

    // Moving and swapping as the assignment and std::swap do; a number over a number of
    // its kind, the common case of an edit, skips the general alternative dispatch.
    void Assign(Variant&& o) {
        if (double* d = std::get_if<double>(&v_))
            if (const double* s = std::get_if<double>(&o.v_)) { *d = *s; return; }
        v_ = std::move(o.v_);
    }
    void Swap(Variant& o) noexcept {
        if (double* d = std::get_if<double>(&v_))
            if (double* s = std::get_if<double>(&o.v_)) { std::swap(*d, *s); return; }
        v_.swap(o.v_);
    }

private:
    struct NullTag { bool operator==(const NullTag&) const { return true; } };
    std::variant<std::monostate, NullTag, int64_t, double, bool, String, TDateTime> v_;
};
