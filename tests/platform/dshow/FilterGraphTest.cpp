// The filter graph manager: its identity, the filter list, direct and
// intelligent connections, rendering pins and files, reconnecting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphTopology.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinString.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"

namespace win {
namespace {

using namespace graph_test;

// With this type a chain of four transforms can be set up: A to C, C to D, D to E, E to B.
constexpr GUID kTypeE = FourCCGuid("PXTE");

// The types are offered in the order given, which the tests with two types rely on. Being live
// unless told otherwise, the source has no end of stream to think of in tests that only connect
// pins.
ComPtr<TestSource> MakeSource(std::vector<AmMediaType> types, bool live = true,
                              const CLSID& clsid = TestClsid(0x80)) {
    return MakeCom<TestSource>(clsid, std::vector<PinSpec>{PinSpec{u"Out", std::move(types)}}, live);
}

ComPtr<TestSink> MakeSink(std::vector<GUID> subtypes, const CLSID& clsid = TestClsid(0x81)) {
    return MakeCom<TestSink>(clsid, std::move(subtypes), false);
}

// The names of the filters from a source's output down to the end of the
// chain, following each filter's first output.
std::vector<std::u16string> ChainBelow(IBaseFilter* source) {
    std::vector<std::u16string> chain;
    ComPtr<IBaseFilter> filter = source;
    // The limit ends the walk even if a wrong connection had closed the chain into a ring; the
    // longest chain expected here has four entries.
    for (int guard = 0; guard < 10; ++guard) {
        ComPtr<IEnumPins> pins;
        filter->EnumPins(pins.put());
        ComPtr<IPin> out;
        IPin* pin = nullptr;
        while (!out && pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            // Next hands over a reference with each pin. The ComPtr takes one of its own when it
            // keeps the pin, so the Release below is due in either case.
            pin->QueryDirection(&dir);
            if (dir == PINDIR_OUTPUT) out = pin;
            pin->Release();
        }
        // A sink has no output pin and therefore no peer, and this is where the walk normally
        // ends.
        ComPtr<IPin> peer = PeerOfPin(out.get());
        if (!peer) break;
        PIN_INFO info;
        peer->QueryPinInfo(&info);
        // QueryPinInfo returns the filter with a reference. Attach takes that one over without
        // adding another, and lets go of the filter the walk has just left.
        filter.Attach(info.pFilter);
        chain.push_back(NameOf(filter.get()));
    }
    return chain;
}

// ---- Identity ------------------------------------------------------------------

TEST(FilterGraph, IsMadeThroughTheClassRegistryAndAnswersItsInterfacesWithOneIdentity) {
    ComPtr<IUnknown> graph;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, graph.put_void()),
        S_OK);
    // COM requires that asking an object for IUnknown gives the same pointer whichever interface
    // is asked. Callers compare objects that way, as SameObject does in these tests.
    const IID interfaces[] = {IID_IFilterGraph,    IID_IGraphBuilder, IID_IFilterGraph2,   IID_IMediaControl,
                              IID_IMediaEvent,     IID_IMediaEventEx, IID_IMediaEventSink, IID_IMediaFilter,
                              IID_IMediaSeeking,   IID_IBasicAudio,   IID_IBasicVideo,     IID_IVideoWindow,
                              IID_IObjectWithSite, IID_IPersist,      IID_IPersistStream};
    for (const IID& iid : interfaces) {
        ComPtr<IUnknown> part;
        ASSERT_EQ(graph->QueryInterface(iid, part.put_void()), S_OK) << iid.ToString();
        ComPtr<IUnknown> identity;
        ASSERT_EQ(part->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), graph.get()) << iid.ToString();
    }
    CLSID clsid{};
    ASSERT_EQ(graph.As<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_FilterGraph);
    CLSID viaMediaFilter{};
    // IMediaFilter derives from IPersist, so GetClassID can be reached along two paths, and both
    // have to name the same class.
    ASSERT_EQ(graph.As<IMediaFilter>()->GetClassID(&viaMediaFilter), S_OK);
    EXPECT_EQ(viaMediaFilter, CLSID_FilterGraph);
}

