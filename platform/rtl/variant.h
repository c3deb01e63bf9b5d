#pragma once
// Variant: empty, null, integer, double, boolean, text (UTF-8), date.
#include <cstdint>
#include <utility>
#include <variant>   // std::bad_variant_access

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

enum class TVarType : uint8_t { Empty, Null, Integer, Double, Boolean, String, Date };

// Sixteen bytes: a kind and a number, or a pointer to the text, which lives on the
// heap. Rows of a wide grid are mostly numbers; a text inside each value would make
// every one of them the size of a string object.
class QV_API Variant {
public:
    Variant() noexcept = default;
    Variant(int v) noexcept : type_(TVarType::Integer) { u_.i = v; }
    Variant(int64_t v) noexcept : type_(TVarType::Integer) { u_.i = v; }
    Variant(double v) noexcept : type_(TVarType::Double) { u_.f = v; }
    Variant(bool v) noexcept : type_(TVarType::Boolean) { u_.b = v; }
    Variant(const char* s) : Variant(String(s)) {}
    Variant(String s) : type_(TVarType::String) { u_.s = new String(std::move(s)); }
    Variant(TDateTime d) noexcept : type_(TVarType::Date) { u_.f = d.Value; }
    static Variant Null() noexcept { Variant v; v.type_ = TVarType::Null; return v; }

    Variant(const Variant& o) : type_(o.type_), u_(o.u_) {
        if (type_ == TVarType::String) u_.s = new String(*o.u_.s);
    }
    // A moved-from value is empty.
    Variant(Variant&& o) noexcept : type_(o.type_), u_(o.u_) { o.type_ = TVarType::Empty; }
    Variant& operator=(const Variant& o) {
        if (this == &o) return *this;
        if (o.type_ == TVarType::String) {
            if (type_ == TVarType::String) { *u_.s = *o.u_.s; return *this; }   // the text's storage reused
            String* copy = new String(*o.u_.s);
            Release();
            type_ = TVarType::String;
            u_.s = copy;
            return *this;
        }
        Release();
        type_ = o.type_;
        u_ = o.u_;
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this == &o) return *this;
        Release();
        type_ = o.type_;
        u_ = o.u_;
        o.type_ = TVarType::Empty;
        return *this;
    }
    ~Variant() { Release(); }

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == TVarType::Empty; }
    bool IsNull() const { return type_ == TVarType::Null; }
    bool IsEmptyOrNull() const { return type_ <= TVarType::Null; }

    // Conversions as the platform makes them: null and empty give "" / 0 / false;
    // a text converts with StrToFloat rules (EConvertError when it does not).
    String AsString() const;
    double AsDouble() const;
    int64_t AsInteger() const;
    bool AsBoolean() const;
    TDateTime AsDate() const;

    // Raw access; std::bad_variant_access unless VarType() matches.
    const String& StrRef() const { Expect(TVarType::String); return *u_.s; }
    double DoubleRef() const { Expect(TVarType::Double); return u_.f; }
    int64_t IntRef() const { Expect(TVarType::Integer); return u_.i; }
    bool BoolRef() const { Expect(TVarType::Boolean); return u_.b; }
    TDateTime DateRef() const { Expect(TVarType::Date); return TDateTime(u_.f); }

    // Same kind and equal: numbers as numbers (0 and -0 are equal, NaN is not), texts
    // by their bytes.
    bool operator==(const Variant& o) const {
        if (type_ != o.type_) return false;
        switch (type_) {
            case TVarType::Empty:
            case TVarType::Null: return true;
            case TVarType::Integer: return u_.i == o.u_.i;
            case TVarType::Double:
            case TVarType::Date: return u_.f == o.u_.f;
            case TVarType::Boolean: return u_.b == o.u_.b;
            case TVarType::String: return *u_.s == *o.u_.s;
        }
        return false;
    }

    // The assignment and std::swap by other names, kept for the callers that name them.
    void Assign(Variant&& o) noexcept { *this = std::move(o); }
    void Swap(Variant& o) noexcept {
        std::swap(type_, o.type_);
        std::swap(u_, o.u_);
    }

private:
    void Expect(TVarType t) const {
        if (type_ != t) throw std::bad_variant_access();
    }
    void Release() noexcept {
        if (type_ == TVarType::String) DeleteText(u_.s);
        type_ = TVarType::Empty;
    }
    static void DeleteText(String* s) noexcept;   // out of line: one place frees the texts
    union Payload {
        int64_t i;
        double f;
        bool b;
        String* s;
    };
    TVarType type_ = TVarType::Empty;
    Payload u_{.i = 0};
};

static_assert(sizeof(Variant) == 16, "a grid row is FieldCount() of these");

inline void swap(Variant& a, Variant& b) noexcept { a.Swap(b); }
