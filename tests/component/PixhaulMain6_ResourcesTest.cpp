/*
 * Checks the component's numbered error texts, its resource readers and the device profile table
 * embedded in the program. The first tests call the readers directly and compare the loaded table
 * with its own raw text. The later ones share a fixture that loads the table, finds a row by the
 * friendly name and device path of a default virtual device, and compares that row with the card.
 * Helpers create a device's filter and count its pins, so pin numbers in the table are held
 * against pins that exist.
 */
#include "component/PixhaulMain6_Resources.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "graph/PHClasses6_DeviceProfiles.h"
#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/Resources.h"

namespace pixhaul {
namespace {

TDSDeviceProfile* ProfileAt(const win::TObjectList& list, win::Integer i) {
    return dynamic_cast<TDSDeviceProfile*>(list.Items(i));
}

// The name must match exactly, and a device without a friendly name is passed over; no match gives
// an empty optional.
std::optional<win::devices::Device> DefaultDevice(std::u16string_view friendlyName) {
    for (win::devices::Device& d : win::devices::DefaultDevices())
        if (d.friendlyName && *d.friendlyName == friendlyName) return std::move(d);
    return std::nullopt;
}

// How many pins of a direction the device's real filter has.
int PinCount(std::u16string_view friendlyName, win::PIN_DIRECTION direction) {
    // Each failure on the way gives -1 and not 0. PinNumber returns nothing lower than -1, so the
    // less-than checks in ExpectRealPins fail for a filter that could not be examined.
    const std::optional<win::devices::Device> device = DefaultDevice(friendlyName);
    if (!device) return -1;
    win::ComPtr<win::IBaseFilter> filter;
    if (win::FAILED(win::devices::CreateDeviceFilter(*device, filter)) || !filter) return -1;
    win::ComPtr<win::IEnumPins> pins;
    if (win::FAILED(filter->EnumPins(pins.put()))) return -1;
    int count = 0;
    win::ComPtr<win::IPin> pin;
    // Next returns S_OK only while it delivers the one pin asked for, so the end of the list and
    // an error both end the loop.
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK) {
        win::PIN_DIRECTION d{};
        if (win::SUCCEEDED(pin->QueryDirection(&d)) && d == direction) ++count;
    }
    return count;
}

// A pin number of the table; -1 when the text is not a number.
int PinNumber(const win::WideString& text) {
    // Two digits at most keep the result within 0 to 99, so the sum below cannot overflow.
    if (text.empty() || text.size() > 2) return -1;
    int n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return -1;
        // For "12", n goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        n = n * 10 + (c - u'0');
    }
    return n;
}

