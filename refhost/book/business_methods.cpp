#include "refhost/book/business_methods.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/data/adoxml.h"
#include "platform/data/recordset.h"
#include "refhost/qvfalib/recordset_answer.h"

using namespace qvbook;

namespace {

constexpr const char* kSubtotal = "小计";
constexpr const char* kTotal = "合计";

// A refused call: its message becomes the error text of a negative answer.
class CallRefused : public Exception {
    using Exception::Exception;
};

// --- parameter texts ---------------------------------------------------------------

// Parses `text` as one XML element named `root`. TAB, LF and CR written as character
// references come through as themselves.
pugi::xml_node ParseParams(pugi::xml_document& doc, const String& text, const char* root) {
    if (Trim(text).empty()) throw CallRefused(String("参数文本为空，应为一个 <") + root + "> 元素");
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw CallRefused("参数文本不是合法的 XML（第 " + std::to_string(r.offset + 1) + " 个字节处）：" +
                          r.description());
    pugi::xml_node element;
    int elements = 0;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_element) {
            element = n;
            ++elements;
        } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            throw CallRefused("参数文本在元素之外有文字");
        }
    }
    if (elements != 1) throw CallRefused(String("参数文本应为一个 <") + root + "> 元素");
    if (String(element.name()) != root)
        throw CallRefused(String("参数文本应为 <") + root + "> 元素，收到的是 <" + element.name() + ">");
    return element;
}

String Attribute(pugi::xml_node e, const char* name) {
    pugi::xml_attribute a = e.attribute(name);
    if (!a) throw CallRefused(String("参数文本缺少属性 ") + name);
    return a.value();
}

String DateAttribute(pugi::xml_node e, const char* name, TDateTime& date) {
    String text = Attribute(e, name);
    if (!TryParseYMD(text, date))
        throw CallRefused(String(name) + " 的值 \"" + text + "\" 不是日期（YYYY-MM-DD）");
    return text;
}

// The selected account-set codes: comma-separated, blanks around each ignored,
// repeats once; at least one.
std::vector<String> ListedCodes(pugi::xml_node e) {
    String text = Attribute(e, "ztbh");
    std::vector<String> codes;
    std::vector<String> listed = SplitCodeList(text);
    std::unordered_set<std::string_view> seen;   // views of `listed`, which stays
    seen.reserve(listed.size());
    for (const String& code : listed)
        if (seen.insert(code).second) codes.push_back(code);
    if (codes.empty()) throw CallRefused("ztbh 中没有账套代码");
    return codes;
}

// Refuses the codes that are no account set of the book, when there are any.
void RefuseUnknown(const std::vector<String>& unknown) {
    if (unknown.empty()) return;
    // The first few name the mistake; a long list of them would only bury it.
    constexpr size_t kNamed = 10;
    String text;
    for (size_t i = 0; i < unknown.size() && i < kNamed; ++i) text += (i ? "、\"" : "\"") + unknown[i] + "\"";
    if (unknown.size() > kNamed) text += " 等 " + std::to_string(unknown.size()) + " 个（另有 " +
                                         std::to_string(unknown.size() - kNamed) + " 个未列出）";
    throw CallRefused("未知的账套代码：" + text);
}

// ListedCodes, every one an account set of the book.
std::vector<String> AccountCodes(Book& book, pugi::xml_node e) {
    std::vector<String> codes = ListedCodes(e);
    RefuseUnknown(book.UnknownAccountSets(codes));
    return codes;
}

// --- answers -----------------------------------------------------------------------

Variant Amount(Units u) { return Variant(UnitsToDouble(u)); }

Units Difference(Units statement, Units own) {
    Units d = 0;
    if (__builtin_sub_overflow(statement, own, &d)) throw CallRefused("差额超出范围");
    return d;
}

void Accumulate(Units& sum, Units add) {
    if (!AddUnits(sum, add, sum)) throw CallRefused("金额合计超出范围");
}

