/*
 * Checks the services a host offers its modules: turning answer text into a recordset, the wait
 * form, and the list of account sets. SetRecordsetAnswer writes a recordset as text and may keep
 * the object; XmlToRecordSet, given exactly that text, hands the kept object over once and
 * otherwise parses. The tests tell the two ways apart by comparing pointers, and compare contents
 * through Dump, with a direct ReadAdoXml call as the measure. The remaining tests use a recording
 * backend and an in-memory book.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hostapi/qvfaLib.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvfalib/host_book.h"
#include "refhost/qvfalib/recordset_answer.h"

namespace {

const char* const kAnswer =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
    " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
    "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
    "<s:AttributeType name='vc_ztbh' rs:number='1'><s:datatype dt:type='string' dt:maxLength='20'/></s:AttributeType>"
    "<s:extends type='rs:rowbase'/></s:ElementType></s:Schema>"
    "<rs:data><z:row vc_ztbh='001'/><z:row vc_ztbh='002'/></rs:data></xml>";

TEST(XmlToRecordSet, ReadsAnAnswer) {
    _RecordsetPtr rs;
    XmlToRecordSet(kAnswer, rs);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 2);
    // Rows count from 0, so row 1 is the second one. The lower-case field of the answer is found
    // by its upper-case name.
    EXPECT_EQ(rs->Get(1, rs->FieldIndex("VC_ZTBH")).AsString(), "002");
}

TEST(XmlToRecordSet, MalformedAnswerRaisesTheReadersMessage) {
    const char* const bad[] = {"<xml><unclosed", "", "not xml at all", nullptr};
    for (const char* text : bad) {
        // The expected wording is taken from ReadAdoXml itself, so the test does not depend on
        // what the message says. A null pointer must give the same message as an empty text.
        String readerMessage;
        try {
            ReadAdoXml(text ? text : "");
        } catch (const EParseError& e) {
            readerMessage = e.what();
        }
        ASSERT_FALSE(readerMessage.empty()) << "the reader accepted " << (text ? text : "(null)");
        // Starts out set, so that the check after the call can tell a cleared pointer from one
        // that was never touched.
        _RecordsetPtr rs = TRecordset::Create({TFieldDef{"old"}});
        try {
            XmlToRecordSet(text, rs);
            ADD_FAILURE() << "no exception for " << (text ? text : "(null)");
        } catch (const EParseError& e) {
            EXPECT_EQ(String(e.what()), readerMessage);
        }
        EXPECT_FALSE(rs) << "an earlier recordset stays behind";
    }
}

// Every value of a recordset with its kind and bits: what reading its text gives must
// be what the kept recordset holds.
String Dump(const TRecordset& rs) {
    String out = std::to_string(rs.RecordCount()) + "\n";
    for (const TFieldDef& d : rs.FieldDefs())
        out += d.Name + ":" + std::to_string(d.DataType) + ":" + std::to_string(d.Nullable) + "\n";
    for (size_t r = 0; r < rs.RowCount(); ++r) {
        for (const Variant& v : rs.Row(r)) {
            // The kind comes first, so that a null and an empty text, neither of which has
            // characters to show, still differ in the dump.
            out += std::to_string(static_cast<int>(v.VarType())) + "=";
            // A number is written as its 64 bits: 0.0 and -0.0 compare equal but differ in the
            // sign bit, and decimal text could round away the last digits.
            if (v.VarType() == TVarType::Double) {
                const double d = v.AsDouble();
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                out += std::to_string(bits);
            } else if (!v.IsEmptyOrNull()) {
                out += v.AsString();
            }
            out += ";";
        }
        out += "\n";
    }
    return out;
}

TEST(XmlToRecordSet, HandsOverTheAnsweredRecordsetOnlyWhereItsTextReadsBackTheSame) {
    using Row = std::vector<Variant>;
    struct Case {
        const char* what;
        std::vector<TFieldDef> defs;
        std::vector<Row> rows;
        // Whether ReadsBackAsIs accepts the rows, and so whether XmlToRecordSet must return the
        // very same object.
        bool kept;
    };
    const std::vector<TFieldDef> mixed = {{"vc_name", ftString, true}, {"en_fa", ftFloat, true},
                                          {"l_n", ftInteger, false}, {"b", ftBoolean, true},
                                          {"_odd name", ftString, true}, {"d", ftDateTime, true}};
    // Each case that is not kept holds one value that changes on its way through the text. For the
    // date, .123456789 of a day is 10666666.5696 milliseconds, so a whole number of milliseconds
    // cannot restore the same bits.
    const Case cases[] = {
        {"texts, numbers and nulls",
         mixed,
         {Row{Variant("总账账套00001"), Variant(1234567.89), Variant(int64_t{-7}), Variant(true),
              Variant("a\tb\nc\r\nd & <'\"> " + String(40, 'x')), Variant::Null()},
          Row{Variant(""), Variant(-0.01), Variant(int64_t{0}), Variant(false), Variant::Null(), Variant::Null()},
          Row{Variant::Null(), Variant(1e-300), Variant(int64_t{1} << 60), Variant::Null(), Variant("  "), Variant::Null()}},
         true},
        {"no rows", mixed, {}, true},
        {"a negative zero reads back as 0", mixed,
         {Row{Variant("x"), Variant(-0.0), Variant(int64_t{1}), Variant::Null(), Variant::Null(), Variant::Null()}}, false},
        {"a date reads back at whole milliseconds", mixed,
         {Row{Variant("x"), Variant::Null(), Variant(int64_t{1}), Variant::Null(), Variant::Null(),
              Variant(TDateTime(45380.123456789))}}, false},
        {"an integer in a number field reads back as a number", mixed,
         {Row{Variant("x"), Variant(int64_t{5}), Variant(int64_t{1}), Variant::Null(), Variant::Null(), Variant::Null()}}, false},
        {"an empty value reads back as null", mixed,
         {Row{Variant(), Variant::Null(), Variant(int64_t{1}), Variant::Null(), Variant::Null(), Variant::Null()}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _RecordsetPtr rs = TRecordset::Create(c.defs);
        for (const Row& r : c.rows) rs->AppendRow(r);
        const _RecordsetPtr answered = rs;   // only to tell it apart (freed, its place could be reused)
        // Asked before the move below, which leaves rs null.
        EXPECT_EQ(ReadsBackAsIs(*rs), c.kept);
        Variant answer;
        SetRecordsetAnswer(answer, std::move(rs));
        EXPECT_FALSE(rs);
        const String text = answer.AsString();
        // A plain parse of the text is the measure for both outcomes: a kept recordset must look
        // just like a parsed one.
        const String read = Dump(*ReadAdoXml(text));

        _RecordsetPtr got;
        XmlToRecordSet(text.c_str(), got);
        ASSERT_TRUE(got);
        EXPECT_EQ(got.get() == answered.get(), c.kept);
        EXPECT_EQ(Dump(*got), read);
        // Handed over once: the module owns and changes what it was given.
        _RecordsetPtr again;
        XmlToRecordSet(text.c_str(), again);
        ASSERT_TRUE(again);
        // got is still alive here, so a different address proves a separate object.
        EXPECT_NE(again.get(), got.get());
        EXPECT_EQ(Dump(*again), read);
    }
}

TEST(XmlToRecordSet, AnotherTextIsReadAsItIs) {
    _RecordsetPtr rs = TRecordset::Create({TFieldDef{"vc_ztbh"}});
    rs->AppendRow({Variant("009")});
    const _RecordsetPtr answered = rs;
    Variant answer;
    SetRecordsetAnswer(answer, std::move(rs));
    const String text = answer.AsString();
    // Near misses that must not match: another document, the answer without its last character,
    // and the answer with one blank more. A trailing blank is legal XML and leaves the rows equal,
    // so only the pointer shows that the text was read afresh.
    for (const String& other : {String(kAnswer), text.substr(0, text.size() - 1), text + " "}) {
        _RecordsetPtr got;
        try {
            XmlToRecordSet(other.c_str(), got);
        } catch (const EParseError&) {
            continue;   // a cut text is no document: read, not handed the kept answer
        }
        ASSERT_TRUE(got);
        EXPECT_NE(got.get(), answered.get());
        EXPECT_EQ(Dump(*got), Dump(*ReadAdoXml(other)));
    }
    _RecordsetPtr kept;
    XmlToRecordSet(text.c_str(), kept);   // still kept after the other texts
    EXPECT_EQ(kept.get(), answered.get());
}

TEST(WaitForm, ReplacesItsTextAndClosesThroughTheBackend) {
    RecordingUiBackend ui;
    SetUiBackend(&ui);
    ShowWaitForm("正在读取对账单...");
    ShowWaitForm("正在比对...");
    CloseWaitForm();
    // Uninstalled before the assertions, because a failed ASSERT returns at once and would leave
    // the destroyed local ui installed.
    SetUiBackend(nullptr);
    // Two texts and one close: the second ShowWaitForm arrives as a further WaitText, with no
    // WaitClosed in between.
    ASSERT_EQ(ui.events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<RecordingUiBackend::WaitText>(ui.events[0]));
    EXPECT_EQ(std::get<RecordingUiBackend::WaitText>(ui.events[0]).text, "正在读取对账单...");
    ASSERT_TRUE(std::holds_alternative<RecordingUiBackend::WaitText>(ui.events[1]));
    EXPECT_EQ(std::get<RecordingUiBackend::WaitText>(ui.events[1]).text, "正在比对...");
    EXPECT_TRUE(std::holds_alternative<RecordingUiBackend::WaitClosed>(ui.events[2]));
    EXPECT_FALSE(ui.waitOpen);
}

TEST(MemoryHostBook, ListsTheAccountSetsOfAKindInCodeOrder) {
    MemoryHostBook book;
    // The wanted kind is entered with 003 before 002 and another kind between them, so that both
    // the filter and the ordering matter.
    book.entries = {{"基金账套", {"003", "丙"}}, {"证券账套", {"001", "甲"}}, {"基金账套", {"002", "乙"}}};
    const auto sets = book.AccountSets("基金账套");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].Code, "002");
    EXPECT_EQ(sets[1].Code, "003");
    EXPECT_EQ(sets[1].Name, "丙");
    EXPECT_TRUE(book.AccountSets("其他").empty());
}

}  // namespace
