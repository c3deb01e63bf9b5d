#pragma once
// The little JSON qvhost writes: quoted texts and values of the platform's variants.
#include "platform/rtl/variant.h"

// `text` as a JSON string, quotes included; bytes that are no valid UTF-8 become U+FFFD.
String JsonString(std::string_view text);
// null for empty and null, a number, true/false, or a string (dates as YYYY-MM-DD, with
// "THH:MM:SS" when they hold a time); a number that JSON cannot hold is null.
String JsonValue(const Variant& v);

// The same, appended to `out`: a grid of many cells is written without a string per cell.
void AppendJsonString(String& out, std::string_view text);
void AppendJsonValue(String& out, const Variant& v);
