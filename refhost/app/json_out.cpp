#include "refhost/app/json_out.h"

#include <cmath>
#include <cstdio>

#include "platform/rtl/bstr.h"

String JsonString(std::string_view text) {
    const String valid = IsValidUtf8(text) ? String(text) : Utf16ToUtf8(Utf8ToUtf16(text));
    String out;
    out.reserve(valid.size() + 2);
    out += '"';
    for (char c : valid) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

String JsonValue(const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Empty:
        case TVarType::Null: return "null";
        case TVarType::Integer: return IntToStr(v.IntRef());
        case TVarType::Double: return std::isfinite(v.DoubleRef()) ? FloatToWire(v.DoubleRef()) : String("null");
        case TVarType::Boolean: return v.BoolRef() ? "true" : "false";
        case TVarType::String: return JsonString(v.StrRef());
        case TVarType::Date: {
            const TDateTime d = v.DateRef();
            int y, mo, day, h, mi, s, ms;
            DecodeDateTime(d, y, mo, day, h, mi, s, ms);
            if (h == 0 && mi == 0 && s == 0) return JsonString(FormatYMD(d));
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, day, h, mi, s);
            return JsonString(buf);
        }
    }
    return "null";
}
