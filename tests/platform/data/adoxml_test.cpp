// The XML persistence format: round trips, real-world documents and malformed ones.
#include <gtest/gtest.h>

#include <limits>

#include "platform/data/adoxml.h"
#include "tests/platform/data/data_builders.h"

namespace {

// Exercises the XML text form of a recordset in both directions. Recordsets built in memory go
// through WriteAdoXml and ReadAdoXml and are compared field by field here, while literal documents
// are read and checked against expected values. For bad input, Doc wraps schema fields and rows in
// a fixed frame, and two parameterized suites check the raised EParseError, one by parts of its
// message and one by its exact place. The expected line and column numbers rest on the line breaks
// in Doc and kFields. kFields must stay defined ahead of kBogus and kComma, which are built from
// it during static initialization.
void ExpectSameRecordset(const TRecordset& a, const TRecordset& b) {
    // ASSERT macros return from the function they stand in, so a mismatch leaves this helper but
    // not the calling test. The counts must agree before the loop uses a's positions to index b's
    // definitions.
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        const auto& x = a.FieldDefs()[static_cast<size_t>(i)];
        const auto& y = b.FieldDefs()[static_cast<size_t>(i)];
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.DataType, y.DataType) << x.Name;
        EXPECT_EQ(x.Nullable, y.Nullable) << x.Name;
    }
    // Checked before the cells are compared, since the loops below take their bounds from a alone
    // and would read past the end of a shorter b.
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (size_t r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < a.FieldCount(); ++c)
            EXPECT_EQ(a.Get(r, c), b.Get(r, c)) << "row " << r << " field " << a.FieldDefs()[static_cast<size_t>(c)].Name;
}

TEST(AdoXmlRoundTrip, WriteThenReadGivesTheSameRecordset) {
    // vc_name and VC_NAME differ in letter case alone. The document further down aliases a field
    // as c plus its zero-based position; by that scheme 'Table Name', sixth here, would want c5,
    // which the ninth field already has as its real name.
    std::vector<TFieldDef> defs{Def("vc_name", ftString), Def("en_amount", ftFloat), Def("id", ftInteger),
                                Def("flag", ftBoolean),   Def("d_date", ftDateTime),
                                // names the format must alias: blanks, a leading underscore, a
                                // repeat (letter case ignored), the alias of another column
                                Def("Table Name", ftString), Def("_Date", ftString), Def("VC_NAME", ftString), Def("c5", ftString),
                                Def("名称", ftString)};
    // Def makes fields nullable, so this is the one field that shows the flag surviving with the
    // value false. That is why each row below gives id a value, even the row that is null
    // elsewhere.
    defs[2].Nullable = false;
    const double dmax = std::numeric_limits<double>::max();
    // The values sit at the edges of each type. 0.1 + 0.2 needs 17 significant digits to come back
    // unchanged, and the largest int64_t would be rounded if it passed through a double. The
    // smallest is spelled as a subtraction because its magnitude does not fit a long long literal.
    // Row two holds empty texts where row three holds nulls, so the two must stay distinct. Tab,
    // line feed and carriage return matter because an XML parser turns them into blanks in an
    // attribute unless they are written as character references.
    _RecordsetPtr rs = MakeRecordset(
        defs, {{"plain", 1.5, 1, true, EncodeDateTime(2012, 3, 29, 13, 45, 7), "t", "u", "v", "w", "中文"},
               {"", 0.1 + 0.2, int64_t{-9223372036854775807LL - 1}, false, EncodeDate(1899, 12, 30), "", "", "", "", ""},
               {N(), N(), int64_t{9223372036854775807LL}, N(), N(), N(), N(), N(), N(), N()},
               {"&<>\"'\tTAB\nLF\rCR  two blanks ", -1e-300, 0, true, EncodeDate(1800, 1, 1), " lead", "trail ", "a&amp;b", "]]>", "账套 & <名>"},
               {"x", dmax, 42, false, EncodeDate(9999, 12, 31), "1", "2", "3", "4", "5"},
               {"y", -0.0000123456789, 7, true, EncodeDateTime(2000, 2, 29, 0, 0, 1), "", "", "", "", ""}});
    const String xml = WriteAdoXml(*rs);
    _RecordsetPtr back = ReadAdoXml(xml);
    ExpectSameRecordset(*rs, *back);
    // Reading again what was read gives the same document.
    EXPECT_EQ(WriteAdoXml(*back), xml);
}

