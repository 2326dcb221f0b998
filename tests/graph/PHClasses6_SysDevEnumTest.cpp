// The object layer's device enumerator: the naming rules, lookups by name,
// binding by index, and filter merits in the registry.
#include "graph/PHClasses6_SysDevEnum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::WideString;
namespace devices = win::devices;

// Checks what TMWSysDevEnum lists, finds and binds, using devices that the tests install in
// categories of their own and a filter that they register. The list is a snapshot, taken when a
// category is selected at construction or later. Tests therefore install first and select
// afterwards, and select again when a change should show. Lookups by name use the names in the
// list, while binding by index goes back to the present devices and gives null if they no longer
// match. The merit tests compare the enumerator's answers with registry data they read and write
// directly. TestGuid makes distinct identifiers by adding n to the first field of a fixed one.
win::GUID TestGuid(uint32_t n) {
    win::GUID g = win::GUID::Parse("{7A2E4C10-91B3-4D5F-A6C8-0E1F2A3B4C5D}");
    g.Data1 += n;
    return g;
}

// A device listed only in the given category.
struct Dev {
    // No value means that the device lacks the property, which is not the same as an empty text.
    // The naming rules are tested with both.
    std::optional<WideString> name;
    std::optional<WideString> description = std::nullopt;
    // Makes the device's property bag unreadable, and such a device does not get into the list at
    // all.
    bool failing = false;
};

// Starts from an ordinary webcam, which supplies the class that later tests expect, and then
// replaces what identifies it. Overwriting the categories takes the device out of the usual camera
// list.
devices::Device DeviceOf(const win::GUID& category, const Dev& d, int n) {
    devices::Device device = devices::MakeDevice(devices::DeviceKind::Webcam, u"", u"");
    device.categories = {category};
    device.friendlyName = d.name;
    device.description = d.description;
    // The number keeps the device paths of one set apart, even when the devices share a name.
    device.devicePath = u"\\\\?\\test#" + win::AnsiToWide(std::to_string(n));
    device.failingPropertyBag = d.failing;
    return device;
}

// Installs the test's devices; the default set comes back afterwards.
class SysDevEnum : public testing::Test {
protected:
    void TearDown() override { devices::InstallDevices(devices::DefaultDevices()); }

    // A device's position in the list becomes its path number, so the first one is "test#0". The
    // ids that come back are needed to unplug a device later.
    static std::vector<devices::DeviceId> Install(const win::GUID& category, const std::vector<Dev>& devs) {
        std::vector<devices::Device> set;
        for (std::size_t i = 0; i < devs.size(); ++i)
            set.push_back(DeviceOf(category, devs[i], static_cast<int>(i)));
        return devices::InstallDevices(std::move(set));
    }

    // Gives the names as the enumerator lists them, with the naming rules already applied. NameOf
    // below reads the device's own name instead.
    static std::vector<WideString> Names(const TMWSysDevEnum& e) {
        std::vector<WideString> names;
        for (win::Integer i = 0; i < e.GetCountFilters(); ++i)
            names.push_back(e.GetFilter(i).FriendlyName);
        return names;
    }

    static WideString NameOf(win::IMoniker* moniker) {
        ComPtr<win::IPropertyBag> bag;
        // The result is not looked at here, because a failure shows as an empty bag, which the
        // check below turns into "?".
        moniker->BindToStorage(nullptr, nullptr, win::IID_IPropertyBag, bag.put_void());
        win::VARIANT v;
        win::VariantInit(&v);
        if (!bag || bag->Read(u"FriendlyName", &v, nullptr) != win::S_OK) return u"?";
        // A BSTR carries its own length, so the copy does not depend on a terminator. It must be
        // made before VariantClear frees the string.
        WideString name(v.bstrVal, win::SysStringLen(v.bstrVal));
        win::VariantClear(&v);
        return name;
    }
};

// A category of the tests' own, so that devices of the default set do not mix with theirs.
const win::GUID kCategory = TestGuid(1);