constexpr int kSecuritiesMeasures = 3;
using Triple = std::array<Units, kSecuritiesMeasures>;
constexpr const char* kSecuritiesCodes[kSecuritiesMeasures] = {"cb", "gzzz", "lxgx"};

void Accumulate(Triple& sum, const Triple& add) {
    for (int m = 0; m < kSecuritiesMeasures; ++m) Accumulate(sum[m], add[m]);
}

_RecordsetPtr SecuritiesRecordset() {
    std::vector<TFieldDef> defs = {{"vc_zcfl", ftString, true}, {"vc_ywlb", ftString, true}};
    for (const char* m : kSecuritiesCodes)
        for (const char* side : {"_eas", "_fa", "_ce"})
            defs.push_back({String("en_") + m + side, ftFloat, true});
    return TRecordset::Create(std::move(defs));
}

// One answer row: statement and difference null when `statement` is absent.
void AppendSecuritiesRow(TRecordset& rs, const String& assetClass, const String& category, const Triple& own,
                         const std::optional<Triple>& statement) {
    size_t r = rs.AppendRow();
    rs.Set(r, 0, assetClass);
    rs.Set(r, 1, category);
    for (int m = 0; m < kSecuritiesMeasures; ++m) {
        int col = 2 + 3 * m;
        rs.Set(r, col + 1, Amount(own[m]));
        if (statement) {
            rs.Set(r, col, Amount((*statement)[m]));
            rs.Set(r, col + 2, Amount(Difference((*statement)[m], own[m])));
        }
    }
}

Triple OwnTriple(const SecuritiesSum& s) { return {s.cost, s.valuationAppreciation, s.interestDividend}; }

// --- the comparison ----------------------------------------------------------------

struct ClassBlock {
    // category -> statement and own figures; absent sides count 0
    std::map<String, std::pair<Triple, Triple>> lines;
    Triple statementSubtotal{};
    Triple ownSubtotal{};
};

// Reads the statement's amounts leniently. A text that is no amount is named where the
// user sees it in the statement: its sheet row (the headings are row 2, so record n is
// row n + 2), column letter and heading.
Triple StatementAmounts(const StatementRow& row, const std::array<String, 3>& texts) {
    static const char* const letters[kSecuritiesMeasures] = {"C", "D", "E"};
    static const char* const headings[kSecuritiesMeasures] = {"成本", "估值增值", "利息/股息"};
    Triple out{};
    for (int m = 0; m < kSecuritiesMeasures; ++m) {
        String why;
        if (ParseLenientAmount(texts[m], out[m], why)) continue;
        String place = "对账单第" + std::to_string(row.rowNumber + 2) + "行" + letters[m] + "列（" + headings[m] + "）";
        // A number beyond what the book can hold is an amount, only too large for it.
        String plain;
        for (char c : texts[m])
            if (c != ',' && static_cast<unsigned char>(c) > 32) plain += c;
        double number = 0;
        if (TryStrToFloat(plain, number, TFormatSettings{'.', 0}))
            throw CallRefused(place + "的金额超出范围：" + texts[m]);
        throw CallRefused(place + "不是金额：" + texts[m]);
    }
    return out;
}

