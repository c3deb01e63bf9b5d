/*
 * Converts GUIDs between their braced 38-character text and the struct, and compares them field by
 * field. Parsing checks the fixed punctuation first, then reads each hex group at a known offset.
 * Formatting writes the same layout in upper case, so its output parses back to an equal value.
 */
#include "platform/rtl/com.h"

#include <cstdio>
#include <cstring>

bool GUID::operator==(const GUID& o) const {
    return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, sizeof Data4) == 0;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 2*bytes hex digits at s[i]; false on anything else.
bool ReadHex(std::string_view s, size_t i, int bytes, uint64_t& v) {
    v = 0;
    for (int k = 0; k < 2 * bytes; ++k) {
        // Nothing here checks bounds: the caller must already have made sure that 2*bytes
        // characters follow s[i].
        const int h = HexValue(s[i + static_cast<size_t>(k)]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(h);
    }
    return true;
}

}  // namespace

bool TryStringToGUID(std::string_view s, GUID& out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
        return false;
    GUID g{};
    uint64_t v;
    if (!ReadHex(s, 1, 4, v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(s, 10, 2, v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(s, 15, 2, v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Text offsets of the Data4 bytes; the step from 22 to 25 passes over the dash at 24.
    static const size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int k = 0; k < 8; ++k) {
        if (!ReadHex(s, at[k], 1, v)) return false;
        g.Data4[k] = static_cast<uint8_t>(v);
    }
    // Stored only after every group has parsed, so a failure leaves out untouched.
    out = g;
    return true;
}

String GUIDToString(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}
