#pragma once
// ADO's XML persistence format (the dialect of host recordset answers).
#include "platform/data/recordset.h"

// Reads a document; EParseError naming what is wrong and where (line:column) on a
// malformed one. Pending changes (rs:update/insert/delete) are merged into the rows.
QV_API _RecordsetPtr ReadAdoXml(std::string_view xml);
// Writes a recordset (null: attribute absent; "" : empty attribute). Values escape
// & < > " ' and TAB, LF, CR as character references.
QV_API String WriteAdoXml(const TRecordset& rs);
// Escapes a value for a double-quoted XML attribute: the five predefined entities and
// &#9; &#10; &#13;. Answers false (and leaves out nothing) when the value holds a
// character XML cannot carry (other C0 controls, U+FFFE/U+FFFF, invalid UTF-8).
QV_API bool XmlEscapeAttr(std::string_view value, String& out);
