/*
 * Writes JSON texts and values by appending to a caller's string. A text is scanned once, and the
 * result picks one of three paths: copied whole between quotes, escaped, or first repaired to
 * valid UTF-8 and then escaped. Variants are dispatched on their type, with strings going through
 * the same text path. The appending and the returning variant functions must agree on what they
 * write for a type, since callers may use either.
 */
#include "refhost/app/json_out.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/rtl/bstr.h"

namespace {
// Valid UTF-8 in, runs of bytes that need no escape appended whole.
void AppendEscaped(String& out, std::string_view text) {
    out += '"';
    // Start of the bytes not yet written. For a"b the quote at index 1 flushes a, run becomes 2,
    // and the b goes out after the loop.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default:
                // The continue moves the for loop on and leaves the run open. The cast matters
                // where char is signed: UTF-8 bytes from 0x80 up would be negative there and be
                // taken for control codes.
                if (static_cast<unsigned char>(c) >= 0x20) continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (escape) {
            out += escape;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buf;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}
}  // namespace

namespace {
// What a text holds that keeps it from going out as it is: a byte to escape (a control
// code, a quote, a backslash), or one of a multi-byte sequence that must first be found
// valid UTF-8. Amounts' texts are plain ASCII and names mostly valid UTF-8 without any
// escape: both are appended whole.
struct TextBytes {
    bool escape = false;
    bool high = false;
};
TextBytes Scan(std::string_view text) {
    // Bits are gathered over the whole text without an early exit; bit 7 of high ends up set if
    // some byte was 0x80 or above.
    unsigned char escape = 0, high = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        escape |= static_cast<unsigned char>((c < 0x20) | (c == '"') | (c == '\\'));
        high |= c;
    }
    return {escape != 0, (high & 0x80) != 0};
}
}  // namespace

void AppendJsonString(String& out, std::string_view text) {
    const TextBytes bytes = Scan(text);
    // Pure ASCII is valid UTF-8 already, so the costlier check is left out for it.
    const bool valid = !bytes.high || IsValidUtf8(text);
    if (!bytes.escape && valid) {
        const size_t at = out.size();
        // Grown once by the text and its two quotes, then filled in place; o is taken after the
        // resize because that may move the buffer.
        out.resize(at + text.size() + 2);
        char* o = out.data() + at;
        *o = '"';
        std::memcpy(o + 1, text.data(), text.size());
        o[text.size() + 1] = '"';
    } else if (valid) {
        AppendEscaped(out, text);
    } else {
        // The round trip through UTF-16 replaces the invalid bytes, and has to come first because
        // AppendEscaped passes high bytes on unchecked.
        const String fixed = Utf16ToUtf8(Utf8ToUtf16(text));
        AppendEscaped(out, fixed);
    }
}

String JsonString(std::string_view text) {
    String out;
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}

void AppendJsonValue(String& out, const Variant& v) {
    switch (v.VarType()) {
        case TVarType::Empty:
        case TVarType::Null: out += "null"; return;
        case TVarType::Integer: {
            // Even the longest 64-bit integer takes 20 characters, so to_chars has room.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.IntRef());
            out.append(buf, r.ptr);
            return;
        }
        case TVarType::Double:
            // JSON has no notation for NaN or the infinities.
            if (std::isfinite(v.DoubleRef())) {
                char text[kFloatWireMax];
                out.append(text, FloatToWireChars(v.DoubleRef(), text));
            } else {
                out += "null";
            }
            return;
        case TVarType::Boolean: out += v.BoolRef() ? "true" : "false"; return;
        case TVarType::String: AppendJsonString(out, v.StrRef()); return;
        // Dates get here. JsonValue never calls back into this function, so the two cannot
        // recurse.
        default: out += JsonValue(v); return;
    }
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
            // Milliseconds are neither tested nor written: half a second past midnight still gives
            // the date alone, while 13:05:09 on 29 March 2024 gives "2024-03-29T13:05:09".
            if (h == 0 && mi == 0 && s == 0) return JsonString(FormatYMD(d));
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, day, h, mi, s);
            return JsonString(buf);
        }
    }
    return "null";
}
