/*
 * Tests tables that publish an object's properties by name and convert them to and from text. A
 * table entry ties a name to a getter, an optional setter and optional defaults; the table applies
 * the defaults, saves one "Name = value" line per stored property and loads such lines back. Most
 * tests start from WithDefaults and use the one shared Table. The tests near the end check the
 * text form of single values through PropertyCodec, which fixes what a saved file may contain.
 */
#include "platform/vcl/PropertyTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace win {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Declares the enumeration together with its text names, so tc_Dark_Grey is saved under exactly
// that name. EnumCount gives 4 for it, with values from 0 to 3.
WIN_PUBLISHED_ENUM(TTestColour, tc_Red, tc_Green, tc_Blue, tc_Dark_Grey)

// Published by the base class, as a panel's properties are.
class TTestBase {
public:
    bool Visible() const { return visible_; }
    void set_Visible(bool value) { visible_ = value; }

private:
    bool visible_ = false;
};

// A settings object with a property of every value type, a read-only one, two
// with streaming defaults and one whose setter refuses a value.
class TTestSettings : public TTestBase {
public:
    bool Enabled() const { return enabled_; }
    void set_Enabled(bool value) { enabled_ = value; }
    int32_t Count() const { return count_; }
    void set_Count(int32_t value) { count_ = value; }
    uint32_t Mask() const { return mask_; }
    void set_Mask(uint32_t value) { mask_ = value; }
    int64_t Position() const { return position_; }
    void set_Position(int64_t value) { position_ = value; }
    uint8_t Quality() const { return quality_; }
    void set_Quality(uint8_t value) { quality_ = value; }
    double Ratio() const { return ratio_; }
    void set_Ratio(double value) { ratio_ = value; }
    const WideString& Caption() const { return caption_; }
    void set_Caption(const WideString& value) { caption_ = value; }
    TTestColour Colour() const { return colour_; }
    void set_Colour(TTestColour value) { colour_ = value; }

    int32_t Contrast() const { return contrast_; }
    void set_Contrast(int32_t value) { contrast_ = value; }
    TTestColour KeyColour() const { return keyColour_; }
    void set_KeyColour(TTestColour value) { keyColour_ = value; }

    // Has no setter, which makes it read-only in the table. It returns by value while Caption
    // returns a reference; the table takes both kinds of getter.
    WideString Version() const { return u"6.0.1.0"; }

    int32_t Volume() const { return volume_; }
    void set_Volume(int32_t value) {
        // Throws before the assignment, so a refused value leaves the old one in place.
        if (value > 1000) throw std::out_of_range("volume above 1000");
        volume_ = value;
    }

private:
    // These initial values all differ from the defaults in Table, so a default that is not applied
    // shows up in the tests.
    bool enabled_ = false;
    int32_t count_ = 0;
    uint32_t mask_ = 0;
    int64_t position_ = 0;
    uint8_t quality_ = 0;
    double ratio_ = 0;
    WideString caption_;
    TTestColour colour_ = TTestColour::tc_Red;
    int32_t contrast_ = 0;
    TTestColour keyColour_ = TTestColour::tc_Red;
    int32_t volume_ = 0;
};

using S = TTestSettings;

// The one table shared by the tests, built on first use and constant afterwards. The order of its
// entries is the order of the saved lines. A plain default is what ApplyDefaults sets; a
// StreamingDefault is the value at which saving leaves the property out. Visible names S
// explicitly because its accessors are members of TTestBase, from which S could not be deduced.
const PropertyTable<S>& Table() {
    static const PropertyTable<S> table{
        Published("Enabled", &S::Enabled, &S::set_Enabled, true),
        Published("Count", &S::Count, &S::set_Count, -5),
        Published("Mask", &S::Mask, &S::set_Mask, 0xFFFF0000u),
        Published("Position", &S::Position, &S::set_Position, int64_t{1} << 40),
        Published("Quality", &S::Quality, &S::set_Quality, 90),
        Published("Ratio", &S::Ratio, &S::set_Ratio, 1.5),
        Published("Caption", &S::Caption, &S::set_Caption, u"c:\\mw\\"),
        Published("Colour", &S::Colour, &S::set_Colour, TTestColour::tc_Green),
        Published("Contrast", &S::Contrast, &S::set_Contrast, 70, StreamingDefault{70}),
        Published("KeyColour", &S::KeyColour, &S::set_KeyColour, TTestColour::tc_Green,
                  StreamingDefault{TTestColour::tc_Green}),
        Published("Version", &S::Version),
        Published("Volume", &S::Volume, &S::set_Volume, 700),
        Published<S>("Visible", &S::Visible, &S::set_Visible, true),
    };
    return table;
}

