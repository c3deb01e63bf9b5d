#pragma once
// Small builders for the data tests: a recordset from field definitions and rows.
#include <initializer_list>
#include <vector>

#include "platform/data/ado_dataset.h"

inline _RecordsetPtr MakeRecordset(std::vector<TFieldDef> defs, const std::vector<std::vector<Variant>>& rows) {
    _RecordsetPtr rs = TRecordset::Create(std::move(defs));
    for (const auto& values : rows) {
        auto row = rs->Row(rs->AppendRow());
        for (size_t i = 0; i < values.size(); ++i) row[i] = values[i];
    }
    return rs;
}

// A recordset row's values, to compare.
inline std::vector<Variant> RowValues(const TRecordset& rs, size_t r) {
    const std::span<const Variant> row = rs.Row(r);
    return std::vector<Variant>(row.begin(), row.end());
}

inline TFieldDef Def(const char* name, TFieldType t) { return TFieldDef{name, t, true}; }

inline Variant N() { return Variant::Null(); }

// The values of one field over the visible rows, walked with First/Next.
inline std::vector<String> Column(TADODataSet& ds, const char* field) {
    std::vector<String> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field)->AsString());
    return out;
}
