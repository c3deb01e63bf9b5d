/*
 * Checks CSV rows, loads them into the book, and answers reads of its figures through an engine
 * chosen from the path, SQLite or PostgreSQL. A load pulls records from a CsvTable, trims and
 * checks them, refuses repeated keys and passes batches to the engine, inside one write
 * transaction that also advances the load serial. Reads go through Reading, which wraps the engine
 * call in a read transaction. The flag inTransaction_ ties these together: a guard made while it
 * is set does nothing, so calls can nest and the outermost guard commits or rolls back. The
 * statement store stays outside and refuses to work while the flag is set.
 */
#include "refhost/book/book.h"

#include <cerrno>
#include <fstream>
#include <span>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "refhost/book/book_engine.h"
#include "refhost/book/csv_reader.h"
#include "refhost/book/pg_book_engine.h"
#include "refhost/book/pg_db.h"
#include "refhost/book/record_schema.h"
#include "refhost/book/sqlite_book_engine.h"

using namespace qvbook;

namespace {

// The exception leaves the load's lambda before Commit, so the guard in LoadInTransaction undoes
// the batches already handed over, unless a caller's outer guard is in charge. The position names
// the row's start, hence column 1.
[[noreturn]] void RefuseRow(const String& source, const CsvRecord& rec, const String& what) {
    throw EParseError(source + " 第 " + std::to_string(rec.line) + " 行：" + what, source, rec.offset, rec.line, 1);
}

// The date as a day number, so that a key that holds it takes four bytes.
int32_t CheckedDay(const String& source, const CsvRecord& rec, const String& text) {
    TDateTime d;
    if (!TryParseYMD(text, d)) RefuseRow(source, rec, "日期“" + text + "”不是 YYYY-MM-DD 格式的日期");
    // The number serves the duplicate check; the engine gets the trimmed text of the field, not
    // this value.
    return static_cast<int32_t>(d.Value);
}

// Text to exact units: "12.5" gives 1250000. An empty field, "1,000" and "1e3" are refused,
// because ParsePlainAmount takes neither separators nor an exponent.
Units CheckedAmount(const String& source, const CsvRecord& rec, const String& column, const String& text) {
    Units u = 0;
    String why;
    if (!ParsePlainAmount(text, u, why)) RefuseRow(source, rec, column + "“" + text + "”不是金额（" + why + "）");
    return u;
}

// The loads trim the fields first, so a field of nothing but spaces is refused here as empty.
String CheckedText(const String& source, const CsvRecord& rec, const String& column, const String& text) {
    if (text.empty()) RefuseRow(source, rec, column + " 为空");
    return text;
}

// The codes a positions or profit-and-loss load may name, read once at its start.
std::unordered_set<String> KnownAccountCodes(BookEngine& engine) {
    // The loads call this inside their write transaction, so no other session can change the
    // account sets between this read and the commit.
    std::unordered_set<String> codes;
    for (BookAccountSet& a : engine.AccountSets(nullptr)) codes.insert(std::move(a.code));
    return codes;
}

// The account column of a positions or profit-and-loss row: a code the book already has.
String CheckedAccount(const std::unordered_set<String>& known, const String& source, const CsvRecord& rec,
                      const String& text) {
    String account = CheckedText(source, rec, "account", text);
    if (!known.count(account)) RefuseRow(source, rec, "未知的账套“" + account + "”");
    return account;
}

// Rows go to the engine in batches of this many: a few statements per batch on a server.
constexpr size_t kLoadBatch = 8192;

// Collects a load's rows and hands the engine each full batch, then the rest.
template <class Row>
class LoadBatches {
public:
    using Put = void (BookEngine::*)(std::span<const Row>);
    // `put` selects the engine method that matches Row. There is no flush on destruction: the load
    // must call Flush after its last row, or the final partial batch is lost. When a row is
    // refused, the rows still waiting here are simply dropped.
    LoadBatches(BookEngine& engine, Put put) : engine_(engine), put_(put) {}
    void Add(Row row) {
        rows_.push_back(std::move(row));
        if (rows_.size() == kLoadBatch) Flush();
    }
    void Flush() {
        if (rows_.empty()) return;
        (engine_.*put_)(rows_);
        // Emptying after a successful put is what lets Add test for equality with kLoadBatch; the
        // vector keeps its capacity for the next batch.
        rows_.clear();
    }

private:
    BookEngine& engine_;
    Put put_;
    std::vector<Row> rows_;
};

// Must run before the checks and the key: " A1" and "A1" are then one account, in the duplicate
// check as in the stored row.
void TrimFields(CsvRecord& rec) {
    for (String& f : rec.fields) f = Trim(f);
}

// Small numbers for the texts of a load's keys: a row's key then takes a few bytes
// however long its texts are, and only the distinct texts are kept.
class TextIds {
public:
    // The size is taken before the insertion, so new texts are numbered 0, 1, 2 and so on. For a
    // text already present try_emplace changes nothing and its first number comes back.
    uint32_t Of(const String& text) { return ids_.try_emplace(text, static_cast<uint32_t>(ids_.size())).first->second; }

private:
    std::unordered_map<String, uint32_t> ids_;
};

// The standard library has no hash for pairs. Multiplying one half first makes (1, 2) and (2, 1)
// hash differently; a collision costs time but no correctness, as the set still compares the whole
// pair.
struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
        return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

// `high` is widened before the shift, and `low` goes through uint32_t so that a negative day
// cannot spread its sign over the upper half. Pack(2, 5) is 0x200000005.
uint64_t Pack(uint32_t high, int32_t low) { return uint64_t{high} << 32 | static_cast<uint32_t>(low); }

// The two key columns come first and the measures follow in the order of kPnlMeasureCodes, so
// measure m is field m + 2; LoadPnl relies on that.
const std::vector<String>& PnlColumnNames() {
    static const std::vector<String> columns = [] {
        std::vector<String> c = {"account", "date"};
        for (const char* m : kPnlMeasureCodes) c.emplace_back(m);
        return c;
    }();
    return columns;
}

// The loads address fields by their position in these lists, so a change of order here needs the
// same change in the f[...] indexes.
const std::vector<String> kAccountColumns = {"code", "name", "ledger_name"};
const std::vector<String> kSecuritiesColumns = {"account", "date", "asset_class", "category",
                                                "cost", "valuation_appreciation", "interest_dividend"};

}  // namespace

