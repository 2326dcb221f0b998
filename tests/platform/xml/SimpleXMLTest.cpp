/*
 * Checks the XML wrapper from bytes to nodes: decoding by mark, declaration or byte pattern,
 * entities, child order, attribute defaults, and errors. A test loads text into a TXmlDocument,
 * takes its DocumentElement, and reads names, text and attributes through TXmlNode values. LoadXML
 * reports failure by returning false and leaving a message in ParseError. Lookups that find
 * nothing give a null node, which can itself be queried, so chained calls need no checks between
 * them.
 */
#include "platform/xml/SimpleXML.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace win {
namespace {

// "ТВ-тюнер Ёж" in windows-1251.
constexpr char kCyrillic1251[] = "\xD2\xC2-\xF2\xFE\xED\xE5\xF0 \xA8\xE6";
// The UTF-16 form of the bytes above, 11 characters in both. Windows-1251 uses one byte for each:
// D2 becomes U+0422, and A8 becomes U+0401, which lies outside the main run of Cyrillic letters in
// both sets.
constexpr char16_t kCyrillic[] = u"ТВ-тюнер Ёж";

// Writes each 16-bit unit in the chosen byte order. U+0422 becomes 22 04 in little-endian and 04
// 22 in big-endian form. The mark U+FEFF goes through the same step and so comes out as FF FE or
// FE FF. A surrogate pair keeps the order of its two units; only the bytes within each unit change
// places.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian, bool bom) {
    std::string out;
    auto put = [&](char16_t c) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    if (bom) put(u'\xFEFF');
    for (char16_t c : text)
        put(c);
    return out;
}

TEST(SimpleXMLTest, Windows1251DocumentIsDecodedByItsDeclaration) {
    // The same bytes stand in an attribute and in element text, so both paths are checked for
    // decoding. The plain attribute shows that ASCII is left as it was.
    const std::string doc = std::string(
                                "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<tuners>"
                                "<device official_name=\"") +
                            kCyrillic1251 + "\" name=\"plain\">" + kCyrillic1251 + "</device></tuners>";
    TXmlDocument xml;
    ASSERT_TRUE(xml.LoadXML(doc)) << std::string(xml.ParseError().begin(), xml.ParseError().end());
    const TXmlNode device = xml.DocumentElement().FindElement(u"device");
    ASSERT_TRUE(device);
    EXPECT_EQ(device.GetAttr(u"official_name"), kCyrillic);
    EXPECT_EQ(device.GetAttr(u"name"), u"plain");
    EXPECT_EQ(device.Text(), kCyrillic);
}