TEST_F(SysDevEnum, NamesFollowTheNamingRules) {
    using V = std::vector<WideString>;
    // The audio renderer category is the one with rules for DirectSound names, so it gets a row of
    // its own and a counterpart in the private category.
    const win::GUID& renderers = win::CLSID_AudioRendererCategory;
    // Two more than the highest suffix, which shows that the bare name comes back and stays.
    std::vector<Dev> twelve(12, Dev{u"Cam"});
    struct Case {
        const char* what;
        win::GUID category;
        std::vector<Dev> devices;
        V names;
    };
    // Special names are worked out first and suffixes added afterwards, which is how a second
    // unsuitable renderer becomes "<ignore> (2)". A third device that finds "Cam" and "Cam (2)"
    // taken becomes "Cam (3)". "DirectSound: DirectSound: Twice " loses both prefixes and its
    // trailing blank, and a bare "DirectSound: " has nothing left and becomes "[no name]". A
    // camcorder without a description still gets its ending, hence " (DV)".
    const Case cases[] = {
        {"same names get suffixes up to (10); the eleventh and later keep the bare name", kCategory, twelve,
         V{u"Cam", u"Cam (2)", u"Cam (3)", u"Cam (4)", u"Cam (5)", u"Cam (6)", u"Cam (7)", u"Cam (8)",
           u"Cam (9)", u"Cam (10)", u"Cam", u"Cam"}},
        {"names differing only in case are the same name",
         kCategory,
         {{u"Camera"}, {u"CAMERA"}, {u"camera"}},
         V{u"Camera", u"CAMERA (2)", u"camera (3)"}},
        {"so they are in any script, and different names never are",
         kCategory,
         {{u"Камера"}, {u"КАМЕРА"}, {u"相机"}, {u"摄像"}, {u"Κάμερα"}},
         V{u"Камера", u"КАМЕРА (2)", u"相机", u"摄像", u"Κάμερα"}},
        {"a suffix already taken is passed over",
         kCategory,
         {{u"Cam"}, {u"Cam (2)"}, {u"Cam"}},
         V{u"Cam", u"Cam (2)", u"Cam (3)"}},
        {"empty, blank and missing names are [no name]; other names keep their blanks",
         kCategory,
         {{u""}, {u"   "}, {u"\t "}, {std::nullopt}, {u"  Cam  "}},
         V{u"[no name]", u"[no name] (2)", u"[no name] (3)", u"[no name] (4)", u"  Cam  "}},
        {"a DV camcorder is named after its description",
         kCategory,
         {{u"Microsoft DV Camera and VCR", u"Sony DCR-TRV"},
          {u"Microsoft DV Camera and VCR"},
          {u"Microsoft DV Camera and VCR", u"Sony DCR-TRV"}},
         V{u"Sony DCR-TRV (DV)", u" (DV)", u"Sony DCR-TRV (DV) (2)"}},
        {"and so is a tape device",
         kCategory,
         {{u"Microsoft AV/C Tape Subunit Device", u"Canon HV30"}, {u"Microsoft AV/C Tape Subunit Device"}},
         V{u"Canon HV30 (DV/MPEG/Tape Device)", u" (DV/MPEG/Tape Device)"}},
        {"the marks count only in their case",
         kCategory,
         {{u"microsoft dv camera and vcr", u"x"}},
         V{u"microsoft dv camera and vcr"}},
        {"audio renderers: DirectSound names lose the prefix, others are set aside",
         renderers,
         {{u"DirectSound: Speakers (Realtek)"},
          {u"Default DirectSound Device"},
          {u"Speakers (Realtek)"},
          {u"Line Out"},
          {u"directsound: lower case"},
          {u"DirectSound: DirectSound: Twice "},
          {u"DirectSound: "}},
         V{u"Speakers (Realtek)", u"Default DirectSound Device", u"<ignore>", u"<ignore> (2)",
           u"<ignore> (3)", u"Twice", u"[no name]"}},
        {"the renderer rules apply to renderers only",
         kCategory,
         {{u"DirectSound: Speakers"}, {u"Line Out"}},
         V{u"DirectSound: Speakers", u"Line Out"}},
        {"a device whose bag cannot be read is left out",
         kCategory,
         {{u"Before"}, {u"Broken", std::nullopt, true}, {u"After"}},
         V{u"Before", u"After"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the enumerator is built, because the constructor fills the list at
        // once.
        Install(c.category, c.devices);
        TMWSysDevEnum e(c.category);
        EXPECT_EQ(e.SelectedCategory, c.category);
        const V names = Names(e);
        // At least as many, not exactly as many, since other entries may follow. The check also
        // keeps the slice below inside the vector.
        ASSERT_GE(names.size(), c.names.size());
        // Stand-in filters of the category come after the devices.
        EXPECT_EQ(V(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(c.names.size())), c.names);
    }
}

TEST_F(SysDevEnum, TheDefaultRenderersRunThroughTheRules) {
    TMWSysDevEnum e(win::CLSID_AudioRendererCategory);
    const std::vector<WideString> names = Names(e);
    // Guards the three-element slice below, which would otherwise run past the end of a shorter
    // list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(
        std::vector<WideString>(names.begin(), names.begin() + 3),
        (std::vector<WideString>{u"Default DirectSound Device", u"Speakers (Virtual Audio)", u"<ignore>"}));
}

TEST_F(SysDevEnum, EntriesCarryTheirPropertiesAndTheLastOfANameWins) {
    // One more than the highest suffix, so the first and the last entry both end up as plain
    // "Cam".
    std::vector<Dev> eleven(11, Dev{u"Cam"});
    eleven[0].description = u"first";
    Install(kCategory, eleven);
    TMWSysDevEnum e(kCategory);
    ASSERT_GE(e.GetCountFilters(), 11);
    const TFilCatNode first = e.GetFilter(0);
    EXPECT_EQ(first.Description, u"first");
    // The class comes from the webcam that DeviceOf starts with.
    EXPECT_EQ(first.CLSID, devices::CLSID_VirtualVideoCapture);
    EXPECT_EQ(first.DevicePath, u"\\\\?\\test#0");
    EXPECT_EQ(first.FccHandler, u"");
    EXPECT_EQ(first.Merit, 0u);

    // Index 0 carries the same name, so a search that stopped at the first match would give 0
    // here.
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u"Cam"), 10) << "the eleventh copy carries the bare name again";
    // Lookup ignores case, as the suffix rule does. "Cam (5)" is the fifth entry and so has index
    // 4.
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u"CAM (5)"), 4);
    // Suffixes end at (10), so no entry ever gets this name.
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u"Cam (11)"), -1);
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u""), -1);

    Install(kCategory, {{u"Камера"}, {u"相机"}});
    // The enumerator still holds the eleven cameras until the category is selected again.
    e.SelectGUIDCategory(kCategory);
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u"КАМЕРА"), 0);
    EXPECT_EQ(e.FilterIndexOfFriendlyName(u"摄像"), -1) << "another name in the same script";

    // An unused category gives an empty list and failed lookups, not an error.
    TMWSysDevEnum empty(TestGuid(2));
    EXPECT_EQ(empty.GetCountFilters(), 0);
    EXPECT_EQ(empty.FilterIndexOfFriendlyName(u"Cam"), -1);
}