// ---- Names ---------------------------------------------------------------------

struct NameCase {
    const char* title;
    std::vector<std::u16string> present;
    std::optional<std::u16string> asked;  // nothing: AddFilter without a name
    // Chooses the filter's class id: the one registered as "Registered Sink", or one with no
    // registration, for which the graph falls back on "Filter".
    bool registeredClass;
    std::u16string expected;
    // VFW_S_DUPLICATE_NAME is a success code: the filter was added, but not under the name asked
    // for. Without a requested name nothing was changed against the caller's wish, so even a
    // suffixed name gives S_OK.
    HRESULT result;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.title;
}

class FilterGraphNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FilterGraphNames, AreMadeUnique) {
    const NameCase& c = GetParam();
    // Registered in each case, used or not, and taken back when the test ends.
    ScopedRegistration registered(SinkEntry(TestClsid(0x82), u"Registered Sink", MERIT_NORMAL, kTypeA));
    ASSERT_TRUE(registered.ok());
    ComPtr<IGraphBuilder> graph = NewGraph();
    for (const std::u16string& name : c.present)
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(MakeSink({kTypeA}).get(), name.c_str())));

    ComPtr<TestSink> filter = MakeSink({kTypeA}, c.registeredClass ? TestClsid(0x82) : TestClsid(0x83));
    EXPECT_EQ(graph->AddFilter(filter.get(), c.asked ? c.asked->c_str() : nullptr), c.result) << c.title;
    // The name is kept in two places, by the filter, which was told it on joining, and by the
    // graph, which searches by it. Both have to hold the final form, suffix and cut included.
    EXPECT_EQ(NameOf(filter.get()), c.expected) << c.title;
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(c.expected.c_str(), found.put()), S_OK) << c.title;
    EXPECT_TRUE(found == static_cast<IBaseFilter*>(filter.get())) << c.title;
}

// Longer than MAX_FILTER_NAME, which is 128 including the terminator.
const std::u16string kLong(200, u'x');