TEST(AdoXmlRoundTrip, EmptyRowsetAndAnEmptyDataElement) {
    // With no rows, the field definition is the only thing the document can carry, and it still
    // has to come back.
    _RecordsetPtr rs = MakeRecordset({Def("a", ftString)}, {});
    _RecordsetPtr back = ReadAdoXml(WriteAdoXml(*rs));
    EXPECT_EQ(back->RowCount(), 0u);
    // RecordCount can also answer -1 for an unknown count, so 0 here says that the reader knows
    // there are no rows.
    EXPECT_EQ(back->RecordCount(), 0);
    EXPECT_EQ(back->FieldDefs()[0].Name, "a");
}

TEST(AdoXmlWrite, RefusesValuesXmlCannotCarry) {
    // XML 1.0 forbids U+0007 even as a character reference, so no escape exists and the writer has
    // to throw.
    EXPECT_THROW(WriteAdoXml(*MakeRecordset({Def("a", ftString)}, {{"bell\x07"}})), EConvertError);
    // ReadAdoXml rejects 'inf' as a number, so a document holding infinity could not be read back.
    EXPECT_THROW(WriteAdoXml(*MakeRecordset({Def("a", ftFloat)}, {{std::numeric_limits<double>::infinity()}})), EConvertError);
}

TEST(XmlEscapeAttr, EscapesOrRefuses) {
    // The input is a string_view so that the case with a NUL in the middle keeps all three bytes;
    // a plain C string would end after the first.
    struct Case { std::string_view in; bool ok; const char* out; };
    const Case cases[] = {
        {"a&b<c>d\"e'f\tg\nh\ri", true, "a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i"},
        {"中文", true, "中文"},
        {"", true, ""},
        {std::string_view("a\0b", 3), false, ""},
        {"\x01", false, ""},
        {"\xEF\xBF\xBE", false, ""},       // U+FFFE
        {"\xEF\xBF\xBF", false, ""},       // U+FFFF
        {"ab\xC3", false, ""},             // cut short
        {"\xC0\xAF", false, ""},           // overlong
        {"\xED\xA0\x80", false, ""},       // a surrogate
    };
    for (const Case& c : cases) {
        // Starting with text in the buffer shows that XmlEscapeAttr appends, and that a refusal
        // leaves nothing behind: for "ab" followed by a cut-off byte the result is "keep:", not
        // "keep:ab".
        String out = "keep:";
        EXPECT_EQ(XmlEscapeAttr(c.in, out), c.ok) << c.out;
        EXPECT_EQ(out, "keep:" + String(c.ok ? c.out : "")) << c.out;
    }
}

