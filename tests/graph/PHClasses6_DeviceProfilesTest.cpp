/*
 * Feeds small XML tables to LoadDeviceProfiles and compares the TDSDeviceProfile objects it
 * appends, field by field, with what each row says. Documents are built in memory by one helper
 * that adds the XML declaration and the root element, so a test states just its rows. The load
 * tests cover full, sparse, odd and unreadable tables. The lookup tests load one fixed table
 * before each test and ask FindDeviceProfile which row applies to a device name and path, where
 * the order of the rows decides between several matches. The last test counts destructor calls to
 * see that a profile owns its connections.
 */
#include "graph/PHClasses6_DeviceProfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pixhaul {
namespace {

// Wraps the rows in a declaration and a "tuners" root. The declared encoding is windows-1251, so a
// byte above 0x7F in a row counts as one character of that code page, and a UTF-8 literal passed
// here would be read as the wrong letters.
std::string Table(const std::string& rows) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<tuners>\r\n" + rows + "</tuners>\r\n";
}

// Gives null when the object at that index is of another class. The tests dereference the result
// straight away, so they assert the number of loaded rows first.
TDSDeviceProfile* ProfileAt(const win::TObjectList& list, win::Integer i) {
    return dynamic_cast<TDSDeviceProfile*>(list.Items(i));
}

struct Conn {
    const char16_t* srcFilter;
    const char16_t* srcPin;
    const char16_t* destFilter;
    const char16_t* destPin;
};