TEST_F(SysDevEnum, AClassTextThatIsNoGuidGivesGuidNull) {
    devices::Device odd = DeviceOf(kCategory, Dev{u"Odd"}, 0);
    // Two different cases with the same result: a class text that cannot be parsed, and below it a
    // device with no class text. Both devices stay in the list.
    odd.clsid = u"{not a class}";
    devices::Device none = DeviceOf(kCategory, Dev{u"None"}, 1);
    none.clsid.reset();
    devices::InstallDevices({odd, none});
    TMWSysDevEnum e(kCategory);
    ASSERT_GE(e.GetCountFilters(), 2);
    EXPECT_EQ(e.GetFilter(0).CLSID, win::GUID_NULL);
    EXPECT_EQ(e.GetFilter(1).CLSID, win::GUID_NULL);
}

TEST_F(SysDevEnum, IndexesOutsideTheListGiveNilOrTheListError) {
    Install(kCategory, {{u"A"}, {u"B"}});
    TMWSysDevEnum e(kCategory);
    // Read from the enumerator and not assumed to be 2, because other entries may follow the
    // devices. It also serves as the first index past the end.
    const win::Integer count = e.GetCountFilters();
    ASSERT_GE(count, 2);
    // Tries both edges. The calls that return a pointer answer null, while GetFilter, which
    // returns an entry by value, throws.
    for (win::Integer bad : {-1, count}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(e.GetMoniker(bad), nullptr);
        EXPECT_EQ(e.GetBaseFilter(bad), nullptr);
        EXPECT_THROW(e.GetFilter(bad), win::EListError);
    }
    EXPECT_THROW(e.GetCategory(-1), win::EListError);
    EXPECT_THROW(e.GetCategory(e.GetCountCategories()), win::EListError);
    // The loop above has already shown that this call throws; here the message is checked, which
    // must contain the offending index.
    try {
        e.GetFilter(count);
    } catch (const win::EListError& error) {
        EXPECT_STREQ(error.what(), ("List index out of bounds (" + std::to_string(count) + ")").c_str());
    }

    ComPtr<win::IBaseFilter> filter = e.GetBaseFilter(1);
    ASSERT_NE(filter, nullptr);
    win::CLSID clsid = win::GUID_NULL;
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, devices::CLSID_VirtualVideoCapture);
    // Shows that index 1 leads to the second device itself, since the name is read from the
    // moniker's own bag.
    EXPECT_EQ(NameOf(e.GetMoniker(1).get()), u"B");

    // This overload looks for a class instead of a position, and gives null when no entry has that
    // class.
    EXPECT_NE(e.GetBaseFilter(devices::CLSID_VirtualVideoCapture), nullptr);
    EXPECT_EQ(e.GetBaseFilter(TestGuid(3)), nullptr);
}