TEST(ComponentResources, NumberedErrorTexts) {
    struct Case {
        win::Integer number;
        const char16_t* text;
    };
    // Besides the four numbers that have a text, the cases take the neighbours of each pair (32,
    // 35, 46, 49), zero, a large number and a negative one; those give an empty text.
    const Case cases[] = {{33, u"Bad video capture format"},
                          {34, u"Bad video capture format"},
                          {47, u"Bad audio capture format"},
                          {48, u"Bad audio capture format (2)"},
                          {0, u""},
                          {32, u""},
                          {35, u""},
                          {46, u""},
                          {49, u""},
                          {100000, u""},
                          {-1, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(NumberedErrorText(c.number), c.text);
    }
}

TEST(ComponentResources, ReadersOfMissingAndOfRegisteredResources) {
    // Both outputs start with values that a failed lookup must not leave behind: a non-null
    // pointer, here simply its own address, and a size of 7.
    const void* data = &data;
    win::Integer size = 7;
    ReadData(u"XML", u"NO_SUCH_TABLE", data, size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ReadRESString(u"NO_SUCH_TYPE", u"ERRORS"), u"");

    // Text stops at the first NUL; every byte becomes one code unit of its
    // value, and text without a NUL is read to its end.
    static const char kText[] = "ab\xE9\xFF\x80z\0after";
    // The length drops the literal's own terminator but keeps the inner NUL and what follows it:
    // 12 bytes, of which ReadRESString returns the first 6 and ReadData reports all.
    win::RegisterResource(u"ResReaderTest", u"WITH_NUL", kText, sizeof kText - 1);
    static const char kNoNul[] = {'x', 'y', '\xC1'};
    win::RegisterResource(u"ResReaderTest", u"NO_NUL", kNoNul, sizeof kNoNul);
    // Type and name were registered in another case, so this also shows that the lookup ignores
    // case.
    EXPECT_EQ(ReadRESString(u"resreadertest", u"with_nul"), std::u16string(u"ab\u00E9\u00FF\u0080z"));
    EXPECT_EQ(ReadRESString(u"ResReaderTest", u"NO_NUL"), std::u16string(u"xy\u00C1"));
    ReadData(u"ResReaderTest", u"WITH_NUL", data, size);
    // The reader hands back the registered address and no copy, so registered bytes must outlive
    // their use; static storage provides that.
    EXPECT_EQ(data, static_cast<const void*>(kText));
    EXPECT_EQ(size, static_cast<win::Integer>(sizeof kText - 1));
}

TEST(ComponentResources, EmbeddedTableLoadsEveryRowOnce) {
    const void* data = nullptr;
    win::Integer size = 0;
    ReadData(u"XML", u"DEVICE_PROFILES", data, size);
    ASSERT_NE(data, nullptr);
    const std::string_view text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    EXPECT_EQ(text.substr(0, declaration.size()), declaration);
    // Without XML comments in the text, the count below cannot pick up a commented-out row.
    EXPECT_EQ(text.find("<!--"), std::string_view::npos);
    win::Integer rows = 0;
    // The space after the tag name keeps a longer tag that begins with the same letters out of the
    // count.
    for (std::size_t at = text.find("<device "); at != std::string_view::npos;
         at = text.find("<device ", at + 1))
        ++rows;

    win::TObjectList profiles;
    // The loader's result is held against the count from the raw text, so a skipped or doubled row
    // shows up.
    ASSERT_EQ(LoadEmbeddedDeviceProfiles(profiles), rows);
    // Zero rows on both sides would pass the comparison above; this bound rules that out.
    ASSERT_GT(rows, 20);
    std::set<std::pair<win::WideString, win::WideString>> seen;
    bool cyrillic = false;
    for (win::Integer i = 0; i < profiles.Count(); ++i) {
        const TDSDeviceProfile& p = *ProfileAt(profiles, i);
        EXPECT_FALSE(p.Name.empty()) << i;
        // The key is the pair, so two rows may share a name as long as their IDs differ.
        EXPECT_TRUE(seen.insert({p.Name, p.ID}).second) << "row " << i << " repeats a name and ID";
        // One Cyrillic name found intact shows that the windows-1251 bytes were decoded and not
        // widened one by one.
        if (p.OfficialName.find(u"ТВ-тюнер") != win::WideString::npos) cyrillic = true;
        // A row without companion filters makes no connections.
        const bool filters = !(p.TVTunerName + p.TVAudioName + p.CrossbarName + p.MuxName +
                               p.VideoEncoderName + p.AudioEncoderName)
                                  .empty();
        if (!filters) {
            EXPECT_EQ(p.ConnectionsEnc->Count() + p.ConnectionsSrc->Count(), 0) << i;
        }
    }
    EXPECT_TRUE(cyrillic);
}

class VirtualCardProfiles : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a filled
    // table.
    void SetUp() override { ASSERT_GT(LoadEmbeddedDeviceProfiles(profiles_), 0); }

    // Null has several causes: no default device of that name, a device without a path, or no row
    // that matches.
    const TDSDeviceProfile* ForDevice(std::u16string_view friendlyName) const {
        const std::optional<win::devices::Device> device = DefaultDevice(friendlyName);
        if (!device || !device->devicePath) return nullptr;
        return FindDeviceProfile(profiles_, win::WideString(friendlyName), *device->devicePath);
    }

    // Every connection of a list names a filter of the card and pins that
    // filter has ("%" for a render).
    void ExpectRealPins(const TDSDeviceProfile& p, const win::TObjectList& list,
                        const win::WideString& capture) {
        // Connections name their filters by role. The capture filter's name comes from the caller,
        // the others from the row; an unknown role or a blank column gives an empty name, which
        // the assertions below refuse.
        auto filterOf = [&](const win::WideString& word) -> win::WideString {
            if (word == u"capture") return capture;
            if (word == u"tvtuner") return p.TVTunerName;
            if (word == u"tvaudio") return p.TVAudioName;
            if (word == u"crossbar") return p.CrossbarName;
            if (word == u"mux") return p.MuxName;
            return {};
        };
        for (win::Integer i = 0; i < list.Count(); ++i) {
            SCOPED_TRACE(i);
            const auto& c = *dynamic_cast<const TDSConnection*>(list.Items(i));
            const win::WideString src = filterOf(c.SrcFilter), dest = filterOf(c.DestFilter);
            ASSERT_FALSE(src.empty());
            ASSERT_FALSE(dest.empty());
            // Pin numbers count from zero, so a filter with two output pins accepts 0 and 1 and
            // fails 2. A render has no number to compare.
            if (c.SrcPin != u"%") {
                EXPECT_LT(PinNumber(c.SrcPin), PinCount(src, win::PINDIR_OUTPUT));
            }
            if (c.DestPin != u"%") {
                EXPECT_LT(PinNumber(c.DestPin), PinCount(dest, win::PINDIR_INPUT));
            }
        }
    }

    win::TObjectList profiles_;
};

