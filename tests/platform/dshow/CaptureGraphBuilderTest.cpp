// The capture graph builder: finding pins by category and interfaces along
// the connections, building streams, and the file output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dshow/GraphTopology.h"
#include "platform/dshow/StockClassIds.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"

namespace win {
namespace {

using namespace graph_test;

const AmMediaType kAudio = MakePcmAudioType(2, 44100, 16);

// If creation fails the result is an empty pointer. A null graph leaves the builder without one,
// which the first test needs in order to see the builder make its own.
ComPtr<ICaptureGraphBuilder2> NewBuilder(IGraphBuilder* graph) {
    ComPtr<ICaptureGraphBuilder2> builder;
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                     builder.put_void());
    if (builder && graph != nullptr) builder->SetFiltergraph(graph);
    return builder;
}

// A capture device: "Capture" (video), "Preview" (video), "Audio" (audio
// capture), or only the pins asked for.
ComPtr<TestSource> MakeDevice(bool withPreview = true) {
    // The order of the pins matters, because the tests pick pins by index. With a preview it is
    // Capture, Preview, Audio, so Audio is the third output but only the second capture pin. Both
    // video pins offer kTypeA, and so a sink for that type could take either; the category is what
    // tells them apart.
    std::vector<PinSpec> pins;
    pins.push_back(PinSpec{u"Capture", {VideoType(kTypeA)}, &PIN_CATEGORY_CAPTURE});
    if (withPreview) pins.push_back(PinSpec{u"Preview", {VideoType(kTypeA)}, &PIN_CATEGORY_PREVIEW});
    pins.push_back(PinSpec{u"Audio", {kAudio}, &PIN_CATEGORY_CAPTURE});
    return MakeCom<TestSource>(TestClsid(0xC0), std::move(pins), true);
}

// A sink that takes a single subtype, so a test can decide which outputs are able to connect to
// it.
ComPtr<TestSink> MakeSink(GUID subtype) {
    return MakeCom<TestSink>(TestClsid(0xC1), std::vector<GUID>{subtype}, false);
}

// Returns an empty string for a null pin or a failed query, which no expected pin name equals.
std::u16string PinName(IPin* pin) {
    PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo returns the owning filter with a reference added. Without this release each
    // call would leak one and keep the filter alive.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

TEST(CaptureGraphBuilder, BuildsOnTheGraphItIsGivenOrOneOfItsOwn) {
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(nullptr);
    ASSERT_TRUE(builder);
    ComPtr<IGraphBuilder> made;
    // No graph was set, so this call has to create one. From then on the builder is bound to it,
    // and the SetFiltergraph below is refused even though the caller never supplied a graph.
    ASSERT_EQ(builder->GetFiltergraph(made.put()), S_OK);
    ASSERT_TRUE(made) << "made when first needed";
    EXPECT_EQ(builder->SetFiltergraph(NewGraph().get()), E_UNEXPECTED);

    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<ICaptureGraphBuilder2> given = NewBuilder(graph.get());
    ComPtr<IGraphBuilder> got;
    ASSERT_EQ(given->GetFiltergraph(got.put()), S_OK);
    EXPECT_TRUE(got == graph);
}

// ---- FindPin ---------------------------------------------------------------------

struct FindPinCase {
    // Also used as the name of the generated test, so it must be unique within the list and hold
    // only characters that gtest allows in a name.
    const char* title;
    PIN_DIRECTION direction;
    // Null accepts pins of any category, just as a null type accepts any media type.
    const GUID* category;
    const GUID* type;
    // When true, pins that already have a connection are passed over before counting.
    bool unconnected;
    // Zero-based index among the pins that pass all the other conditions, not among all pins of
    // the filter.
    int num;
    std::u16string expected;  // empty: E_FAIL
};
// gtest finds this by argument-dependent lookup and prints the title in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const FindPinCase& c, std::ostream* os) {
    *os << c.title;
}

class CaptureGraphBuilderFindPin : public ::testing::TestWithParam<FindPinCase> {};

// The device's capture pin is connected to a sink.
TEST_P(CaptureGraphBuilderFindPin, PicksByDirectionCategoryTypeAndConnection) {
    const FindPinCase& c = GetParam();
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> device = MakeDevice();
    ComPtr<TestSink> sink = MakeSink(kTypeA);
    graph->AddFilter(device.get(), u"Device");
    graph->AddFilter(sink.get(), u"Sink");
    // Takes the Capture pin out of the running for the cases that ask for unconnected pins, and
    // leaves Preview and Audio free. The null media type lets the two pins agree on one
    // themselves.
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(device.get(), u"Capture").get(), PinOf(sink.get(), u"In").get(), nullptr),
        S_OK);
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());

    ComPtr<IPin> pin;
    HRESULT hr = builder->FindPin(device->GetUnknown(), c.direction, c.category, c.type, c.unconnected, c.num,
                                  pin.put());
    // A miss has to leave the output pointer empty as well as return the error.
    if (c.expected.empty()) {
        EXPECT_EQ(hr, E_FAIL) << c.title;
        EXPECT_FALSE(pin) << c.title;
    } else {
        ASSERT_EQ(hr, S_OK) << c.title;
        EXPECT_EQ(PinName(pin.get()), c.expected) << c.title;
    }
}