// In the last case the name and its suffix have to fit together: 128 - 6 = 122 characters and the
// five of " 0001" make 127, which leaves room for the terminator. Adding the suffix to a name
// already cut to 127 would push it over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterGraphNames,
    ::testing::Values(
        NameCase{"free name", {}, u"Tee", false, u"Tee", S_OK},
        NameCase{"taken name", {u"Tee"}, u"Tee", false, u"Tee 0001", VFW_S_DUPLICATE_NAME},
        NameCase{"first suffix taken too",
                 {u"Tee", u"Tee 0001"},
                 u"Tee",
                 false,
                 u"Tee 0002",
                 VFW_S_DUPLICATE_NAME},
        NameCase{"only a suffixed one there", {u"Tee 0001"}, u"Tee", false, u"Tee", S_OK},
        NameCase{"no name, registered class", {}, std::nullopt, true, u"Registered Sink", S_OK},
        NameCase{"no name, taken", {u"Registered Sink"}, std::nullopt, true, u"Registered Sink 0001", S_OK},
        NameCase{"no name, class unknown", {}, std::nullopt, false, u"Filter", S_OK},
        NameCase{"too long", {}, kLong, false, kLong.substr(0, MAX_FILTER_NAME - 1), S_OK},
        NameCase{"too long and taken",
                 {kLong},
                 kLong,
                 false,
                 kLong.substr(0, MAX_FILTER_NAME - 6) + u" 0001",
                 VFW_S_DUPLICATE_NAME}),
    [](const ::testing::TestParamInfo<NameCase>& param) {
        std::string name = param.param.title;
        // The titles contain spaces, which gtest does not accept in a test name. Titles must still
        // differ after this replacement.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- The filter list -------------------------------------------------------------

TEST(FilterGraph, EnumeratesTheNewestFilterFirstAndNoticesChanges) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    for (const char16_t* name : {u"A", u"B", u"C"})
        ASSERT_EQ(graph->AddFilter(MakeSink({kTypeA}).get(), name), S_OK);
    EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"C", u"B", u"A"}));

    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.put()), S_OK);
    IBaseFilter* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(filters->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(NameOf(got[0]), u"C");
    got[0]->Release();
    // The clone takes over the position and also the state of the list it was made for, so the
    // change below puts it out of step just like the original.
    ComPtr<IEnumFilters> clone;
    ASSERT_EQ(filters->Clone(clone.put()), S_OK);

    ASSERT_EQ(graph->AddFilter(MakeSink({kTypeA}).get(), u"D"), S_OK);
    EXPECT_EQ(filters->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    // Reset makes the enumerator valid again for the list as it now stands: D, C, B, A. Three are
    // fetched, which leaves A for the last call.
    ASSERT_EQ(filters->Reset(), S_OK);
    ASSERT_EQ(filters->Next(3, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(NameOf(got[0]), u"D");
    EXPECT_EQ(NameOf(got[2]), u"B");
    for (IBaseFilter* f : got)
        f->Release();
    // Fewer than asked for gives S_FALSE, with the count in fetched. Only the first entry is new;
    // the other two are left from the call before and have already been released.
    EXPECT_EQ(filters->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    got[0]->Release();
}

TEST(FilterGraph, TellsFiltersTheyJoinAndLeaveAndDisconnectsThemOnRemoval) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    ComPtr<TestSink> sink = MakeSink({kTypeA});
    ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
    // Another name makes no difference: the graph goes by the filter object, which it already has.
    EXPECT_EQ(graph->AddFilter(sink.get(), u"Sink again"), E_INVALIDARG) << "a filter is in a graph once";

    FILTER_INFO info;
    ASSERT_EQ(sink->QueryFilterInfo(&info), S_OK);
    EXPECT_TRUE(SameObject(info.pGraph, graph.get()));
    // QueryFilterInfo returns the graph with a reference that the caller must release. After the
    // removal below pGraph is null and there is nothing to release.
    info.pGraph->Release();

    ComPtr<IPin> out = PinOf(source.get(), u"Out");
    ComPtr<IPin> in = PinOf(sink.get(), u"In");
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);

    ASSERT_EQ(graph->RemoveFilter(sink.get()), S_OK);
    EXPECT_FALSE(PeerOfPin(out.get())) << "the filter that stays is disconnected too";
    EXPECT_FALSE(PeerOfPin(in.get()));
    ASSERT_EQ(sink->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_FOUND);
    ComPtr<IBaseFilter> gone;
    EXPECT_EQ(graph->FindFilterByName(u"Sink", gone.put()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(gone);
    EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Source"}));
}

TEST(FilterGraph, ConnectsDirectlyOnlyPinsOfItsFiltersTheRightWayRound) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    ComPtr<TestSink> sink = MakeSink({kTypeA});
    ComPtr<TestSink> outsider = MakeSink({kTypeA});
    ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
    ComPtr<IPin> out = PinOf(source.get(), u"Out");
    ComPtr<IPin> in = PinOf(sink.get(), u"In");

    // The outsider's pin would accept the type; it is refused only because its filter was not
    // added to this graph.
    EXPECT_EQ(graph->ConnectDirect(out.get(), PinOf(outsider.get(), u"In").get(), nullptr),
              VFW_E_NOT_IN_GRAPH);
    // The output pin has to come first. The graph does not swap the two for the caller.
    EXPECT_EQ(graph->ConnectDirect(in.get(), out.get(), nullptr), VFW_E_INVALID_DIRECTION);
    AmMediaType other = VideoType(kTypeB);
    // A given type is the only one tried: the source and the sink would agree on type A, yet
    // asking for type B fails and leaves both pins free.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(out.get(), in.get(), &other)));
    EXPECT_FALSE(PeerOfPin(out.get()));
    AmMediaType offered = VideoType(kTypeA);
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), &offered), S_OK);
    EXPECT_TRUE(SameObject(PeerOfPin(out.get()).get(), in.get()));
    // A pin is undone by itself here, unlike RemoveFilter, which clears both ends. To part two
    // pins fully, Disconnect has to be called for each of them.
    EXPECT_EQ(graph->Disconnect(out.get()), S_OK);
    EXPECT_FALSE(PeerOfPin(out.get()));
    EXPECT_TRUE(PeerOfPin(in.get())) << "Disconnect undoes one side only";
}

