#include <gtest/gtest.h>

#include "hostapi/qvfaLib.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvfalib/host_book.h"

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
    EXPECT_EQ(rs->Get(1, rs->FieldIndex("VC_ZTBH")).AsString(), "002");
}

TEST(XmlToRecordSet, MalformedAnswerRaisesTheReadersMessage) {
    const char* const bad[] = {"<xml><unclosed", "", "not xml at all", nullptr};
    for (const char* text : bad) {
        String readerMessage;
        try {
            ReadAdoXml(text ? text : "");
        } catch (const EParseError& e) {
            readerMessage = e.what();
        }
        ASSERT_FALSE(readerMessage.empty()) << "the reader accepted " << (text ? text : "(null)");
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

TEST(WaitForm, ReplacesItsTextAndClosesThroughTheBackend) {
    RecordingUiBackend ui;
    SetUiBackend(&ui);
    ShowWaitForm("正在读取对账单...");
    ShowWaitForm("正在比对...");
    CloseWaitForm();
    SetUiBackend(nullptr);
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
    book.entries = {{"基金账套", {"003", "丙"}}, {"证券账套", {"001", "甲"}}, {"基金账套", {"002", "乙"}}};
    const auto sets = book.AccountSets("基金账套");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].Code, "002");
    EXPECT_EQ(sets[1].Code, "003");
    EXPECT_EQ(sets[1].Name, "丙");
    EXPECT_TRUE(book.AccountSets("其他").empty());
}

}  // namespace