// The index counts only pins that passed the filters. Among capture pins, index 0 is Capture and 1
// is Audio; adding the audio type makes Audio index 0, and adding the video type leaves nothing at
// index 1. With no category at all, index 2 is Audio. Asking for free video pins skips the
// connected Capture and gives Preview, while asking for a free video capture pin finds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureGraphBuilderFindPin,
    ::testing::Values(
        FindPinCase{"FirstCapturePin", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, false, 0, u"Capture"},
        FindPinCase{"SecondCapturePin", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, false, 1, u"Audio"},
        FindPinCase{"CaptureOfAudio", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, false, 0,
                    u"Audio"},
        FindPinCase{"NoSecondVideoCapture", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, false, 1,
                    u""},
        FindPinCase{"Preview", PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, false, 0, u"Preview"},
        FindPinCase{"NoStillPin", PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, false, 0, u""},
        FindPinCase{"AnyThirdOutput", PINDIR_OUTPUT, nullptr, nullptr, false, 2, u"Audio"},
        FindPinCase{"FirstFreeVideo", PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, true, 0, u"Preview"},
        FindPinCase{"FreeCaptureOfVideo", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, true, 0,
                    u""},
        FindPinCase{"NoInputs", PINDIR_INPUT, nullptr, nullptr, false, 0, u""}),
    [](const ::testing::TestParamInfo<FindPinCase>& param) { return std::string(param.param.title); });

TEST(CaptureGraphBuilder, FindPinTakesAPinForItself) {
    ComPtr<TestSource> device = MakeDevice();
    // The graph is empty and the device is never added to it, so the result can depend only on the
    // pin passed as the source.
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(NewGraph().get());
    ComPtr<IPin> capture = PinOf(device.get(), u"Capture");
    ComPtr<IPin> pin;
    ASSERT_EQ(
        builder->FindPin(capture.get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, pin.put()),
        S_OK);
    EXPECT_TRUE(pin == capture);
    // A pin given as the source is still checked against the category. The search does not move on
    // to the Preview pin of the same filter.
    EXPECT_EQ(
        builder->FindPin(capture.get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, pin.put()),
        E_FAIL);
}

// ---- FindInterface -------------------------------------------------------------

enum class Where { Device, Transform, Sink };

// One search from a chosen filter in the chain. The category is either null, one of the two LOOK
// constants that limit the direction, or a pin category that picks the pin to start from.
struct FindInterfaceCase {
    const char* title;
    const GUID* category;
    const GUID* type;
    Where from;
    // Selects the interface to ask for and also the object that must answer: the sink for true,
    // the device's Capture pin for false.
    bool volume;  // IBasicAudio (the sink has it), else IKsPropertySet (the device's pins have it)
    HRESULT expected;
};
void PrintTo(const FindInterfaceCase& c, std::ostream* os) {
    *os << c.title;
}

class CaptureGraphBuilderFindInterface : public ::testing::TestWithParam<FindInterfaceCase> {};