// ---- Intelligent connect -------------------------------------------------------------

struct Candidate {
    std::u16string name;
    DWORD merit;
    GUID from;
    GUID to;
};

struct ConnectCase {
    const char* title;
    std::vector<Candidate> candidates;
    // Names refused when the filter is offered, before it is created. vetoCreated lists those
    // refused once the filter exists; they too have been offered first and so appear in selected.
    std::vector<std::u16string> vetoSelected;
    std::vector<std::u16string> vetoCreated;
    std::vector<std::u16string> chain;     // between source and sink; empty: the connect fails
    std::vector<std::u16string> selected;  // what the callback is offered, in order
};
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.title;
}

class FilterGraphIntelligentConnect : public ::testing::TestWithParam<ConnectCase> {};

// The source offers type A only, the sink takes type B only: every
// connection needs registered transforms.
TEST_P(FilterGraphIntelligentConnect, InsertsTransformsByMeritAsTheCallbackAllows) {
    const ConnectCase& c = GetParam();
    // Each registration lasts as long as its object, so they are kept until the test ends. Holding
    // them by pointer lets the vector grow without moving or copying a registration.
    std::vector<std::unique_ptr<ScopedRegistration>> registered;
    std::vector<std::pair<std::u16string, CLSID>> classes;
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
        const Candidate& k = c.candidates[i];
        // Class ids run from 0x90 and tags from 1 by position in the list, so candidates in one
        // case never share either.
        const CLSID clsid = TestClsid(static_cast<uint8_t>(0x90 + i));
        registered.push_back(std::make_unique<ScopedRegistration>(
            TransformEntry(clsid, k.name, k.merit, k.from, k.to, static_cast<BYTE>(i + 1))));
        ASSERT_TRUE(registered.back()->ok());
        classes.emplace_back(k.name, clsid);
    }
    auto callback = MakeCom<TestCallback>();
    callback->vetoSelected = c.vetoSelected;
    // The callback's second veto goes by class id and not by name, so the names of the case are
    // translated here.
    for (const auto& [name, clsid] : classes)
        if (std::find(c.vetoCreated.begin(), c.vetoCreated.end(), name) != c.vetoCreated.end())
            callback->vetoCreated.push_back(clsid);

    ComPtr<IGraphBuilder> graph = NewGraph();
    // The graph learns of the callback as its site, so this has to be done before Connect.
    ASSERT_EQ(graph.As<IObjectWithSite>()->SetSite(callback->GetUnknown()), S_OK);
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    ComPtr<TestSink> sink = MakeSink({kTypeB});
    ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);

    HRESULT hr = graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get());

    // Only this test's candidates count: filters installed elsewhere may be
    // offered too, and refuse these private types when they are tried.
    std::vector<std::u16string> offered;
    for (const std::u16string& name : callback->selected)
        if (std::any_of(classes.begin(), classes.end(), [&](const auto& k) { return k.first == name; }))
            offered.push_back(name);
    EXPECT_EQ(offered, c.selected) << c.title;
    if (c.chain.empty()) {
        EXPECT_EQ(hr, VFW_E_CANNOT_CONNECT) << c.title;
        // Newest first: the sink was added last. A transform that was tried and not removed would
        // show up as an extra name here.
        EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Sink", u"Source"}))
            << c.title << ": what was tried is out again";
        EXPECT_FALSE(PeerOfPin(PinOf(source.get(), u"Out").get())) << c.title;
        return;
    }
    ASSERT_EQ(hr, S_OK) << c.title;
    std::vector<std::u16string> expected = c.chain;
    expected.push_back(u"Sink");
    EXPECT_EQ(ChainBelow(source.get()), expected) << c.title;
    // One more for the source, which ChainBelow does not list. A transform left in the graph
    // unconnected would be missing from the chain but counted here.
    EXPECT_EQ(FilterNames(graph.get()).size(), expected.size() + 1)
        << c.title << ": no candidate left behind";
}

