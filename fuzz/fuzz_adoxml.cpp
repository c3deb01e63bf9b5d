// The ADO XML reader over any text: an EParseError or a recordset. A recordset it
// reads writes back (or is refused with EConvertError), and what is written reads
// back to the same recordset: writing a second time gives the same text.
#include "fuzz/fuzz_check.h"
#include "platform/data/adoxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    _RecordsetPtr rs;
    try {
        rs = ReadAdoXml(xml);
    } catch (const EParseError& e) {
        FUZZ_CHECK(e.Message().rfind("记录集文本（ADO XML）有误：", 0) == 0, "message without its subject: %s", e.what());
        return 0;
    }
    FUZZ_CHECK(rs, "no recordset and no error");
    for (size_t r = 0; r < rs->RowCount(); ++r)
        FUZZ_CHECK(rs->Row(r).size() == static_cast<size_t>(rs->FieldCount()), "row %zu has %zu values for %d fields",
                   r, rs->Row(r).size(), rs->FieldCount());

    String first;
    try {
        first = WriteAdoXml(*rs);
    } catch (const EConvertError&) {
        return 0;   // a value the format cannot carry (a text read from a character reference, say)
    }
    _RecordsetPtr again;
    try {
        again = ReadAdoXml(first);
    } catch (const EParseError& e) {
        FUZZ_CHECK(false, "the writer's own text does not read: %s\n%s", e.what(), first.c_str());
    }
    FUZZ_CHECK(again->FieldCount() == rs->FieldCount() && again->RowCount() == rs->RowCount(),
               "shape changed in a round trip:\n%s", first.c_str());
    for (int f = 0; f < rs->FieldCount(); ++f) {
        FUZZ_CHECK(again->FieldDefs()[f].Name == rs->FieldDefs()[f].Name, "field %d renamed from '%s' to '%s'", f,
                   rs->FieldDefs()[f].Name.c_str(), again->FieldDefs()[f].Name.c_str());
        FUZZ_CHECK(again->FieldDefs()[f].DataType == rs->FieldDefs()[f].DataType, "field %d changed its type", f);
    }
    const String second = WriteAdoXml(*again);
    FUZZ_CHECK(second == first, "a round trip changed the text:\n%s\n---\n%s", first.c_str(), second.c_str());
    return 0;
}