// Device "Capture" -> Transform (A to B) -> Sink with a volume control.
TEST_P(CaptureGraphBuilderFindInterface, SearchesAlongTheConnectionsItIsAllowedTo) {
    const FindInterfaceCase& c = GetParam();
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<TestSource> device = MakeDevice();
    // The sink takes only kTypeB and the device's video is kTypeA, so the transform is a necessary
    // link between them. That puts a filter without a volume control in the middle, and the search
    // has to go past it.
    ComPtr<TestTransform> transform = MakeCom<TestTransform>(TestClsid(0xC2), kTypeA, kTypeB, BYTE{1});
    ComPtr<AudioControlSink> sink = MakeCom<AudioControlSink>(TestClsid(0xC3), std::vector<GUID>{kTypeB});
    graph->AddFilter(device.get(), u"Device");
    graph->AddFilter(transform.get(), u"Transform");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinOf(device.get(), u"Capture").get(), PinOf(transform.get(), u"In").get(),
                                   nullptr),
              S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(transform.get(), u"Out").get(), PinOf(sink.get(), u"In").get(), nullptr),
        S_OK);
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());
    // The casts bring three unrelated pointer types to a common one, which the conditional
    // operator requires.
    IBaseFilter* from = c.from == Where::Device      ? static_cast<IBaseFilter*>(device.get())
                        : c.from == Where::Transform ? static_cast<IBaseFilter*>(transform.get())
                                                     : static_cast<IBaseFilter*>(sink.get());

    ComPtr<IUnknown> found;
    HRESULT hr = builder->FindInterface(c.category, c.type, from,
                                        c.volume ? IID_IBasicAudio : IID_IKsPropertySet, found.put_void());
    EXPECT_EQ(hr, c.expected) << c.title;
    // A failed search must not leave a pointer behind, and there is no object to identify, so the
    // case ends here.
    if (FAILED(c.expected)) {
        EXPECT_FALSE(found) << c.title;
        return;
    }
    // Pointers to different interfaces of one object may differ in value, so the check compares
    // object identity and not the raw pointers.
    if (c.volume)
        EXPECT_TRUE(SameObject(found.get(), sink->GetUnknown())) << c.title;
    else
        EXPECT_TRUE(SameObject(found.get(), PinOf(device.get(), u"Capture").get()))
            << c.title << ": the capture pin";
}

// The two error codes mean different things. E_NOINTERFACE means the search ran and nothing on the
// allowed path had the interface, as when it starts at the unconnected Preview pin or looks
// upstream of the device. E_FAIL means that no pin of the category exists, so there was nowhere to
// start from. From the transform a null category looks both ways, finding the sink below and the
// Capture pin above.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureGraphBuilderFindInterface,
    ::testing::Values(
        FindInterfaceCase{"OnTheFilterItself", nullptr, nullptr, Where::Sink, true, S_OK},
        FindInterfaceCase{"OnTheFiltersPin", nullptr, nullptr, Where::Device, false, S_OK},
        FindInterfaceCase{"Downstream", nullptr, nullptr, Where::Device, true, S_OK},
        FindInterfaceCase{"DownstreamOnly", &LOOK_DOWNSTREAM_ONLY, nullptr, Where::Device, true, S_OK},
        FindInterfaceCase{"NotUpstreamOfTheDevice", &LOOK_UPSTREAM_ONLY, nullptr, Where::Device, true,
                          E_NOINTERFACE},
        FindInterfaceCase{"Upstream", nullptr, nullptr, Where::Sink, false, S_OK},
        FindInterfaceCase{"UpstreamOnly", &LOOK_UPSTREAM_ONLY, nullptr, Where::Sink, false, S_OK},
        FindInterfaceCase{"NotDownstreamOfTheSink", &LOOK_DOWNSTREAM_ONLY, nullptr, Where::Sink, false,
                          E_NOINTERFACE},
        FindInterfaceCase{"BothWaysFromTheMiddle", nullptr, nullptr, Where::Transform, true, S_OK},
        FindInterfaceCase{"BothWaysFromTheMiddleUp", nullptr, nullptr, Where::Transform, false, S_OK},
        FindInterfaceCase{"BelowTheCapturePin", &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, Where::Device, true,
                          S_OK},
        FindInterfaceCase{"OnTheCapturePin", &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, Where::Device, false,
                          S_OK},
        FindInterfaceCase{"NothingBelowThePreviewPin", &PIN_CATEGORY_PREVIEW, nullptr, Where::Device, true,
                          E_NOINTERFACE},
        FindInterfaceCase{"NoStillPin", &PIN_CATEGORY_STILL, nullptr, Where::Device, true, E_FAIL}),
    [](const ::testing::TestParamInfo<FindInterfaceCase>& param) { return std::string(param.param.title); });