// Statement rows are matched to the own rows of the last query on the trimmed
// (asset class, category); its "小计" rows to the own subtotal of their asset class and
// its "合计" row to the own total. The answer keeps the query's order (asset class,
// then category, by bytes): a statement-only category takes its place within its
// asset class, before the subtotal; a statement-only asset class takes its place among
// the others with a subtotal of its own. The total comes last.
_RecordsetPtr Compare(const std::vector<SecuritiesSum>& own, const std::vector<StatementRow>& statement) {
    std::map<String, ClassBlock> classes;
    Triple ownTotal{};
    Triple statementTotal{};
    bool any = !own.empty();
    for (const SecuritiesSum& s : own) {
        ClassBlock& block = classes[s.assetClass];
        Triple t = OwnTriple(s);
        Accumulate(block.lines[s.category].second, t);
        Accumulate(block.ownSubtotal, t);
        Accumulate(ownTotal, t);
    }
    for (const StatementRow& row : statement) {
        String assetClass = Trim(row.assetClass);
        String category = Trim(row.category);
        std::array<String, 3> texts = {Trim(row.cost), Trim(row.valuationAppreciation), Trim(row.interestDividend)};
        if (assetClass.empty() && category.empty() && texts[0].empty() && texts[1].empty() && texts[2].empty())
            continue;   // an empty sheet row
        Triple amounts = StatementAmounts(row, texts);
        any = true;
        if (category == kTotal || (assetClass == kTotal && category.empty()))
            Accumulate(statementTotal, amounts);
        else if (category == kSubtotal)
            Accumulate(classes[assetClass].statementSubtotal, amounts);
        else
            Accumulate(classes[assetClass].lines[category].first, amounts);
    }

    _RecordsetPtr rs = SecuritiesRecordset();
    if (!any) return rs;
    for (const auto& [assetClass, block] : classes) {
        for (const auto& [category, sides] : block.lines)
            AppendSecuritiesRow(*rs, assetClass, category, sides.second, sides.first);
        AppendSecuritiesRow(*rs, assetClass, kSubtotal, block.ownSubtotal, block.statementSubtotal);
    }
    AppendSecuritiesRow(*rs, "", kTotal, ownTotal, statementTotal);
    return rs;
}

// --- the methods -------------------------------------------------------------------

struct MethodState {
    Book& book;
    std::optional<std::vector<SecuritiesSum>> lastQuery;   // own figures of the last "Rpt_lqxtcwdzzq"
};

int Rpt(MethodState& s, const String& params, Variant& answer) {
    pugi::xml_document doc;
    pugi::xml_node e = ParseParams(doc, params, "Params");
    // The codes are checked and summed in one state of the book, whatever loads meanwhile.
    BookTransaction tx(s.book, BookTransaction::Kind::Read);
    std::vector<String> codes = AccountCodes(s.book, e);
    TDateTime date;
    DateAttribute(e, "vc_date", date);
    String type = Attribute(e, "dztype");
    if (type != "1") throw CallRefused("不支持的对账类型 dztype=\"" + type + "\"");

    std::vector<SecuritiesSum> own = s.book.SecuritiesSums(codes, FormatYMD(date));
    tx.Commit();
    _RecordsetPtr rs = SecuritiesRecordset();
    rs->Reserve(own.size() * 2 + 1);
    Triple total{};
    // The rows come ordered by asset class; a subtotal closes each run of one class.
    for (size_t i = 0; i < own.size();) {
        Triple sub{};
        size_t j = i;
        for (; j < own.size() && own[j].assetClass == own[i].assetClass; ++j) {
            AppendSecuritiesRow(*rs, own[j].assetClass, own[j].category, OwnTriple(own[j]), std::nullopt);
            Accumulate(sub, OwnTriple(own[j]));
        }
        AppendSecuritiesRow(*rs, own[i].assetClass, kSubtotal, sub, std::nullopt);
        Accumulate(total, sub);
        i = j;
    }
    if (!own.empty()) AppendSecuritiesRow(*rs, "", kTotal, total, std::nullopt);
    SetRecordsetAnswer(answer, std::move(rs));
    s.lastQuery = std::move(own);
    return 0;
}

int Delete(MethodState& s) {
    s.book.ClearStatementStore();
    return 0;
}

int Insert(MethodState& s, const String& params) {
    pugi::xml_document doc;
    pugi::xml_node e = ParseParams(doc, params, "param");
    String number = Attribute(e, "l_hh");
    StatementRow row;
    String trimmed = Trim(number);
    bool digits = !trimmed.empty() && trimmed.size() <= 18 &&
                  std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw CallRefused("l_hh 的值 \"" + number + "\" 不是行号");
    row.rowNumber = std::stoll(trimmed);
    row.assetClass = Attribute(e, "vc_zcfl");
    row.category = Attribute(e, "vc_ywlb");
    row.cost = Attribute(e, "vc_cb_eas");
    row.valuationAppreciation = Attribute(e, "vc_gzzz_eas");
    row.interestDividend = Attribute(e, "vc_lxgx_eas");
    s.book.AddStatementRow(row);
    return 0;
}

