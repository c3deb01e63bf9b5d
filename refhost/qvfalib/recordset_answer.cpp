#include "refhost/qvfalib/recordset_answer.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "hostapi/qvfaLib.h"
#include "platform/data/adoxml.h"

namespace {

// The last recordset answered and its text. Reading a large answer back costs more
// than writing it; the module reads its answer at once, so the recordset itself is
// handed over when the text it is given to read is the one written from it.
struct KeptAnswer {
    std::mutex lock;
    String text;
    _RecordsetPtr rs;
};

KeptAnswer& Kept() {
    static KeptAnswer k;
    return k;
}

bool AsIs(const Variant& v, TFieldType type) {
    switch (v.VarType()) {
        case TVarType::Null: return true;
        case TVarType::String: return type == ftString;
        case TVarType::Double: {
            const double d = v.DoubleRef();
            return type == ftFloat && std::isfinite(d) && !(d == 0 && std::signbit(d));
        }
        case TVarType::Integer: return type == ftInteger;
        case TVarType::Boolean: return type == ftBoolean;
        case TVarType::Empty:
        case TVarType::Date: break;
    }
    return false;
}

}  // namespace

bool ReadsBackAsIs(const TRecordset& rs) {
    if (rs.RecordCount() < 0) return false;
    const std::vector<TFieldDef>& defs = rs.FieldDefs();
    for (size_t r = 0; r < rs.RowCount(); ++r) {
        const std::span<const Variant> row = rs.Row(r);
        for (size_t c = 0; c < defs.size(); ++c)
            if (!AsIs(row[c], defs[c].DataType)) return false;
    }
    return true;
}

void SetRecordsetAnswer(Variant& answer, _RecordsetPtr&& rs) {
    String text = WriteAdoXml(*rs);
    KeptAnswer& k = Kept();
    std::lock_guard g(k.lock);
    k.rs.reset();
    k.text.clear();
    // The answer's text and the one kept to recognise it: two copies, not more (it may
    // be megabytes).
    if (ReadsBackAsIs(*rs)) {
        k.text = std::move(text);
        k.rs = std::move(rs);
        answer = Variant(k.text);
    } else {
        rs.reset();
        answer = Variant(text);
    }
}

void XmlToRecordSet(const char* xml, _RecordsetPtr& recordset) {
    recordset.reset();
    const std::string_view text = xml ? std::string_view(xml) : std::string_view();
    {
        KeptAnswer& k = Kept();
        std::lock_guard g(k.lock);
        if (k.rs && text.size() == k.text.size() && std::memcmp(text.data(), k.text.data(), text.size()) == 0) {
            recordset = std::move(k.rs);
            k.rs.reset();
            k.text = String();
            return;
        }
    }
    // The reader's EParseError goes on unchanged: its message says what and where.
    recordset = ReadAdoXml(text);
}