// Compares one of the two lists, chosen by `enc`, with the expected rows in order. An ASSERT here
// leaves just this helper: the calling test goes on, with the failure recorded.
void ExpectConnections(const TDSDeviceProfile& p, bool enc, const std::vector<Conn>& expected) {
    const win::TObjectList& list = enc ? *p.ConnectionsEnc : *p.ConnectionsSrc;
    // The counts must agree before the loop, which runs over the expected rows and would otherwise
    // ask the profile for an index it does not have, or miss extra connections at the end.
    ASSERT_EQ(list.Count(), static_cast<win::Integer>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Reads through Enc or Src instead of casting the list's items, so the typed accessors are
        // tested along with the loader.
        const TDSConnection* c =
            enc ? p.Enc(static_cast<win::Integer>(i)) : p.Src(static_cast<win::Integer>(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->SrcFilter, expected[i].srcFilter);
        EXPECT_EQ(c->SrcPin, expected[i].srcPin);
        EXPECT_EQ(c->DestFilter, expected[i].destFilter);
        EXPECT_EQ(c->DestPin, expected[i].destPin);
    }
}

// Every attribute and child differs from the others in its text, so a value stored in the wrong
// field shows up. The two connection lists also differ in length, two against five, which would
// reveal lists that were swapped.
TEST(DeviceProfiles, AFullRowFillsEveryField) {
    const std::string doc = Table(
        "<device name=\"Lab Capture (PX7134)\" official_name=\"Lab TV Studio\" "
        "ID=\"ven_1a2b&amp;dev_7134&amp;subsys_00011a2b&amp;rev_d1\" TV=\"1\" Radio=\"1\" BDA=\"1\" "
        "MCE=\"1\" "
        "MPEG-2=\"1\">\r\n"
        "  <filters><tvtuner name=\"Lab Tuner\"/><tvaudio name=\"Lab Audio\"/><crossbar name=\"Lab "
        "Crossbar\"/>"
        "<mux name=\"Lab Mux\"/><videncoder name=\"Lab VEnc\"/><audencoder name=\"Lab AEnc\"/></filters>\r\n"
        "  <connections_enc><connection src_filter=\"capture\" src_pin=\"0\" dest_filter=\"mux\" "
        "dest_pin=\"0\"/>"
        "<connection src_filter=\"capture\" src_pin=\"1\" dest_filter=\"mux\" "
        "dest_pin=\"1\"/></connections_enc>\r\n"
        "  <connections_src>"
        "<connection src_filter=\"tvtuner\" src_pin=\"1\" dest_filter=\"tvaudio\" dest_pin=\"0\"/>"
        "<connection src_filter=\"tvtuner\" src_pin=\"0\" dest_filter=\"crossbar\" dest_pin=\"%\"/>"
        "<connection src_filter=\"tvaudio\" src_pin=\"0\" dest_filter=\"crossbar\" dest_pin=\"%\"/>"
        "<connection src_filter=\"crossbar\" src_pin=\"4\" dest_filter=\"capture\" dest_pin=\"0\"/>"
        "<connection src_filter=\"crossbar\" src_pin=\"5\" dest_filter=\"capture\" dest_pin=\"1\"/>"
        "</connections_src>\r\n"
        "</device>\r\n");
    win::TObjectList profiles;
    // The return value is the number of rows appended by this call, and it is checked apart from
    // Count because the list may already hold objects.
    ASSERT_EQ(LoadDeviceProfiles(doc, profiles), 1);
    ASSERT_EQ(profiles.Count(), 1);
    const TDSDeviceProfile& p = *ProfileAt(profiles, 0);
    EXPECT_EQ(p.Name, u"Lab Capture (PX7134)");
    EXPECT_EQ(p.OfficialName, u"Lab TV Studio");
    EXPECT_EQ(p.ID, u"ven_1a2b&dev_7134&subsys_00011a2b&rev_d1");  // entities decoded
    EXPECT_TRUE(p.TV && p.Radio && p.BDA && p.MCE && p.MPEG2);
    EXPECT_EQ(p.TVTunerName, u"Lab Tuner");
    EXPECT_EQ(p.TVAudioName, u"Lab Audio");
    EXPECT_EQ(p.CrossbarName, u"Lab Crossbar");
    EXPECT_EQ(p.MuxName, u"Lab Mux");
    EXPECT_EQ(p.VideoEncoderName, u"Lab VEnc");
    EXPECT_EQ(p.AudioEncoderName, u"Lab AEnc");
    ExpectConnections(p, true, {{u"capture", u"0", u"mux", u"0"}, {u"capture", u"1", u"mux", u"1"}});
    ExpectConnections(p, false,
                      {{u"tvtuner", u"1", u"tvaudio", u"0"},
                       {u"tvtuner", u"0", u"crossbar", u"%"},
                       {u"tvaudio", u"0", u"crossbar", u"%"},
                       {u"crossbar", u"4", u"capture", u"0"},
                       {u"crossbar", u"5", u"capture", u"1"}});
    // The encoder list has indexes 0 and 1, so 2 is the first one past its end, and -1 lies just
    // before the start of the other list. Both accessors answer null there and raise nothing.
    EXPECT_EQ(p.Enc(2), nullptr);
    EXPECT_EQ(p.Src(-1), nullptr);
}

// Covers three ways of leaving a list out: an empty element, an element with an open and a close
// tag, and no element at all in the "Bare" row. Each must give a list object that exists and holds
// nothing, since the test calls Count through the pointer.
TEST(DeviceProfiles, ARowWithoutFiltersHasEmptyNamesAndLists) {
    const std::string doc = Table(
        "<device name=\"Lab BDA Receiver DVBT\" official_name=\"Lab DVB-T\" ID=\"lab&amp;dvbt\" TV=\"1\" "
        "Radio=\"0\" BDA=\"1\" MCE=\"0\" "
        "MPEG-2=\"1\">\r\n<connections_enc/>\r\n<connections_src></connections_src>\r\n"
        "</device>\r\n"
        "<device name=\"Bare\"/>\r\n");
    win::TObjectList profiles;
    ASSERT_EQ(LoadDeviceProfiles(doc, profiles), 2);
    for (win::Integer i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TDSDeviceProfile& p = *ProfileAt(profiles, i);
        // The loop goes over pointers to the members, so each name is compared in place and none
        // is copied into the initializer list.
        for (const win::WideString* name : {&p.TVTunerName, &p.TVAudioName, &p.CrossbarName, &p.MuxName,
                                            &p.VideoEncoderName, &p.AudioEncoderName})
            EXPECT_EQ(*name, u"");
        EXPECT_EQ(p.ConnectionsEnc->Count(), 0);
        EXPECT_EQ(p.ConnectionsSrc->Count(), 0);
    }
    EXPECT_EQ(ProfileAt(profiles, 0)->ID, u"lab&dvbt");
    const TDSDeviceProfile& bare = *ProfileAt(profiles, 1);
    EXPECT_EQ(bare.Name, u"Bare");
    EXPECT_EQ(bare.ID, u"");
    EXPECT_EQ(bare.OfficialName, u"");
    // An attribute that is absent reads as off for a flag and as an empty string for a text.
    EXPECT_FALSE(bare.TV || bare.Radio || bare.BDA || bare.MCE || bare.MPEG2);
}

// On is "1" or the word "true", in small or capital letters here. "yes", "2", "false" and the
// empty string are all off, so a flag is not simply "any value but 0".
TEST(DeviceProfiles, FlagsAreOnOnlyWhenWrittenOn) {
    struct Case {
        const char* attrs;
        bool tv, radio, bda, mce, mpeg2;
    };
    const Case cases[] = {
        {"TV=\"1\" Radio=\"0\" BDA=\"0\" MCE=\"0\" MPEG-2=\"0\"", true, false, false, false, false},
        {"TV=\"0\" Radio=\"1\" BDA=\"0\" MCE=\"1\" MPEG-2=\"1\"", false, true, false, true, true},
        {"Radio=\"1\"", false, true, false, false, false},  // missing flags read as off
        {"TV=\"1\" MPEG-2=\"1\"", true, false, false, false, true},
        {"TV=\"yes\" BDA=\"\" MCE=\"2\"", false, false, false, false, false},
        {"TV=\"true\" MPEG-2=\"TRUE\" Radio=\"false\"", true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        win::TObjectList profiles;
        // Each row carries a name besides the flags and is loaded into a fresh list, so the
        // profile at index 0 belongs to the current case.
        ASSERT_EQ(LoadDeviceProfiles(Table(std::string("<device name=\"x\" ") + c.attrs + "/>"), profiles),
                  1);
        const TDSDeviceProfile& p = *ProfileAt(profiles, 0);
        EXPECT_EQ(p.TV, c.tv);
        EXPECT_EQ(p.Radio, c.radio);
        EXPECT_EQ(p.BDA, c.bda);
        EXPECT_EQ(p.MCE, c.mce);
        EXPECT_EQ(p.MPEG2, c.mpeg2);
    }
}

// The loader stores filter words as plain text without checking them against a list:
// "crossbaraudio" and "crossbarvideo" come back as written. A connection with missing attributes
// is kept too, with empty strings, so the positions of its neighbours do not shift.
TEST(DeviceProfiles, ConnectionsKeepDocumentOrderAndUnknownWords) {
    const std::string doc = Table(
        "<device name=\"Kestrel Theater\" ID=\"kmtheater40\" TV=\"1\" MPEG-2=\"1\">"
        "<filters><tvtuner name=\"T\"/><tvtuner name=\"Second T\"/><mux/></filters>"
        "<connections_enc>"
        "<connection src_filter=\"capture\" src_pin=\"0\" dest_filter=\"videncoder\" dest_pin=\"0\"/>"
        "<connection src_filter=\"capture\" src_pin=\"0\" dest_filter=\"audencoder\" dest_pin=\"0\"/>"
        "</connections_enc>"
        "<connections_src>"
        "<connection src_filter=\"tvtuner\" src_pin=\"0\" dest_filter=\"crossbaraudio\" dest_pin=\"%\"/>"
        "<connection src_filter=\"crossbaraudio\" src_pin=\"0\" dest_filter=\"crossbarvideo\" "
        "dest_pin=\"%\"/>"
        "<connection src_filter=\"crossbarvideo\"/>"
        "</connections_src></device>");
    win::TObjectList profiles;
    ASSERT_EQ(LoadDeviceProfiles(doc, profiles), 1);
    const TDSDeviceProfile& p = *ProfileAt(profiles, 0);
    EXPECT_EQ(p.TVTunerName, u"T");  // the first such child counts
    EXPECT_EQ(p.MuxName, u"");       // no "name"
    ExpectConnections(p, true,
                      {{u"capture", u"0", u"videncoder", u"0"}, {u"capture", u"0", u"audencoder", u"0"}});
    // The third connection has nothing but src_filter. It still counts as an entry, and the other
    // three fields are empty.
    ExpectConnections(p, false,
                      {{u"tvtuner", u"0", u"crossbaraudio", u"%"},
                       {u"crossbaraudio", u"0", u"crossbarvideo", u"%"},
                       {u"crossbarvideo", u"", u"", u""}});
}

// Text, comments, processing instructions and CDATA are nodes between the elements, both at row
// level and inside a connection list. None may become an entry, so the table gives two rows and
// the list of row A one connection.
TEST(DeviceProfiles, OnlyElementsBecomeRowsAndConnections) {
    const std::string doc = Table(
        "  stray text between rows\r\n"
        "  <!-- a comment -->\r\n"
        "  <device name=\"A\" ID=\"a\">\r\n"
        "    <connections_src>\r\n"
        "      text inside a list\r\n"
        "      <!-- another comment -->\r\n"
        "      <connection src_filter=\"crossbar\" src_pin=\"0\" dest_filter=\"capture\" dest_pin=\"0\"/>\r\n"
        "      <?pi ignored?>\r\n"
        "    </connections_src>\r\n"
        "  </device>\r\n"
        "  <![CDATA[ not a row ]]>\r\n"
        "  <card name=\"B\" ID=\"b\"/>\r\n");  // the tag of a row is not examined
    win::TObjectList profiles;
    ASSERT_EQ(LoadDeviceProfiles(doc, profiles), 2);
    EXPECT_EQ(ProfileAt(profiles, 0)->Name, u"A");
    ExpectConnections(*ProfileAt(profiles, 0), false, {{u"crossbar", u"0", u"capture", u"0"}});
    EXPECT_EQ(ProfileAt(profiles, 1)->Name, u"B");
}

// Each document fails at a different point: no content, broken markup, a root of another name, and
// an encoding that cannot be decoded. The result is 0 for each, and no error is raised to the
// caller.
TEST(DeviceProfiles, UnreadableDocumentsAppendNothing) {
    const std::string cases[] = {
        "",
        "<tuners><device name=\"A\">",                   // not well formed
        "<table><device name=\"A\" ID=\"a\"/></table>",  // no "tuners" table
        "<?xml version=\"1.0\" encoding=\"x-unknown\"?><tuners><device name=\"A\"/></tuners>",
    };
    for (const std::string& doc : cases) {
        SCOPED_TRACE(doc);
        win::TObjectList profiles;
        // One profile is in the list beforehand, which lets the count below tell "nothing
        // appended" from "list cleared": the first leaves 1, the second 0.
        profiles.Add(new TDSDeviceProfile());
        EXPECT_EQ(LoadDeviceProfiles(doc, profiles), 0);
        EXPECT_EQ(profiles.Count(), 1);  // what was there stays
    }
}

// The bytes are single windows-1251 letters: 0xCB is the first one of the expected string. Read as
// UTF-8 they would not be valid, so the comparison passes just when the declared encoding is
// honoured.
TEST(DeviceProfiles, Windows1251NamesAreDecoded) {
    // "Лаб ТВ-тюнер" in windows-1251.
    const std::string doc =
        Table("<device name=\"Lab\" official_name=\"\xCB\xE0\xE1 \xD2\xC2-\xF2\xFE\xED\xE5\xF0\"/>");
    win::TObjectList profiles;
    ASSERT_EQ(LoadDeviceProfiles(doc, profiles), 1);
    EXPECT_EQ(ProfileAt(profiles, 0)->OfficialName, u"Лаб ТВ-тюнер");
}

// Holds a table of four rows, three of them with the same name. Their IDs run from specific to
// generic, and a row with an empty ID stands last under a name of its own.
class FindDeviceProfileTest : public testing::Test {
protected:
    // Runs before each test of the fixture. A fatal failure here makes googletest skip the test
    // body, so the tests may rely on four loaded rows.
    void SetUp() override {
        ASSERT_EQ(LoadDeviceProfiles(
                      Table("<device name=\"Lab Capture\" ID=\"ven_1a2b&amp;dev_7134&amp;subsys_0001\" "
                            "official_name=\"first\"/>"
                            "<device name=\"Lab Capture\" ID=\"ven_1a2b&amp;dev_7134&amp;subsys_0002\" "
                            "official_name=\"second\"/>"
                            "<device name=\"Lab Capture\" ID=\"ven_1a2b&amp;dev_7134\" "
                            "official_name=\"generic\"/>"
                            "<device name=\"Any Path\" ID=\"\" official_name=\"empty id\"/>"),
                      profiles_),
                  4);
    }

    // Names the matching row by its OfficialName, which is different in each of the four rows,
    // while Name is shared by three. No match becomes "(none)", a text that no row carries.
    win::WideString Found(const win::WideString& name, const win::WideString& path) const {
        const TDSDeviceProfile* p = FindDeviceProfile(profiles_, name, path);
        return p == nullptr ? u"(none)" : p->OfficialName;
    }

    win::TObjectList profiles_;
};

// Both conditions must hold: the name is equal, and the row's ID occurs somewhere in the path. For
// the path with subsys_0002 the first row fails on its ID, the second matches, and the generic
// third row would match as well but is not reached. Placed earlier, the generic row would hide the
// specific ones.
TEST_F(FindDeviceProfileTest, TheFirstRowWhoseNameEqualsAndWhoseIDIsInThePathApplies) {
    struct Case {
        const char16_t* name;
        const char16_t* path;
        const char16_t* expected;
    };
    // An empty ID is contained in any string, so "Any Path" applies even to an empty path. The
    // name is compared without trimming: one space at the end is enough for no match.
    const Case cases[] = {
        {u"Lab Capture", u"\\\\?\\pci#ven_1a2b&dev_7134&subsys_0002&rev_d1#4&1#{guid}\\global", u"second"},
        {u"Lab Capture", u"\\\\?\\pci#ven_1a2b&dev_7134&subsys_0001&rev_d1#4&1#{guid}\\global", u"first"},
        {u"Lab Capture", u"\\\\?\\pci#ven_1a2b&dev_7134&subsys_0009#4&1", u"generic"},
        {u"Lab Capture", u"\\\\?\\pci#VEN_1A2B&DEV_7134&SUBSYS_0002", u"(none)"},  // case-sensitive ID
        {u"lab capture", u"\\\\?\\pci#ven_1a2b&dev_7134&subsys_0002", u"(none)"},  // case-sensitive name
        {u"Lab Capture ", u"\\\\?\\pci#ven_1a2b&dev_7134&subsys_0002", u"(none)"},
        {u"Lab Capture", u"", u"(none)"},
        {u"Any Path", u"", u"empty id"},
        {u"Any Path", u"whatever", u"empty id"},
        {u"Unknown", u"ven_1a2b&dev_7134", u"(none)"},
    };
    for (const Case& c : cases) {
        // Names the case by its index, computed from its address in the array, because several
        // cases share a name.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Found(c.name, c.path), c.expected);
    }
}

// The lookup must check the class of each object before it reads a name, since the list can hold
// any TObject.
TEST_F(FindDeviceProfileTest, ObjectsThatAreNotProfilesAreSkipped) {
    // With false the list does not own its objects. That is required here: `other` lives on the
    // stack and the profile belongs to profiles_, so freeing either through this list would
    // destroy it twice.
    win::TObjectList mixed(false);
    win::TObject other;
    mixed.Add(&other);
    mixed.Add(profiles_.Items(1));
    EXPECT_EQ(FindDeviceProfile(mixed, u"Lab Capture", u"ven_1a2b&dev_7134&subsys_0002"), profiles_.Items(1));
    EXPECT_EQ(FindDeviceProfile(win::TObjectList(), u"Lab Capture", u"x"), nullptr);
}

// A connection that counts its destructions.
class CountedConnection : public TDSConnection {
public:
    // Keeps a reference to the caller's counter, which therefore has to outlive each connection.
    explicit CountedConnection(int& freed) : freed_(freed) {}
    ~CountedConnection() override { ++freed_; }

private:
    int& freed_;
};

// The counter is declared outside the inner scope and the profile inside it, so the profile is
// destroyed first and the destructors still have a counter to write to. One encoder and two source
// connections make 3: a lower number would mean that one list leaks its items.
TEST(DeviceProfiles, AProfileFreesTheConnectionsOfBothLists) {
    int freed = 0;
    {
        TDSDeviceProfile profile;
        profile.ConnectionsEnc->Add(new CountedConnection(freed));
        profile.ConnectionsSrc->Add(new CountedConnection(freed));
        profile.ConnectionsSrc->Add(new CountedConnection(freed));
    }
    EXPECT_EQ(freed, 3);
}

}  // namespace
}  // namespace pixhaul
