#include "refhost/app/run_record.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "refhost/book/record_codec.h"
#include "refhost/book/sha256.h"
#include "refhost/qvfalib/export_record.h"

namespace {

HostIdentity& IdentitySlot() {
    static HostIdentity identity;
    return identity;
}

template <class T>
T* Find(TComponent* owner, const char* name) {
    return dynamic_cast<T*>(owner->FindComponent(name));
}

bool HasField(const TGridSnapshot& s, const char* field) {
    for (const auto& c : s.Columns())
        if (SameText(c.FieldName, field)) return true;
    return false;
}

String UtcText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

bool EndsWith(const String& s, std::string_view tail) {
    return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), String(tail));
}

// The statement as a file: name, size, modification time and the SHA-256 of its bytes.
void ReadStatement(const String& path, ReconciliationRecord& rec) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    rec.statementPath = ec ? path : abs.lexically_normal().string();
    rec.statementName = std::filesystem::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("无法读取对账单文件“" + path + "”");
    qvbook::Sha256 sha;
    std::vector<char> buf(1 << 16);
    int64_t size = 0;
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        sha.Add(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
        size += in.gcount();
    }
    if (in.bad()) throw Exception("无法读取对账单文件“" + path + "”");
    struct stat st {};
    rec.statementMtime = stat(path.c_str(), &st) == 0 ? UtcText(st.st_mtime) : String();
    rec.statementSize = size;
    rec.statementSha256 = sha.HexDigest();
}

int AlignCode(TAlignment a) { return a == taRightJustify ? 1 : a == taCenter ? 2 : 0; }

int ColumnOf(const RecordGrid& g, const char* field) {
    for (size_t i = 0; i < g.columns.size(); ++i)
        if (SameText(g.columns[i].field, field)) return static_cast<int>(i);
    return -1;
}

qvbook::Units ToUnits(double v) { return static_cast<qvbook::Units>(std::llround(v * qvbook::kUnitsPerOne)); }

// Every row of the grid, written into the record as it is read (the difference filter
// lifted for the walk and put back after, with the current row where it was): the
// stored grid, the number of rows and of rows with a difference (a difference column
// not zero, as the view's filter has it), each difference column's sum over the detail
// rows (subtotals and totals left out), and the profit-and-loss rows' ledger names.
// Numbers are kept without their texts, which the stored grid makes again.
// A profit-and-loss row's ledger name, and whether a statement row filled it.
struct LedgerRow {
    String name;
    bool fromStatement = false;
};

void WalkAllRows(TDBGridEh& grid, ReconciliationRecord& rec, std::vector<LedgerRow>& names) {
    TADODataSet* ds = grid.DataSet();
    const bool filtered = ds && ds->Filtered();
    const TBookmark mark = ds ? ds->GetBookmark() : kNoBookmark;
    if (ds) ds->DisableControls();
    ScopeGuard restore([&] {
        if (!ds) return;
        if (filtered) ds->SetFiltered(true);
        if (mark != kNoBookmark && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
        ds->EnableControls();
    });
    if (filtered) ds->SetFiltered(false);
    TGridSnapshot snap = grid.Snapshot(true);
    snap.SetNumberTexts(false);
    RecordGrid& g = rec.grid;
    for (const auto& c : snap.Columns()) {
        const TField* f = c.Column ? c.Column->Field() : nullptr;
        g.columns.push_back(RecordColumn{c.FieldName, c.Caption, AlignCode(c.Alignment), !c.Column || c.Column->Visible(),
                                         f && f->IsNumeric(), f && f->IsNumeric() ? f->DisplayFormat() : String()});
    }
    for (const auto& line : snap.HeaderRows()) {
        auto& l = g.header.emplace_back();
        for (const auto& h : line) l.push_back(RecordHeaderCell{h.Text, h.Row, h.Column, h.ColSpan});
    }
    std::vector<size_t> diffCols, statementCols;
    for (size_t i = 0; i < g.columns.size(); ++i) {
        if (EndsWith(g.columns[i].field, "_eas")) statementCols.push_back(i);
        if (!EndsWith(g.columns[i].field, "_ce")) continue;
        diffCols.push_back(i);
        // The measure's own title: the caption without its last line ("差额").
        String title = g.columns[i].title;
        if (const size_t bar = title.rfind('|'); bar != String::npos) title.resize(bar);
        rec.sums.push_back(RecordSum{g.columns[i].field, title, 0});
    }
    const int category = ColumnOf(g, "vc_ywlb");
    const int easName = ColumnOf(g, "vc_eas_name");
    String& out = rec.encodedGrid;
    AppendRecordColumns(out, g);
    out.reserve(out.size() + static_cast<size_t>(snap.RowCount()) * 24 * (g.columns.size() + 1));
    snap.ReadRows(0, snap.RowCount(), [&](const TGridRow& row) {
        AppendRecordRowStart(out, row.AnyHighlighted());
        for (const TGridCell& c : row.Cells) AppendRecordCell(out, c.Text, c.Value);
        AppendRecordRowEnd(out);
        ++rec.rowCount;
        bool differs = false;
        for (size_t d : diffCols)
            differs = differs || (!row.Cells[d].Value.IsEmptyOrNull() && row.Cells[d].Value.AsDouble() != 0);
        if (differs) ++rec.diffCount;
        if (easName >= 0) {
            LedgerRow& n = names.emplace_back(LedgerRow{row.Cells[static_cast<size_t>(easName)].Text, false});
            for (size_t c : statementCols) n.fromStatement = n.fromStatement || !row.Cells[c].Value.IsEmptyOrNull();
        }
        if (category >= 0) {
            const String& c = row.Cells[static_cast<size_t>(category)].Text;
            if (c == "小计" || c == "合计") return true;
        }
        for (size_t k = 0; k < diffCols.size(); ++k) {
            const Variant& v = row.Cells[diffCols[k]].Value;
            if (!v.IsEmptyOrNull()) rec.sums[k].sum += ToUnits(v.AsDouble());
        }
        return true;
    });
}

// Profit and loss: statement names that are no ledger name of the account sets
// reconciled (the view matches them ignoring letter case), each with the nearest ledger
// names of the book's account sets that no statement row matched: a renamed fund's old
// name has lost its statement row, and a name a statement row already took is no
// rename of another (numbered names of thousands of sets would otherwise all be near).
void FindLikelyMatches(Book& book, ReconciliationRecord& rec, const std::vector<LedgerRow>& names) {
    if (names.empty()) return;
    const std::vector<BookAccountSet> sets = book.AllAccountSets();
    // The reconciled sets' ledger names, letter case folded as the view compares, each
    // with whether a statement row took it.
    std::vector<String> folded(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) FoldCaseInto(sets[i].ledgerName, folded[i]);
    std::unordered_set<std::string_view> accounts(rec.accounts.begin(), rec.accounts.end());
    std::unordered_map<std::string_view, bool> reconciled;
    reconciled.reserve(sets.size());
    for (size_t i = 0; i < sets.size(); ++i)
        if (accounts.count(sets[i].code)) reconciled.emplace(folded[i], false);
    std::vector<const String*> unmatched;
    String key;
    for (const LedgerRow& n : names) {
        if (n.name.empty()) continue;
        FoldCaseInto(n.name, key);
        const auto it = reconciled.find(key);
        if (it == reconciled.end()) unmatched.push_back(&n.name);
        else if (n.fromStatement) it->second = true;
    }
    if (unmatched.empty()) return;
    std::vector<String> candidates;
    for (size_t i = 0; i < sets.size(); ++i) {
        const auto it = reconciled.find(folded[i]);
        if (it == reconciled.end() || !it->second) candidates.push_back(sets[i].ledgerName);
    }
    const ClosestNameIndex ledger(std::move(candidates));
    for (const String* name : unmatched) rec.matches.push_back(LikelyMatch{*name, ledger.Find(*name)});
}

}  // namespace