int CompareMethod(MethodState& s, Variant& answer) {
    if (!s.lastQuery) throw CallRefused("尚未查询自营证券数据，无法比对：请先查询（Rpt_lqxtcwdzzq）");
    SetRecordsetAnswer(answer, Compare(*s.lastQuery, s.book.StatementRows()));
    return 0;
}

int QueryPnl(MethodState& s, const String& params, Variant& answer) {
    pugi::xml_document doc;
    pugi::xml_node e = ParseParams(doc, params, "Params");
    BookTransaction tx(s.book, BookTransaction::Kind::Read);
    const std::vector<String> codes = ListedCodes(e);
    // The sums come with a row for every known code, so the book is asked for unknown
    // codes only when rows are missing. Unknown codes are still refused before a date is
    // (a failing sum is said as it is: the book's transaction may be over by then).
    TDateTime from, to;
    try {
        DateAttribute(e, "vc_date_b", from);
        DateAttribute(e, "vc_date_e", to);
    } catch (const CallRefused&) {
        RefuseUnknown(s.book.UnknownAccountSets(codes));
        throw;
    }
    std::vector<TFieldDef> defs = {{"vc_name", ftString, true}, {"vc_eas_name", ftString, true}};
    for (const char* m : kPnlMeasureCodes)
        for (const char* side : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + m + side, ftFloat, true});
    _RecordsetPtr rs = TRecordset::Create(std::move(defs));
    if (from > to) RefuseUnknown(s.book.UnknownAccountSets(codes));
    else {
        // Every account set in one query, in code order, each row made as its sums come.
        rs->Reserve(codes.size());
        s.book.PnlSums(codes, FormatYMD(from), FormatYMD(to), [&](const PnlAccountSums& a) {
            size_t r = rs->AppendRow();
            rs->Set(r, 0, Variant::FromText(a.set.name));
            rs->Set(r, 1, Variant::FromText(a.set.ledgerName));
            for (size_t m = 0; m < a.sums.size(); ++m) rs->Set(r, static_cast<int>(3 + 3 * m), Amount(a.sums[m]));
        });
        if (rs->RowCount() != codes.size()) RefuseUnknown(s.book.UnknownAccountSets(codes));
    }
    tx.Commit();
    SetRecordsetAnswer(answer, std::move(rs));
    return 0;
}

// Runs one method; whatever goes wrong becomes a negative result with its message.
int Guarded(Variant& answer, String& error, const std::function<int()>& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        answer = Variant();
        error = e.what();
        if (error.empty()) error = "未知错误";
        return -1;
    } catch (...) {
        answer = Variant();
        error = "未知错误";
        return -1;
    }
}

}  // namespace

std::vector<std::pair<String, BusinessMethodHandler>> BookBusinessMethods(Book& book) {
    auto s = std::make_shared<MethodState>(MethodState{book, std::nullopt});
    return {
        {"Rpt_lqxtcwdzzq",
         [s](const String& p, Variant& a, String& e) { return Guarded(a, e, [&] { return Rpt(*s, p, a); }); }},
        {"Delete_lqxtcwdzzqeas",
         [s](const String&, Variant& a, String& e) { return Guarded(a, e, [&] { return Delete(*s); }); }},
        {"Insert_lqxtcwdzzqeas",
         [s](const String& p, Variant& a, String& e) { return Guarded(a, e, [&] { return Insert(*s, p); }); }},
        {"Compare_lqxtcwdz",
         [s](const String&, Variant& a, String& e) { return Guarded(a, e, [&] { return CompareMethod(*s, a); }); }},
        {"Query_lqxtcwdztzsyfa",
         [s](const String& p, Variant& a, String& e) { return Guarded(a, e, [&] { return QueryPnl(*s, p, a); }); }},
    };
}

void RegisterBookBusinessMethods(Book& book) {
    for (auto& [name, handler] : BookBusinessMethods(book)) RegisterBusinessMethod(name, std::move(handler));
}