String ReadBookInputFile(const String& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EOSError("不能读取“" + path + "”：" + OSErrorText(errno));
    std::ostringstream s;
    // For an empty file this sets the fail bit on `s`, not on `in`; the answer is then an empty
    // text and no error.
    s << in.rdbuf();
    if (in.bad()) throw EOSError("不能读取“" + path + "”");
    return s.str();
}

Book::Book(const String& path, OpenMode mode) : path_(path) {
    // Tested first, because a URI would fail the file check below. Whether a server database
    // without a book is refused is left to OpenPgBook, which gets the same create flag.
    if (IsPostgresUri(path)) {
        engine_ = OpenPgBook(path, mode == OpenMode::OpenOrCreate, kSchemaVersion);
        return;
    }
    if (mode == OpenMode::ExistingOnly && path != ":memory:" && !FileExists(path))
        throw Exception("没有账簿“" + path + "”");
    engine_ = OpenSqliteBook(path, mode == OpenMode::OpenOrCreate, kSchemaVersion);
}

// Defined here, where BookEngine is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Book::~Book() = default;

String Book::Name() const { return engine_->Name(); }

int Book::SchemaVersion() {
    BookTransaction tx(*this, BookTransaction::Kind::Read);
    const int v = engine_->SchemaVersion();
    tx.Commit();
    return v;
}

BookTransaction::BookTransaction(Book& book, Kind kind) : book_(book) {
    // Inside another guard tx_ stays null, which turns Commit and the destructor into no-ops.
    // `kind` is then not looked at: the outer guard's kind holds.
    if (book_.inTransaction_) return;
    tx_ = book_.engine_->Begin(kind == Kind::Write);
    // Set after Begin has succeeded: if it throws, for instance EBookBusy, no destructor runs for
    // this guard and the flag must still be false.
    book_.inTransaction_ = true;
}

BookTransaction::~BookTransaction() {
    if (!tx_) return;
    tx_.reset();
    book_.inTransaction_ = false;
}