TEST_F(SysDevEnum, ADeviceArrivingOrLeavingBetweenFillAndBindIsNeverBoundInAnothersPlace) {
    std::vector<devices::DeviceId> ids = Install(kCategory, {{u"A"}, {u"B"}});
    TMWSysDevEnum e(kCategory);
    ASSERT_EQ(Names(e), (std::vector<WideString>{u"A", u"B"}));

    // One arrives that enumerates first: every index now names another device.
    devices::InstallDevices({DeviceOf(kCategory, Dev{u"X"}, 9), DeviceOf(kCategory, Dev{u"A"}, 0),
                             DeviceOf(kCategory, Dev{u"B"}, 1)});
    // The list still has A at index 0, but X now stands there. Null is the right answer, because
    // binding X would open a device that the caller did not choose.
    EXPECT_EQ(e.GetMoniker(0), nullptr);
    EXPECT_EQ(e.GetBaseFilter(0), nullptr);
    // The same shift further on: index 1 stands for B, but A now holds that position.
    EXPECT_EQ(e.GetBaseFilter(1), nullptr);
    e.SelectGUIDCategory(kCategory);
    // After the new selection the list is X, A, B, so index 1 is A and can be bound again.
    EXPECT_EQ(NameOf(e.GetMoniker(1).get()), u"A");

    // One leaves: the next takes its position but not its binding.
    ids = Install(kCategory, {{u"A"}, {u"B"}});
    e.SelectGUIDCategory(kCategory);
    ASSERT_TRUE(devices::UnplugDevice(ids[0]));
    // B has moved into position 0, which the list still gives to A.
    EXPECT_EQ(e.GetBaseFilter(0), nullptr);
    // B is still plugged in, but nothing is left at position 1, so its old index does not bind
    // either.
    EXPECT_EQ(e.GetBaseFilter(1), nullptr);
}

TEST_F(SysDevEnum, IndexesCountOnlyTheEntriesTheListHolds) {
    // An unreadable device before the others is not in the list, and binding
    // by index does not count it either.
    Install(kCategory, {{u"Broken", std::nullopt, true}, {u"A"}, {u"B"}});
    TMWSysDevEnum e(kCategory);
    ASSERT_EQ(Names(e), (std::vector<WideString>{u"A", u"B"}));
    // If the unreadable device were counted, index 0 would miss A and index 1 would give A instead
    // of B.
    EXPECT_EQ(NameOf(e.GetMoniker(0).get()), u"A");
    EXPECT_EQ(NameOf(e.GetMoniker(1).get()), u"B");
}