// Shaped like what the platform saves: single quotes, one tab per level, start tags
// wrapped over lines, aliases, types on either element, nullability flags, and pending
// changes of a batch update.
const char* kRealWorld =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
    "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
    "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n"
    "\txmlns:z='#RowsetSchema'>\n"
    "<s:Schema id='RowsetSchema'>\n"
    "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true' rs:CommandTimeout='30'>\n"
    "\t\t<s:AttributeType name='c0' rs:name='Table Name' rs:number='1' rs:nullable='true' rs:write='true'>\n"
    "\t\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='50'/>\n"
    "\t\t</s:AttributeType>\n"
    "\t\t<s:AttributeType name='en_cost' rs:number='2' rs:nullable='true'\n"
    "\t\t\t rs:basecatalog='db' rs:basetable='t' rs:basecolumn='en_cost'>\n"
    "\t\t\t<s:datatype dt:type='number' rs:dbtype='currency' dt:maxLength='8' rs:precision='19' rs:fixedlength='true'/>\n"
    "\t\t</s:AttributeType>\n"
    "\t\t<s:AttributeType name='qty' rs:number='3' dt:type='i2'/>\n"
    "\t\t<s:AttributeType name='small' rs:number='4'><s:datatype dt:type='ui1'/></s:AttributeType>\n"
    "\t\t<s:AttributeType name='rate' rs:number='5'><s:datatype dt:type='r4'/></s:AttributeType>\n"
    "\t\t<s:AttributeType name='c5' rs:name='_Date' rs:number='6'>\n"
    "\t\t\t<s:datatype dt:type='dateTime' rs:dbtype='timestamp' dt:maxLength='16' rs:scale='0' rs:precision='19' rs:maybenull='false'/>\n"
    "\t\t</s:AttributeType>\n"
    "\t\t<s:AttributeType name='ok' rs:number='7'><s:datatype dt:type='boolean' dt:maxLength='2'/></s:AttributeType>\n"
    "\t\t<s:AttributeType name='guid' rs:number='8'><s:datatype dt:type='uuid' dt:maxLength='16'/></s:AttributeType>\n"
    "\t\t<s:AttributeType name='note' rs:number='9'/>\n"
    "\t\t<s:extends type='rs:rowbase'/>\n"
    "\t</s:ElementType>\n"
    "</s:Schema>\n"
    "<rs:data>\n"
    "\t<z:row c0='股票' en_cost='2635.23' qty='-3' small='255' rate='0.5' c5='2012-03-29T00:00:00' ok='True'\n"
    "\t\t guid='{6B29FC40-CA47-1067-B31D-00DD010662DA}' note='a &amp; b'/>\n"
    "\t<z:row note='' c5='2001-09-01T12:30:00' en_cost=\"895.556\"   c0 = 'it&apos;s'/>\n"
    "\t<rs:update>\n"
    "\t\t<rs:original>\n"
    "\t\t\t<z:row c0='old' en_cost='1' qty='1' c5='2000-01-01T00:00:00' note='gone'/>\n"
    "\t\t</rs:original>\n"
    "\t\t<z:row en_cost='2' rs:forcenull='note qty'/>\n"
    "\t</rs:update>\n"
    "\t<rs:insert>\n"
    "\t\t<z:row c0='new 1' c5='2012-01-01T00:00:00' ok='False'/>\n"
    "\t\t<z:row c0='new 2' c5='2012-01-02T00:00:00' en_cost='1e3'/>\n"
    "\t</rs:insert>\n"
    "\t<rs:delete>\n"
    "\t\t<z:row c0='deleted' c5='2012-01-03T00:00:00'/>\n"
    "\t</rs:delete>\n"
    "</rs:data>\n"
    "</xml>\n";