void BookTransaction::Commit() {
    if (!tx_) return;
    // If this throws, tx_ is still set, and the destructor then releases it and clears the flag.
    tx_->Commit();
    tx_.reset();
    book_.inTransaction_ = false;
}

namespace {
// One call's read: `read` runs in a read transaction of its own (or the caller's).
template <class Read>
auto Reading(Book& book, Read&& read) {
    BookTransaction tx(book, BookTransaction::Kind::Read);
    // The result is held in a variable across the commit, so `read` must return a value; a reader
    // with nothing to answer returns 0. If it throws, the guard rolls back.
    auto result = read();
    tx.Commit();
    return result;
}
}  // namespace

std::vector<AccountSetInfo> Book::AccountSets(const String& kind) {
    return Reading(*this, [&] { return engine_->AccountSetNames(kind); });
}

std::optional<TDateTime> Book::BusinessDate() {
    std::optional<String> text = Reading(*this, [&] { return engine_->BusinessDate(); });
    if (!text) return std::nullopt;
    TDateTime d;
    // Parsed after the read has ended. The message uses Name() rather than path_, because a
    // connection string must not be shown.
    if (!TryParseYMD(*text, d))
        throw EParseError("账簿“" + Name() + "”中的业务日期“" + *text + "”不是日期", Name());
    return d;
}

void Book::SetBusinessDate(TDateTime date) {
    BookTransaction tx(*this, BookTransaction::Kind::Write);
    engine_->PutBusinessDate(FormatYMD(date));
    tx.Commit();
}

void Book::SetBusinessDate(const String& ymd) {
    TDateTime d;
    // Refused before the other overload begins its transaction, so a bad date does not wait for
    // the write lock.
    if (!TryParseYMD(ymd, d)) throw EParseError("“" + ymd + "”不是 YYYY-MM-DD 格式的日期", "业务日期", 0, 1, 1);
    SetBusinessDate(d);
}

template <class Load>
size_t Book::LoadInTransaction(Load&& load) {
    // The whole file or nothing; readers meanwhile see the book as it was before.
    BookTransaction tx(*this, BookTransaction::Kind::Write);
    size_t n = load();
    // In the same transaction as the rows, so that new figures and their new serial become visible
    // together; a file with no data rows advances it too.
    AdvanceLoadSerial(*engine_);
    tx.Commit();
    return n;
}

// Row by row from the table, in batches, into the engine: a load keeps one batch and a
// few bytes of key per row, whatever the file's size.
size_t Book::LoadAccounts(CsvTable& table) {
    const String& source = table.Source();
    return LoadInTransaction([&] {
        std::unordered_set<String> seen;
        LoadBatches<BookAccountSet> batches(*engine_, &BookEngine::PutAccountSets);
        size_t rows = 0;
        for (CsvRecord rec; table.Next(rec); ++rows) {
            TrimFields(rec);
            const std::vector<String>& f = rec.fields;
            String code = CheckedText(source, rec, "code", f[0]);
            // Account-set codes travel comma-separated in a query's parameter text.
            if (code.find(',') != String::npos) RefuseRow(source, rec, "账套代码“" + code + "”中有逗号");
            // The engine requires distinct keys within a call, and a repeat in a later batch would
            // silently replace the earlier row.
            if (!seen.insert(code).second) RefuseRow(source, rec, "账套“" + code + "”出现了两次");
            // kFundKind is the kind of a new set; the engine keeps the kind of one the book
            // already holds.
            batches.Add(BookAccountSet{code, CheckedText(source, rec, "name", f[1]),
                                       CheckedText(source, rec, "ledger_name", f[2]), kFundKind});
        }
        // Must come before the lambda returns, since LoadInTransaction commits right after.
        batches.Flush();
        return rows;
    });
}

