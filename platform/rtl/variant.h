#pragma once
// Variant: empty, null, integer, double, boolean, text (UTF-8), date.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>   // std::bad_variant_access

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

enum class TVarType : uint8_t { Empty, Null, Integer, Double, Boolean, String, Date };

// Sixteen bytes: a kind and a number, or a text. A text of up to 14 bytes (an amount,
// a date, a code: most cells of a statement) is kept inside the value; a longer one
// lives on the heap, followed by a NUL. Rows of a wide grid are mostly numbers and short texts: a string
// object inside each value would double every one of them, and a heap text for each
// short one costs an allocation per cell. A long text is one block (its length, then
// its bytes): one allocation to copy it and one to free it.
class QV_API Variant {
public:
    Variant() noexcept { SetType(TVarType::Empty); }
    Variant(int v) noexcept : Variant(static_cast<int64_t>(v)) {}
    Variant(int64_t v) noexcept { SetType(TVarType::Integer); Put(v); }
    Variant(double v) noexcept { SetType(TVarType::Double); Put(v); }
    Variant(bool v) noexcept { SetType(TVarType::Boolean); Put(static_cast<int64_t>(v)); }
    Variant(const char* s) { SetText(std::string_view(s)); }
    Variant(const String& s) { SetText(s); }
    Variant(TDateTime d) noexcept { SetType(TVarType::Date); Put(d.Value); }
    // A text copied in, its source left as it is (a reader's buffer, reused per cell).
    static Variant FromText(std::string_view s) {
        Variant v;
        v.SetText(s);
        return v;
    }
    // Makes this value the text of n <= kShortText bytes at p, in place, when kShortText
    // bytes can be read there (a std::string's own buffer always can): one copy of
    // fixed length, and no value made elsewhere and moved in. The bytes past the text are
    // never looked at.
    static constexpr size_t kShortText = 14;
    void SetShortText(const char* p, size_t n) noexcept {
        Release();
        SetType(TVarType::String);
        b_[1] = static_cast<unsigned char>(n);
        std::memcpy(b_ + 2, p, kShortText);
    }
    static Variant Null() noexcept { Variant v; v.SetType(TVarType::Null); return v; }

    Variant(const Variant& o) {
        if (o.IsHeapText()) SetHeap(NewText(o.Text()));
        else std::memcpy(b_, o.b_, sizeof b_);
    }
    // A moved-from value is empty.
    Variant(Variant&& o) noexcept {
        std::memcpy(b_, o.b_, sizeof b_);
        o.SetType(TVarType::Empty);
    }
    Variant& operator=(const Variant& o) {
        if (this == &o) return *this;
        if (o.IsHeapText()) {
            const std::string_view t = o.Text();
            if (IsHeapText() && Heap()->capacity >= t.size()) {   // the text's storage reused
                Heap()->size = t.size();
                std::memcpy(Heap()->bytes(), t.data(), t.size());
                Heap()->bytes()[t.size()] = 0;
                return *this;
            }
            HeapText* copy = NewText(t);
            Release();
            SetHeap(copy);
            return *this;
        }
        Release();
        std::memcpy(b_, o.b_, sizeof b_);
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this == &o) return *this;
        Release();
        std::memcpy(b_, o.b_, sizeof b_);
        o.SetType(TVarType::Empty);
        return *this;
    }
    ~Variant() { Release(); }

    TVarType VarType() const { return static_cast<TVarType>(b_[0]); }
    bool IsEmpty() const { return VarType() == TVarType::Empty; }
    bool IsNull() const { return VarType() == TVarType::Null; }
    bool IsEmptyOrNull() const { return VarType() <= TVarType::Null; }

    // Conversions as the platform makes them: null and empty give "" / 0 / false;
    // a text converts with StrToFloat rules (EConvertError when it does not).
    String AsString() const;
    double AsDouble() const;
    int64_t AsInteger() const;
    bool AsBoolean() const;
    TDateTime AsDate() const;

    // Raw access; std::bad_variant_access unless VarType() matches. The text is viewed
    // where it is kept: the view lasts while the value is neither changed nor destroyed.
    std::string_view StrRef() const { Expect(TVarType::String); return Text(); }
    // The text followed by a NUL, for an interface that takes a C string: a long text
    // where it is kept (a host's answer of megabytes is not copied), a short one copied
    // into `scratch`. A NUL inside the text ends it there, as c_str() does.
    const char* StrZ(String& scratch) const {
        Expect(TVarType::String);
        if (b_[1] == kOnHeap) return Heap()->bytes();
        scratch.assign(Text());
        return scratch.c_str();
    }
    double DoubleRef() const { Expect(TVarType::Double); return Get<double>(); }
    int64_t IntRef() const { Expect(TVarType::Integer); return Get<int64_t>(); }
    bool BoolRef() const { Expect(TVarType::Boolean); return Get<int64_t>() != 0; }
    TDateTime DateRef() const { Expect(TVarType::Date); return TDateTime(Get<double>()); }

    // Same kind and equal: numbers as numbers (0 and -0 are equal, NaN is not), texts
    // by their bytes.
    bool operator==(const Variant& o) const {
        if (VarType() != o.VarType()) return false;
        switch (VarType()) {
            case TVarType::Empty:
            case TVarType::Null: return true;
            case TVarType::Integer:
            case TVarType::Boolean: return Get<int64_t>() == o.Get<int64_t>();
            case TVarType::Double:
            case TVarType::Date: return Get<double>() == o.Get<double>();
            case TVarType::String: return Text() == o.Text();
        }
        return false;
    }

    // The assignment and std::swap by other names, kept for the callers that name them.
    void Assign(Variant&& o) noexcept { *this = std::move(o); }
    void Swap(Variant& o) noexcept {
        unsigned char t[sizeof b_];
        std::memcpy(t, b_, sizeof b_);
        std::memcpy(b_, o.b_, sizeof b_);
        std::memcpy(o.b_, t, sizeof b_);
    }

