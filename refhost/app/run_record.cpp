#include "refhost/app/run_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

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

// v in units, rounded half away from zero as std::llround rounds, without a call for each
// of the hundreds of thousands of differences summed: below 2^52 in size the truncation and
// what it leaves are exact.
qvbook::Units ToUnits(double v) {
    const double x = v * qvbook::kUnitsPerOne;
    if (!(x > -4503599627370496.0 && x < 4503599627370496.0)) return static_cast<qvbook::Units>(std::llround(x));
    auto units = static_cast<qvbook::Units>(x);
    const double rest = x - static_cast<double>(units);
    if (rest >= 0.5) ++units;
    else if (rest <= -0.5) --units;
    return units;
}

// A profit-and-loss row's ledger name, and whether a statement row filled it. The name
// is looked at where the grid's recordset keeps it (unchanged until the record is
// written), or else kept here.
struct LedgerRow {
    std::string_view kept;
    String own;
    bool fromStatement = false;
    std::string_view Name() const { return kept.data() ? kept : std::string_view(own); }
};

// The record's grid made from rows as they are read: the stored grid, the number of rows
// and of rows with a difference (a difference column not zero, as the view's filter has
// it), each difference column's sum over the detail rows (subtotals and totals left out),
// and the profit-and-loss rows' ledger names. Numbers are kept without their texts, which
// the stored grid makes again.
class GridEncoder {
public:
    // `names`: the rows' ledger names, a piece per run of rows packed, in the rows' order.
    GridEncoder(const TGridSnapshot& snap, ReconciliationRecord& rec, std::vector<std::vector<LedgerRow>>& names)
        : rec_(rec), names_(names) {
        RecordGrid& g = rec.grid;
        for (const auto& c : snap.Columns()) {
            const TField* f = c.Column ? c.Column->Field() : nullptr;
            g.columns.push_back(RecordColumn{c.FieldName, c.Caption, AlignCode(c.Alignment),
                                             !c.Column || c.Column->Visible(), f && f->IsNumeric(),
                                             f && f->IsNumeric() ? f->DisplayFormat() : String()});
        }
        for (const auto& line : snap.HeaderRows()) {
            auto& l = g.header.emplace_back();
            for (const auto& h : line) l.push_back(RecordHeaderCell{h.Text, h.Row, h.Column, h.ColSpan});
        }
        for (size_t i = 0; i < g.columns.size(); ++i) {
            if (EndsWith(g.columns[i].field, "_eas")) statementCols_.push_back(i);
            if (!EndsWith(g.columns[i].field, "_ce")) continue;
            diffCols_.push_back(i);
            // The measure's own title: the caption without its last line ("差额").
            String title = g.columns[i].title;
            if (const size_t bar = title.rfind('|'); bar != String::npos) title.resize(bar);
            rec.sums.push_back(RecordSum{g.columns[i].field, title, 0});
        }
        category_ = ColumnOf(g, "vc_ywlb");
        easName_ = ColumnOf(g, "vc_eas_name");
        String& first = rec.encodedGrid.emplace_back();
        AppendRecordColumns(first, g);
        // Room for the rows as a grid of amounts packs them (a few bytes a cell).
        rowRoom_ = 6 * g.columns.size() + 32;
        first.reserve(first.size() + static_cast<size_t>(snap.RowCount()) * rowRoom_);
        differences_ = RecordDifferenceSources(g.columns);
    }

    size_t RowRoom() const { return rowRoom_; }   // the bytes a row is given beforehand

    // What packing a run of rows gives besides their text: their counts, the sums of
    // their differences and their ledger names, added to the record's in the rows' order.
    struct Figures {
        int64_t rows = 0, differing = 0;
        std::vector<decltype(RecordSum::sum)> sums;
        std::vector<LedgerRow> names;
    };