void SetHostIdentity(HostIdentity identity) { IdentitySlot() = std::move(identity); }
const HostIdentity& TheHostIdentity() { return IdentitySlot(); }

String RecordTimeNow() { return UtcText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())); }

bool GridShowsComparison(const TDBGridEh& grid) {
    if (!grid.UseMultiTitle()) return false;
    const TGridSnapshot s = grid.Snapshot(true);
    return HasField(s, "en_cb_eas") || HasField(s, "en_jtzsy_eas");
}

ReconciliationRecord BuildRunRecord(Book& book, TComponent* view, const String& started) {
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    auto* box = Find<TqvComboBook>(view, "cbZT");
    auto* date = Find<TqvfDateTimePicker>(view, "dtpDate");
    auto* file = Find<TFilenameEdit>(view, "FileDirName");
    if (!grid || !box || !date || !file || !GridShowsComparison(*grid))
        throw Exception("当前视图没有比对结果，无法生成对账记录");
    auto* date2 = Find<TqvfDateTimePicker>(view, "dtpDate2");
    ReconciliationRecord rec;
    rec.view = date2 ? "pnl" : "securities";
    for (const String& c : SplitCodeList(box->BookCodes())) rec.accounts.push_back(c);
    rec.dateFrom = FormatYMD(date->GetDate());
    rec.dateTo = date2 ? FormatYMD(date2->GetDate()) : rec.dateFrom;
    ReadStatement(file->Text(), rec);
    const auto& read = book.LastFiguresRead();
    rec.loadSerial = read ? read->loadSerial : book.LoadSerial();
    rec.login = book.Login();
    rec.role = book.SessionRole();
    rec.machine = Book::MachineName();
    rec.started = !started.empty() ? started : read ? read->at : RecordTimeNow();
    rec.hostVersion = TheHostIdentity().version;
    rec.hostCommit = TheHostIdentity().commit;
    std::vector<LedgerRow> names;
    WalkAllRows(*grid, rec, names);
    if (rec.view == "pnl") FindLikelyMatches(book, rec, names);
    rec.finished = RecordTimeNow();
    return rec;
}

RecordedRun RunRecorder::Record(TComponent* view, const String& started) {
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    const uint64_t generation = grid && grid->DataSet() ? grid->DataSet()->FieldsGeneration() : 0;
    if (last_ && lastView_ == view && lastGeneration_ == generation) return *last_;
    ReconciliationRecord rec = BuildRunRecord(book_, view, started.empty() ? runStart : started);
    RecordedRun run;
    run.statementSha256 = rec.statementSha256;
    try {
        run.number = book_.AddRecord(std::move(rec));
    } catch (const std::exception& e) {
        throw Exception(String("对账记录未能保存：") + e.what());
    }
    last_ = run;
    lastView_ = view;
    lastGeneration_ = generation;
    return run;
}

void InstallExportRecording(RunRecorder* recorder, std::function<void(const String&)> failed) {
    if (!recorder) {
        SetExportRecordHook(nullptr);
        return;
    }
    SetExportRecordHook([recorder, failed](const TRepExportExcel& action) -> std::vector<std::pair<String, String>> {
        TDBGridEh* grid = action.DBGrid();
        if (!grid || !grid->Owner() || !GridShowsComparison(*grid)) return {};
        try {
            const RecordedRun run = recorder->Record(grid->Owner());
            return {{"对账记录编号", std::to_string(run.number)}, {"对账单SHA-256", run.statementSha256}};
        } catch (const std::exception& e) {
            if (failed) failed(e.what());
            return {};
        }
    });
}