// Merit must lie above MERIT_DO_NOT_USE even to be offered. In DeadEndIsTakenOutAgain the better
// candidate leads to type D, which nothing takes, so it is removed and Way is tried. A chain may
// have three transforms: in FourStepsAreTooMany the third gives type E, and "E to B", which would
// finish it, is no longer offered, so the connect fails and the three are taken out.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterGraphIntelligentConnect,
    ::testing::Values(
        ConnectCase{"HigherMeritWins",
                    {{u"Low", MERIT_NORMAL, kTypeA, kTypeB}, {u"High", MERIT_PREFERRED, kTypeA, kTypeB}},
                    {},
                    {},
                    {u"High"},
                    {u"High"}},
        ConnectCase{"DoNotUseIsNeverUsed", {{u"Never", MERIT_DO_NOT_USE, kTypeA, kTypeB}}, {}, {}, {}, {}},
        ConnectCase{
            "BelowDoNotUseNeither", {{u"Codec", MERIT_SW_COMPRESSOR, kTypeA, kTypeB}}, {}, {}, {}, {}},
        ConnectCase{
            "UnlikelyIsStillUsed",
            {{u"Never", MERIT_DO_NOT_USE, kTypeA, kTypeB}, {u"Unlikely", MERIT_UNLIKELY, kTypeA, kTypeB}},
            {},
            {},
            {u"Unlikely"},
            {u"Unlikely"}},
        ConnectCase{"VetoBeforeCreation",
                    {{u"Low", MERIT_NORMAL, kTypeA, kTypeB}, {u"High", MERIT_PREFERRED, kTypeA, kTypeB}},
                    {u"High"},
                    {},
                    {u"Low"},
                    {u"High", u"Low"}},
        ConnectCase{"VetoAfterCreation",
                    {{u"Low", MERIT_NORMAL, kTypeA, kTypeB}, {u"High", MERIT_PREFERRED, kTypeA, kTypeB}},
                    {},
                    {u"High"},
                    {u"Low"},
                    {u"High", u"Low"}},
        ConnectCase{"EveryCandidateVetoed",
                    {{u"Low", MERIT_NORMAL, kTypeA, kTypeB}, {u"High", MERIT_PREFERRED, kTypeA, kTypeB}},
                    {u"Low"},
                    {u"High"},
                    {},
                    {u"High", u"Low"}},
        ConnectCase{"TwoSteps",
                    {{u"A to C", MERIT_NORMAL, kTypeA, kTypeC}, {u"C to B", MERIT_NORMAL, kTypeC, kTypeB}},
                    {},
                    {},
                    {u"A to C", u"C to B"},
                    {u"A to C", u"C to B"}},
        ConnectCase{"DeadEndIsTakenOutAgain",
                    {{u"Dead end", MERIT_PREFERRED, kTypeA, kTypeD}, {u"Way", MERIT_NORMAL, kTypeA, kTypeB}},
                    {},
                    {},
                    {u"Way"},
                    {u"Dead end", u"Way"}},
        ConnectCase{"ThreeStepsReach",
                    {{u"A to C", MERIT_NORMAL, kTypeA, kTypeC},
                     {u"C to D", MERIT_NORMAL, kTypeC, kTypeD},
                     {u"D to B", MERIT_NORMAL, kTypeD, kTypeB}},
                    {},
                    {},
                    {u"A to C", u"C to D", u"D to B"},
                    {u"A to C", u"C to D", u"D to B"}},
        ConnectCase{"FourStepsAreTooMany",
                    {{u"A to C", MERIT_NORMAL, kTypeA, kTypeC},
                     {u"C to D", MERIT_NORMAL, kTypeC, kTypeD},
                     {u"D to E", MERIT_NORMAL, kTypeD, kTypeE},
                     {u"E to B", MERIT_NORMAL, kTypeE, kTypeB}},
                    {},
                    {},
                    {},
                    {u"A to C", u"C to D", u"D to E"}}),
    [](const ::testing::TestParamInfo<ConnectCase>& param) { return std::string(param.param.title); });

