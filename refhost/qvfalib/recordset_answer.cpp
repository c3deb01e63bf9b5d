#include "hostapi/qvfaLib.h"
#include "platform/data/adoxml.h"

void XmlToRecordSet(const char* xml, _RecordsetPtr& recordset) {
    recordset.reset();
    // The reader's EParseError goes on unchanged: its message says what and where.
    recordset = ReadAdoXml(xml ? std::string_view(xml) : std::string_view());
}