    // Rows first .. last-1 of the grid in order, each with whether the cell event
    // highlighted it, packed onto `out`. Runs of rows may be packed at once on threads of
    // their own: a row is packed by itself.
    void Pack(const TGridStoredRows& rows, const std::vector<uint8_t>& highlighted, size_t first, size_t last,
              String& out, Figures& fig) const {
        if (highlighted.size() != rows.RowCount() || last > rows.RowCount()) throw Exception("对账记录未完成：读表格失败");
        const size_t width = rec_.grid.columns.size();
        std::vector<Cell> cells(width);
        std::vector<String> texts(width);   // per column: a cell's display text made for it
        fig.sums.assign(diffCols_.size(), 0);
        if (easName_ >= 0) fig.names.reserve(last - first);
        for (size_t r = first; r < last; ++r) {
            RecordRowWriter row(out, highlighted[r]);
            for (size_t c = 0; c < width; ++c) {
                const Variant& v = rows.Value(r, c);
                if (v.VarType() == TVarType::Double) {
                    cells[c] = Cell{v.DoubleRef(), nullptr, {}};
                    const RecordDifferenceSource d = differences_[c];
                    double statement = 0, own = 0;
                    if (d.statement >= 0 && cells[static_cast<size_t>(d.statement)].Number(statement) &&
                        cells[static_cast<size_t>(d.own)].Number(own))
                        row.Difference(v.DoubleRef(), statement, own);
                    else
                        row.Number(v.DoubleRef());
                } else {
                    // Each column's text stays where it is until the row ends.
                    const std::string_view text = rows.Text(c, v, texts[c]);
                    cells[c] = Cell{0, &v, text};
                    row.Cell(text, v);
                }
            }
            row.End();
            AddFigures(cells, fig);
        }
    }

    // The figures of the next run of rows.
    void Add(Figures&& fig) {
        rec_.rowCount += fig.rows;
        rec_.diffCount += fig.differing;
        for (size_t k = 0; k < fig.sums.size(); ++k) rec_.sums[k].sum += fig.sums[k];
        names_.push_back(std::move(fig.names));
    }

private:
    // A cell of the row being packed: a number, or the other cell it is.
    struct Cell {
        double number = 0;
        const Variant* value = nullptr;   // with `text`, for a cell that is no plain number
        std::string_view text;
        bool Empty() const { return value && value->IsEmptyOrNull(); }
        // Its number, when it holds one (with or without a text).
        bool Number(double& v) const {
            if (value && value->VarType() != TVarType::Double) return false;
            v = value ? value->DoubleRef() : number;
            return true;
        }
        double AsDouble() const { return value ? value->AsDouble() : number; }
        std::string_view Text() const { return text; }
    };

    void AddFigures(const std::vector<Cell>& cells, Figures& fig) const {
        ++fig.rows;
        bool differs = false;
        for (size_t d : diffCols_) differs = differs || (!cells[d].Empty() && cells[d].AsDouble() != 0);
        if (differs) ++fig.differing;
        if (easName_ >= 0) {
            const Cell& name = cells[static_cast<size_t>(easName_)];
            LedgerRow& n = fig.names.emplace_back();
            if (name.value && name.value->VarType() == TVarType::String && name.value->StrRef() == name.Text())
                n.kept = name.value->StrRef();
            else
                n.own = String(name.Text());
            for (size_t c : statementCols_) n.fromStatement = n.fromStatement || !cells[c].Empty();
        }
        if (category_ >= 0) {
            const std::string_view c = cells[static_cast<size_t>(category_)].Text();
            if (c == "小计" || c == "合计") return;
        }
        for (size_t k = 0; k < diffCols_.size(); ++k) {
            const Cell& v = cells[diffCols_[k]];
            if (!v.Empty()) fig.sums[k] += ToUnits(v.AsDouble());
        }
    }

    ReconciliationRecord& rec_;
    std::vector<std::vector<LedgerRow>>& names_;
    std::vector<size_t> diffCols_, statementCols_;
    int category_ = -1, easName_ = -1;
    size_t rowRoom_ = 0;
    std::vector<RecordDifferenceSource> differences_;
};