// Gives a fresh object with the defaults applied, so tests do not influence each other.
S WithDefaults() {
    S s;
    Table().ApplyDefaults(s);
    return s;
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

TEST(PublishedProperty, DescribesTypeDefaultsAndAccess) {
    // An empty optional means that the entry has no such default, which is different from an empty
    // text.
    struct Case {
        const char* name;
        std::string_view typeName;
        bool readOnly;
        std::optional<std::string> defaultText;
        std::optional<std::string> streamingDefault;
    };
    // The default texts are in saved form: 0xFFFF0000 is 4294901760 and 1 << 40 is 1099511627776.
    // Version, being read-only, has neither default.
    const Case cases[] = {
        {"Enabled", "Boolean", false, "True", std::nullopt},
        {"Count", "Integer", false, "-5", std::nullopt},
        {"Mask", "Cardinal", false, "4294901760", std::nullopt},
        {"Position", "Int64", false, "1099511627776", std::nullopt},
        {"Quality", "Byte", false, "90", std::nullopt},
        {"Ratio", "Double", false, "1.5", std::nullopt},
        {"Caption", "WideString", false, R"('c:\mw\')", std::nullopt},
        {"Colour", "TTestColour", false, "tc_Green", std::nullopt},
        {"Contrast", "Integer", false, "70", "70"},
        {"KeyColour", "TTestColour", false, "tc_Green", "tc_Green"},
        {"Version", "WideString", true, std::nullopt, std::nullopt},
        {"Visible", "Boolean", false, "True", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* p = Table().Find(c.name);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Name(), c.name);
        EXPECT_EQ(p->TypeName(), c.typeName);
        EXPECT_EQ(p->ReadOnly(), c.readOnly);
        EXPECT_EQ(p->DefaultText(), c.defaultText);
        EXPECT_EQ(p->StreamingDefaultText(), c.streamingDefault);
    }
}

TEST(PropertyTable, FindsNamesWithoutCase) {
    for (const char* name : {"Caption", "caption", "CAPTION", "cApTiOn"}) {
        const auto* p = Table().Find(name);
        ASSERT_NE(p, nullptr) << name;
        // The entry reports its name as published, whatever case was searched for.
        EXPECT_EQ(p->Name(), "Caption");
    }
    // The whole name has to match: a shorter, a longer or an empty one finds nothing.
    EXPECT_EQ(Table().Find("Captio"), nullptr);
    EXPECT_EQ(Table().Find("Captions"), nullptr);
    EXPECT_EQ(Table().Find(""), nullptr);
}

// ---------------------------------------------------------------------------
// Defaults and the saved form
// ---------------------------------------------------------------------------

TEST(PropertyTable, SavesDefaultsInTableOrderLeavingOutStreamingDefaultsAndReadOnly) {
    const S s = WithDefaults();
    // Contrast and KeyColour stand at their streaming defaults and are left out, as is the
    // read-only Version. Volume is written although it holds its default, because that is not a
    // streaming default.
    EXPECT_EQ(Table().SaveText(s),
              "Enabled = True\n"
              "Count = -5\n"
              "Mask = 4294901760\n"
              "Position = 1099511627776\n"
              "Quality = 90\n"
              "Ratio = 1.5\n"
              "Caption = 'c:\\mw\\'\n"
              "Colour = tc_Green\n"
              "Volume = 700\n"
              "Visible = True\n");
}

TEST(PropertyTable, StoresAStreamingDefaultPropertyOnceItDiffers) {
    S s = WithDefaults();
    // One more than the streaming default of 70 is enough to have the line written.
    s.set_Contrast(71);
    s.set_KeyColour(TTestColour::tc_Blue);
    const std::string text = Table().SaveText(s);
    EXPECT_NE(text.find("Contrast = 71\n"), std::string::npos);
    EXPECT_NE(text.find("KeyColour = tc_Blue\n"), std::string::npos);

    // Starts at 70 and tc_Green again, so the new values can only have come from the text.
    S loaded = WithDefaults();
    EXPECT_THAT(Table().LoadText(loaded, text), IsEmpty());
    EXPECT_EQ(loaded.Contrast(), 71);
    EXPECT_EQ(loaded.KeyColour(), TTestColour::tc_Blue);
}

TEST(PropertyTable, RoundTripsEveryTypeThroughSavedText) {
    S s = WithDefaults();
    s.set_Enabled(false);
    s.set_Count(std::numeric_limits<int32_t>::min());
    s.set_Mask(std::numeric_limits<uint32_t>::max());
    s.set_Position(std::numeric_limits<int64_t>::min());
    s.set_Quality(255);
    s.set_Ratio(0.1);
    // Covers a quote, a letter outside ASCII, a character that needs two UTF-16 units, and a line
    // break, which must not split the saved line in two.
    s.set_Caption(u"it's 'caf\u00e9' \U0001F3A5\r\n");
    s.set_Colour(TTestColour::tc_Dark_Grey);
    s.set_Volume(0);
    s.set_Visible(false);

    S loaded = WithDefaults();  // every value above differs from its default
    EXPECT_THAT(Table().LoadText(loaded, Table().SaveText(s)), IsEmpty());
    EXPECT_EQ(loaded.Enabled(), false);
    EXPECT_EQ(loaded.Count(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(loaded.Mask(), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(loaded.Position(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(loaded.Quality(), 255);
    // Compared exactly: the text has to carry enough digits to give back the same double.
    EXPECT_EQ(loaded.Ratio(), 0.1);
    EXPECT_EQ(loaded.Caption(), s.Caption());
    EXPECT_EQ(loaded.Colour(), TTestColour::tc_Dark_Grey);
    EXPECT_EQ(loaded.Volume(), 0);
    EXPECT_EQ(loaded.Visible(), false);
    // Saving the loaded object again gives the same text, so nothing drifts over repeated saves.
    EXPECT_EQ(Table().SaveText(loaded), Table().SaveText(s));
}

TEST(PropertyTable, RoundTripsEdgeValuesOfStringsDoublesAndEnumerations) {
    // Sets one property, saves the whole table, loads the text into a second object and returns
    // what get reads there. set and get are generic, so the same helper serves strings, doubles
    // and enumerations.
    const auto roundTrip = [](const char* name, auto set, auto get) {
        S s = WithDefaults();
        set(s);
        S loaded = WithDefaults();
        EXPECT_THAT(Table().LoadText(loaded, Table().SaveText(s)), IsEmpty()) << name;
        return get(loaded);
    };

    // A u"" literal passed as a pointer would end at its first NUL, so that case builds the NUL
    // with a length of 1 and appends the rest. The last case looks like a character code but is
    // plain text inside quotes.
    const WideString strings[] = {
        u"",
        u"'",
        u"''",
        u"plain ASCII ~",
        u"caf\u00e9",
        u"\U0001F600 astral",
        u"\t\r\n",
        WideString(1, u'\0') + u"after NUL",
        WideString(1, char16_t{0xD800}),  // a lone surrogate is kept as it is
        u"#13 is not a code here",
    };
    for (const WideString& value : strings) {
        EXPECT_EQ(roundTrip(
                      "Caption", [&](S& s) { s.set_Caption(value); }, [](const S& s) { return s.Caption(); }),
                  value);
    }

    // The smallest denormal and the largest double test the digits at both ends of the range; the
    // infinities need a text form of their own.
    const double doubles[] = {0.1,
                              1e-300,
                              -2.5,
                              0.0,
                              1e21,
                              123456789.125,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (const double value : doubles) {
        EXPECT_EQ(roundTrip(
                      "Ratio", [&](S& s) { s.set_Ratio(value); }, [](const S& s) { return s.Ratio(); }),
                  value);
    }
    // -0.0 compares equal to 0.0, so the loop above could not notice a lost sign; signbit can.
    const double negativeZero = roundTrip(
        "Ratio", [](S& s) { s.set_Ratio(-0.0); }, [](const S& s) { return s.Ratio(); });
    EXPECT_TRUE(negativeZero == 0.0 && std::signbit(negativeZero));
    // NaN is not equal to itself and needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(roundTrip(
        "Ratio", [](S& s) { s.set_Ratio(std::nan("")); }, [](const S& s) { return s.Ratio(); })));

    // Relies on the enumerators being numbered from 0 without gaps.
    for (std::size_t i = 0; i < EnumCount<TTestColour>(); ++i) {
        const auto value = static_cast<TTestColour>(i);
        EXPECT_EQ(roundTrip(
                      "Colour", [&](S& s) { s.set_Colour(value); }, [](const S& s) { return s.Colour(); }),
                  value);
    }
}

TEST(PropertyTable, DefaultsOverwriteWhateverWasSet) {
    S s;
    s.set_Caption(u"old");
    s.set_Contrast(5);
    Table().ApplyDefaults(s);
    EXPECT_EQ(s.Caption(), u"c:\\mw\\");
    // The streaming default affects only saving; Contrast is still set to its default of 70 here.
    EXPECT_EQ(s.Contrast(), 70);
    EXPECT_EQ(s.Visible(), true);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST(PropertyTable, ReportsBadLinesAndStillAppliesTheGoodOnes) {
    S s = WithDefaults();
    // Of these twelve lines two are blank and skipped without an error, seven are refused and
    // three are applied. Lines may end in CR LF or LF, and the last one has no line end. Blanks
    // around the name and the value are dropped, as in the Ratio line.
    const std::vector<std::string> errors = Table().LoadText(s,
                                                             "Count = 12\r\n"
                                                             "Colr = tc_Blue\r\n"
                                                             "Quality = 256\r\n"
                                                             "\r\n"
                                                             "   \n"
                                                             "Version = '7.0'\n"
                                                             "Caption = 'unterminated\n"
                                                             "just some words\n"
                                                             "= 5\n"
                                                             "Volume = 2000\n"
                                                             "  Ratio   =   2.25  \n"
                                                             "Colour = tc_Blue");
    // The errors come in the order of the lines and quote the names and values as they were
    // written. For Volume, the setter's exception is caught and its text added to the message, and
    // loading goes on with the next line.
    EXPECT_THAT(errors,
                ElementsAre("Unknown property \"Colr\"", "Invalid value \"256\" for property \"Quality\"",
                            "Property \"Version\" is read-only",
                            "Invalid value \"'unterminated\" for property \"Caption\"",
                            "Invalid line \"just some words\"", "Invalid line \"= 5\"",
                            "Cannot set property \"Volume\": volume above 1000"));
    // Set by the first line, before the errors; Ratio and Colour are set after them, so a bad line
    // neither undoes nor stops the others.
    EXPECT_EQ(s.Count(), 12);
    EXPECT_EQ(s.Ratio(), 2.25);
    EXPECT_EQ(s.Colour(), TTestColour::tc_Blue);
    // What was refused kept its value.
    EXPECT_EQ(s.Quality(), 90);
    EXPECT_EQ(s.Caption(), u"c:\\mw\\");
    EXPECT_EQ(s.Volume(), 700);
}

TEST(PropertyTable, ReadsNamesBooleansAndEnumerationsWithoutCase) {
    S s = WithDefaults();
    EXPECT_THAT(Table().LoadText(s,
                                 "ENABLED = false\n"
                                 "visible = FALSE\n"
                                 "colour = TC_DARK_GREY\n"
                                 "keycolour = Tc_Blue\n"),
                IsEmpty());
    EXPECT_FALSE(s.Enabled());
    EXPECT_FALSE(s.Visible());
    EXPECT_EQ(s.Colour(), TTestColour::tc_Dark_Grey);
    EXPECT_EQ(s.KeyColour(), TTestColour::tc_Blue);
}

TEST(PropertyTable, GetsAndSetsOnePropertyByName) {
    S s = WithDefaults();
    // An empty result means success; otherwise SetPropertyText returns the error message. The
    // value is given in its saved form, quotes included.
    EXPECT_EQ(Table().SetPropertyText(s, "caption", "'x.avi'"), std::nullopt);
    EXPECT_EQ(s.Caption(), u"x.avi");
    EXPECT_EQ(Table().GetPropertyText(s, "CAPTION"), "'x.avi'");
    EXPECT_EQ(Table().GetPropertyText(s, "Version"), "'6.0.1.0'");
    // Here an empty result means that there is no such property.
    EXPECT_EQ(Table().GetPropertyText(s, "Nope"), std::nullopt);

    EXPECT_EQ(Table().SetPropertyText(s, "Nope", "1"), "Unknown property \"Nope\"");
    // The message repeats the name as the caller wrote it, not as it was published.
    EXPECT_EQ(Table().SetPropertyText(s, "version", "'1'"), "Property \"version\" is read-only");
    // Blanks are not trimmed on this path: " 3" is refused, although LoadText accepts blanks
    // around a value.
    EXPECT_EQ(Table().SetPropertyText(s, "Count", " 3"), "Invalid value \" 3\" for property \"Count\"");
    EXPECT_EQ(s.Count(), -5);
}

// ---------------------------------------------------------------------------
// Joined tables
// ---------------------------------------------------------------------------

TEST(PropertyTable, JoinsAreaTablesInOrder) {
    const PropertyTable<S> video{
        Published("Colour", &S::Colour, &S::set_Colour, TTestColour::tc_Blue),
        Published("Ratio", &S::Ratio, &S::set_Ratio, 0.5),
    };
    const PropertyTable<S> audio{
        Published("Volume", &S::Volume, &S::set_Volume, 300),
    };
    // The entries follow the order of the listed tables, video before audio, and lookup works
    // across them all.
    const auto joined = PropertyTable<S>::Join({video, audio});
    ASSERT_EQ(joined.Entries().size(), 3u);
    ASSERT_NE(joined.Find("volume"), nullptr);

    S s;
    joined.ApplyDefaults(s);
    // The defaults come from the joined entries, so Colour is tc_Blue here and not tc_Green as in
    // Table.
    EXPECT_EQ(joined.SaveText(s), "Colour = tc_Blue\nRatio = 0.5\nVolume = 300\n");
    // S has a Count, but neither joined table publishes it, so the name is unknown here. The
    // Volume line before it is still applied.
    EXPECT_THAT(joined.LoadText(s, "Volume = 1\nCount = 1\n"), ElementsAre("Unknown property \"Count\""));
    EXPECT_EQ(s.Volume(), 1);
}

TEST(PropertyTable, RefusesANameTwiceEvenInAnotherCase) {
    const PropertyTable<S> one{Published("Count", &S::Count, &S::set_Count, 0)};
    // The two entries use different accessors, so the clash lies in the name alone. Since lookup
    // ignores case, a second "COUNT" could not be told from "Count".
    const PropertyTable<S> two{Published("COUNT", &S::Volume, &S::set_Volume, 0)};
    EXPECT_THROW(PropertyTable<S>::Join({one, two}), std::logic_error);
}

// ---------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------

TEST(PropertyCodec, WritesStringsAsFormFilesQuoteThem) {
    // Printable ASCII stands in quotes with a quote doubled, and anything else is written as # and
    // the decimal UTF-16 unit, joined without blanks. é is 233, so the quotes close before #233
    // and open again after it. U+1F600 becomes its two surrogates, D83D and DE00, as #55357#56832.
    const std::pair<WideString, std::string> cases[] = {
        {u"", "''"},
        {u"plain", "'plain'"},
        {u"it's", "'it''s'"},
        {u"caf\u00e9 ok", "'caf'#233' ok'"},
        {u"\r\n", "#13#10"},
        {u"a\tb", "'a'#9'b'"},
        {u"\U0001F600", "#55357#56832"},
        {u"\u007f", "#127"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(PropertyCodec<WideString>::Format(value), text);
        // Parse has to undo Format exactly, so the same pairs are checked in both directions.
        EXPECT_EQ(PropertyCodec<WideString>::Parse(text), value) << text;
    }
}

TEST(PropertyCodec, ReadsUtf8InsideQuotesAndRefusesMalformedStrings) {
    // Format writes such characters as # codes, but Parse also takes them as raw UTF-8 within the
    // quotes.
    EXPECT_EQ(PropertyCodec<WideString>::Parse("'caf\xC3\xA9 \xF0\x9F\x98\x80'"), u"caf\u00e9 \U0001F600");
    // Leading zeros in a code do no harm, and codes may follow each other directly.
    EXPECT_EQ(PropertyCodec<WideString>::Parse("#0065#66"), u"AB");
    // Refused are missing quotes, blanks between the parts, codes without digits and codes above
    // 65535. The byte cases are a cut-off sequence, an overlong form of '/', an encoded surrogate,
    // a code point above U+10FFFF and a stray continuation byte.
    for (const char* bad : {"", "abc", "'abc", "'a' 'b'", "'a'x", "#", "#x", "#65536", "# 65", "'\xC3'",
                            "'\xC0\xAF'", "'\xED\xA0\x80'", "'\xF4\x90\x80\x80'", "'\x80'"}) {
        EXPECT_EQ(PropertyCodec<WideString>::Parse(bad), std::nullopt) << bad;
    }
}

TEST(PropertyCodec, NumbersUseDecimalTextAndAPoint) {
    EXPECT_EQ(PropertyCodec<double>::Format(0.1), "0.1");
    // The exponent is written with a small e, unlike the capital E of FloatToStr.
    EXPECT_EQ(PropertyCodec<double>::Format(1e-300), "1e-300");
    EXPECT_EQ(PropertyCodec<double>::Format(-2.5), "-2.5");
    EXPECT_EQ(PropertyCodec<double>::Format(100), "100");
    EXPECT_EQ(PropertyCodec<double>::Parse("1e+20"), 1e20);
    EXPECT_EQ(PropertyCodec<double>::Parse("7"), 7.0);
    // Neither blanks, a leading plus, a comma nor hexadecimal is accepted, and 1e-400 is refused
    // rather than rounded to zero.
    for (const char* bad : {"", "1,5", "1.5x", " 1", "+1", "0x1p3", "1e-400"})
        EXPECT_EQ(PropertyCodec<double>::Parse(bad), std::nullopt) << bad;

    EXPECT_EQ(PropertyCodec<int32_t>::Parse("-2147483648"), std::numeric_limits<int32_t>::min());
    // A byte is written as a number, not as the character with that code.
    EXPECT_EQ(PropertyCodec<uint8_t>::Format(200), "200");
    // The last text is one above the largest int32_t; the others break the plain form of an
    // optional minus followed by digits.
    for (const char* bad : {"", "+1", " 1", "1 ", "1.0", "0x10", "2147483648"})
        EXPECT_EQ(PropertyCodec<int32_t>::Parse(bad), std::nullopt) << bad;
    // A negative text does not wrap round to 4294967295.
    EXPECT_EQ(PropertyCodec<uint32_t>::Parse("-1"), std::nullopt);
    EXPECT_EQ(PropertyCodec<uint32_t>::Parse("4294967296"), std::nullopt);
    EXPECT_EQ(PropertyCodec<uint8_t>::Parse("256"), std::nullopt);
    // Unsigned types refuse the minus sign itself, even where the value would be zero.
    EXPECT_EQ(PropertyCodec<uint8_t>::Parse("-0"), std::nullopt);
    // This is 2^63, one more than int64_t can hold.
    EXPECT_EQ(PropertyCodec<int64_t>::Parse("9223372036854775808"), std::nullopt);
}

// Writing gives the capitalised words, while reading ignores case. Digits, shortened words and a
// trailing blank are not taken for a Boolean.
TEST(PropertyCodec, BooleansReadWithoutCase) {
    EXPECT_EQ(PropertyCodec<bool>::Format(true), "True");
    EXPECT_EQ(PropertyCodec<bool>::Format(false), "False");
    for (const char* yes : {"True", "true", "TRUE", "tRuE"})
        EXPECT_EQ(PropertyCodec<bool>::Parse(yes), true);
    for (const char* no : {"False", "false", "FALSE"})
        EXPECT_EQ(PropertyCodec<bool>::Parse(no), false);
    for (const char* bad : {"", "1", "0", "yes", "Tru", "True "})
        EXPECT_EQ(PropertyCodec<bool>::Parse(bad), std::nullopt);
}

}  // namespace
}  // namespace win
