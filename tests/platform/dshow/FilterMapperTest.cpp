// The filter mapper: the matching rules of EnumMatchingFilters, the merit
// order, and registering filters.
#include "platform/dshow/FilterMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/dshow/FilterData.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "tests/platform/dshow/DeviceEnumTestSupport.h"

namespace win {
namespace {

using namespace devenum_test;

const GUID kMajor = TestGuid(0x3A0);
const GUID kSubA = TestGuid(0x3A1);
const GUID kSubB = TestGuid(0x3A2);
const GUID kSubC = TestGuid(0x3A3);
// No pin built here registers a medium, so a request for this one can be met only when matching is
// inexact.
const REGPINMEDIUM kMedium{TestGuid(0x3A4), 0, 0};

// Uses EXPECT because the fatal ASSERT macros of GoogleTest need a function that returns void, and
// this one returns the mapper.
ComPtr<IFilterMapper2> NewMapper() {
    ComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.put_void()),
              S_OK);
    return mapper;
}

// Sets only the direction, types and rendered flag. Medium and category stay at their defaults,
// and the medium and category cases of the matching test rely on that.
RegFilterPin Pin(PIN_DIRECTION direction, std::vector<RegPinMediaType> types, bool rendered = false) {
    RegFilterPin pin;
    pin.direction = direction;
    pin.mediaTypes = std::move(types);
    pin.rendered = rendered;
    return pin;
}

// A request to EnumMatchingFilters.
struct Request {
    // The defaults put no condition on a filter, so an empty Request matches the whole fixture,
    // and each test case sets just the conditions it is about.
    bool exact = false;
    DWORD merit = 0;
    bool inputNeeded = false;
    // The list is flat and Match passes half its size as the pair count: {kMajor, kSubA} is one
    // pair, four GUIDs are two. An odd element at the end would be dropped by the division.
    std::vector<GUID> inTypes{};  // major, subtype, major, subtype, ...
    const REGPINMEDIUM* mediumIn = nullptr;
    const GUID* categoryIn = nullptr;
    bool render = false;
    bool outputNeeded = false;
    std::vector<GUID> outTypes{};
    const REGPINMEDIUM* mediumOut = nullptr;
    const GUID* categoryOut = nullptr;
};

// A set of filters whose pins take the test's own types, so that only they
// can match exactly; results are read back restricted to them.
class FilterMapperTest : public testing::Test {
protected:
    // The order of the Add calls matters. It fixes the class ids and the index that ClsidOf takes,
    // and it decides the expected order of Exact and Source, which share MERIT_NORMAL.
    FilterMapperTest() {
        Add(u"Exact", MERIT_NORMAL,
            {Pin(PINDIR_INPUT, {{kMajor, kSubA}}), Pin(PINDIR_OUTPUT, {{kMajor, kSubB}})});
        // GUID_NULL as the registered subtype is a wildcard: it takes kSubA when matching is
        // inexact but not when it is exact.
        Add(u"WildSub", MERIT_PREFERRED,
            {Pin(PINDIR_INPUT, {{kMajor, GUID_NULL}}), Pin(PINDIR_OUTPUT, {{kMajor, kSubB}})});
        // An input pin with no types at all takes any type inexactly and none exactly. This is
        // also the one filter with a kSubC output, which the case that constrains both sides uses
        // to single it out.
        Add(u"AnyIn", MERIT_UNLIKELY, {Pin(PINDIR_INPUT, {}), Pin(PINDIR_OUTPUT, {{kMajor, kSubC}})});
        // One step above MERIT_NORMAL, so it must sort between WildSub and Exact even though it is
        // added after both. It has the only rendered pin and no output pin.
        Add(u"Renderer", MERIT_NORMAL + 1, {Pin(PINDIR_INPUT, {{kMajor, kSubA}}, true)});
        Add(u"Source", MERIT_NORMAL, {Pin(PINDIR_OUTPUT, {{kMajor, kSubA}})});
        // The lowest merit of the set. A request with merit 0 still returns this filter, while a
        // minimum of MERIT_NORMAL drops it.
        Add(u"Low", MERIT_DO_NOT_USE,
            {Pin(PINDIR_INPUT, {{kMajor, kSubA}}), Pin(PINDIR_OUTPUT, {{kMajor, kSubB}})});
    }

    void Add(const char16_t* name, DWORD merit, std::vector<RegFilterPin> pins) {
        // The id comes from the number of entries before this one is added, so the first filter
        // gets 0x300 and the sixth 0x305. Taking the size after push_back would shift them all.
        const CLSID clsid = TestGuid(0x300 + static_cast<uint32_t>(entries_.size()));
        names_[clsid] = name;
        entries_.push_back(
            std::make_unique<ScopedEntry>(clsid, name, std::vector<GUID>{}, merit, std::move(pins)));
    }

