/*
 * Checks that the filter table and COM class registration change together: adding an entry makes
 * its class creatable, and removing it ends that. Entries are built from a sink helper, registered
 * directly or for a scope, read back by class, category or snapshot, and turned into filters
 * through CoCreateInstance or a moniker. The table is reached through static calls and shared by
 * the tests, so each test uses its own class numbers, from 0x01 to 0x07 and 0x40 to 0x43. The
 * wildcard rules for pin types are tested apart, on pins that are never registered.
 */
#include "platform/dshow/FilterRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/PropertyBag.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/com/Variant.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"

namespace win {
namespace {

using namespace graph_test;

// Categories of this file's own, so exact counts and orders can be expected from EntriesOfCategory
// without other filters getting in.
constexpr GUID kCategoryOne = GUID::Parse("{5E1B7A21-6C4D-4F80-A1B2-000000000001}");
constexpr GUID kCategoryTwo = GUID::Parse("{5E1B7A21-6C4D-4F80-A1B2-000000000002}");

// The number n alone decides the class id, so two live entries need different numbers. The
// categories given replace whatever the sink helper set.
RegisteredFilter SinkWithCategories(uint8_t n, std::vector<GUID> categories) {
    RegisteredFilter entry = SinkEntry(TestClsid(n), u"Registry sink", MERIT_NORMAL, kTypeA);
    entry.categories = std::move(categories);
    return entry;
}

TEST(FilterRegistry, RegisteringInstallsTheClassAndRemovingUninstallsIt) {
    const CLSID clsid = TestClsid(0x01);
    ComPtr<IBaseFilter> filter;
    // The class must be unknown beforehand, or the success inside the block would prove nothing
    // about registering.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
              REGDB_E_CLASSNOTREG);
    {
        // The registration lasts until the end of this block; the checks after it depend on its
        // being undone there.
        ScopedRegistration registered(SinkEntry(clsid, u"Installed sink", MERIT_NORMAL, kTypeA));
        ASSERT_TRUE(registered.ok());
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
                  S_OK);
        CLSID made{};
        filter->GetClassID(&made);
        EXPECT_EQ(made, clsid);
        ASSERT_TRUE(FilterRegistry::Find(clsid).has_value());
        EXPECT_EQ(FilterRegistry::Find(clsid)->friendlyName, u"Installed sink");
    }
    EXPECT_FALSE(FilterRegistry::Find(clsid).has_value());
    // A second pointer is used so that the filter made earlier keeps its reference and can be
    // examined below.
    ComPtr<IBaseFilter> another;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, another.put_void()),
              REGDB_E_CLASSNOTREG);
    ASSERT_TRUE(filter) << "an object made while the class was installed lives on";
    // Calling into the object after its class is gone shows that it is still usable, not just that
    // the pointer is set.
    EXPECT_EQ(NameOf(filter.get()), u"");
}

TEST(FilterRegistry, RefusesWhatItCannotKeepConsistent) {
    ScopedRegistration first(SinkEntry(TestClsid(0x02), u"First", MERIT_NORMAL, kTypeA));
    ASSERT_TRUE(first.ok());

    EXPECT_FALSE(FilterRegistry::Register(SinkEntry(TestClsid(0x02), u"Second", MERIT_NORMAL, kTypeB)));
    // The refused duplicate must leave the first entry as it was, not overwrite it.
    EXPECT_EQ(FilterRegistry::Find(TestClsid(0x02))->friendlyName, u"First");

    RegisteredFilter noFactory = SinkEntry(TestClsid(0x03), u"No factory", MERIT_NORMAL, kTypeA);
    // Without a factory the class could not be created, so the entry is refused and must leave no
    // trace in the table.
    noFactory.factory = nullptr;
    EXPECT_FALSE(FilterRegistry::Register(noFactory));
    EXPECT_FALSE(FilterRegistry::Find(TestClsid(0x03)).has_value());

    // A class the COM registry already has from elsewhere (the graph manager)
    // is not taken over, and removing the entry that was refused removes nothing.
    EXPECT_FALSE(FilterRegistry::Register(SinkEntry(CLSID_FilterGraph, u"Impostor", MERIT_NORMAL, kTypeA)));
    EXPECT_FALSE(FilterRegistry::Unregister(CLSID_FilterGraph));
    // A graph can still be created, so neither refused call disturbed the existing class.
    EXPECT_TRUE(NewGraph());

    // This number was never registered, so there is nothing to remove and the result is false.
    EXPECT_FALSE(FilterRegistry::Unregister(TestClsid(0x04)));
}

