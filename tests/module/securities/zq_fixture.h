#pragma once
// The securities view as a host drives it: its controls by name, the host's answers in
// the view's field layout, and the statement file box filled with a file that exists.
#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/std_ctrls.h"
#include "tests/module/support/view_driver.h"

inline constexpr const char* kZqView = "TAsCompZqFrm";
inline constexpr const char* kQueryMethod = "Rpt_lqxtcwdzzq";
inline constexpr const char* kDeleteMethod = "Delete_lqxtcwdzzqeas";
inline constexpr const char* kInsertMethod = "Insert_lqxtcwdzzqeas";
inline constexpr const char* kCompareMethod = "Compare_lqxtcwdz";

// A row of the view's result: asset class, category, then the nine amounts in column
// order (cb, gzzz, lxgx; each eas, fa, ce). A default Variant is a null.
struct ZqRow {
    Variant zcfl, ywlb;
    Variant amounts[9];
};

inline RefPtr<TRecordset> ZqRows(const std::vector<ZqRow>& rows) {
    std::vector<TFieldDef> defs{{"vc_zcfl", ftString, true}, {"vc_ywlb", ftString, true}};
    for (const char* m : {"cb", "gzzz", "lxgx"})
        for (const char* s : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + m + s, ftFloat, true});
    std::vector<std::vector<Variant>> values;
    for (const auto& r : rows) {
        std::vector<Variant> v{r.zcfl.IsEmpty() ? Variant::Null() : r.zcfl, r.ywlb.IsEmpty() ? Variant::Null() : r.ywlb};
        for (const Variant& a : r.amounts) v.push_back(a.IsEmpty() ? Variant::Null() : a);
        values.push_back(v);
    }
    return MakeRecordset(defs, values);
}

// A row with only the three differences set (null elsewhere).
inline ZqRow DiffRow(Variant zcfl, Variant ywlb, Variant cb, Variant gzzz, Variant lxgx) {
    ZqRow r{std::move(zcfl), std::move(ywlb), {}};
    r.amounts[2] = cb;
    r.amounts[5] = gzzz;
    r.amounts[8] = lxgx;
    return r;
}

// Five text columns, as the statement reader gives them.
inline RefPtr<TRecordset> StatementRows(const std::vector<std::vector<Variant>>& rows, int columns = 5) {
    std::vector<TFieldDef> defs;
    for (int i = 0; i < columns; ++i) defs.push_back({"F" + IntToStr(i + 1), ftString, true});
    return MakeRecordset(defs, rows);
}

class ZqViewTest : public ViewDriver {
public:
    void SetUp() override {
        ViewDriver::SetUp();
        book.entries = {{"基金账套", {"A&1", "甲基金"}}, {"基金账套", {"B\"2", "乙基金"}}, {"其他", {"X9", "另一种"}}};
        book.date = TDateTime(45443.645833);
        statementPath = WriteFile(tempDir + "/对账单.xls", "statement");
    }

    void Open() {
        OpenWindow();
        auto find = [this](auto*& field, const char* name) {
            field = Find<std::remove_reference_t<decltype(*field)>>(kZqView, name);
        };
        find(cbZT, "cbZT");
        find(dtpDate, "dtpDate");
        find(FileDirName, "FileDirName");
        find(BtnQuery, "BtnQuery");
        find(BtnImport, "BtnImport");
        find(BtnExport, "BtnExport");
        find(btnClose, "btnClose");
        find(DiffCheck, "DiffCheck");
        find(ADODataSet1, "ADODataSet1");
        find(ADOExcel, "ADOExcel");
        find(ADOConnection1, "ADOConnection1");
        find(DBGridEh1, "DBGridEh1");
        find(actExcel, "actExcel");
        find(exportAction, "actExportExcel");
    }

    // Selects the first account set and presses "查询".
    void Query() {
        if (cbZT->BookCodes().empty()) cbZT->CheckCode("A&1", true);
        EXPECT_TRUE(BtnQuery->Click());
    }
    // Query answered with `rows`.
    void QueryWith(const RefPtr<TRecordset>& rows) {
        AnswerRows(kQueryMethod, *rows);
        Query();
    }
    // The host accepts the deletion and every row, the reader hands back `statement`.
    void AcceptImport(const RefPtr<TRecordset>& statement) {
        AnswerOk(kDeleteMethod);
        AnswerOk(kInsertMethod);
        Script().readRecordset = statement.get();
        heldStatement = statement;
        FileDirName->UserSetText(statementPath);
    }

    // The visible columns' titles, comma-joined, after "multi" or "single".
    String Layout() const {
        String s = DBGridEh1->UseMultiTitle() ? "multi:" : "single:";
        const TGridSnapshot snap = DBGridEh1->Snapshot();
        for (const auto& c : snap.Columns()) s += c.Caption + ",";
        return s;
    }
    // Rows the grid shows; -1 with the dataset closed.
    int RowsShown() const { return ADODataSet1->Active() ? ADODataSet1->RecordCount() : -1; }

    TqvComboBook* cbZT = nullptr;
    TqvfDateTimePicker* dtpDate = nullptr;
    TFilenameEdit* FileDirName = nullptr;
    TButton *BtnQuery = nullptr, *BtnImport = nullptr, *BtnExport = nullptr, *btnClose = nullptr;
    TCheckBox* DiffCheck = nullptr;
    TADODataSet *ADODataSet1 = nullptr, *ADOExcel = nullptr;
    TADOConnection* ADOConnection1 = nullptr;
    TDBGridEh* DBGridEh1 = nullptr;
    TAction* actExcel = nullptr;
    TRepExportExcel* exportAction = nullptr;
    String statementPath;
    RefPtr<TRecordset> heldStatement;
};

inline const String kOwnLayout = "single:类别,成本,估值增值,利息/股息,";
inline const String kCompareLayout =
    "multi:类别,成本|金蝶EAS,成本|自营,成本|差额,估值增值|金蝶EAS,估值增值|自营,估值增值|差额,"
    "利息/股息|金蝶EAS,利息/股息|自营,利息/股息|差额,";
inline const String kFreshLayout = "multi:资产分类," + kCompareLayout.substr(6);