TEST_F(SysDevEnum, TheCategoryListIsFilledAtConstructionAndSelectsByIndex) {
    Install(kCategory, {{u"A"}});
    TMWSysDevEnum e;
    // Built without a category, the enumerator knows the categories but has selected none, so its
    // filter list is empty.
    EXPECT_EQ(e.SelectedCategory, win::GUID_NULL);
    EXPECT_EQ(e.GetCountFilters(), 0);
    // Stays at -1 if the category is not found, and the check after the loop then stops the test
    // before the index is used.
    win::Integer video = -1;
    for (win::Integer i = 0; i < e.GetCountCategories(); ++i) {
        const TFilCatNode node = e.GetCategory(i);
        if (node.CLSID == win::CLSID_VideoInputDeviceCategory) {
            EXPECT_EQ(node.FriendlyName, u"Video Capture Sources");
            video = i;
        }
    }
    ASSERT_GE(video, 0);

    // The single device installed above replaced the default set, which has to be back before the
    // category is selected.
    devices::InstallDevices(devices::DefaultDevices());
    e.SelectIndexCategory(video);
    EXPECT_EQ(e.SelectedCategory, win::CLSID_VideoInputDeviceCategory);
    EXPECT_NE(e.FilterIndexOfFriendlyName(u"Virtual Webcam"), -1);
    // The camcorders are found under the names the rules give them, endings included.
    EXPECT_NE(e.FilterIndexOfFriendlyName(u"Virtual DV Camcorder (DV)"), -1);
    EXPECT_NE(e.FilterIndexOfFriendlyName(u"Virtual HDV Camcorder (DV/MPEG/Tape Device)"), -1);

    // One index before the first category and one past the last. Both are ignored without an
    // exception, and the earlier selection stays.
    e.SelectIndexCategory(-1);
    e.SelectIndexCategory(e.GetCountCategories());
    EXPECT_EQ(e.SelectedCategory, win::CLSID_VideoInputDeviceCategory) << "a bad index selects nothing";
}

// ---- Merits ---------------------------------------------------------------------

// A filter with no pins whose class is the one it was made for.
class NullFilter : public win::BaseFilter {
public:
    explicit NullFilter(const win::CLSID& clsid) : win::BaseFilter(clsid) {}
};

// A stand-in filter registered for the test, listed in the all-filters
// enumerator, with direct access to its "FilterData".
class SysDevEnumMerit : public SysDevEnum {
protected:
    void SetUp() override {
        win::RegisteredFilter entry;
        entry.clsid = kClsid;
        entry.friendlyName = kName;
        entry.merit = win::MERIT_NORMAL;
        entry.pins.resize(1);
        // Creates the filter when something binds the entry. The new object passes to the caller
        // through the reference.
        entry.factory = [](ComPtr<win::IUnknown>& object) {
            object = win::MakeCom<NullFilter>(kClsid)->GetUnknown();
            return win::S_OK;
        };
        // Registration comes before the selection below, because the list would not pick up a
        // filter registered later.
        ASSERT_TRUE(win::FilterRegistry::Register(std::move(entry)));
        all_.SelectGUIDCategory(win::CLSID_LegacyAmFilterCategory);
        // The merit tests look the filter up by this name, so a missing entry is better noticed
        // here than as a wrong merit.
        ASSERT_NE(all_.FilterIndexOfFriendlyName(kName), -1);
    }
    void TearDown() override {
        win::FilterRegistry::Unregister(kClsid);
        // This override replaces the base version, so that one is called by hand to restore the
        // default devices.
        SysDevEnum::TearDown();
    }