size_t Book::LoadSecurities(CsvTable& table) {
    const String& source = table.Source();
    return LoadInTransaction([&] {
        const std::unordered_set<String> known = KnownAccountCodes(*engine_);
        TextIds accounts, texts;
        std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> seen;
        LoadBatches<SecuritiesEntry> batches(*engine_, &BookEngine::PutSecurities);
        size_t rows = 0;
        for (CsvRecord rec; table.Next(rec); ++rows) {
            TrimFields(rec);
            std::vector<String>& f = rec.fields;
            String account = CheckedAccount(known, source, rec, f[0]);
            const int32_t day = CheckedDay(source, rec, f[1]);
            String assetClass = CheckedText(source, rec, "asset_class", f[2]);
            String category = CheckedText(source, rec, "category", f[3]);
            // These two words name the subtotal and total rows of the answers.
            if (category == "小计" || category == "合计")
                RefuseRow(source, rec, "类别“" + category + "”留作小计和合计行的名称");
            // Four values in two words: account number and day, then asset class and category
            // numbers. One TextIds can serve both text columns because each has its own half of
            // the word. The numbers need only be distinct per text, so the order in which they are
            // given does not matter.
            const std::pair<uint64_t, uint64_t> key{
                Pack(accounts.Of(account), day), Pack(texts.Of(assetClass), static_cast<int32_t>(texts.Of(category)))};
            if (!seen.insert(key).second) RefuseRow(source, rec, "同一账套、日期、资产类别和类别出现了两次");
            SecuritiesSum row{assetClass, category, CheckedAmount(source, rec, "cost", f[4]),
                              CheckedAmount(source, rec, "valuation_appreciation", f[5]),
                              CheckedAmount(source, rec, "interest_dividend", f[6])};
            // The account and date are moved out only here, after the last check or message that
            // uses them; the next record refills the fields.
            batches.Add(SecuritiesEntry{std::move(account), std::move(f[1]), std::move(row)});
        }
        batches.Flush();
        return rows;
    });
}

size_t Book::LoadPnl(CsvTable& table) {
    const String& source = table.Source();
    return LoadInTransaction([&] {
        const std::unordered_set<String> known = KnownAccountCodes(*engine_);
        TextIds accounts;
        std::unordered_set<uint64_t> seen;
        LoadBatches<PnlEntry> batches(*engine_, &BookEngine::PutPnl);
        size_t rows = 0;
        for (CsvRecord rec; table.Next(rec); ++rows) {
            TrimFields(rec);
            std::vector<String>& f = rec.fields;
            String account = CheckedAccount(known, source, rec, f[0]);
            const int32_t day = CheckedDay(source, rec, f[1]);
            // One row per account and day, so a single word is the whole key; account number 3 on
            // day 5 gives 0x300000005.
            if (!seen.insert(Pack(accounts.Of(account), day)).second)
                RefuseRow(source, rec, "账套“" + account + "”在 " + f[1] + " 的数据出现了两次");
            PnlFigures figures{};
            for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m)
                figures[m] = CheckedAmount(source, rec, kPnlMeasureCodes[m], f[m + 2]);
            batches.Add(PnlEntry{std::move(account), std::move(f[1]), figures});
        }
        batches.Flush();
        return rows;
    });
}

// The table is made before the load begins its transaction, so an error thrown while making it
// comes before any write lock is taken.
size_t Book::ImportAccounts(std::string_view csv, const String& source) {
    CsvTable table(csv, kAccountColumns, source);
    return LoadAccounts(table);
}
size_t Book::ImportSecurities(std::string_view csv, const String& source) {
    CsvTable table(csv, kSecuritiesColumns, source);
    return LoadSecurities(table);
}
size_t Book::ImportPnl(std::string_view csv, const String& source) {
    CsvTable table(csv, PnlColumnNames(), source);
    return LoadPnl(table);
}
size_t Book::ImportAccountsFile(const String& path) {
    CsvTable table(path, kAccountColumns);
    return LoadAccounts(table);
}
size_t Book::ImportSecuritiesFile(const String& path) {
    CsvTable table(path, kSecuritiesColumns);
    return LoadSecurities(table);
}
size_t Book::ImportPnlFile(const String& path) {
    CsvTable table(path, PnlColumnNames());
    return LoadPnl(table);
}

std::vector<BookAccountSet> Book::AllAccountSets() {
    return Reading(*this, [&] { return engine_->AccountSets(nullptr); });
}

BookLedgerNames Book::LedgerNames() {
    return Reading(*this, [&] { return engine_->LedgerNames(); });
}

std::vector<String> Book::UnknownAccountSets(const std::vector<String>& codes) {
    return Reading(*this, [&] { return engine_->UnknownAccountSets(codes); });
}

