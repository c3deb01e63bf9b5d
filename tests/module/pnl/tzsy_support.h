#pragma once
// Driving the profit-and-loss view through the module: own figures answered by the
// gateway, statements handed back by the scripted host library file, and the result
// dataset read back row by row.
#include <array>
#include <optional>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/std_ctrls.h"
#include "tests/module/support/view_driver.h"

inline constexpr const char* kTzsyView = "TAsCompTzsyFrm";
inline constexpr const char* kTzsyQuery = "Query_lqxtcwdztzsyfa";
inline constexpr const char* kTzsyLeaf = "损益对账";
inline constexpr std::array<const char*, 11> kCodes{"jtzsy",   "jgyjzbd", "ktzsy",    "kgyjzbd",
                                                   "ctzsy",   "ftzsy",   "fgyjzbd",  "ytzsy",
                                                   "ygyjzbd", "mrfslxsr", "mchglxzc"};

using Amounts = std::array<std::optional<double>, 11>;   // nullopt: a null value

// One row of the own figures as the host answers them.
struct OwnRow {
    String name, easName;
    Amounts fa{}, eas{}, ce{};
};

// One row of the result dataset as the view left it.
struct ResultRow {
    String name, easName;
    Amounts eas{}, fa{}, ce{};
};

// The 35 fields of the host's answer; `types` overrides the type of single fields.
inline std::vector<TFieldDef> OwnFieldDefs(const std::vector<std::pair<String, TFieldType>>& types = {}) {
    std::vector<TFieldDef> defs{{"vc_name", ftString}, {"vc_eas_name", ftString}};
    for (const char* c : kCodes)
        for (const char* s : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + c + s, ftFloat});
    for (auto& d : defs)
        for (const auto& [name, type] : types)
            if (d.Name == name) d.DataType = type;
    return defs;
}

inline Variant V(const std::optional<double>& d) { return d ? Variant(*d) : Variant::Null(); }

inline RefPtr<TRecordset> OwnFigures(const std::vector<OwnRow>& rows,
                                     const std::vector<std::pair<String, TFieldType>>& types = {}) {
    std::vector<std::vector<Variant>> values;
    for (const OwnRow& r : rows) {
        std::vector<Variant> v{Variant(r.name), Variant(r.easName)};
        for (size_t i = 0; i < 11; ++i) {
            v.push_back(V(r.eas[i]));
            v.push_back(V(r.fa[i]));
            v.push_back(V(r.ce[i]));
        }
        values.push_back(std::move(v));
    }
    return MakeRecordset(OwnFieldDefs(types), values);
}

// A statement as the reader hands it back: text columns F1..F<columns>.
inline RefPtr<TRecordset> Statement(const std::vector<std::vector<Variant>>& rows, int columns = 12) {
    std::vector<TFieldDef> defs;
    for (int i = 1; i <= columns; ++i) defs.push_back({"F" + IntToStr(i), ftString});
    return MakeRecordset(defs, rows);
}

// A statement row: the name and the eleven amount cells as texts.
inline std::vector<Variant> StatementRow(const String& name, const std::vector<String>& cells) {
    std::vector<Variant> v{Variant(name)};
    for (const String& c : cells) v.push_back(Variant(c));
    while (v.size() < 12) v.push_back(Variant(""));
    return v;
}

class TzsyView : public ViewDriver {
protected:
    void SetUp() override {
        ViewDriver::SetUp();
        book.entries = {{"基金账套", {"001", "甲基金"}}, {"基金账套", {"A&B", "乙基金"}}};
        statementPath = WriteFile(tempDir + "/对账单.xls", "statement");
    }

    void Open() {
        OpenWindow();
        ASSERT_TRUE(SelectLeaf(kTzsyLeaf));
        ASSERT_NE(View(kTzsyView), nullptr);
    }
    template <class T>
    T* C(const String& name) const { return Find<T>(kTzsyView, name); }
    TADODataSet* Data() const { return C<TADODataSet>("ADODataSet1"); }
    TDBGridEh* Grid() const { return C<TDBGridEh>("DBGridEh1"); }
    TColumnEh* Column(const String& field) const {
        TDBGridEh* g = Grid();
        for (int i = 0; i < g->Columns().Count(); ++i)
            if (g->Columns()[i]->FieldName() == field) return g->Columns()[i];
        ADD_FAILURE() << "no column " << field;
        return nullptr;
    }

    // Answers the own figures and presses "查询" with the first account set selected.
    void Query(const std::vector<OwnRow>& rows, const std::vector<std::pair<String, TFieldType>>& types = {}) {
        AnswerRows(kTzsyQuery, *OwnFigures(rows, types));
        C<TqvComboBook>("cbZT")->SelectCodes("001");
        C<TButton>("BtnQuery")->Click();
    }
    // Hands the statement to the next read and presses "导入".
    void Import(const RefPtr<TRecordset>& rows) {
        statement = rows;
        Script().readRecordset = statement.get();
        C<TFilenameEdit>("FileDirName")->UserSetText(statementPath);
        ASSERT_TRUE(C<TButton>("BtnImport")->Click());
    }

    // Every row of the result dataset, the filter not counted.
    std::vector<ResultRow> Rows() const {
        std::vector<ResultRow> out;
        const TRecordset* rs = Data()->Recordset().get();
        if (!rs) return out;
        auto amount = [rs](size_t r, const String& field) -> std::optional<double> {
            const Variant& v = rs->Get(r, rs->FieldIndex(field));
            if (v.IsEmptyOrNull()) return std::nullopt;
            return v.AsDouble();
        };
        for (size_t r = 0; r < rs->RowCount(); ++r) {
            ResultRow row;
            row.name = rs->Get(r, rs->FieldIndex("vc_name")).AsString();
            row.easName = rs->Get(r, rs->FieldIndex("vc_eas_name")).AsString();
            for (size_t i = 0; i < 11; ++i) {
                row.eas[i] = amount(r, String("en_") + kCodes[i] + "_eas");
                row.fa[i] = amount(r, String("en_") + kCodes[i] + "_fa");
                row.ce[i] = amount(r, String("en_") + kCodes[i] + "_ce");
            }
            out.push_back(row);
        }
        return out;
    }

    // The field names of the columns the grid shows, in order.
    std::vector<String> ShownFields() const {
        std::vector<String> v;
        const TGridSnapshot s = Grid()->Snapshot();
        for (const auto& c : s.Columns()) v.push_back(c.FieldName);
        return v;
    }

    String statementPath;
    RefPtr<TRecordset> statement;
};