    // The instance text goes into the path unchecked, on purpose: one test needs keys whose names
    // are not GUIDs.
    static WideString KeyPath(std::u16string_view instance) {
        return u"CLSID\\" + win::CLSID_LegacyAmFilterCategory.ToWideString() + u"\\Instance\\" +
               WideString(instance);
    }
    static void Write(std::u16string_view instance, win::DWORD type, const std::vector<win::BYTE>& data) {
        win::HKEY key = nullptr;
        // Opens the key if it is there and creates it if not, so the same helper can change the
        // filter's data or add a new key.
        ASSERT_EQ(win::RegCreateKeyExW(win::HKEY_CLASSES_ROOT, KeyPath(instance).c_str(), 0, nullptr, 0,
                                       win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  win::ERROR_SUCCESS);
        // The type is up to the caller, so that data of the right length can be stored under a
        // wrong type.
        ASSERT_EQ(win::RegSetValueExW(key, u"FilterData", 0, type, data.data(),
                                      static_cast<win::DWORD>(data.size())),
                  win::ERROR_SUCCESS);
        win::RegCloseKey(key);
    }
    static void Delete(std::u16string_view instance) {
        win::HKEY key = nullptr;
        ASSERT_EQ(win::RegOpenKeyExW(win::HKEY_CLASSES_ROOT, KeyPath(instance).c_str(), 0,
                                     win::KEY_ALL_ACCESS, &key),
                  win::ERROR_SUCCESS);
        // Removes the value and leaves the key, which tests absent data and not an absent filter.
        win::RegDeleteValueW(key, u"FilterData");
        win::RegCloseKey(key);
    }
    // Gives nothing both for a missing key and for a missing value. A caller that dereferences the
    // result at once must know that the data is there.
    static std::optional<std::vector<win::BYTE>> Read(std::u16string_view instance) {
        win::HKEY key = nullptr;
        if (win::RegOpenKeyExW(win::HKEY_CLASSES_ROOT, KeyPath(instance).c_str(), 0, win::KEY_READ, &key) !=
            win::ERROR_SUCCESS)
            return std::nullopt;
        win::DWORD type = 0;
        win::DWORD size = 0;
        std::optional<std::vector<win::BYTE>> data;
        // The first query passes no buffer and just learns the size; the second one fills a vector
        // of that size.
        if (win::RegQueryValueExW(key, u"FilterData", nullptr, &type, nullptr, &size) == win::ERROR_SUCCESS) {
            data.emplace(size);
            win::RegQueryValueExW(key, u"FilterData", nullptr, &type, data->data(), &size);
        }
        win::RegCloseKey(key);
        return data;
    }

    static constexpr win::CLSID kClsid = win::GUID::Parse("{7A2E4CFF-91B3-4D5F-A6C8-0E1F2A3B4C5D}");
    static constexpr const char16_t* kName = u"Pixhaul Merit Test Filter";
    const WideString clsidText_ = kClsid.ToWideString();
    TMWSysDevEnum all_;
};

TEST_F(SysDevEnumMerit, OnlyAWholeBinaryFilterDataGivesAMerit) {
    using B = std::vector<win::BYTE>;
    struct Case {
        const char* what;
        std::optional<B> data;  // nothing: the value is deleted
        win::DWORD type;
        win::Cardinal merit;
    };
    // The merit is in bytes 4 to 7, lowest byte first: 78 56 34 12 reads as 0x12345678, and the
    // ninth byte is ignored. Seven bytes do not reach the end of the merit and give 0, and so do
    // ten bytes that are not stored as binary.
    const Case cases[] = {
        {"as registered", std::nullopt, win::REG_NONE, win::MERIT_NORMAL},
        {"00 00 60 00 at bytes 4 to 7", B{2, 0, 0, 0, 0x00, 0x00, 0x60, 0x00}, win::REG_BINARY,
         win::MERIT_NORMAL},
        {"little-endian", B{2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xEE}, win::REG_BINARY, 0x12345678u},
        {"absent", std::nullopt, win::REG_BINARY, 0},
        {"shorter than 8 bytes", B{2, 0, 0, 0, 0, 0, 0x60}, win::REG_BINARY, 0},
        {"another type", B{2, 0, 0, 0, 0, 0, 0x60, 0, 0, 0}, win::REG_SZ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row with data writes it, and a row without data deletes the value if its type is
        // REG_BINARY. The first row does neither and sees the data as registered, so it has to
        // stay first: the rows share one key and each leaves its changes behind.
        if (c.data) {
            Write(clsidText_, c.type, *c.data);
        } else if (c.type == win::REG_BINARY) {
            Delete(clsidText_);
        }
        EXPECT_EQ(all_.GetFilterMerit(kName, u""), c.merit);
        EXPECT_EQ(all_.GetFilterMerit(u"", clsidText_), c.merit);
        const std::optional<B> before = Read(clsidText_);
        // Writing succeeds exactly where a merit could be read, since a merit is put into existing
        // data and not into newly made data.
        EXPECT_EQ(all_.SetFilterMerit(kName, u"", win::MERIT_UNLIKELY), c.merit != 0);
        if (c.merit == 0) {
            EXPECT_EQ(Read(clsidText_), before) << "a failed write changes nothing";
        }
    }
}

TEST_F(SysDevEnumMerit, AMeritWrittenIsTheMeritReadWithEveryOtherByteKept) {
    // The dereference relies on the registration in SetUp having written the data.
    const std::vector<win::BYTE> before = *Read(clsidText_);
    // The added 3 makes the lowest byte differ from zero, so a write that missed it would show.
    ASSERT_TRUE(all_.SetFilterMerit(kName, u"", win::MERIT_PREFERRED + 3));
    EXPECT_EQ(all_.GetFilterMerit(kName, u""), win::MERIT_PREFERRED + 3);
    const std::vector<win::BYTE> after = *Read(clsidText_);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i < 4 || i > 7) {
            EXPECT_EQ(after[i], before[i]) << i;
        }

    // The class text may be given in either case.
    WideString lower = clsidText_;
    // Lowers the hexadecimal letters A to F and leaves digits, braces and hyphens as they are.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    ASSERT_TRUE(all_.SetFilterMerit(u"", lower, win::MERIT_DO_NOT_USE));
    EXPECT_EQ(all_.GetFilterMerit(u"", clsidText_), win::MERIT_DO_NOT_USE);
}

TEST_F(SysDevEnumMerit, TheNameIsComparedExactlyAndOnlyAGuidTextNamesAKey) {
    // Differs from FilterIndexOfFriendlyName, which ignores case: here a name in lower case finds
    // nothing.
    EXPECT_EQ(all_.GetFilterMerit(u"pixhaul merit test filter", u""), 0u);
    EXPECT_FALSE(all_.SetFilterMerit(u"pixhaul merit test filter", u"", 1));
    EXPECT_EQ(all_.GetFilterMerit(u"No Such Filter", u""), 0u);
    EXPECT_EQ(all_.GetFilterMerit(u"", TestGuid(0x77).ToWideString()), 0u) << "a class with no key";

    // Keys that a text could reach if it were put into the path as it is.
    Write(u"NotAGuid", win::REG_BINARY, {2, 0, 0, 0, 0, 0, 0x60, 0});
    Write(clsidText_ + u"\\Sub", win::REG_BINARY, {2, 0, 0, 0, 0, 0, 0x80, 0});
    const std::vector<win::BYTE> untouched = *Read(u"NotAGuid");
    // The right name is passed along with each bad text, so a 0 also shows that a text, once
    // given, is not dropped in favour of the name. The texts are a key that is no GUID, a subkey,
    // a leading blank, a trailing backslash and a path that climbs upwards.
    for (const WideString& text : {WideString(u"NotAGuid"), clsidText_ + u"\\Sub", u" " + clsidText_,
                                   clsidText_ + u"\\", u"..\\..\\" + clsidText_}) {
        SCOPED_TRACE(win::WideToUtf8(text));
        EXPECT_EQ(all_.GetFilterMerit(kName, text), 0u);
        EXPECT_FALSE(all_.SetFilterMerit(kName, text, win::MERIT_PREFERRED));
    }
    EXPECT_EQ(*Read(u"NotAGuid"), untouched);
    EXPECT_EQ(all_.GetFilterMerit(kName, u""), win::MERIT_NORMAL) << "the filter's own key is untouched too";

    // These keys are the test's own and TearDown does not know them. The subkey goes now, before
    // TearDown unregisters the filter whose key it sits under.
    win::RegDeleteKeyW(win::HKEY_CLASSES_ROOT, KeyPath(clsidText_ + u"\\Sub").c_str());
    win::RegDeleteKeyW(win::HKEY_CLASSES_ROOT, KeyPath(u"NotAGuid").c_str());
}

}  // namespace
}  // namespace pixhaul
