#pragma once
// A business method's recordset answer, written once and not read back.
#include "platform/data/recordset.h"

// Sets `answer` to the ADO XML text of `rs`, the form the host's contract answers in.
// The host also keeps `rs` (no one else may hold it) with a copy of the text, so that
// XmlToRecordSet of that very text hands `rs` over instead of reading the text again;
// a recordset that would not read back from its text as it is (a -0, a date, a value
// not of its field's type, an empty value) is not kept. One answer is kept at a time,
// and handed over once.
QV_API void SetRecordsetAnswer(Variant& answer, _RecordsetPtr&& rs);

// Whether every value of `rs` reads back from its ADO XML text as it is: nulls, and
// values of their field's own type (texts, finite numbers other than -0, integers,
// booleans).
QV_API bool ReadsBackAsIs(const TRecordset& rs);