TEST(FilterRegistry, ReadsBySnapshotClassAndCategory) {
    ScopedRegistration one(SinkWithCategories(0x05, {kCategoryOne}));
    // Belongs to both categories, so it must show up in each listing, while 0x05 appears only in
    // the first.
    ScopedRegistration both(SinkWithCategories(0x06, {kCategoryOne, kCategoryTwo}));
    ASSERT_TRUE(one.ok() && both.ok());

    std::vector<CLSID> inOne;
    for (const RegisteredFilter& e : FilterRegistry::EntriesOfCategory(kCategoryOne))
        inOne.push_back(e.clsid);
    EXPECT_EQ(inOne, (std::vector<CLSID>{TestClsid(0x05), TestClsid(0x06)})) << "in the order registered";
    ASSERT_EQ(FilterRegistry::EntriesOfCategory(kCategoryTwo).size(), 1u);
    EXPECT_EQ(FilterRegistry::EntriesOfCategory(kCategoryTwo)[0].clsid, TestClsid(0x06));

    std::vector<RegisteredFilter> snapshot = FilterRegistry::Entries();
    FilterRegistry::Unregister(TestClsid(0x05));
    // Searches for the entry instead of comparing the whole snapshot, as the table may hold
    // filters that other code registered.
    EXPECT_TRUE(std::any_of(snapshot.begin(), snapshot.end(), [](const RegisteredFilter& e) {
        return e.clsid == TestClsid(0x05);
    })) << "a snapshot does not change with the table";
    EXPECT_FALSE(FilterRegistry::Find(TestClsid(0x05)).has_value());
}

// One question to RegPinAccepts: the pairs a pin registers, the type asked for, and whether the
// pin should take it.
struct AcceptCase {
    std::vector<RegPinMediaType> registered;
    GUID major;
    GUID sub;
    bool accepts;
};

class FilterRegistryPinTypes : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(FilterRegistryPinTypes, MatchesWithWildcards) {
    const AcceptCase& c = GetParam();
    RegFilterPin pin{PINDIR_INPUT, c.registered};
    EXPECT_EQ(RegPinAccepts(pin, c.major, c.sub), c.accepts);
}

// Major type and subtype must fit within the same pair, and one fitting pair is enough: in the
// last case the audio pair fails and the second pair, video with kTypeB, accepts. GUID_NULL is a
// wildcard on either side, registered or asked for, and a pin with no pairs takes everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterRegistryPinTypes,
    ::testing::Values(AcceptCase{{{MEDIATYPE_Video, kTypeA}}, MEDIATYPE_Video, kTypeA, true},
                      AcceptCase{{{MEDIATYPE_Video, kTypeA}}, MEDIATYPE_Video, kTypeB, false},
                      AcceptCase{{{MEDIATYPE_Video, kTypeA}}, MEDIATYPE_Audio, kTypeA, false},
                      AcceptCase{{{MEDIATYPE_Video, GUID_NULL}}, MEDIATYPE_Video, kTypeB, true},
                      AcceptCase{{{GUID_NULL, GUID_NULL}}, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true},
                      AcceptCase{{{MEDIATYPE_Video, kTypeA}}, MEDIATYPE_Video, GUID_NULL, true},
                      AcceptCase{{}, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true},
                      AcceptCase{{{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Video, kTypeB}},
                                 MEDIATYPE_Video,
                                 kTypeB,
                                 true}));

