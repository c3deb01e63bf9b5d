#pragma once
// ADO's XML persistence format (the dialect of host recordset answers).
#include "platform/data/recordset.h"

// Reads a document; EParseError naming what is wrong and where (line:column) on a
// malformed one. Pending changes (rs:update/insert/delete) are merged into the rows.
// Prefixes are resolved through their namespace URIs; either quote style is read.
QV_API _RecordsetPtr ReadAdoXml(std::string_view xml);
// Writes a recordset in the format's own layout, attribute values in single quotes
// (null: attribute absent; "" : empty attribute). Values escape & < > " ' and TAB,
// LF, CR as character references. A field name that cannot be an attribute name, or
// repeats an earlier one, is written as the alias "c<index>" with rs:name. Doubles
// are the shortest text that reads back the same, dates yyyy-mm-ddThh:mm:ss,
// booleans True/False. EConvertError on a value the format cannot carry (a text
// with a character XML cannot hold, a non-finite number).
QV_API String WriteAdoXml(const TRecordset& rs);
// Escapes a value for a double-quoted XML attribute: the five predefined entities and
// &#9; &#10; &#13;, appended to `out`. Answers false (and appends nothing) when the
// value holds a character XML cannot carry (other C0 controls, U+FFFE/U+FFFF,
// invalid UTF-8).
QV_API bool XmlEscapeAttr(std::string_view value, String& out);