// Up to `expected` texts filed under their hash, each once, numbered 0, 1, ... as they
// come: one flat table probed in turn (tens of thousands of names are then a few cache
// lines each, not a node and a bucket list apiece). The texts stay where the caller
// keeps them.
class TextTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    explicit TextTable(size_t expected) {
        size_t n = 16;
        while (n < 2 * expected) n *= 2;
        slots_.assign(n, Slot{});
        mask_ = n - 1;
        texts_.reserve(expected);
    }
    // The text's number, new or not.
    uint32_t Add(std::string_view t) {
        const size_t h = std::hash<std::string_view>()(t);
        size_t i = h & mask_;
        for (; slots_[i].id != 0; i = (i + 1) & mask_)
            if (slots_[i].tag == Tag(h) && texts_[slots_[i].id - 1] == t) return slots_[i].id - 1;
        texts_.push_back(t);
        slots_[i] = Slot{Tag(h), static_cast<uint32_t>(texts_.size())};
        return slots_[i].id - 1;
    }
    uint32_t Find(std::string_view t) const {
        const size_t h = std::hash<std::string_view>()(t);
        for (size_t i = h & mask_; slots_[i].id != 0; i = (i + 1) & mask_)
            if (slots_[i].tag == Tag(h) && texts_[slots_[i].id - 1] == t) return slots_[i].id - 1;
        return kNone;
    }
    size_t Size() const { return texts_.size(); }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t id = 0;   // the text's number + 1; 0 for a free slot
    };
    static uint32_t Tag(size_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32); }
    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    size_t mask_ = 0;
};

// The book's account sets as the likely matches need them: their codes and ledger names
// in one text, the names' letter case folded as the view compares them, and the names of
// the sets reconciled, each once (what the rows need not wait for).
struct LedgerNames {
    BookLedgerNames sets;
    std::vector<std::string_view> folded;   // per set; most names are folded already and are viewed in `sets`
    String foldedText;                      // the others' folded forms
    TextTable reconciled{0};                // the reconciled sets' folded names
    std::vector<uint32_t> setKey;           // per set: its folded name's number in `reconciled`, or kNone
};

// Per set of `sets` (code order): whether it is one of `codes`. Codes in that order too
// (a whole book's, as they are listed) are walked beside them; others are looked up.
std::vector<char> ReconciledSets(const BookLedgerNames& sets, const std::vector<String>& codes) {
    std::vector<char> out(sets.Size(), 0);
    if (std::is_sorted(codes.begin(), codes.end())) {
        size_t k = 0;
        for (size_t i = 0; i < sets.Size() && k < codes.size(); ++i) {
            const std::string_view code = sets.Code(i);
            while (k < codes.size() && std::string_view(codes[k]) < code) ++k;
            out[i] = k < codes.size() && codes[k] == code;
        }
        return out;
    }
    TextTable accounts(codes.size());
    for (const String& code : codes) accounts.Add(code);
    for (size_t i = 0; i < sets.Size(); ++i) out[i] = accounts.Find(sets.Code(i)) != TextTable::kNone;
    return out;
}

// `read`: the names as the run's figure load read them, when it kept them.
std::unique_ptr<LedgerNames> ReadLedgerNames(Book& book, const std::vector<String>& codes,
                                             std::optional<BookLedgerNames> read) {
    auto ledger = std::make_unique<LedgerNames>();
    ledger->sets = read ? std::move(*read) : book.LedgerNames();
    const BookLedgerNames& sets = ledger->sets;
    const size_t n = sets.Size();
    // The folded forms that differ are made one after another, and viewed once all are.
    std::vector<std::pair<size_t, size_t>> made(n, {0, String::npos});   // per set: where in foldedText
    String key;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view name = sets.LedgerName(i);
        if (IsCaseFolded(name)) continue;
        FoldCaseInto(name, key);
        made[i] = {ledger->foldedText.size(), key.size()};
        ledger->foldedText += key;
    }
    ledger->folded.resize(n);
    for (size_t i = 0; i < n; ++i)
        ledger->folded[i] = made[i].second == String::npos ? sets.LedgerName(i)
                                                            : std::string_view(ledger->foldedText).substr(made[i].first, made[i].second);
    const std::vector<char> reconciledSet = ReconciledSets(sets, codes);
    ledger->reconciled = TextTable(n);
    ledger->setKey.assign(n, TextTable::kNone);
    for (size_t i = 0; i < n; ++i)
        if (reconciledSet[i]) ledger->setKey[i] = ledger->reconciled.Add(ledger->folded[i]);
    for (size_t i = 0; i < n; ++i)
        if (!reconciledSet[i]) ledger->setKey[i] = ledger->reconciled.Find(ledger->folded[i]);
    return ledger;
}