TEST(SimpleXMLTest, EveryEncodingFormGivesTheSameDocument) {
    const std::u16string text =
        u"<?xml version=\"1.0\"?><root a=\"" + std::u16string(kCyrillic) + u"\"><x>\U0001F600</x></root>";
    // The same content as the UTF-16 text above; F0 9F 98 80 is the UTF-8 form of U+1F600, written
    // as escapes.
    const std::string utf8 = "<?xml version=\"1.0\"?><root a=\"ТВ-тюнер Ёж\"><x>\xF0\x9F\x98\x80</x></root>";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Without a mark or a declared encoding, the form has to be told from the first bytes: "<?" is
    // 3C 3F in UTF-8, 3C 00 3F 00 in UTF-16LE and 00 3C 00 3F in UTF-16BE.
    const Case cases[] = {
        {"UTF-8 without a mark", utf8},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-8 declared",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root a=\"ТВ-тюнер Ёж\"><x>\xF0\x9F\x98\x80</x></root>"},
        {"UTF-16LE with a mark", Utf16Bytes(text, false, true)},
        {"UTF-16BE with a mark", Utf16Bytes(text, true, true)},
        {"UTF-16LE without a mark", Utf16Bytes(text, false, false)},
        {"UTF-16BE without a mark", Utf16Bytes(text, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TXmlDocument xml;
        ASSERT_TRUE(xml.LoadXML(c.bytes));
        const TXmlNode root = xml.DocumentElement();
        EXPECT_EQ(root.NodeName(), u"root");
        EXPECT_EQ(root.GetAttr(u"a"), kCyrillic);
        // The character lies above U+FFFF, so the expected text is a surrogate pair, two units
        // long.
        EXPECT_EQ(root.FindElement(u"x").Text(), u"\U0001F600");
    }
    // Text already decoded: the declaration's encoding is not consulted.
    TXmlDocument wide;
    ASSERT_TRUE(wide.LoadXML(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?><root a=\"" +
                             std::u16string(kCyrillic) + u"\"/>"));
    EXPECT_EQ(wide.DocumentElement().GetAttr(u"a"), kCyrillic);
}

TEST(SimpleXMLTest, EntitiesAndCharacterReferencesAreDecoded) {
    TXmlDocument xml;
    ASSERT_TRUE(xml.LoadXML(std::string(
        "<r id=\"ven_1131&amp;dev_7133&amp;subsys_61935ace\" q=\"&lt;&gt;&quot;&apos;\" n=\"&#1058;&#x412;\">"
        "a &amp; b<![CDATA[ &amp; <raw> ]]></r>")));
    const TXmlNode r = xml.DocumentElement();
    EXPECT_EQ(r.GetAttr(u"id"), u"ven_1131&dev_7133&subsys_61935ace");
    EXPECT_EQ(r.GetAttr(u"q"), u"<>\"'");
    // The decimal and hexadecimal forms are both covered: 1058 is 0x422, the first letter, and
    // 0x412 is the second.
    EXPECT_EQ(r.GetAttr(u"n"), u"ТВ");
    // The reference before the CDATA section is decoded, while the same characters inside it stay
    // as written. Both pieces are joined into one text, with the spaces of each kept.
    EXPECT_EQ(r.Text(), u"a & b &amp; <raw> ");
}

TEST(SimpleXMLTest, ChildNodesByIndexInDocumentOrder) {
    TXmlDocument xml;
    ASSERT_TRUE(
        xml.LoadXML(std::string("<list>\n  <a k=\"1\"/>\n  stray text\n  <!-- note -->\n  <b>in <i>b</i></b>"
                                "\n  <?target data?>\n  <a k=\"2\"/>\n</list>")));
    const TXmlNode list = xml.DocumentElement();
    struct Expected {
        TXmlNodeType type;
        const char16_t* name;
        const char16_t* text;
    };
    // The stray text keeps the line breaks and spaces around it, since white space is dropped only
    // where it makes up the whole run between two nodes. For element b the text takes in its
    // nested element, giving "in b". A processing instruction has its target as name and its data
    // as text.
    const Expected expected[] = {{TXmlNodeType::Element, u"a", u""},
                                 {TXmlNodeType::Text, u"", u"\n  stray text\n  "},
                                 {TXmlNodeType::Comment, u"", u" note "},
                                 {TXmlNodeType::Element, u"b", u"in b"},
                                 {TXmlNodeType::ProcessingInstruction, u"target", u"data"},
                                 {TXmlNodeType::Element, u"a", u""}};
    ASSERT_EQ(list.ChildCount(), 6);  // white space alone is no node
    for (Integer i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const TXmlNode child = list.ChildNodes(i);
        EXPECT_EQ(child.NodeType(), expected[i].type);
        EXPECT_EQ(child.NodeName(), expected[i].name);
        EXPECT_EQ(child.Text(), expected[i].text);
    }
    EXPECT_EQ(list.ChildNodes(5).GetAttr(u"k"), u"2");
    // The valid indexes are 0 to 5. One past the end and a negative index both give a null node
    // rather than an error.
    EXPECT_TRUE(list.ChildNodes(6).IsNull());
    EXPECT_TRUE(list.ChildNodes(-1).IsNull());
    // The first element of the name; text and comments never match.
    EXPECT_EQ(list.FindElement(u"a").GetAttr(u"k"), u"1");
    EXPECT_TRUE(list.FindElement(u"A").IsNull());
    EXPECT_TRUE(list.FindElement(u"i").IsNull());  // children only, not deeper
    // A processing instruction has this name, but the search matches elements only.
    EXPECT_TRUE(list.FindElement(u"target").IsNull());
}

// Nesting deeper than any stack: the text is gathered in document order,
// with text on the way down and on the way back up.
TEST(SimpleXMLTest, TextOfDeeplyNestedElements) {
    // The largest depth would exhaust a typical thread stack if loading, gathering text or freeing
    // the tree used one call frame for each level.
    for (const int depth : {10'000, 100'000, 1'000'000}) {
        SCOPED_TRACE(depth);
        std::string doc;
        doc.reserve(static_cast<std::size_t>(depth) * 8 + 16);
        for (int i = 0; i < depth; ++i)
            doc += "<e>a";
        for (int i = 0; i < depth; ++i)
            doc += "b</e>";
        TXmlDocument xml;
        ASSERT_TRUE(xml.LoadXML(std::string_view(doc)));
        const WideString text = xml.DocumentElement().Text();
        ASSERT_EQ(text.size(), static_cast<std::size_t>(depth) * 2);
        // With a depth of 10,000 the text has 20,000 units, the first b at 10,000 and the last a
        // at 9,999. Together the three checks prove that all the a's come before all the b's,
        // without printing a huge string on failure.
        EXPECT_EQ(text.find(u'b'), static_cast<std::size_t>(depth));
        EXPECT_EQ(text.rfind(u'a'), static_cast<std::size_t>(depth) - 1);
    }
}

TEST(SimpleXMLTest, AttributesAsTextWithDefaults) {
    TXmlDocument xml;
    ASSERT_TRUE(xml.LoadXML(std::string("<r empty=\"\" name=\"x\"/>")));
    const TXmlNode r = xml.DocumentElement();
    EXPECT_EQ(r.GetAttr(u"name", u"d"), u"x");
    EXPECT_EQ(r.GetAttr(u"empty", u"d"), u"");  // present but empty is not missing
    EXPECT_EQ(r.GetAttr(u"missing", u"d"), u"d");
    EXPECT_EQ(r.GetAttr(u"missing"), u"");
    EXPECT_EQ(r.GetAttr(u"NAME", u"d"), u"d");  // names are exact
    EXPECT_TRUE(r.HasAttr(u"empty"));
    EXPECT_FALSE(r.HasAttr(u"missing"));
    // A lone surrogate cannot be written as valid UTF-8, so no attribute name can match it, and
    // the default is returned.
    EXPECT_EQ(r.GetAttr(u"\xD800", u"d"), u"d");  // an unpaired surrogate names nothing
}

// The values 1 and 0 and the words true and false, in any letter case, are understood. Anything
// else, a missing or empty attribute included, gives the caller's default. There is no trimming
// and no reading as a number, so " 1", "01" and "-1" fall back as well.
TEST(SimpleXMLTest, BooleanAttributesFollowTheirRules) {
    struct Case {
        const char* value;  // nullptr: the attribute is missing
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    const Case cases[] = {{"1", true, true},       {"0", false, false},    {"true", true, true},
                          {"TRUE", true, true},    {"True", true, true},   {"false", false, false},
                          {"FaLsE", false, false}, {nullptr, false, true}, {"", false, true},
                          {"yes", false, true},    {"-1", false, true},    {" 1", false, true},
                          {"01", false, true},     {"truex", false, true}};
    for (const Case& c : cases) {
        // A null pointer marks the row without the attribute, so it is replaced by a word here and
        // by a bare element below, before it can be used as a string.
        SCOPED_TRACE(c.value == nullptr ? "missing" : c.value);
        const std::string doc = c.value == nullptr ? "<r/>" : std::string("<r f=\"") + c.value + "\"/>";
        TXmlDocument xml;
        ASSERT_TRUE(xml.LoadXML(doc));
        // Asking with both defaults tells a parsed value from a fallback: "true" gives true twice,
        // while "yes" gives back whichever default was passed.
        EXPECT_EQ(xml.DocumentElement().GetBoolAttr(u"f", false), c.whenDefaultFalse);
        EXPECT_EQ(xml.DocumentElement().GetBoolAttr(u"f", true), c.whenDefaultTrue);
    }
}

TEST(SimpleXMLTest, MalformedInputGivesFalseAndAMessage) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The cut UTF-16 case passes its length, 11, because the zero bytes would otherwise end the
    // string early: two bytes of mark, four whole units and one half unit. The name with
    // "//IGNORE" uses iconv's suffix for dropping characters that cannot be converted; it must be
    // refused as an encoding name, not obeyed.
    const Case cases[] = {
        {"empty", ""},
        {"only a declaration", "<?xml version=\"1.0\"?>"},
        {"unclosed element", "<tuners><device>"},
        {"mismatched end tag", "<a><b></a></b>"},
        {"unquoted attribute", "<a x=1/>"},
        {"garbage", "\x01\x02not xml"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such-code-page\"?><a/>"},
        {"encoding name with options", "<?xml version=\"1.0\" encoding=\"CP1251//IGNORE\"?><a/>"},
        {"UTF-16 declared in 8-bit form", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        {"UTF-16 cut inside a character", std::string("\xFF\xFE<\0a\0/\0>\0\x3D", 11)},
        {"bytes not valid in the declared code page",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xC0</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TXmlDocument xml;
        EXPECT_FALSE(xml.LoadXML(c.bytes));
        EXPECT_FALSE(xml.ParseError().empty());
        // A failed load leaves no partial tree behind, even where the opening elements were well
        // formed, as in "<tuners><device>".
        EXPECT_TRUE(xml.DocumentElement().IsNull());
    }
    TXmlDocument xml;
    EXPECT_FALSE(xml.LoadXML(std::string("<a>\n<b>\n</a>")));
    // The end tag that does not match the open element b is on the third line, and the message has
    // to name that line.
    EXPECT_NE(xml.ParseError().find(u"line 3"), std::u16string::npos);
}

TEST(SimpleXMLTest, NodesOutliveTheirDocumentAndAFailedLoadEmptiesIt) {
    TXmlNode kept;
    {
        auto xml = std::make_unique<TXmlDocument>();
        // Before anything is loaded the version reads as 1.0, the same value it returns to after a
        // failed load below.
        EXPECT_EQ(xml->Version(), u"1.0");
        EXPECT_TRUE(xml->DocumentElement().IsNull());
        ASSERT_TRUE(xml->LoadXML(std::string("<?xml version=\"1.1\"?><r><c v=\"kept\"/></r>")));
        EXPECT_EQ(xml->Version(), u"1.1");
        // This node belongs to the first document, which is then replaced by a failed load, a
        // further load and the destruction of the TXmlDocument itself.
        kept = xml->DocumentElement().ChildNodes(0);
        ASSERT_FALSE(xml->LoadXML(std::string("<broken")));
        EXPECT_TRUE(xml->DocumentElement().IsNull());
        EXPECT_EQ(xml->Version(), u"1.0");
        EXPECT_TRUE(xml->LoadXML(std::string("<other/>")));
        // A successful load clears the message left by the failure before it.
        EXPECT_TRUE(xml->ParseError().empty());
    }
    // The document object is gone by now, so the node must keep the tree it points into alive by
    // itself.
    EXPECT_EQ(kept.GetAttr(u"v"), u"kept");

    // A node made by default behaves like the result of a failed lookup: names and text are empty,
    // the child count is zero, further lookups give null nodes, and attributes give the caller's
    // default.
    const TXmlNode null;
    EXPECT_EQ(null.NodeType(), TXmlNodeType::Null);
    EXPECT_EQ(null.NodeName(), u"");
    EXPECT_EQ(null.Text(), u"");
    EXPECT_EQ(null.ChildCount(), 0);
    EXPECT_TRUE(null.ChildNodes(0).IsNull());
    EXPECT_TRUE(null.FindElement(u"x").IsNull());
    EXPECT_EQ(null.GetAttr(u"x", u"d"), u"d");
    EXPECT_TRUE(null.GetBoolAttr(u"x", true));
}

}  // namespace
}  // namespace win