std::vector<SecuritiesSum> Book::SecuritiesSums(const std::vector<String>& codes, const String& date) {
    return Reading(*this, [&] {
        // Noted inside the same read as the sums, so the serial kept for the record belongs to the
        // state of the book the figures came from.
        NoteFiguresRead();
        return engine_->SecuritiesSums(codes, date);
    });
}

std::vector<PnlAccountSums> Book::PnlSums(const std::vector<String>& codes, const String& from, const String& to) {
    std::vector<PnlAccountSums> out;
    out.reserve(codes.size());
    // Entries are copied because the engine's entry is valid during the call only. Unknown codes
    // give none, so the answer can be shorter than `codes`.
    PnlSums(codes, from, to, [&](const PnlAccountSums& a) { out.push_back(a); });
    return out;
}

void Book::PnlSums(const std::vector<String>& codes, const String& from, const String& to,
                   const std::function<void(const PnlAccountSums&)>& each) {
    // Forgotten first, so that a load that fails or covers only some of the sets leaves no names
    // from an earlier one.
    ledgerNamesRead_.reset();
    Reading(*this, [&] {
        NoteFiguresRead();
        if (!keepLedgerNames_) {
            engine_->PnlSums(codes, from, to, each);
            return 0;
        }
        // The sets come in code order, each once; they are every set of the book when as
        // many as the book has, counted in the same read.
        BookLedgerNames names;
        engine_->PnlSums(codes, from, to, [&](const PnlAccountSums& a) {
            names.Add(a.set.code, a.set.ledgerName);
            each(a);
        });
        // Names are counted from the entries received, not from `codes`: in a book of three sets,
        // two known codes give 2 and nothing is kept, while three known and one unknown give 3 and
        // the names are kept.
        if (names.Size() == engine_->CountAccountSets()) ledgerNamesRead_ = std::move(names);
        return 0;
    });
}

PnlFigures Book::PnlSums(const String& code, const String& from, const String& to) {
    std::vector<PnlAccountSums> one = PnlSums(std::vector<String>{code}, from, to);
    // An unknown code yields no entry and so zeros, the same answer as a set without figures.
    return one.empty() ? PnlFigures{} : one.front().sums;
}

// The store is the session's own: a transaction would only cost round trips, and rows
// sent in batches could not follow a rollback.
void Book::OutsideTransactions() const {
    // The flag is also set while one of the book's own reads runs, so the callback given to
    // PnlSums cannot call the statement store either.
    if (inTransaction_) throw Exception("the statement store is no part of the book's transactions");
}

void Book::ClearStatementStore() {
    OutsideTransactions();
    engine_->ClearStatementStore();
}

void Book::AddStatementRow(const StatementRow& row) {
    OutsideTransactions();
    engine_->AddStatementRow(row);
}

std::vector<StatementRow> Book::StatementRows() {
    OutsideTransactions();
    return engine_->StatementRows();
}

String Book::List() {
    return Reading(*this, [&] {
        std::ostringstream out;
        // BusinessDate opens a guard of its own, which does nothing inside this one; the date, the
        // sets and their spans thus come from one state of the book.
        std::optional<TDateTime> date = BusinessDate();
        out << "book " << Name() << " (version " << engine_->SchemaVersion() << ")\n";
        out << "business date: " << (date ? FormatYMD(*date) : String("(not set)")) << "\n";
        std::vector<BookAccountSet> sets = engine_->AccountSets(nullptr);
        out << "account sets: " << sets.size() << "\n";
        // The range is left out when the count is 0, as there is then no first or last date: "0
        // securities rows", but "2 securities rows 2024-01-02..2024-01-03".
        auto span = [](const BookEngine::Span& s, const char* what) {
            std::ostringstream t;
            t << s.count << " " << what;
            if (s.count > 0) t << " " << s.first << ".." << s.last;
            return t.str();
        };
        for (const BookAccountSet& a : sets) {
            out << "  " << a.code << "  " << a.name << "  ledger: " << a.ledgerName << "  kind: " << a.kind << "\n";
            out << "      " << span(engine_->SecuritiesSpan(a.code), "securities rows") << "; "
                << span(engine_->PnlSpan(a.code), "profit-and-loss days") << "\n";
        }
        return String(out.str());
    });
}