    // Runs the request on a new mapper and returns the names of the fixture's own filters in the
    // order enumerated, so callers can check both the selection and the sorting. Other filters on
    // the system may match too and are left out.
    std::vector<WideString> Match(const Request& r) {
        ComPtr<IEnumMoniker> found;
        HRESULT hr = NewMapper()->EnumMatchingFilters(
            found.put(), 0, r.exact, r.merit, r.inputNeeded, static_cast<DWORD>(r.inTypes.size() / 2),
            r.inTypes.empty() ? nullptr : r.inTypes.data(), r.mediumIn, r.categoryIn, r.render,
            r.outputNeeded, static_cast<DWORD>(r.outTypes.size() / 2),
            r.outTypes.empty() ? nullptr : r.outTypes.data(), r.mediumOut, r.categoryOut);
        // S_OK is expected even when nothing matches; several cases expect an empty list.
        EXPECT_EQ(hr, S_OK);
        std::vector<WideString> ours;
        for (const auto& m : Drain(found.get())) {
            std::optional<GUID> clsid = GUID::TryParse(TextOf(m.get(), u"CLSID").value_or(u""));
            // The count check comes before the subscript because operator[] on a map would insert
            // an empty name for a filter the fixture does not know.
            if (clsid && names_.count(*clsid) != 0) ours.push_back(names_[*clsid]);
        }
        return ours;
    }

    // The index is the position in the constructor's Add calls, counted from 0; the caller must
    // keep it within the entries added.
    const CLSID& ClsidOf(std::size_t i) const { return entries_[i]->Clsid(); }

private:
    // Maps class ids back to the names given to Add, so results do not depend on what the monikers
    // report as a friendly name.
    std::map<GUID, WideString> names_;
    std::vector<std::unique_ptr<ScopedEntry>> entries_;
};