// Profit and loss: statement names that are no ledger name of the account sets
// reconciled (the view matches them ignoring letter case), each with the nearest ledger
// names of the book's account sets that no statement row matched: a renamed fund's old
// name has lost its statement row, and a name a statement row already took is no
// rename of another (numbered names of thousands of sets would otherwise all be near).
// The matches are written as the record keeps them.
void FindLikelyMatches(const LedgerNames& ledger, ReconciliationRecord& rec,
                       const std::vector<std::vector<LedgerRow>>& names) {
    const TextTable& reconciled = ledger.reconciled;
    std::vector<char> taken(reconciled.Size(), 0);
    std::vector<std::string_view> unmatched;
    String key;
    for (const auto& piece : names) {
        for (const LedgerRow& n : piece) {
            const std::string_view name = n.Name();
            if (name.empty()) continue;
            uint32_t k;
            if (IsCaseFolded(name)) {
                k = reconciled.Find(name);
            } else {
                FoldCaseInto(name, key);
                k = reconciled.Find(key);
            }
            if (k == TextTable::kNone) unmatched.push_back(name);
            else if (n.fromStatement) taken[k] = 1;
        }
    }
    if (unmatched.empty()) return;
    std::vector<String> candidates;
    for (size_t i = 0; i < ledger.sets.Size(); ++i) {
        const uint32_t k = ledger.setKey[i];
        if (k == TextTable::kNone || !taken[k]) candidates.emplace_back(ledger.sets.LedgerName(i));
    }
    const ClosestNameIndex index(std::move(candidates));
    for (const std::string_view name : unmatched) AppendLikelyMatch(rec.encodedMatches, name, index.Find(name));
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

namespace {

uint64_t GenerationOf(TComponent* view) {
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    return grid && grid->DataSet() ? grid->DataSet()->FieldsGeneration() : 0;
}

RecordedRun Store(Book& book, ReconciliationRecord rec) {
    RecordedRun run;
    run.statementSha256 = rec.statementSha256;
    try {
        run.number = book.AddRecord(std::move(rec));
    } catch (const std::exception& e) {
        throw Exception(String("对账记录未能保存：") + e.what());
    }
    return run;
}

}  // namespace

RunRecorder::~RunRecorder() {
    if (pending_.valid()) pending_.wait();
}

bool RunRecorder::IsLast(TComponent* view) const {
    return last_ && lastView_ == view && lastGeneration_ == GenerationOf(view);
}

RecordedRun RunRecorder::Record(TComponent* view, const String& started) {
    if (pending_.valid()) Wait();
    if (IsLast(view)) return *last_;
    // Written on this thread: the memory a write takes (the grid twice) is then what the
    // rest of the run gives back, not the other thread's.
    Begin(view, started, false);
    return Wait();
}

// The record's inputs are read from the view's controls and its rows from the grid on
// this thread; a thread of their own packs the rows as they come. The record's thread
// hashes the statement and reads the ledger names meanwhile, then looks for likely
// matches and writes the record (unless `storeThere` is false: then Wait writes it).
void RunRecorder::Begin(TComponent* view, const String& startedGiven, bool storeThere) {
    if (pending_.valid()) Wait();
    if (IsLast(view)) return;
    const String started = startedGiven.empty() ? runStart : startedGiven;
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    auto* box = Find<TqvComboBook>(view, "cbZT");
    auto* date = Find<TqvfDateTimePicker>(view, "dtpDate");
    auto* file = Find<TFilenameEdit>(view, "FileDirName");
    if (!grid || !box || !date || !file || !GridShowsComparison(*grid))
        throw Exception("当前视图没有比对结果，无法生成对账记录");
    auto* date2 = Find<TqvfDateTimePicker>(view, "dtpDate2");
    auto rec = std::make_shared<ReconciliationRecord>();
    rec->view = date2 ? "pnl" : "securities";
    for (const String& c : SplitCodeList(box->BookCodes())) rec->accounts.push_back(c);
    rec->dateFrom = FormatYMD(date->GetDate());
    rec->dateTo = date2 ? FormatYMD(date2->GetDate()) : rec->dateFrom;
    const String statement = file->Text();
    const auto& read = book_.LastFiguresRead();
    rec->loadSerial = read ? read->loadSerial : book_.LoadSerial();
    rec->login = book_.Login();
    rec->role = book_.SessionRole();
    rec->machine = Book::MachineName();
    rec->started = !started.empty() ? started : read ? read->at : RecordTimeNow();
    rec->hostVersion = TheHostIdentity().version;
    rec->hostCommit = TheHostIdentity().commit;

    // Every row, whatever the difference filter shows: the filter is lifted while the
    // cell event is asked about each row (it needs the row as the current record) and
    // put back after, with the current row where it was. The rows' values are then read
    // on a thread of their own straight from the recordset, while this thread goes on.
    TADODataSet* ds = grid->DataSet();
    TGridSnapshot snap = grid->Snapshot(true);
    std::vector<uint8_t> highlighted;
    TGridStoredRows stored;
    {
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
        highlighted = snap.RowHighlights(0, snap.RowCount());
        stored = snap.StoredRows();
    }
    auto names = std::make_shared<std::vector<std::vector<LedgerRow>>>();
    auto encoder = std::make_shared<GridEncoder>(snap, *rec, *names);
    // The rows are packed on a thread of their own; what needs no rows is read meanwhile:
    // the statement's hash, and on the record's thread the book's ledger names. The
    // record's thread then waits for both.
    // A large grid in two halves at once: the packing is as long as the ledger names and
    // the write together, and with cores to spare the run waits for the longest of them.
    std::future<void> packed = std::async(std::launch::async, [encoder, rec, stored = std::move(stored),
                                                               highlighted = std::move(highlighted)] {
        constexpr size_t kRowsToSplit = 8192;
        const size_t n = stored.RowCount(), half = n >= kRowsToSplit ? n / 2 : n;
        GridEncoder::Figures second;
        String secondText;   // the grid's second piece, deflated after the first as if one text
        std::future<void> later;
        if (half < n) {
            later = std::async(std::launch::async, [&] {
                secondText.reserve((n - half) * encoder->RowRoom());
                encoder->Pack(stored, highlighted, half, n, secondText, second);
            });
        }
        GridEncoder::Figures first;
        encoder->Pack(stored, highlighted, 0, half, rec->encodedGrid.front(), first);
        encoder->Add(std::move(first));
        if (later.valid()) {
            later.get();
            rec->encodedGrid.push_back(std::move(secondText));
            encoder->Add(std::move(second));
        }
    });
    // The statement is hashed on a thread of its own too: with cores to spare the record
    // is then written about when the output is printed, not after.
    std::future<void> hashed = std::async(std::launch::async, [rec, statement] { ReadStatement(statement, *rec); });
    Book& book = book_;
    const bool pnl = rec->view == "pnl";
    const std::vector<String> accounts = pnl ? rec->accounts : std::vector<String>();
    std::optional<BookLedgerNames> ledgerRead = pnl ? book.TakeLedgerNamesRead() : std::nullopt;
    pending_ = std::async(std::launch::async, [&book, rec, names, encoder, accounts, pnl, storeThere,
                                               ledgerRead = std::move(ledgerRead),
                                               packed = std::move(packed), hashed = std::move(hashed)]() mutable {
        // `rec`'s statement fields are the hashing thread's until `hashed` is ready, its
        // grid, counts and sums the packer's until `packed` is.
        std::optional<std::exception_ptr> failed;
        std::unique_ptr<LedgerNames> ledger;
        try {
            if (pnl) ledger = ReadLedgerNames(book, accounts, std::move(ledgerRead));
        } catch (...) {
            failed = std::current_exception();
        }
        try {
            hashed.get();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
        packed.get();   // the packer's failure
        encoder.reset();
        if (failed) std::rethrow_exception(*failed);
        if (ledger) FindLikelyMatches(*ledger, *rec, *names);
        ledger.reset();
        names.reset();
        rec->finished = RecordTimeNow();
        if (!storeThere) return Done{std::nullopt, rec};
        return Done{Store(book, std::move(*rec)), nullptr};
    });
    lastView_ = view;
    lastGeneration_ = GenerationOf(view);
}

RecordedRun RunRecorder::Wait() {
    if (!pending_.valid()) {
        if (last_) return *last_;
        throw Exception("当前视图没有比对结果，无法生成对账记录");
    }
    std::future<Done> f = std::move(pending_);
    try {
        Done done = f.get();
        last_ = done.stored ? *done.stored : Store(book_, std::move(*done.rec));
    } catch (...) {
        lastView_ = nullptr;
        last_.reset();
        throw;
    }
    return *last_;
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