// A merit written into the registry ("FilterData", bytes 4 to 7) decides
// the order of intelligent connect, not the one the filter registered with.
TEST(FilterGraph, IntelligentConnectTakesTheMeritTheRegistryHoldsNow) {
    const CLSID lowClsid = TestClsid(0x8A);
    ScopedRegistration low(TransformEntry(lowClsid, u"Low", MERIT_NORMAL, kTypeA, kTypeB, 1));
    ScopedRegistration high(TransformEntry(TestClsid(0x8B), u"High", MERIT_PREFERRED, kTypeA, kTypeB, 2));
    ASSERT_TRUE(low.ok() && high.ok());

    // A failed read becomes an empty vector, which the size check then reports; the bytes changed
    // below are sure to exist.
    std::vector<BYTE> data = ReadFilterData(lowClsid).value_or(std::vector<BYTE>{});
    ASSERT_GE(data.size(), 8u);
    // One more than the merit of High, so the order turns round only if the new value is really
    // used.
    const DWORD raised = MERIT_PREFERRED + 1;
    // The merit is stored lowest byte first: 0x00800001 becomes 01 00 80 00 in bytes 4 to 7. The
    // rest of the data is written back as it was read, since it describes the filter's pins.
    for (int i = 0; i < 4; ++i)
        data[4 + static_cast<std::size_t>(i)] = static_cast<BYTE>(raised >> (8 * i));
    HKEY key = nullptr;
    const WideString path = FilterInstanceKey(lowClsid);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Confirms that the changed data still reads back as the raised merit; a wrong choice by
    // Connect below is then not the fault of the write.
    ASSERT_EQ(RegistryMerit(lowClsid), raised);

    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    ComPtr<TestSink> sink = MakeSink({kTypeB});
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get()), S_OK);
    EXPECT_EQ(ChainBelow(source.get()), (std::vector<std::u16string>{u"Low", u"Sink"}));
}

TEST(FilterGraph, ConnectTriesTheDirectConnectionFirst) {
    // Takes and gives type B, so it would fit between the two pins and has a high merit; only the
    // order of attempts keeps it out.
    ScopedRegistration transform(
        TransformEntry(TestClsid(0x84), u"Unneeded", MERIT_PREFERRED, kTypeB, kTypeB, 9));
    auto callback = MakeCom<TestCallback>();
    ComPtr<IGraphBuilder> graph = NewGraph();
    graph.As<IObjectWithSite>()->SetSite(callback->GetUnknown());
    // Type A comes first and the sink refuses it. The direct attempt has to go on to the second
    // type before any transform is considered.
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA), VideoType(kTypeB)});
    ComPtr<TestSink> sink = MakeSink({kTypeB});
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");

    ASSERT_EQ(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get()), S_OK);
    EXPECT_EQ(ChainBelow(source.get()), (std::vector<std::u16string>{u"Sink"}));
    EXPECT_TRUE(callback->selected.empty());
    EXPECT_EQ(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get()),
              VFW_E_ALREADY_CONNECTED);
}