TEST_F(FilterMapperTest, MatchesByTheWildcardRulesAndOrdersByMerit) {
    using V = std::vector<WideString>;
    struct Case {
        const char* what;
        Request request;
        V expected;
    };
    // Each row compares the whole ordered list, so a missing, extra or misplaced filter fails it.
    // Take the exact request for kMajor/kSubA: WildSub has only a wildcard subtype, AnyIn lists no
    // type and Source has no input, which leaves Renderer (MERIT_NORMAL + 1), Exact (MERIT_NORMAL)
    // and Low. Asking for GUID_NULL as the subtype brings WildSub back, but not AnyIn, which has
    // no registered pair to compare.
    const Case cases[] = {
        {"nothing asked: all, highest merit first, equal merits in table order",
         {},
         V{u"WildSub", u"Renderer", u"Exact", u"Source", u"AnyIn", u"Low"}},
        {"an input type, inexactly: registered wildcards take it",
         {.inTypes = {kMajor, kSubA}},
         V{u"WildSub", u"Renderer", u"Exact", u"AnyIn", u"Low"}},
        {"an input type, exactly: registered wildcards do not",
         {.exact = true, .inTypes = {kMajor, kSubA}},
         V{u"Renderer", u"Exact", u"Low"}},
        {"a requested wildcard subtype matches every subtype, exactly too",
         {.exact = true, .inTypes = {kMajor, GUID_NULL}},
         V{u"WildSub", u"Renderer", u"Exact", u"Low"}},
        {"a type no pin takes", {.exact = true, .inTypes = {kMajor, kSubC}}, V{}},
        {"any of several pairs",
         {.exact = true, .inTypes = {kMajor, kSubC, kMajor, kSubA}},
         V{u"Renderer", u"Exact", u"Low"}},
        {"the merit is a minimum: equal merits stay",
         {.merit = MERIT_NORMAL, .inTypes = {kMajor, kSubA}},
         V{u"WildSub", u"Renderer", u"Exact"}},
        {"a merit above all", {.merit = MERIT_PREFERRED + 1}, V{}},
        {"an input needed", {.inputNeeded = true}, V{u"WildSub", u"Renderer", u"Exact", u"AnyIn", u"Low"}},
        {"rendering needed", {.render = true}, V{u"Renderer"}},
        {"an output type, exactly",
         {.exact = true, .outTypes = {kMajor, kSubB}},
         V{u"WildSub", u"Exact", u"Low"}},
        {"both sides must fit", {.inTypes = {kMajor, kSubA}, .outTypes = {kMajor, kSubC}}, V{u"AnyIn"}},
        {"an output needed", {.outputNeeded = true}, V{u"WildSub", u"Exact", u"Source", u"AnyIn", u"Low"}},
        {"a pin category, inexactly: the unknown category of a pin takes it",
         {.outputNeeded = true, .categoryOut = &PIN_CATEGORY_CAPTURE},
         V{u"WildSub", u"Exact", u"Source", u"AnyIn", u"Low"}},
        {"a pin category, exactly: no registered pin is known to have it",
         {.exact = true, .outputNeeded = true, .categoryOut = &PIN_CATEGORY_CAPTURE},
         V{}},
        {"a medium, exactly", {.exact = true, .inputNeeded = true, .mediumIn = &kMedium}, V{}},
        {"a medium, inexactly",
         {.merit = MERIT_NORMAL, .inputNeeded = true, .mediumIn = &kMedium},
         V{u"WildSub", u"Renderer", u"Exact"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Match(c.request), c.expected) << c.what;
}

// Changes the merit in the registry alone, behind the back of the filter table, and checks that
// matching follows the registry.
TEST_F(FilterMapperTest, TheMeritTheRegistryHoldsIsTheOneThatCounts) {
    // Index 5 is Low, added with MERIT_DO_NOT_USE.
    const CLSID low = ClsidOf(5);
    std::vector<BYTE> data = *ReadFilterData(low);
    const DWORD promoted = MERIT_PREFERRED + 8;
    // The merit sits in bytes 4 to 7 of the data, lowest byte first. With MERIT_PREFERRED at
    // 0x800000, the promoted value 0x800008 is stored as 08 00 80 00.
    for (int i = 0; i < 4; ++i)
        data[static_cast<std::size_t>(4 + i)] = static_cast<BYTE>(promoted >> (8 * i));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKey(low).c_str(), 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);

    Request r;
    r.exact = true;
    r.merit = MERIT_NORMAL;
    r.inTypes = {kMajor, kSubA};
    // With its old merit Low would fall below the minimum and be missing. Coming first, ahead of
    // Renderer, shows that the stored merit drives both the cut-off and the sorting.
    EXPECT_EQ(Match(r), (std::vector<WideString>{u"Low", u"Renderer", u"Exact"}));
}

TEST_F(FilterMapperTest, BadArgumentsAreRefused) {
    ComPtr<IFilterMapper2> mapper = NewMapper();
    EXPECT_EQ(mapper->EnumMatchingFilters(nullptr, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE,
                                          FALSE, 0, nullptr, nullptr, nullptr),
              E_POINTER);
    ComPtr<IEnumMoniker> found;
    // One input pair is announced but the type array is null, so the count and the pointer
    // contradict each other.
    EXPECT_EQ(mapper->EnumMatchingFilters(found.put(), 0, FALSE, 0, FALSE, 1, nullptr, nullptr, nullptr,
                                          FALSE, FALSE, 0, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(found, nullptr);
}

TEST(FilterMapperRegistration, RegisterFilterRecordsANewFilterThatHasNoServer) {
    const CLSID clsid = TestGuid(0x380);
    const GUID category = TestGuid(0x381);
    // The second pair leaves the subtype pointer null, which the record must turn into GUID_NULL.
    const REGPINTYPES types[] = {{&kMajor, &kSubA}, {&kMajor, nullptr}};
    // The first pin has no output flag and is therefore an input. The second carries no media
    // types, so its type count is 0 and its pointer null.
    const REGFILTERPINS2 pins[] = {
        {REG_PINFLAG_B_RENDERER, 0, 2, types, 0, nullptr, nullptr},
        {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 0, 0, nullptr, 0, nullptr, nullptr},
    };
    REGFILTER2 rf2{};
    // Version 2 selects the cPins2 and rgPins2 members of the union; version 1, used in the next
    // test, selects cPins and rgPins. The record only points at the pins and types, so they must
    // stay alive through the call.
    rf2.dwVersion = 2;
    rf2.dwMerit = MERIT_UNLIKELY;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;

    ComPtr<IFilterMapper2> mapper = NewMapper();
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(mapper->RegisterFilter(clsid, u"Recorded Filter", moniker.put(), &category, nullptr, &rf2),
              S_OK);
    ASSERT_NE(moniker, nullptr);
    EXPECT_EQ(TextOf(moniker.get(), u"FriendlyName"), u"Recorded Filter");

    std::optional<RegisteredFilter> entry = FilterRegistry::Find(clsid);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->merit, MERIT_UNLIKELY);
    EXPECT_EQ(entry->categories, std::vector<GUID>{category});
    ASSERT_EQ(entry->pins.size(), 2u);
    EXPECT_TRUE(entry->pins[0].rendered);
    EXPECT_EQ(entry->pins[0].direction, PINDIR_INPUT);
    ASSERT_EQ(entry->pins[0].mediaTypes.size(), 2u);
    EXPECT_EQ(entry->pins[0].mediaTypes[1].subType, GUID_NULL) << "a null type pointer is the wildcard";
    EXPECT_EQ(entry->pins[1].direction, PINDIR_OUTPUT);
    EXPECT_TRUE(entry->pins[1].many);
    // The merit has to arrive in two places, the table entry above and the registry, since
    // matching reads the latter.
    EXPECT_EQ(RegistryMerit(clsid), MERIT_UNLIKELY);
    EXPECT_EQ(NamesOf(Monikers(category)), std::vector<WideString>{u"Recorded Filter"});

    // What it records is not a way to make the filter.
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
              REGDB_E_CLASSNOTREG);

    // Leaving the DirectShow category leaves the table.
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, clsid), S_OK);
    EXPECT_FALSE(FilterRegistry::Find(clsid).has_value());
    // The first call removed the entry, so a repeat reports that there is nothing to find.
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, clsid), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(FilterMapperRegistration, RegisterFilterUpdatesAnInstalledFilterAndKeepsItsFactory) {
    const GUID first = TestGuid(0x391);
    const GUID second = TestGuid(0x392);
    ScopedEntry installed(TestGuid(0x390), u"Installed", {first}, MERIT_NORMAL);
    const REGPINTYPES types[] = {{&kMajor, &kSubB}};
    // The third field, TRUE, marks the pin as an output in this older layout, which uses separate
    // BOOL fields in place of flags.
    const REGFILTERPINS pins[] = {{nullptr, FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, types}};
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_PREFERRED;
    rf2.cPins = 1;
    rf2.rgPins = pins;

    ComPtr<IFilterMapper2> mapper = NewMapper();
    ASSERT_EQ(mapper->RegisterFilter(installed.Clsid(), u"Renamed", nullptr, &second, nullptr, &rf2), S_OK);
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(installed.Clsid());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->friendlyName, u"Renamed");
    EXPECT_EQ(entry->merit, MERIT_PREFERRED);
    // The new category is added after the existing one and does not replace it, unlike the name
    // and merit.
    EXPECT_EQ(entry->categories, (std::vector<GUID>{first, second}));
    ASSERT_EQ(entry->pins.size(), 1u);
    EXPECT_EQ(entry->pins[0].direction, PINDIR_OUTPUT);
    EXPECT_EQ(RegistryMerit(installed.Clsid()), MERIT_PREFERRED);

    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(installed.Clsid(), nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.put_void()),
              S_OK);
    // Creating the filter once raises the count to 1, so the object came from the factory
    // installed at the start and not from anything the mapper recorded.
    EXPECT_EQ(installed.Made(), 1);

    // Leaving one category keeps the others.
    EXPECT_EQ(mapper->UnregisterFilter(&second, nullptr, installed.Clsid()), S_OK);
    EXPECT_EQ(FilterRegistry::Find(installed.Clsid())->categories, std::vector<GUID>{first});
    EXPECT_EQ(mapper->UnregisterFilter(&second, nullptr, installed.Clsid()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // Bad records.
    REGFILTER2 bad = rf2;
    bad.dwVersion = 3;
    EXPECT_EQ(mapper->RegisterFilter(installed.Clsid(), u"x", nullptr, nullptr, nullptr, &bad), E_INVALIDARG);
    EXPECT_EQ(mapper->RegisterFilter(installed.Clsid(), nullptr, nullptr, nullptr, nullptr, &rf2), E_POINTER);
    EXPECT_EQ(mapper->RegisterFilter(installed.Clsid(), u"x", nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

TEST(FilterMapperRegistration, CreateCategoryListsANewCategory) {
    const GUID category = TestGuid(0x3B0);
    ASSERT_EQ(NewMapper()->CreateCategory(category, MERIT_NORMAL, u"Mapper Category"), S_OK);
    bool listed = false;
    // Categories are themselves listed as monikers under CLSID_ActiveMovieCategories. The name is
    // compared only on the moniker with the new id, so another category of the same name cannot
    // satisfy the test.
    for (const auto& m : Monikers(CLSID_ActiveMovieCategories))
        if (TextOf(m.get(), u"CLSID") == category.ToWideString())
            listed = TextOf(m.get(), u"FriendlyName") == u"Mapper Category";
    EXPECT_TRUE(listed);
    EXPECT_EQ(NewMapper()->CreateCategory(category, 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace win