// ---- RenderStream ---------------------------------------------------------------

// A graph with a device and a builder on it.
// Thread contract: one test thread.
struct CaptureGraph {
    // The device is added in the body, when graph and builder already exist. It is therefore the
    // first filter in the graph, ahead of those that a test adds later.
    explicit CaptureGraph(bool withPreview) : device(MakeDevice(withPreview)) {
        graph->AddFilter(device.get(), u"Device");
    }
    ComPtr<IPin> Pin(const char16_t* name) { return PinOf(device.get(), name); }

    // Must stay declared before builder, whose initialiser uses it; members are initialised in
    // order of declaration.
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());
    ComPtr<TestSource> device;
};

// Describes one input and two outputs without fixed types. MERIT_DO_NOT_USE keeps automatic
// connection from picking the tee, so it appears in a graph only when it is asked for by class id.
RegisteredFilter TeeEntry() {
    return Entry(CLSID_SmartTee, u"Smart Tee", MERIT_DO_NOT_USE,
                 {InPin(GUID_NULL), OutPin(GUID_NULL), OutPin(GUID_NULL)},
                 [] { return MakeCom<TestTee>(CLSID_SmartTee); });
}

TEST(CaptureGraphBuilder, RendersAPreviewOfACapturePinThroughASmartTee) {
    // Hides any tee already registered under this class id, so that the entry registered next is
    // the one the builder creates.
    ScopedAbsence stock(CLSID_SmartTee);
    ScopedRegistration tee(TeeEntry());
    ASSERT_TRUE(tee.ok());
    // The device has no preview pin here, which forces the builder to split the capture pin.
    CaptureGraph capture(false);
    ComPtr<TestSink> preview = MakeSink(kTypeA);
    ComPtr<TestSink> record = MakeSink(kTypeA);
    capture.graph->AddFilter(preview.get(), u"Preview sink");
    capture.graph->AddFilter(record.get(), u"Record sink");

    // VFW_S_NOPREVIEWPIN is a success code: the preview was built, but from a capture pin. A
    // comparison with S_OK would be wrong here.
    ASSERT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                            capture.device->GetUnknown(), nullptr, preview.get()),
              VFW_S_NOPREVIEWPIN);
    EXPECT_EQ(DownstreamName(capture.Pin(u"Capture").get()), u"Smart Tee");
    ComPtr<IBaseFilter> smartTee;
    ASSERT_EQ(capture.graph->FindFilterByName(u"Smart Tee", smartTee.put()), S_OK);
    EXPECT_EQ(DownstreamName(PinOf(smartTee.get(), u"Preview").get()), u"Preview sink");
    // The tee's other output has to stay free, as the capture stream rendered next depends on it.
    EXPECT_FALSE(PeerOfPin(PinOf(smartTee.get(), u"Capture").get()));

    // The capture stream now starts at the tee's capture output.
    ASSERT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                            capture.device->GetUnknown(), nullptr, record.get()),
              S_OK);
    EXPECT_EQ(DownstreamName(PinOf(smartTee.get(), u"Capture").get()), u"Record sink");
}

TEST(CaptureGraphBuilder, APreviewWithoutASmartTeeFailsAndChangesNothing) {
    ScopedAbsence stock(CLSID_SmartTee);
    // With no preview pin and no tee to be had, the request cannot be met in any way.
    CaptureGraph capture(false);
    ComPtr<TestSink> preview = MakeSink(kTypeA);
    capture.graph->AddFilter(preview.get(), u"Preview sink");

    EXPECT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                            capture.device->GetUnknown(), nullptr, preview.get()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(PeerOfPin(capture.Pin(u"Capture").get()));
    // The graph lists the newest filter first: Device went in through the constructor and the sink
    // after it. Two names also show that no half-installed tee was left behind.
    EXPECT_EQ(FilterNames(capture.graph.get()), (std::vector<std::u16string>{u"Preview sink", u"Device"}));
}