private:
    // b_[0] the kind; for a text, b_[1] its length inside b_ + 2 or kOnHeap, and then the
    // HeapText* at b_ + 8; for a number, the number at b_ + 8.
    static constexpr size_t kInline = kShortText;
    static constexpr unsigned char kOnHeap = 0xFF;
    struct HeapText {
        size_t size;
        size_t capacity;
        char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
        const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };
    static HeapText* NewText(std::string_view s);   // out of line, as DeleteText

    void SetType(TVarType t) noexcept { b_[0] = static_cast<unsigned char>(t); }
    template <class T> void Put(T v) noexcept { std::memcpy(b_ + 8, &v, sizeof v); }
    template <class T> T Get() const noexcept {
        T v;
        std::memcpy(&v, b_ + 8, sizeof v);
        return v;
    }
    void SetText(std::string_view s) {
        if (s.size() > kInline) { SetHeap(NewText(s)); return; }
        SetType(TVarType::String);
        b_[1] = static_cast<unsigned char>(s.size());
        if (!s.empty()) std::memcpy(b_ + 2, s.data(), s.size());
    }
    void SetHeap(HeapText* s) noexcept {
        SetType(TVarType::String);
        b_[1] = kOnHeap;
        Put(s);
    }
    bool IsHeapText() const noexcept { return VarType() == TVarType::String && b_[1] == kOnHeap; }
    HeapText* Heap() const noexcept { return Get<HeapText*>(); }
    std::string_view Text() const noexcept {
        if (b_[1] == kOnHeap) return std::string_view(Heap()->bytes(), Heap()->size);
        return std::string_view(reinterpret_cast<const char*>(b_ + 2), b_[1]);
    }
    void Expect(TVarType t) const {
        if (VarType() != t) throw std::bad_variant_access();
    }
    void Release() noexcept {
        if (IsHeapText()) DeleteText(Heap());
        SetType(TVarType::Empty);
    }
    static void DeleteText(HeapText* s) noexcept;   // out of line: one place frees the texts
    alignas(8) unsigned char b_[16]{};
};

static_assert(sizeof(Variant) == 16, "a grid row is FieldCount() of these");

inline void swap(Variant& a, Variant& b) noexcept { a.Swap(b); }