TEST(AdoXmlRead, RealWorldDocumentWithAliasesTypesAndPendingChanges) {
    _RecordsetPtr rs = ReadAdoXml(kRealWorld);
    // Listed in document order, because fields are checked by position. qty carries its type on
    // the AttributeType element and the other typed fields on a nested datatype; note has no type
    // at all and becomes a string, as does the uuid field.
    const std::vector<std::pair<const char*, TFieldType>> fields{
        {"Table Name", ftString}, {"en_cost", ftFloat}, {"qty", ftInteger}, {"small", ftInteger}, {"rate", ftFloat},
        {"_Date", ftDateTime},    {"ok", ftBoolean},    {"guid", ftString},  {"note", ftString}};
    // A fatal check, because the loop indexes FieldDefs by the expected list.
    ASSERT_EQ(rs->FieldCount(), static_cast<int>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(rs->FieldDefs()[i].Name, fields[i].first);
        EXPECT_EQ(rs->FieldDefs()[i].DataType, fields[i].second) << fields[i].first;
    }
    // _Date has no rs:nullable attribute; the false comes from rs:maybenull on its datatype
    // element. Field 0 gets its true from rs:nullable.
    EXPECT_FALSE(rs->FieldDefs()[5].Nullable);
    EXPECT_TRUE(rs->FieldDefs()[0].Nullable);

    ASSERT_EQ(rs->RowCount(), 5u);   // two plain rows, one updated, two inserted, none deleted
    EXPECT_EQ(rs->Get(0, 0), Variant("股票"));
    EXPECT_EQ(rs->Get(0, 1), Variant(2635.23));
    EXPECT_EQ(rs->Get(0, 2), Variant(int64_t{-3}));
    EXPECT_EQ(rs->Get(0, 3), Variant(int64_t{255}));
    EXPECT_EQ(rs->Get(0, 4), Variant(0.5));
    EXPECT_EQ(rs->Get(0, 5), Variant(EncodeDate(2012, 3, 29)));
    EXPECT_EQ(rs->Get(0, 6), Variant(true));
    EXPECT_EQ(rs->Get(0, 7), Variant("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
    EXPECT_EQ(rs->Get(0, 8), Variant("a & b"));

    // The second row lists its attributes out of schema order, mixes quote styles and puts blanks
    // around an equals sign, so values must be matched to fields by attribute name.
    EXPECT_EQ(rs->Get(1, 0), Variant("it's"));
    EXPECT_EQ(rs->Get(1, 1), Variant(895.556));
    EXPECT_TRUE(rs->Get(1, 2).IsNull());   // absent: null
    EXPECT_EQ(rs->Get(1, 5), Variant(EncodeDateTime(2001, 9, 1, 12, 30, 0)));
    EXPECT_EQ(rs->Get(1, 8), Variant(""));   // empty: an empty text

    // The updated row is the original with the new row laid over it: c0 stays 'old', en_cost goes
    // from 1 to 2, and the blank-separated rs:forcenull list turns qty from 1 and note from 'gone'
    // into nulls. An attribute merely absent from the new row keeps its original value, as the
    // date does.
    EXPECT_EQ(rs->Get(2, 0), Variant("old"));   // original values ...
    EXPECT_EQ(rs->Get(2, 1), Variant(2.0));     // ... with the change
    EXPECT_TRUE(rs->Get(2, 2).IsNull());        // forced to null
    EXPECT_TRUE(rs->Get(2, 8).IsNull());
    EXPECT_EQ(rs->Get(2, 5), Variant(EncodeDate(2000, 1, 1)));

    EXPECT_EQ(rs->Get(3, 0), Variant("new 1"));
    EXPECT_EQ(rs->Get(3, 6), Variant(false));
    EXPECT_EQ(rs->Get(4, 1), Variant(1000.0));
}

TEST(AdoXmlRead, PrefixesAreTheDocumentsChoiceAndQuotesMayBeDouble) {
    // Elements are recognized by namespace and not by prefix. Here the prefix row stands for
    // #RowsetSchema, while z, the customary prefix for rows, is bound to something else.
    const char* doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root xmlns:sch=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\" xmlns:t=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\"\n"
        "      xmlns:r=\"urn:schemas-microsoft-com:rowset\" xmlns:row=\"#RowsetSchema\" xmlns:z=\"urn:other\">\n"
        "  <!-- saved again by another writer -->\n"
        "  <sch:Schema id=\"RowsetSchema\"><sch:ElementType name=\"row\">\n"
        "    <sch:AttributeType name=\"a\"><sch:datatype t:type=\"int\"/></sch:AttributeType>\n"
        "    <sch:AttributeType name=\"b\" t:type=\"float\"/>\n"
        "  </sch:ElementType></sch:Schema>\n"
        "  <r:data><row:row b=\"2.5E-3\" a=\"+7\"/><z:row a=\"ignored, another namespace\"/><row:row a=\"8\"/></r:data>\n"
        "</root>";
    _RecordsetPtr rs = ReadAdoXml(doc);
    // Three elements have the local name row, but z:row belongs to urn:other and is skipped. Its
    // text would not convert to the integer field a, so reading it would also fail.
    ASSERT_EQ(rs->RowCount(), 2u);
    // A leading plus sign is accepted for integers, and b standing before a in the element makes
    // no difference.
    EXPECT_EQ(rs->Get(0, 0), Variant(int64_t{7}));
    EXPECT_EQ(rs->Get(0, 1), Variant(0.0025));
    EXPECT_EQ(rs->Get(1, 0), Variant(int64_t{8}));
    EXPECT_TRUE(rs->Get(1, 1).IsNull());
}

TEST(AdoXmlRead, EveryTypeNameOfTheFormatMapsToAFieldType) {
    const std::pair<const char*, TFieldType> types[] = {
        {"string", ftString}, {"uuid", ftString},   {"bin.hex", ftString}, {"number", ftFloat},    {"float", ftFloat},
        {"r4", ftFloat},      {"r8", ftFloat},      {"currency", ftFloat}, {"int", ftInteger},     {"i1", ftInteger},
        {"i2", ftInteger},    {"i4", ftInteger},    {"i8", ftInteger},     {"ui1", ftInteger},     {"ui2", ftInteger},
        {"ui4", ftInteger},   {"ui8", ftInteger},   {"boolean", ftBoolean}, {"dateTime", ftDateTime}, {"date", ftDateTime},
        {"time", ftDateTime}};
    for (const auto& [name, type] : types) {
        // A complete document with one field and no rows. The empty rs:data is needed, since a
        // document lacking that element is refused.
        const String doc = String(
                               "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                               "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
                               "<s:ElementType name='row'><s:AttributeType name='f'><s:datatype dt:type='") +
                           name + "'/></s:AttributeType></s:ElementType></s:Schema><rs:data/></xml>";
        EXPECT_EQ(ReadAdoXml(doc)->FieldDefs()[0].DataType, type) << name;
    }
}

String Doc(const String& schemaFields, const String& rows) {
    return "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
           " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
           "<s:Schema id='RowsetSchema'><s:ElementType name='row'>\n" +
           schemaFields + "\n</s:ElementType></s:Schema>\n<rs:data>\n" + rows + "\n</rs:data>\n</xml>\n";
}

const String kFields =
    "<s:AttributeType name='name'/><s:AttributeType name='amount' dt:type='float'/>"
    "<s:AttributeType name='n' dt:type='int'/><s:AttributeType name='d' dt:type='dateTime'/>"
    "<s:AttributeType name='b' dt:type='boolean'/>";

struct Malformed {
    String doc;
    std::vector<const char*> parts;   // each must be in the message
};

class AdoXmlMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(AdoXmlMalformed, IsRefusedSayingWhatAndWhere) {
    // Only EParseError is caught. Any other exception type escapes and fails the test, so the kind
    // of error is checked along with its text.
    try {
        ReadAdoXml(GetParam().doc);
        FAIL() << "accepted:\n" << GetParam().doc;
    } catch (const EParseError& e) {
        for (const char* part : GetParam().parts) EXPECT_NE(String(e.what()).find(part), String::npos) << e.what() << "\nmissing: " << part;
    }
}

// Parts are given instead of whole messages, so a case pins down only the wording and place it is
// about. The document with U+0000 needs its explicit length of 19, because a String made from the
// bare literal would stop at the NUL; the NUL is the 15th character of that row, hence column 15.
// An empty attribute is refused for a number although it is a valid empty text.
INSTANTIATE_TEST_SUITE_P(
    Documents, AdoXmlMalformed,
    ::testing::Values(
        Malformed{"", {"文本是空的"}},
        Malformed{" \n\t ", {"文本是空的"}},
        Malformed{"not xml at all", {"不是格式正确的 XML：没有根元素"}},
        Malformed{"<xml>\n<a>\n</b></xml>", {"不是格式正确的 XML：结束标记与开始标记不匹配", "第 3 行第 3 列"}},
        Malformed{"<xml a='1></xml>", {"不是格式正确的 XML：属性有误", "第 1 行"}},
        Malformed{"<xml/>", {"没有架构", "第 1 行第 2 列"}},
        Malformed{"<xml xmlns:s='urn:wrong'><s:Schema/></xml>", {"没有架构"}},
        Malformed{"<xml><s:Schema/></xml>", {"命名空间前缀 's' 未声明", "第 1 行第 7 列"}},
        Malformed{Doc("", "<z:row/>"), {"架构中没有声明字段"}},
        Malformed{Doc(kFields + "<s:AttributeType name='n'/>", ""), {"字段名 'n' 声明了两次"}},
        Malformed{Doc("<s:AttributeType dt:type='string'/>", ""), {"s:AttributeType 没有名称"}},
        Malformed{Doc("<s:AttributeType name='m' dt:type='money'/>", ""), {"字段 'm' 的数据类型 'money' 未知"}},
        Malformed{"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'><s:Schema><s:ElementType>"
                  "<s:AttributeType name='a'/></s:ElementType></s:Schema></xml>",
                  {"没有命名空间 urn:schemas-microsoft-com:rowset 的 rs:data 元素"}},
        Malformed{Doc(kFields, "<z:row name='x'/>\n<z:row name='y' bogus='1'/>"), {"第 2 行：属性 'bogus' 不是字段", "第 8 行第 17 列"}},
        Malformed{Doc(kFields, "<z:row amount='12,5'/>"), {"第 1 行字段 'amount' 的值 '12,5' 不是数值", "第 7 行第 8 列"}},
        Malformed{Doc(kFields, "<z:row amount='inf'/>"), {"'inf' 不是数值"}},
        Malformed{Doc(kFields, "<z:row amount=''/>"), {"'' 不是数值"}},
        Malformed{Doc(kFields, "<z:row n='1.5'/>"), {"字段 'n' 的值 '1.5' 不是整数"}},
        Malformed{Doc(kFields, "<z:row n='99999999999999999999'/>"), {"不是整数"}},
        Malformed{Doc(kFields, "<z:row d='2012-02-30T00:00:00'/>"), {"字段 'd' 的值 '2012-02-30T00:00:00' 不是日期"}},
        Malformed{Doc(kFields, "<z:row d='29/03/2012'/>"), {"不是日期"}},
        Malformed{Doc(kFields, "<z:row b='yes'/>"), {"字段 'b' 的值 'yes' 不是布尔值"}},
        Malformed{Doc(kFields, "<rs:update><z:row name='x'/></rs:update>"), {"修改后的行之前没有 rs:original"}},
        Malformed{Doc(kFields, "<rs:update><rs:original><z:row name='x'/></rs:original></rs:update>"), {"rs:original 之后没有修改后的行"}},
        Malformed{Doc(kFields, "<z:row name='x' rs:forcenull='name'/>"), {"rs:forcenull 不在修改过的行中"}},
        Malformed{Doc(kFields, "<z:rows name='x'/>"), {"rs:data 中有意外的元素 <z:rows>"}},
        Malformed{Doc(kFields, "<q:row name='x'/>"), {"命名空间前缀 'q' 未声明"}},
        Malformed{Doc(kFields, String("<z:row name='a\0b'/>", 19)), {"XML 中不允许控制字符 U+0000", "第 7 行第 15 列"}},
        Malformed{Doc(kFields, "<z:row name='\xC3('/>"), {"无效的 UTF-8 文字", "第 7 行"}}));

// The place of a fault in the fields: the byte offset in the caller's text, and the
// line and column (in characters) that the message names.
struct Placed {
    String doc;
    String what;     // the message after the subject
    // Zero-based, whereas line and column start at 1: in "<xml><s:Schema/></xml>" the name
    // s:Schema is at offset 6 and column 7.
    size_t offset;
    int64_t line, column;
};

class AdoXmlFaultPlace : public ::testing::TestWithParam<Placed> {};

TEST_P(AdoXmlFaultPlace, IsInTheFieldsAndTheMessage) {
    const Placed& c = GetParam();
    try {
        ReadAdoXml(c.doc);
        FAIL() << "accepted:\n" << c.doc;
    } catch (const EParseError& e) {
        // Compared whole, unlike the parts in the suite above, so a change of the fixed subject or
        // of the punctuation shows up here.
        EXPECT_EQ(e.Message(), "记录集文本（ADO XML）有误：" + c.what);
        EXPECT_EQ(e.Source(), "ADO XML");
        EXPECT_EQ(e.Offset(), c.offset);
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_EQ(e.Column(), c.column);
    }
}

// Each of the two Chinese characters takes three bytes in UTF-8, so this row tells characters from
// bytes: bogus is at column 18 counted in characters and would be at 22 counted in bytes.
const String kBogus = Doc(kFields, "<z:row name='张三' bogus='1'/>");
const String kComma = Doc(kFields, "<z:row amount='12,5'/>");

INSTANTIATE_TEST_SUITE_P(
    Documents, AdoXmlFaultPlace,
    ::testing::Values(
        Placed{"", "文本是空的", 0, 1, 1},
        Placed{" \n ", "文本是空的", 3, 2, 2},
        Placed{"<xml>\n<a>\n</b></xml>", "不是格式正确的 XML：结束标记与开始标记不匹配（第 3 行第 3 列）", 12, 3, 3},
        Placed{"<xml><s:Schema/></xml>", "元素 <s:Schema> 的命名空间前缀 's' 未声明（第 1 行第 7 列）", 6, 1, 7},
        Placed{kBogus, "第 1 行：属性 'bogus' 不是字段（第 7 行第 18 列）", kBogus.find("bogus"), 7, 18},
        Placed{kComma, "第 1 行字段 'amount' 的值 '12,5' 不是数值（第 7 行第 8 列）", kComma.rfind("amount"), 7, 8}));

TEST(AdoXmlRead, LongValuesAreCutInMessages) {
    try {
        // The value is 501 characters long, so a message quoting it whole could not stay under the
        // 200 bytes allowed below. The trailing x keeps it from being a number whatever range is
        // accepted.
        ReadAdoXml(Doc(kFields, "<z:row amount='" + String(500, '9') + "x'/>"));
        FAIL();
    } catch (const EParseError& e) {
        EXPECT_LT(String(e.what()).size(), 200u) << e.what();
        EXPECT_NE(String(e.what()).find("...'"), String::npos) << e.what();
    }
}

}  // namespace