TEST(CaptureGraphBuilder, RendersThePinOfTheCategoryToTheSinkOrToARendererOfItsChoice) {
    {
        // Here the device has its own preview pin, so plain S_OK is expected instead of the code
        // for a missing one.
        CaptureGraph capture(true);
        ComPtr<TestSink> sink = MakeSink(kTypeA);
        capture.graph->AddFilter(sink.get(), u"Sink");
        ASSERT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                                capture.device->GetUnknown(), nullptr, sink.get()),
                  S_OK)
            << "a real preview pin needs no tee";
        EXPECT_EQ(DownstreamName(capture.Pin(u"Preview").get()), u"Sink");
        // A free Capture pin shows that the preview did not come from splitting the capture
        // stream.
        EXPECT_FALSE(PeerOfPin(capture.Pin(u"Capture").get()));
        EXPECT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_STILL, nullptr, capture.device->GetUnknown(),
                                                nullptr, sink.get()),
                  E_FAIL);
    }
    {
        // The null sink below leaves the choice of renderer to the builder. This entry must be
        // registered before that call, with a merit that allows automatic use, and the block scope
        // removes it again for later tests.
        ScopedRegistration renderer(SinkEntry(TestClsid(0xC4), u"Chosen renderer", MERIT_NORMAL, kTypeA));
        CaptureGraph capture(true);
        ASSERT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                                capture.device->GetUnknown(), nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(DownstreamName(capture.Pin(u"Capture").get()), u"Chosen renderer");
    }
}

TEST(CaptureGraphBuilder, RendersFromFilterToFilterThroughTheFirstOutputThatReaches) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The output that does not fit comes first on purpose: the builder has to go past Other, whose
    // type the sink does not take, and try Fits.
    ComPtr<TestSource> encoder = MakeCom<TestSource>(
        TestClsid(0xC5),
        std::vector<PinSpec>{PinSpec{u"Other", {VideoType(kTypeD)}}, PinSpec{u"Fits", {VideoType(kTypeA)}}},
        false);
    ComPtr<TestSink> mux = MakeSink(kTypeA);
    graph->AddFilter(encoder.get(), u"Encoder");
    graph->AddFilter(mux.get(), u"Mux");
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());

    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, encoder->GetUnknown(), nullptr, mux.get()), S_OK);
    EXPECT_EQ(DownstreamName(PinOf(encoder.get(), u"Fits").get()), u"Mux");
    EXPECT_FALSE(PeerOfPin(PinOf(encoder.get(), u"Other").get()));
    // Fits is now in use, and Other still offers only kTypeD, so the same call has to fail the
    // second time.
    EXPECT_TRUE(FAILED(builder->RenderStream(nullptr, nullptr, encoder->GetUnknown(), nullptr, mux.get())))
        << "nothing free reaches it any more";
}

TEST(CaptureGraphBuilder, RendersThroughTheCompressorOrUndoesItsPart) {
    CaptureGraph capture(true);
    ComPtr<TestTransform> compressor = MakeCom<TestTransform>(TestClsid(0xC6), kTypeA, kTypeB, BYTE{3});
    ComPtr<TestSink> wrong = MakeSink(kTypeD);
    ComPtr<TestSink> right = MakeSink(kTypeB);
    capture.graph->AddFilter(compressor.get(), u"Compressor");
    capture.graph->AddFilter(wrong.get(), u"Wrong");
    capture.graph->AddFilter(right.get(), u"Right");

    // The compressor can take the device's video, but it puts out kTypeB and this sink takes only
    // kTypeD. The failure therefore lies on the far side of the compressor, and the near side has
    // to be undone too.
    EXPECT_TRUE(
        FAILED(capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                             capture.device->GetUnknown(), compressor.get(), wrong.get())));
    EXPECT_FALSE(PeerOfPin(capture.Pin(u"Capture").get())) << "the compressor is taken off again";
    // Uses the same compressor and Capture pin as the failed attempt, so it can succeed only if
    // that attempt left both of them free.
    ASSERT_EQ(capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                            capture.device->GetUnknown(), compressor.get(), right.get()),
              S_OK);
    EXPECT_EQ(DownstreamName(capture.Pin(u"Capture").get()), u"Compressor");
    EXPECT_EQ(DownstreamName(PinOf(compressor.get(), u"Out").get()), u"Right");
    ComPtr<TestSink> other = MakeSink(kTypeA);
    capture.graph->AddFilter(other.get(), u"Other");
    // The Preview pin is still free, since the compressor took the Capture pin. A pin as the
    // source needs no category or type to find it.
    ASSERT_EQ(
        capture.builder->RenderStream(nullptr, nullptr, capture.Pin(u"Preview").get(), nullptr, other.get()),
        S_OK)
        << "a pin as the source";
    EXPECT_EQ(DownstreamName(capture.Pin(u"Preview").get()), u"Other");
}