TEST(FilterGraph, AbortStopsIntelligentConnectAndLeavesTheGraphAsItWas) {
    ScopedRegistration low(TransformEntry(TestClsid(0x85), u"Low", MERIT_NORMAL, kTypeA, kTypeB, 1));
    ScopedRegistration high(TransformEntry(TestClsid(0x86), u"High", MERIT_PREFERRED, kTypeA, kTypeC, 2));
    ComPtr<IGraphBuilder> graph = NewGraph();
    auto callback = MakeCom<TestCallback>();
    // The second offer is where the application gives up.
    callback->onSelected = [&] {
        // Abort is called from inside Connect, on the same thread, so it can only mark the
        // operation as given up; Connect notices the mark and returns E_ABORT. The lambda captures
        // by reference, so the callback that stores it holds no reference to itself.
        if (callback->selected.size() == 2) graph->Abort();
    };
    graph.As<IObjectWithSite>()->SetSite(callback->GetUnknown());
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    ComPtr<TestSink> sink = MakeSink({kTypeB});
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");

    EXPECT_EQ(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get()), E_ABORT);
    EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Sink", u"Source"}));
    // The mark must not outlast the call it ended, or later operations on this graph would give up
    // at once.
    EXPECT_EQ(graph->ShouldOperationContinue(), S_OK) << "the next operation starts afresh";
}

// ---- Rendering -------------------------------------------------------------------

TEST(FilterGraph, RenderReachesTheBestRendererThroughTransforms) {
    ScopedRegistration toB(TransformEntry(TestClsid(0x87), u"A to B", MERIT_NORMAL, kTypeA, kTypeB, 1));
    ScopedRegistration lowSink(SinkEntry(TestClsid(0x88), u"Low sink", MERIT_UNLIKELY, kTypeB));
    ScopedRegistration highSink(SinkEntry(TestClsid(0x89), u"High sink", MERIT_NORMAL, kTypeB));
    // The only sink that takes the source's type A without a transform. If a merit of
    // MERIT_DO_NOT_USE were accepted, the chain would be this sink alone.
    ScopedRegistration unusable(SinkEntry(TestClsid(0x8A), u"Unusable sink", MERIT_DO_NOT_USE, kTypeA));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    graph->AddFilter(source.get(), u"Source");

    ASSERT_EQ(graph->Render(PinOf(source.get(), u"Out").get()), S_OK);
    // Merit decides between the two sinks for type B, although both can be reached through the
    // same transform.
    EXPECT_EQ(ChainBelow(source.get()), (std::vector<std::u16string>{u"A to B", u"High sink"}));
    EXPECT_EQ(graph->Render(PinOf(source.get(), u"Out").get()), VFW_E_ALREADY_CONNECTED);
}