// Returns an empty string both when the read fails and when the value is not a string, so a caller
// that needs to tell a missing property apart must pass result.
std::u16string ReadBag(IPropertyBag* bag, const char16_t* name, HRESULT* result = nullptr) {
    VARIANT v;
    // Initialised first so that VariantClear is valid even if Read fails and writes nothing.
    VariantInit(&v);
    HRESULT hr = bag->Read(name, &v, nullptr);
    if (result != nullptr) *result = hr;
    // The type is checked before bstrVal because the members of a VARIANT share storage. The text
    // is copied here, since VariantClear frees the string.
    std::u16string text = SUCCEEDED(hr) && v.vt == VT_BSTR ? std::u16string(v.bstrVal) : std::u16string();
    VariantClear(&v);
    return text;
}

TEST(FilterRegistryMoniker, NamesTheEntryAndMakesTheFilter) {
    RegisteredFilter entry = SinkWithCategories(0x07, {kCategoryOne});
    entry.friendlyName = u"Named sink";
    ScopedRegistration registered(entry);
    ASSERT_TRUE(registered.ok());

    ComPtr<IMoniker> moniker;
    ASSERT_EQ(CreateFilterEntryMoniker(entry, kCategoryOne, moniker.put()), S_OK);

    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()), S_OK);
    EXPECT_EQ(ReadBag(bag.get(), u"FriendlyName"), u"Named sink");
    EXPECT_EQ(ReadBag(bag.get(), u"CLSID"), TestClsid(0x07).ToWideString());
    HRESULT missing = S_OK;
    // A property the entry does not have must give a failure code, not a success with empty text.
    ReadBag(bag.get(), u"DevicePath", &missing);
    EXPECT_TRUE(FAILED(missing));

    LPOLESTR display = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_EQ(std::u16string(display),
              u"@device:sw:" + kCategoryOne.ToWideString() + u"\\" + TestClsid(0x07).ToWideString());
    // GetDisplayName hands over a string from the COM task allocator, which the caller must free.
    CoTaskMemFree(display);

    ComPtr<IMoniker> again;
    ASSERT_EQ(CreateFilterEntryMoniker(entry, kCategoryOne, again.put()), S_OK);
    // Two monikers obtained separately for the same entry and category count as equal, so equality
    // goes by what they name.
    EXPECT_EQ(moniker->IsEqual(again.get()), S_OK);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
    CLSID made{};
    filter->GetClassID(&made);
    EXPECT_EQ(made, TestClsid(0x07));

    // The moniker outlives the entry. Binding it now has to fail, which shows that it depends on
    // the class still being installed and does not keep the filter creatable by itself.
    FilterRegistry::Unregister(TestClsid(0x07));
    ComPtr<IBaseFilter> notInstalled;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, notInstalled.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(notInstalled);
}

// Entries come and go while other threads read the table and make filters.
TEST(FilterRegistry, ManyThreadsRegisterReadAndCreate) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    // The threads only count failures, and the main thread makes the assertion once they have
    // finished.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t; failures is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &failures] {
            // Only this thread registers and removes its own class, so those calls and the
            // creation between them must succeed in each round, whatever the others do.
            const CLSID own = TestClsid(static_cast<uint8_t>(0x40 + t));
            // The neighbour's class, wrapping round at the end: thread 0 uses 0x41 and thread 3
            // uses 0x40.
            const CLSID other = TestClsid(static_cast<uint8_t>(0x40 + (t + 1) % kThreads));
            for (int i = 0; i < kRounds; ++i) {
                if (!FilterRegistry::Register(SinkEntry(own, u"Racing sink", MERIT_NORMAL, kTypeA)))
                    ++failures;
                ComPtr<IBaseFilter> filter;
                if (CoCreateInstance(own, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     filter.put_void()) != S_OK)
                    ++failures;
                // The result is ignored because the neighbour may or may not be registered at this
                // moment; the call is there to race with its changes.
                CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
                // Every entry has a name when registered, so an empty one would mean that a reader
                // saw an entry half written or half removed.
                for (const RegisteredFilter& e : FilterRegistry::Entries())
                    if (e.friendlyName.empty()) ++failures;
                FilterRegistry::Find(other);
                if (!FilterRegistry::Unregister(own)) ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Each round ends by removing the entry, so none of the four classes may remain.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_FALSE(FilterRegistry::Find(TestClsid(static_cast<uint8_t>(0x40 + t))));
}

}  // namespace
}  // namespace win