TEST_F(VirtualCardProfiles, TheTvCardsRowIsFoundForItsDevicePath) {
    const TDSDeviceProfile* p = ForDevice(u"Virtual TV Capture");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->TVTunerName, u"Virtual TV Tuner");
    EXPECT_EQ(p->TVAudioName, u"Virtual TV Audio");
    EXPECT_EQ(p->CrossbarName, u"Virtual TV Crossbar");
    EXPECT_TRUE(p->TV);
    EXPECT_FALSE(p->MPEG2);
    // Guards the index below, which would be -1 for an empty list.
    ASSERT_GT(p->ConnectionsSrc->Count(), 0);
    const TDSConnection* last = p->Src(p->ConnectionsSrc->Count() - 1);
    EXPECT_EQ(last->SrcFilter, u"crossbar");
    EXPECT_EQ(last->DestFilter, u"capture");
    ExpectRealPins(*p, *p->ConnectionsSrc, u"Virtual TV Capture");
    ExpectRealPins(*p, *p->ConnectionsEnc, u"Virtual TV Capture");
}

TEST_F(VirtualCardProfiles, TheMpegCardsRowNamesItsEncoder) {
    const TDSDeviceProfile* p = ForDevice(u"Virtual MPEG-2 Capture");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->MPEG2);
    EXPECT_EQ(p->MuxName, u"Virtual MPEG-2 Encoder");
    EXPECT_TRUE(DefaultDevice(p->MuxName).has_value());
    ASSERT_EQ(p->ConnectionsEnc->Count(), 1);
    EXPECT_EQ(p->Enc(0)->SrcFilter, u"capture");
    EXPECT_EQ(p->Enc(0)->DestFilter, u"mux");
    ExpectRealPins(*p, *p->ConnectionsEnc, u"Virtual MPEG-2 Capture");

    const TDSDeviceProfile* card = ForDevice(u"Virtual MPEG-2 Encoder Card");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->MPEG2);
    EXPECT_EQ(card->ConnectionsEnc->Count(), 0);
    // Devices of no card in the table get no profile.
    EXPECT_EQ(ForDevice(u"Virtual Webcam"), nullptr);
    // The TV card's row names this tuner as a companion filter, but a companion's name does not
    // find the row.
    EXPECT_EQ(ForDevice(u"Virtual TV Tuner"), nullptr);
}

}  // namespace
}  // namespace pixhaul