TEST(FilterGraph, RenderThatFindsNoRendererLeavesNothingBehind) {
    // The transform can be connected, but nothing registered here renders its type C. It has to be
    // removed again when the search ends.
    ScopedRegistration toC(TransformEntry(TestClsid(0x8B), u"A to C", MERIT_NORMAL, kTypeA, kTypeC, 1));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> source = MakeSource({VideoType(kTypeA)});
    graph->AddFilter(source.get(), u"Source");

    EXPECT_EQ(graph->Render(PinOf(source.get(), u"Out").get()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Source"}));
}

// A file of its own for the test, removed afterwards.
// Thread contract: one test thread.
class TempFile {
public:
    explicit TempFile(const std::string& leaf) {
        path_ =
            (std::filesystem::temp_directory_path() / ("graphmgr-" + std::to_string(::getpid()) + "-" + leaf))
                .string();
        // The path is kept in two forms: the narrow one for removing the file, the UTF-16 one for
        // the graph's calls.
        name_ = Utf8ToWide(path_);
        CreateEmptyFileW(name_);
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::u16string& Name() const { return name_; }

private:
    std::string path_;
    std::u16string name_;
};

RegisteredFilter FileSourceEntry(const CLSID& clsid, GUID offers) {
    // The factory runs later, when the graph creates the filter, and by then this function has
    // returned; so the class id and the type are captured by value.
    RegisteredFilter entry = Entry(clsid, u"Test file source", MERIT_NORMAL, {OutPin(offers)}, [=] {
        return MakeCom<FileTestSource>(clsid, std::vector<PinSpec>{PinSpec{u"Out", {VideoType(offers)}}});
    });
    // Registered in lower case, while the test below opens "clip.PXT": extensions have to match
    // regardless of case.
    entry.fileExtensions = {u".pxt"};
    return entry;
}

TEST(FilterGraph, RenderFileOpensTheFileWithItsRegisteredSourceAndRendersIt) {
    ScopedRegistration fileSource(FileSourceEntry(TestClsid(0x8C), kTypeA));
    ScopedRegistration sink(SinkEntry(TestClsid(0x8D), u"A sink", MERIT_NORMAL, kTypeA));
    TempFile file("clip.PXT");
    ComPtr<IGraphBuilder> graph = NewGraph();

    // The extension leads to the file source, which is added to the graph, and its output is then
    // rendered as Render would do it, here directly to the one sink for type A.
    ASSERT_EQ(graph->RenderFile(file.Name().c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->FindFilterByName(file.Name().c_str(), source.put()), S_OK) << "named after the file";
    EXPECT_EQ(ChainBelow(source.get()), (std::vector<std::u16string>{u"A sink"}));
}

TEST(FilterGraph, RenderFileFailsCleanlyWhenNothingFits) {
    ScopedRegistration fileSource(FileSourceEntry(TestClsid(0x8E), kTypeD));  // nothing renders type D
    TempFile opens("opens.pxt");
    TempFile refused("refused.bad");
    ComPtr<IGraphBuilder> graph = NewGraph();

    // The file opens and its source is added before rendering fails, so this shows the removal of
    // a source that was already in the graph.
    EXPECT_EQ(graph->RenderFile(opens.Name().c_str(), nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_TRUE(FilterNames(graph.get()).empty()) << "the source goes again";
    EXPECT_TRUE(FAILED(graph->RenderFile(refused.Name().c_str(), nullptr)));
    EXPECT_TRUE(FilterNames(graph.get()).empty());
    // No such file was created. The answer is the Win32 error as an HRESULT, and AddSourceFilter
    // gives the same one, so a caller can tell a missing file from one that cannot be rendered.
    const std::u16string missing = opens.Name() + u".missing";
    EXPECT_EQ(graph->RenderFile(missing.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ComPtr<IBaseFilter> added;
    EXPECT_EQ(graph->AddSourceFilter(missing.c_str(), nullptr, added.put()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(added);
}

// ---- Reconnecting ----------------------------------------------------------------

TEST(FilterGraph, ReconnectsWithANewTypeOrKeepsTheOldOne) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IFilterGraph2> graph2 = graph.As<IFilterGraph2>();
    // The two types differ only in size, so the sink accepts either and the reconnection can go
    // from one to the other.
    const AmMediaType narrow = VideoType(kTypeA, 8);
    const AmMediaType wide = VideoType(kTypeA, 16);
    ComPtr<TestSource> source = MakeSource({narrow, wide});
    ComPtr<TestSink> sink = MakeSink({kTypeA});
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IPin> out = PinOf(source.get(), u"Out");
    ComPtr<IPin> in = PinOf(sink.get(), u"In");
    EXPECT_EQ(graph->Reconnect(out.get()), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), &narrow), S_OK);

    // The input pin is passed here and the output pin further down; the graph finds the other end
    // from the existing connection, which is why an unconnected pin was refused above.
    ASSERT_EQ(graph2->ReconnectEx(in.get(), &wide), S_OK) << "either pin may be named";
    AmMediaType now;
    ASSERT_EQ(in->ConnectionMediaType(&now), S_OK);
    EXPECT_TRUE(IsEqualMediaType(now, wide));

    const AmMediaType refused = VideoType(kTypeC);
    // The old connection is undone before the new type can be tried. When that fails, the pins
    // have to be joined again with the type they had last, wide, and not with the narrow one they
    // started with.
    EXPECT_TRUE(FAILED(graph2->ReconnectEx(out.get(), &refused)));
    AmMediaType kept;
    ASSERT_EQ(out->ConnectionMediaType(&kept), S_OK) << "a failed reconnection leaves the pins connected";
    EXPECT_TRUE(IsEqualMediaType(kept, wide));
}

}  // namespace
}  // namespace win