// ---- SetOutputFileName ------------------------------------------------------------

TEST(CaptureGraphBuilder, AnAviOutputNeedsTheMultiplexerInTheTable) {
    ScopedAbsence mux(CLSID_AviDest);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());
    // The outputs start as non-null junk so that the checks below can tell a pointer that was
    // cleared from one that was never touched. Neither is ever dereferenced.
    IBaseFilter* made = reinterpret_cast<IBaseFilter*>(1);
    IFileSinkFilter* sink = reinterpret_cast<IFileSinkFilter*>(1);
    EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"/tmp/out.avi", &made, &sink),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(sink, nullptr);
    EXPECT_TRUE(FilterNames(graph.get()).empty());
}

TEST(CaptureGraphBuilder, AnAviOutputIsTheMultiplexerJoinedToAFileWriter) {
    ScopedAbsence stockMux(CLSID_AviDest);
    ScopedAbsence stockWriter(CLSID_FileWriter);
    // Only the multiplexer is registered at this point. The first call can thus get past it and
    // must fail at the writer, and the empty graph afterwards shows that the multiplexer was not
    // left in it.
    ScopedRegistration mux(Entry(CLSID_AviDest, u"AVI Mux", MERIT_DO_NOT_USE, {InPin(GUID_NULL)},
                                 [] { return MakeCom<TestMux>(CLSID_AviDest); }));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<ICaptureGraphBuilder2> builder = NewBuilder(graph.get());
    ComPtr<IBaseFilter> made;
    ComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"/tmp/out.avi", made.put(), sink.put()),
              REGDB_E_CLASSNOTREG)
        << "no File Writer installed";
    EXPECT_TRUE(FilterNames(graph.get()).empty());

    // Registered only now, so the same call with the same arguments succeeds where it failed
    // before.
    ScopedRegistration writer(Entry(CLSID_FileWriter, u"File Writer", MERIT_DO_NOT_USE, {},
                                    [] { return MakeCom<TestWriter>(CLSID_FileWriter); }));
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"/tmp/out.avi", made.put(), sink.put()), S_OK);
    // The filter handed back is the multiplexer and not the writer, because that is where streams
    // are to be connected.
    EXPECT_EQ(NameOf(made.get()), u"AVI Mux");
    EXPECT_EQ(DownstreamName(PinOf(made.get(), u"Output").get()), u"/tmp/out.avi")
        << "the writer bears the file name";
    ASSERT_TRUE(sink);
    LPOLESTR file = nullptr;
    ASSERT_EQ(sink->GetCurFile(&file, nullptr), S_OK);
    EXPECT_EQ(std::u16string(file), u"/tmp/out.avi");
    // GetCurFile allocates the name with the COM task allocator, so the caller has to free it this
    // way.
    CoTaskMemFree(file);

    // The capture stream goes into the multiplexer.
    ComPtr<TestSource> device = MakeDevice();
    graph->AddFilter(device.get(), u"Device");
    // The multiplexer returned above serves directly as the sink for the stream.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device->GetUnknown(), nullptr,
                                    made.get()),
              S_OK);
    EXPECT_EQ(DownstreamName(PinOf(device.get(), u"Capture").get()), u"AVI Mux");
}

}  // namespace
}  // namespace win
