/*
 * Runs the graph helper functions and classes against small filters made here, whose pins have
 * known names, types and order. Most tests build a filter from a list of pin descriptions, or a
 * graph with a camera connected to a renderer, call one helper, and read the outcome back through
 * plain DirectShow calls. Fakes record dialog calls, count loads or bindings, and fail with chosen
 * codes. Class registrations, message handlers, environment variables and the property frame log
 * are shared by the process, so tests that change them put them back, except for two graph file
 * classes that stay registered.
 */
#include "graph/PHClasses6_GraphUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/PHClasses6.h"
#include "platform/com/ComApi.h"
#include "platform/com/Moniker.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/Storage.h"
#include "platform/com/Variant.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Vfw.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win32/WinEnv.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinProcess.h"
#include "platform/win32/WinString.h"

namespace pixhaul {
namespace {

using namespace win;

// ---------------------------------------------------------------------------
// Fixtures: filters with named pins, and what the tests read back
// ---------------------------------------------------------------------------

inline constexpr CLSID CLSID_UtilCamera = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A001}");
inline constexpr CLSID CLSID_UtilRenderer = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A002}");
inline constexpr CLSID CLSID_UtilPins = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A003}");
inline constexpr CLSID CLSID_UtilConverter = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A004}");
inline constexpr CLSID CLSID_UtilYuy2Sink = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A005}");
inline constexpr CLSID CLSID_UtilSizeSource = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A006}");
inline constexpr CLSID CLSID_UtilSizeRenderer = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A007}");

// Video of 8 by 4 pixels with 24 bits at 25 frames a second: UNITS / 25 is 400000 units of 100 ns.
// The text dump tests expect this size and depth literally.
AmMediaType Rgb24() {
    return MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, UNITS / 25);
}
// Stereo sound at 44100 Hz with 16 bits, which the dump test also expects word for word.
AmMediaType Pcm() {
    return MakePcmAudioType(2, 44100, 16);
}
// A type of that major type and nothing else.
AmMediaType OfMajor(const GUID& major) {
    AmMediaType mt;
    mt.majortype = major;
    // FORMAT_None goes with an empty format block, so a helper that reads a header without
    // checking the format type would find nothing there.
    mt.formattype = FORMAT_None;
    return mt;
}

// Answers for one position of an offer list and serves both pin classes. The end of the list is a
// success code, VFW_S_NO_MORE_ITEMS, which makes a type enumerator stop. An empty list ends at
// position 0.
HRESULT Offer(const std::vector<AmMediaType>& offers, int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    if (static_cast<std::size_t>(position) >= offers.size()) return VFW_S_NO_MORE_ITEMS;
    mt = offers[static_cast<std::size_t>(position)];
    return S_OK;
}

// Describes one pin. With the defaults a pin offers no type, and an input accepts video of any
// subtype.
struct PinSpec {
    PIN_DIRECTION direction;
    std::u16string name;
    std::vector<AmMediaType> offers = {};  // in the order offered
    GUID accepts = GUID_NULL;              // an input's subtype; GUID_NULL: any video
};

// Takes video (of one subtype, or any) and offers its list.
class OfferingInputPin : public BaseInputPin {
public:
    OfferingInputPin(BaseFilter& filter, const PinSpec& spec)
        : BaseInputPin(filter, spec.name), offers_(spec.offers), accepts_(spec.accepts) {}

    // What the pin offers plays no part here: an input that offers PCM still refuses audio.
    // S_FALSE is not a failure code, but a media type counts as accepted just with S_OK.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video) return S_FALSE;
        return accepts_ == GUID_NULL || accepts_ == mt.subtype ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override { return Offer(offers_, position, mt); }

private:
    std::vector<AmMediaType> offers_;
    GUID accepts_;
};

// Offers its list and connects with any type of it.
class OfferingOutputPin : public BaseOutputPin {
public:
    OfferingOutputPin(BaseFilter& filter, const PinSpec& spec)
        : BaseOutputPin(filter, spec.name), offers_(spec.offers) {}

    // Accepts exactly the types it offers, compared as a whole. Another frame size with the same
    // subtype is refused.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        for (const AmMediaType& t : offers_)
            if (IsEqualMediaType(t, mt)) return S_OK;
        return S_FALSE;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override { return Offer(offers_, position, mt); }
    // Set while the pin is not connected.
    void SetOffers(std::vector<AmMediaType> offers) { offers_ = std::move(offers); }

protected:
    // Asks for at least one buffer of at least one byte, since an allocator cannot work with zero
    // of either. A type made by OfMajor, for instance, gives no useful sample size. Larger wishes
    // already in `props` are kept.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = std::max<LONG>(
            request.cbBuffer, std::max<LONG>(1, static_cast<LONG>(CurrentMediaType().lSampleSize)));
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }

private:
    std::vector<AmMediaType> offers_;
};

// A filter with the pins listed, in that order.
class PinFilter : public BaseFilter {
public:
    // Pins are added in the order of the list, and the enumerator gives them back in that order.
    // The tests that count pins or expect the first match depend on it.
    PinFilter(const CLSID& clsid, const std::vector<PinSpec>& pins) : BaseFilter(clsid) {
        for (const PinSpec& spec : pins) {
            if (spec.direction == PINDIR_INPUT) {
                AddPin<OfferingInputPin>(*this, spec);
            } else {
                AddPin<OfferingOutputPin>(*this, spec);
            }
        }
    }
};

// The class id matters just to tests that save, compare or black-list classes. The others take the
// default.
ComPtr<IBaseFilter> MakeFilter(const std::vector<PinSpec>& pins, const CLSID& clsid = CLSID_UtilPins) {
    return ComPtr<IBaseFilter>(MakeCom<PinFilter>(clsid, pins).get());
}

// Shared by the graph fixture and the class factory, so a camera made while a graph file loads has
// the same pin name and type as the one that was saved.
std::vector<PinSpec> CameraPins() {
    return {{PINDIR_OUTPUT, u"Out", {Rgb24()}}};
}
std::vector<PinSpec> RendererPins() {
    return {{PINDIR_INPUT, u"In"}};
}

// The two filters a saved graph is made of, registered as classes so a
// loaded graph can make them again.
void RegisterGraphFileClasses() {
    // The static is initialised once, so calling this from several tests registers the classes a
    // single time. They stay registered until the process ends.
    static const bool registered = [] {
        CoRegisterClass(CLSID_UtilCamera, [](ComPtr<IUnknown>& object) {
            // Each call makes a new filter. A loaded graph therefore never gets back the very
            // objects of the graph that was saved.
            object = MakeCom<PinFilter>(CLSID_UtilCamera, CameraPins())->GetUnknown();
            return S_OK;
        });
        CoRegisterClass(CLSID_UtilRenderer, [](ComPtr<IUnknown>& object) {
            object = MakeCom<PinFilter>(CLSID_UtilRenderer, RendererPins())->GetUnknown();
            return S_OK;
        });
        return true;
    }();
    (void)registered;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the pointer is null and the test goes on with it.
ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.put_void()),
              S_OK);
    return graph;
}

std::u16string NameOf(IPin* pin) {
    PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return u"<none>";
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

// Works like the pin version, but the extra reference is to the graph. A filter that is in no
// graph has a null pGraph.
std::u16string NameOf(IBaseFilter* filter) {
    FILTER_INFO info;
    if (filter == nullptr || FAILED(filter->QueryFilterInfo(&info))) return u"<none>";
    if (info.pGraph != nullptr) info.pGraph->Release();
    return info.achName;
}

// Gives the first pin with that name, or null. Callers mostly pass the result on unchecked, so a
// misspelt name shows up as a failure of the helper they call.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::u16string& name) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return nullptr;
    ComPtr<IPin> pin;
    // Ends on anything but S_OK, because Next answers S_FALSE, a success code, when no pin is
    // left.
    while (pins->Next(1, pin.put(), nullptr) == S_OK)
        if (NameOf(pin.get()) == name) return pin;
    return nullptr;
}

// Null means not connected. The pointer is reset on failure so that nothing a failed call wrote
// into it is taken for a peer.
ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

// The object's reference count, read without changing it.
ULONG CountOf(IUnknown* object) {
    // AddRef and Release return the count, so the pair gives it and changes nothing in the end.
    // The number means something just as comparison with an earlier reading, while nobody else
    // adds or drops references.
    object->AddRef();
    return object->Release();
}

// A folder of its own for each test's files, removed afterwards.
class TempDir {
public:
    // The name is made of the test's name and the process id, so tests that run at the same time
    // do not share a folder. Remains of an earlier run with the same id are deleted first. It has
    // to be created inside a running test, as current_test_info is null outside one.
    TempDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() / ("pixhaul-graphutils-" + std::string(test->name()) +
                                                          "-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // Uses the overload with an error code: a file that cannot be deleted must not throw out of a
    // destructor.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path Path(const std::string& name) const { return path_ / name; }
    // The same path as UTF-16, the form the graph helpers take.
    WideString Wide(const std::string& name) const { return Utf8ToWide(Path(name).string()); }

private:
    std::filesystem::path path_;
};

// Binary mode keeps "\r\n" as two bytes on every platform, which the exact comparisons of the text
// dump need. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A camera connected to a renderer in a new graph.
struct CameraGraph {
    // The graph is declared first, so it is the last of the three references to go when the
    // fixture is destroyed.
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> camera = MakeFilter(CameraPins(), CLSID_UtilCamera);
    ComPtr<IBaseFilter> renderer = MakeFilter(RendererPins(), CLSID_UtilRenderer);

    // Both filters have to be in the graph before their pins are connected. The null media type
    // leaves the choice to the pins, and the camera offers a single type, so the connection is
    // RGB24.
    CameraGraph() {
        EXPECT_EQ(graph->AddFilter(camera.get(), u"Camera"), S_OK);
        EXPECT_EQ(graph->AddFilter(renderer.get(), u"Renderer"), S_OK);
        EXPECT_EQ(graph->ConnectDirect(PinNamed(camera.get(), u"Out").get(),
                                       PinNamed(renderer.get(), u"In").get(), nullptr),
                  S_OK);
    }
};

// ---------------------------------------------------------------------------
// Pins and filters
// ---------------------------------------------------------------------------

// Inputs A and B and outputs C and D, the directions interleaved.
std::vector<PinSpec> FourPins() {
    // A offers video, D audio, and B nothing at all. An output follows an input each time, so the
    // second output is the fourth pin overall.
    return {{PINDIR_INPUT, u"A", {Rgb24()}},
            {PINDIR_OUTPUT, u"C", {Rgb24()}},
            {PINDIR_INPUT, u"B"},
            {PINDIR_OUTPUT, u"D", {Pcm()}}};
}

// The number starts at 1 and counts pins of one direction: output 2 is D, although D is the fourth
// pin, and there is no output 3. Zero and negative numbers find nothing.
TEST(GraphUtilsPins, GetPinCountsOnlyPinsOfTheAskedDirection) {
    ComPtr<IBaseFilter> filter = MakeFilter(FourPins());
    struct Case {
        PIN_DIRECTION direction;
        Integer number;
        const char16_t* found;  // nil: False
    };
    const Case cases[] = {
        {PINDIR_OUTPUT, 1, u"C"},    {PINDIR_OUTPUT, 2, u"D"}, {PINDIR_OUTPUT, 3, nullptr},
        {PINDIR_INPUT, 1, u"A"},     {PINDIR_INPUT, 2, u"B"},  {PINDIR_INPUT, 0, nullptr},
        {PINDIR_INPUT, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "direction " << c.direction << ", number " << c.number);
        // The variable starts with a pin of another filter. When the search fails it has to end up
        // null, which shows that the old pin was released and not left for the caller to use by
        // mistake.
        ComPtr<IPin> pin = PinNamed(MakeFilter(CameraPins()).get(), u"Out");  // to be replaced
        const bool found = GetPin(filter.get(), c.direction, c.number, pin);
        EXPECT_EQ(found, c.found != nullptr);
        if (c.found != nullptr) {
            EXPECT_EQ(NameOf(pin.get()), c.found);
        } else {
            EXPECT_EQ(pin, nullptr);
        }
    }
    ComPtr<IPin> pin;
    EXPECT_FALSE(GetPin(nullptr, PINDIR_INPUT, 1, pin));
}

TEST(GraphUtilsPins, CountFilterPinsCountsEachDirection) {
    // Starting at -1 proves that both counts are written, also where the right answer is 0 as for
    // the filter without pins.
    Integer inputs = -1, outputs = -1;
    EXPECT_EQ(CountFilterPins(MakeFilter(FourPins()).get(), inputs, outputs), S_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);

    EXPECT_EQ(CountFilterPins(MakeFilter({}).get(), inputs, outputs), S_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    EXPECT_EQ(CountFilterPins(nullptr, inputs, outputs), E_POINTER);
}

// Audio is the first offer, and video the third, behind a text type. Both must be found, so the
// search cannot stop at the first type. The pin without offers has no type of any kind.
TEST(GraphUtilsPins, PinHaveThisTypeLooksAtEveryOfferedType) {
    ComPtr<IBaseFilter> filter = MakeFilter(
        {{PINDIR_OUTPUT, u"Out", {Pcm(), OfMajor(MEDIATYPE_Text), Rgb24()}}, {PINDIR_OUTPUT, u"Silent"}});
    ComPtr<IPin> out = PinNamed(filter.get(), u"Out");
    EXPECT_TRUE(PinHaveThisType(out.get(), MEDIATYPE_Audio));
    EXPECT_TRUE(PinHaveThisType(out.get(), MEDIATYPE_Video)) << "the last type offered counts too";
    EXPECT_FALSE(PinHaveThisType(out.get(), MEDIATYPE_Midi));
    EXPECT_FALSE(PinHaveThisType(PinNamed(filter.get(), u"Silent").get(), MEDIATYPE_Video));
    EXPECT_FALSE(PinHaveThisType(nullptr, MEDIATYPE_Video));
}

// The first search finds Video1. Once that is connected the same search must move on to Video2,
// whose video type comes second behind PCM. The audio search still gives Audio1, since it stands
// before Video2 in pin order.
TEST(GraphUtilsPins, GetFreePinWithMediaTypeSkipsConnectedPins) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = MakeFilter({{PINDIR_INPUT, u"VideoIn", {Rgb24()}},
                                             {PINDIR_OUTPUT, u"Video1", {Rgb24()}},
                                             {PINDIR_OUTPUT, u"Audio1", {Pcm()}},
                                             {PINDIR_OUTPUT, u"Video2", {Pcm(), Rgb24()}}});
    ComPtr<IBaseFilter> sink = MakeFilter(RendererPins());
    ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);

    ComPtr<IPin> pin;
    ASSERT_TRUE(GetFreePinWithMediaType(source.get(), PINDIR_OUTPUT, MEDIATYPE_Video, pin));
    EXPECT_EQ(NameOf(pin.get()), u"Video1");

    ASSERT_EQ(graph->ConnectDirect(pin.get(), PinNamed(sink.get(), u"In").get(), nullptr), S_OK);
    ASSERT_TRUE(GetFreePinWithMediaType(source.get(), PINDIR_OUTPUT, MEDIATYPE_Video, pin));
    EXPECT_EQ(NameOf(pin.get()), u"Video2");
    ASSERT_TRUE(GetFreePinWithMediaType(source.get(), PINDIR_OUTPUT, MEDIATYPE_Audio, pin));
    EXPECT_EQ(NameOf(pin.get()), u"Audio1");
    ASSERT_TRUE(GetFreePinWithMediaType(source.get(), PINDIR_INPUT, MEDIATYPE_Video, pin));
    EXPECT_EQ(NameOf(pin.get()), u"VideoIn");
    // The input offers video alone. The failure also clears the variable, which still held that
    // input from the search before.
    EXPECT_FALSE(GetFreePinWithMediaType(source.get(), PINDIR_INPUT, MEDIATYPE_Audio, pin));
    EXPECT_EQ(pin, nullptr);
}

// IsFilterConnected and DisconnectFilter look at the input side. The camera is connected through
// its output, yet counts as not connected, and disconnecting it changes nothing.
TEST(GraphUtilsPins, ConnectionsOfAFilter) {
    CameraGraph g;
    EXPECT_TRUE(IsFilterConnected(g.renderer.get()));
    EXPECT_FALSE(IsFilterConnected(g.camera.get())) << "it has no input pin";
    EXPECT_FALSE(IsFilterConnected(nullptr));
    EXPECT_TRUE(PinConnected(PinNamed(g.camera.get(), u"Out").get()));
    EXPECT_FALSE(PinConnected(nullptr));

    ComPtr<IBaseFilter> other;
    // From the renderer's input the helper leads to the camera, and from the camera's output back
    // to the renderer. A side without a connected pin sets the result to null, which replaces the
    // filter found before.
    FilterConnectedTo(g.renderer.get(), PINDIR_INPUT, other);
    EXPECT_EQ(other, g.camera);
    FilterConnectedTo(g.camera.get(), PINDIR_OUTPUT, other);
    EXPECT_EQ(other, g.renderer);
    FilterConnectedTo(g.camera.get(), PINDIR_INPUT, other);
    EXPECT_EQ(other, nullptr);

    DisconnectFilter(g.camera.get());  // no input pin: nothing happens
    EXPECT_TRUE(IsFilterConnected(g.renderer.get()));
    // Breaking the connection from the renderer must free both ends. If the camera's pin kept its
    // peer, it could not be connected again.
    DisconnectFilter(g.renderer.get());
    EXPECT_FALSE(IsFilterConnected(g.renderer.get()));
    EXPECT_EQ(PeerOf(PinNamed(g.camera.get(), u"Out").get()), nullptr) << "the peer is disconnected too";
    FilterConnectedTo(g.renderer.get(), PINDIR_INPUT, other);
    EXPECT_EQ(other, nullptr);
}

// The second filter has audio and video, but its audio is on an input, so it is no splitter. While
// none is found the name keeps the value the caller gave it, also when there is no graph.
TEST(GraphUtilsPins, FindSplitterNeedsAudioAndVideoOutputs) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(MakeFilter({{PINDIR_OUTPUT, u"Video", {Rgb24()}}}).get(), u"Video only"),
              S_OK);
    ASSERT_EQ(graph->AddFilter(
                  MakeFilter({{PINDIR_INPUT, u"Audio", {Pcm()}}, {PINDIR_OUTPUT, u"Video", {Rgb24()}}}).get(),
                  u"Audio input"),
              S_OK);
    WideString name = u"unchanged";
    FindSplitter(graph.get(), name);
    EXPECT_EQ(name, u"unchanged");

    ASSERT_EQ(graph->AddFilter(MakeFilter({{PINDIR_INPUT, u"In"},
                                           {PINDIR_OUTPUT, u"Video", {Rgb24()}},
                                           {PINDIR_OUTPUT, u"Audio", {Pcm()}}})
                                   .get(),
                               u"Splitter"),
              S_OK);
    FindSplitter(graph.get(), name);
    EXPECT_EQ(name, u"Splitter");
    name = u"unchanged";
    FindSplitter(nullptr, name);
    EXPECT_EQ(name, u"unchanged");
}

// Besides plain video, the streams that can contain it count: stream, interleaved, MPEG-2
// sections, analog video and an unset major type. The pin called "Mixed" is found by its second
// offer. Audio, text, input pins and pins without types do not qualify.
TEST(GraphUtilsPins, GetFilterVideoOutputPinTakesTypesThatMayCarryVideo) {
    struct Case {
        const char* what;
        std::vector<PinSpec> pins;
        const char16_t* found;  // nil: False
    };
    const Case cases[] = {
        {"video after audio",
         {{PINDIR_OUTPUT, u"Audio", {Pcm()}}, {PINDIR_OUTPUT, u"Video", {Rgb24()}}},
         u"Video"},
        {"a stream",
         {{PINDIR_OUTPUT, u"Audio", {Pcm()}}, {PINDIR_OUTPUT, u"Stream", {OfMajor(MEDIATYPE_Stream)}}},
         u"Stream"},
        {"interleaved", {{PINDIR_OUTPUT, u"DV", {OfMajor(MEDIATYPE_Interleaved)}}}, u"DV"},
        {"an MPEG-2 transport", {{PINDIR_OUTPUT, u"TS", {OfMajor(MEDIATYPE_MPEG2_SECTIONS)}}}, u"TS"},
        {"an unset major type", {{PINDIR_OUTPUT, u"Any", {OfMajor(GUID_NULL)}}}, u"Any"},
        {"video on the second type",
         {{PINDIR_OUTPUT, u"Mixed", {Pcm(), OfMajor(MEDIATYPE_AnalogVideo)}}},
         u"Mixed"},
        {"audio only",
         {{PINDIR_OUTPUT, u"Audio", {Pcm()}}, {PINDIR_OUTPUT, u"Text", {OfMajor(MEDIATYPE_Text)}}},
         nullptr},
        {"video on an input only", {{PINDIR_INPUT, u"In", {Rgb24()}}}, nullptr},
        {"no types", {{PINDIR_OUTPUT, u"Out"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IPin> pin;
        // A fresh filter is made for each case. The pin found is checked by name, because the
        // filter itself is a temporary that the test does not keep.
        EXPECT_EQ(GetFilterVideoOutputPin(MakeFilter(c.pins).get(), pin), c.found != nullptr);
        if (c.found != nullptr) {
            EXPECT_EQ(NameOf(pin.get()), c.found);
        }
    }
    ComPtr<IPin> pin;
    EXPECT_FALSE(GetFilterVideoOutputPin(nullptr, pin));
}

// Puts the message handler back when the test ends.
class ShowMessageCapture {
public:
    ShowMessageCapture() {
        // The handler holds `this`, so the object has to stay where it is until the destructor has
        // put the previous handler back.
        previous_ = SetShowMessageHandler([this](const WideString& Msg) { shown.push_back(Msg); });
    }
    ~ShowMessageCapture() { SetShowMessageHandler(previous_); }

    std::vector<WideString> shown;

private:
    TShowMessageHandler previous_;
};

// Four calls give two messages: a null filter or pin shows nothing. The camera appears with the
// name the graph gave it, and the pin with its own.
TEST(GraphUtilsPins, ShowInfoShowsTheNames) {
    CameraGraph g;
    ShowMessageCapture messages;
    ShowFilterInfo(g.camera.get());
    ShowPinInfo(PinNamed(g.renderer.get(), u"In").get());
    ShowFilterInfo(nullptr);
    ShowPinInfo(nullptr);
    EXPECT_EQ(messages.shown, (std::vector<WideString>{u"Camera", u"In"}));
}

// ---------------------------------------------------------------------------
// Filter lists and pin lists
// ---------------------------------------------------------------------------

std::vector<std::u16string> Names(const TMWFilterList& list) {
    std::vector<std::u16string> names;
    for (Integer i = 0; i < list.Count(); ++i)
        names.push_back(NameOf(list.GetFilter(i).get()));
    return names;
}

// The graph's filters as its own enumerator lists them.
std::vector<std::u16string> EnumeratedNames(IFilterGraph* graph) {
    // Gives the tests a reference order taken from the graph. They do not have to assume whether a
    // graph lists the newest or the oldest filter first.
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> filters;
    EXPECT_EQ(graph->EnumFilters(filters.put()), S_OK);
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.put(), nullptr) == S_OK)
        names.push_back(NameOf(filter.get()));
    return names;
}

// The constructor reads three filters, and Update adds the same three again behind them, which
// makes six. Assign, in contrast, replaces the content with that of the new graph. After Assign
// with null there is no graph to read, so Update adds nothing.
TEST(GraphUtilsLists, FilterListReadsTheGraphAndUpdateAppends) {
    CameraGraph g;
    ASSERT_EQ(g.graph->AddFilter(MakeFilter({}).get(), u"Third"), S_OK);
    const std::vector<std::u16string> order = EnumeratedNames(g.graph.get());
    ASSERT_EQ(order.size(), 3u);

    TMWFilterList list(g.graph.get());
    EXPECT_EQ(Names(list), order);
    EXPECT_EQ(list.Graph(), ComPtr<IFilterGraph>(g.graph.get()));
    EXPECT_EQ(NameOf(list.First().get()), order.front());
    EXPECT_EQ(NameOf(list.Last().get()), order.back());

    list.Update();
    std::vector<std::u16string> twice = order;
    twice.insert(twice.end(), order.begin(), order.end());
    EXPECT_EQ(Names(list), twice);

    CameraGraph other;
    list.Assign(other.graph.get());
    EXPECT_EQ(Names(list), EnumeratedNames(other.graph.get()));

    list.Assign(nullptr);
    EXPECT_EQ(list.Count(), 0);
    list.Update();
    EXPECT_EQ(list.Count(), 0);
}

// The list goes from [camera] to [renderer, camera] by the insertion at 0. PutFilter then
// overwrites the renderer, leaving [camera, camera], and Remove takes the first of the two and
// returns its index 0. One entry remains.
TEST(GraphUtilsLists, FilterListTypedOperations) {
    CameraGraph g;
    TMWFilterList list;
    EXPECT_EQ(list.Add(g.camera.get()), 0);
    list.Insert(0, g.renderer.get());
    EXPECT_EQ(list.IndexOf(g.camera.get()), 1);
    list.PutFilter(0, g.camera.get());
    EXPECT_EQ(list.IndexOf(g.renderer.get()), -1);
    EXPECT_EQ(list.Remove(g.camera.get()), 0);
    EXPECT_EQ(list.Count(), 1);

    // An item that is no filter reads as nil.
    ComPtr<IPin> notAFilter = PinNamed(g.camera.get(), u"Out");
    // The qualified call reaches the untyped Add of the base class, which takes any interface.
    // That puts a pin at index 1 of a filter list, where GetFilter has to ask for the right
    // interface and not simply cast.
    list.TInterfaceList::Add(notAFilter.get());
    EXPECT_EQ(list.GetFilter(1), nullptr);

    // Written with try and catch, because the text of the error is checked as well as its type. It
    // names the index that was asked for.
    try {
        list.GetFilter(5);
        ADD_FAILURE() << "raised nothing";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
}

// Each GetFilterInfo leaves one reference to the graph in the record. The second call uses the
// same record and must release the first one's reference, so a single Release by the test brings
// the count back to where it began. Otherwise it would end one higher.
TEST(GraphUtilsLists, FilterInfoReleasesTheRecordsGraph) {
    CameraGraph g;
    TMWFilterList list(g.graph.get());
    const ULONG before = CountOf(g.graph.get());
    FILTER_INFO info;
    list.GetFilterInfo(0, info);
    list.GetFilterInfo(1, info);  // the first call's reference is released
    EXPECT_EQ(NameOf(list.GetFilter(1).get()), info.achName);
    ASSERT_NE(info.pGraph, nullptr);
    info.pGraph->Release();
    EXPECT_EQ(CountOf(g.graph.get()), before);
}

// Unlike the filter list, this one empties itself before it reads again: four pins stay four after
// Update. A list without a filter has no pins, and GetPin raises an error for any index.
TEST(GraphUtilsLists, PinListReadsThePinsAgainOnUpdate) {
    ComPtr<IBaseFilter> filter = MakeFilter(FourPins());
    TMWPinList list(filter.get());
    ASSERT_EQ(list.Count(), 4);
    std::vector<std::u16string> names;
    for (Integer i = 0; i < list.Count(); ++i)
        names.push_back(NameOf(list.GetPin(i).get()));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"C", u"B", u"D"}));
    EXPECT_EQ(NameOf(list.First().get()), u"A");
    EXPECT_EQ(NameOf(list.Last().get()), u"D");

    list.Update();
    EXPECT_EQ(list.Count(), 4) << "Update starts afresh";
    list.Assign(MakeFilter({{PINDIR_OUTPUT, u"Only"}}).get());
    EXPECT_EQ(list.Count(), 1);
    list.Assign(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.GetPin(0), EListError);
}

// The list holds the camera's output at 0 and the renderer's input at 1, so it may mix pins of
// several filters. Each entry reports the state of its own pin at the time of the call, and both
// change when the renderer is disconnected.
TEST(GraphUtilsLists, PinListConnectionsAndInfo) {
    CameraGraph g;
    TMWPinList list(g.camera.get());
    list.Add(PinNamed(g.renderer.get(), u"In").get());
    EXPECT_TRUE(list.GetConnected(0));
    DisconnectFilter(g.renderer.get());
    EXPECT_FALSE(list.GetConnected(0));
    EXPECT_FALSE(list.GetConnected(1));

    // The same rule as for the filter records, with the owning filter in place of the graph: a
    // record that is used twice must not keep two references.
    const ULONG before = CountOf(g.camera.get());
    PIN_INFO info;
    list.GetPinInfo(0, info);
    list.GetPinInfo(0, info);  // the first call's reference is released
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(info.achName), u"Out");
    ASSERT_EQ(info.pFilter, g.camera.get());
    info.pFilter->Release();
    EXPECT_EQ(CountOf(g.camera.get()), before);

    EXPECT_EQ(list.IndexOf(PinNamed(g.renderer.get(), u"In").get()), 1);
    // Now both entries are the camera's output. Remove takes the one at 0, one entry is left, and
    // index 1 is out of range for the last check.
    list.PutPin(1, PinNamed(g.camera.get(), u"Out").get());
    EXPECT_EQ(list.Remove(list.GetPin(0).get()), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THROW(list.GetConnected(1), EListError);
}

// ---------------------------------------------------------------------------
// Filter dialogs
// ---------------------------------------------------------------------------

inline constexpr CLSID CLSID_UtilDialogs = GUID::Parse("{7B2E5C40-1D3A-4F6B-8E21-00000000A010}");

// A call a dialog interface received.
struct DialogCall {
    std::string method;
    int dialog;
    HWND window;
    // Member by member comparison. It lets a test compare whole vectors, which covers the number
    // and order of the calls as well as their arguments.
    friend bool operator==(const DialogCall&, const DialogCall&) = default;
};

// googletest uses this to print a call when a comparison fails. The cast keeps the window an
// address in the output.
std::ostream& operator<<(std::ostream& os, const DialogCall& c) {
    return os << c.method << "(" << c.dialog << ", " << static_cast<const void*>(c.window) << ")";
}

// A capture filter whose driver has the dialogs in `has` (VfwCaptureDialog_ bits).
class CaptureDialogFilter : public BaseFilter, public IAMVfwCaptureDialogs {
public:
    // `hasFails` is the result of HasDialog when it is a failure code. With S_OK the bits in `has`
    // decide.
    CaptureDialogFilter(int has, HRESULT hasFails = S_OK)
        : BaseFilter(CLSID_UtilDialogs), has_(has), hasFails_(hasFails) {}

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT HasDialog(int iDialog) override {
        // Recorded before the result is chosen, so a failing query appears in the list too.
        calls.push_back({"HasDialog", iDialog, nullptr});
        if (FAILED(hasFails_)) return hasFails_;
        // Source is 1, format 2 and display 4. A missing dialog is S_FALSE, which SUCCEEDED
        // accepts, so a caller has to compare with S_OK to tell the two apart.
        return (has_ & iDialog) != 0 ? S_OK : S_FALSE;
    }
    HRESULT ShowDialog(int iDialog, HWND hwnd) override {
        calls.push_back({"ShowDialog", iDialog, hwnd});
        return S_OK;
    }
    HRESULT SendDriverMessage(int, int, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }

    std::vector<DialogCall> calls;

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMVfwCaptureDialogs) return static_cast<IAMVfwCaptureDialogs*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    int has_;
    HRESULT hasFails_;
};

// A compressor that has the dialogs in `has` (VfwCompressDialog_Config / _About bits).
class CompressDialogFilter : public BaseFilter, public IAMVfwCompressDialogs {
public:
    // Config is 1 and about is 2 in `has`, so 3 means both.
    explicit CompressDialogFilter(int has) : BaseFilter(CLSID_UtilDialogs), has_(has) {}

    WIN_FORWARD_IUNKNOWN(BaseFilter)
    using BaseFilter::GetState;  // the filter's state, beside the compressor's

    // This interface has no method of its own for asking. The query values 4 (config) and 8
    // (about) go through ShowDialog, show nothing, and answer S_OK or S_FALSE.
    HRESULT ShowDialog(int iDialog, HWND hwnd) override {
        calls.push_back({"ShowDialog", iDialog, hwnd});
        if (iDialog == VfwCompressDialog_QueryConfig)
            return (has_ & VfwCompressDialog_Config) != 0 ? S_OK : S_FALSE;
        if (iDialog == VfwCompressDialog_QueryAbout)
            return (has_ & VfwCompressDialog_About) != 0 ? S_OK : S_FALSE;
        return S_OK;
    }
    HRESULT GetState(LPVOID, int*) override { return E_NOTIMPL; }
    HRESULT SetState(LPVOID, int) override { return E_NOTIMPL; }
    HRESULT SendDriverMessage(int, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }

    std::vector<DialogCall> calls;

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMVfwCompressDialogs) return static_cast<IAMVfwCompressDialogs*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    int has_;
};

// A filter with two property pages.
class PagesFilter : public BaseFilter, public ISpecifyPropertyPages {
public:
    PagesFilter() : BaseFilter(CLSID_UtilDialogs) {}

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT GetPages(CAUUID* pPages) override {
        // Two pages, named by class ids that are used just as recognisable values: the test
        // compares them with what reached the property frame.
        pPages->cElems = 2;
        pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));  // freed by the caller
        pPages->pElems[0] = CLSID_UtilCamera;
        pPages->pElems[1] = CLSID_UtilRenderer;
        ++asked;
        return S_OK;
    }

    int asked = 0;

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
        return BaseFilter::FindInterface(riid);
    }
};

// A made-up handle that is compared but belongs to no window. A helper that called a window
// function with it would fail.
HWND Window() {
    return reinterpret_cast<HWND>(std::uintptr_t{0x4242});
}

// A filter of the dialog tests and the calls it records.
struct DialogSubject {
    // Keeps the filter alive. `calls` points into that same object, so it is valid as long as this
    // reference is held.
    ComPtr<IBaseFilter> filter;
    const std::vector<DialogCall>* calls;
};

// The raw pointer to the call list is taken while the concrete type is still known. The returned
// filter reference keeps the list in existence after `f` is gone.
DialogSubject Capture(int has, HRESULT hasFails = S_OK) {
    ComPtr<CaptureDialogFilter> f = MakeCom<CaptureDialogFilter>(has, hasFails);
    return {ComPtr<IBaseFilter>(f.get()), &f->calls};
}

DialogSubject Compressor(int has) {
    ComPtr<CompressDialogFilter> f = MakeCom<CompressDialogFilter>(has);
    return {ComPtr<IBaseFilter>(f.get()), &f->calls};
}

// A dialog is asked for first and shown just when the answer is S_OK. Display on a filter that has
// it gives HasDialog(4) and ShowDialog(4, w). A missing format dialog stops after HasDialog(2)
// with S_FALSE, and a failing query returns its own code.
TEST(GraphUtilsDialogs, ShowFilterPropertyPageShowsOnlyDialogsTheFilterHas) {
    using Calls = std::vector<DialogCall>;
    const HWND w = Window();
    struct Case {
        const char* what;
        std::function<DialogSubject()> make;
        TMWPropertyPage page;
        HRESULT result;
        Calls calls;
    };
    // For a compressor the query comes first as well: 4 asks for the dialog 1, and 8 for the
    // dialog 2. Queries carry no window, while the real dialog gets the owner. A page of the other
    // kind of filter gives E_NOINTERFACE with no call made.
    const Case cases[] = {
        {"capture format missing", [] { return Capture(VfwCaptureDialog_Source); },
         TMWPropertyPage::ppVFWCapFormat, S_FALSE, Calls{{"HasDialog", 2, nullptr}}},
        {"capture display", [] { return Capture(VfwCaptureDialog_Display); },
         TMWPropertyPage::ppVFWCapDisplay, S_OK, Calls{{"HasDialog", 4, nullptr}, {"ShowDialog", 4, w}}},
        {"capture source", [] { return Capture(7); }, TMWPropertyPage::ppVFWCapSource, S_OK,
         Calls{{"HasDialog", 1, nullptr}, {"ShowDialog", 1, w}}},
        {"capture query fails", [] { return Capture(7, E_FAIL); }, TMWPropertyPage::ppVFWCapFormat, E_FAIL,
         Calls{{"HasDialog", 2, nullptr}}},
        {"compressor config", [] { return Compressor(VfwCompressDialog_Config); },
         TMWPropertyPage::ppVFWCompConfig, S_OK, Calls{{"ShowDialog", 4, nullptr}, {"ShowDialog", 1, w}}},
        {"compressor about missing", [] { return Compressor(VfwCompressDialog_Config); },
         TMWPropertyPage::ppVFWCompAbout, S_FALSE, Calls{{"ShowDialog", 8, nullptr}}},
        {"compressor about", [] { return Compressor(VfwCompressDialog_About); },
         TMWPropertyPage::ppVFWCompAbout, S_OK, Calls{{"ShowDialog", 8, nullptr}, {"ShowDialog", 2, w}}},
        {"compressor page of a capture filter", [] { return Capture(7); }, TMWPropertyPage::ppVFWCompConfig,
         E_NOINTERFACE, Calls{}},
        {"capture page of a compressor", [] { return Compressor(3); }, TMWPropertyPage::ppVFWCapFormat,
         E_NOINTERFACE, Calls{}},
        {"a page value outside the list", [] { return Capture(7); }, static_cast<TMWPropertyPage>(9), S_FALSE,
         Calls{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogSubject subject = c.make();
        EXPECT_EQ(ShowFilterPropertyPage(w, subject.filter.get(), c.page), c.result);
        EXPECT_EQ(*subject.calls, c.calls);
    }
    // The 1 is the value of S_FALSE: no filter means nothing was shown, and it is not reported as
    // an error.
    EXPECT_EQ(ShowFilterPropertyPage(w, nullptr, TMWPropertyPage::ppDefault), 1);
}

TEST(GraphUtilsDialogs, DefaultPagesGoToThePropertyFrame) {
    // The list of requests is shared by the process, so it is emptied before the test and again at
    // the end. The counts below would otherwise include requests of other tests.
    ResetPropertyFrameRequests();
    ComPtr<PagesFilter> pages = MakeCom<PagesFilter>();
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(pages.get(), u"Pages Filter"), S_OK);
    // The page array is freed afterwards (the sanitizer build checks that).
    EXPECT_EQ(ShowFilterPropertyPage(Window(), pages.get(), TMWPropertyPage::ppDefault), S_OK);
    EXPECT_EQ(pages->asked, 1);
    // Instead of a window, the property frame leaves a record of what it was asked to show. The
    // caption is the filter's name in the graph, and the page ids come from GetPages in their
    // order.
    const std::vector<PropertyFrameRequest> shown = PropertyFrameRequests();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, Window());
    EXPECT_EQ(shown[0].x, 0u);
    EXPECT_EQ(shown[0].y, 0u);
    EXPECT_EQ(shown[0].caption, u"Pages Filter");
    EXPECT_EQ(shown[0].objects, std::vector<CLSID>{CLSID_UtilDialogs});
    EXPECT_EQ(shown[0].pages, (std::vector<CLSID>{CLSID_UtilCamera, CLSID_UtilRenderer}));
    // A filter without ISpecifyPropertyPages fails before the frame is reached, so the number of
    // requests stays at one.
    EXPECT_EQ(ShowFilterPropertyPage(Window(), MakeFilter({}).get(), TMWPropertyPage::ppDefault),
              E_NOINTERFACE);
    EXPECT_EQ(PropertyFrameRequests().size(), 1u);
    ResetPropertyFrameRequests();
}

// Asks the same questions as the function that shows a page, but gives a plain yes or no. S_FALSE,
// a failure code and a missing interface all mean no.
TEST(GraphUtilsDialogs, HaveFilterPropertyPageCountsOnlyDialogsThatExist) {
    struct Case {
        const char* what;
        std::function<DialogSubject()> make;
        TMWPropertyPage page;
        bool has;
    };
    const Case cases[] = {
        {"pages",
         [] {
             // The filters of the first two cases record no dialog calls, so there is no list to
             // point to and the check of the calls is skipped for them.
             return DialogSubject{ComPtr<IBaseFilter>(MakeCom<PagesFilter>().get()), nullptr};
         },
         TMWPropertyPage::ppDefault, true},
        {"no pages",
         [] {
             return DialogSubject{MakeFilter({}), nullptr};
         },
         TMWPropertyPage::ppDefault, false},
        {"capture format", [] { return Capture(VfwCaptureDialog_Format); }, TMWPropertyPage::ppVFWCapFormat,
         true},
        // The driver answers S_FALSE for a dialog it lacks: that is no dialog.
        {"capture display missing", [] { return Capture(VfwCaptureDialog_Format); },
         TMWPropertyPage::ppVFWCapDisplay, false},
        {"capture query fails", [] { return Capture(7, E_FAIL); }, TMWPropertyPage::ppVFWCapSource, false},
        {"compressor about", [] { return Compressor(VfwCompressDialog_About); },
         TMWPropertyPage::ppVFWCompAbout, true},
        {"compressor config missing", [] { return Compressor(VfwCompressDialog_About); },
         TMWPropertyPage::ppVFWCompConfig, false},
        {"compressor page of a capture filter", [] { return Capture(7); }, TMWPropertyPage::ppVFWCompAbout,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogSubject subject = c.make();
        EXPECT_EQ(HaveFilterPropertyPage(subject.filter.get(), c.page), c.has);
        if (subject.calls == nullptr) continue;
        // Asking must not open anything. Permitted are HasDialog and the compressor's query
        // values, which are 4 and above, and no call may carry a window.
        for (const DialogCall& call : *subject.calls)
            EXPECT_TRUE(call.window == nullptr && (call.method == "HasDialog" || call.dialog >= 4))
                << "asking showed a dialog: " << call;
    }
    EXPECT_FALSE(HaveFilterPropertyPage(nullptr, TMWPropertyPage::ppDefault));
}

// ---------------------------------------------------------------------------
// Graph files
// ---------------------------------------------------------------------------

// A graph whose saving fails with a chosen code and whose loads are counted.
class FakeGraph : public ComObject<IFilterGraph, IPersistStream> {
public:
    // Implements just as much of a graph as saving and loading need. The remaining graph methods
    // answer E_NOTIMPL.
    explicit FakeGraph(HRESULT saveResult = S_OK) : saveResult_(saveResult) {}

    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT GetClassID(CLSID* pClassID) override {
        *pClassID = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Reads nothing from the stream. The count shows whether a file was taken for a graph file at
    // all.
    HRESULT Load(IStream*) override {
        ++loads;
        return S_OK;
    }
    // Writes eight bytes, the word and its terminating zero, and reports the chosen result
    // afterwards. With a failure code this imitates a graph that breaks off halfway, so the stream
    // has content that must not end up in the file.
    HRESULT Save(IStream* pStm, BOOL) override {
        const char bytes[] = "partial";
        pStm->Write(bytes, sizeof bytes, nullptr);
        return saveResult_;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    int loads = 0;

private:
    HRESULT saveResult_;
};

// A graph that cannot be saved at all.
class BareGraph : public ComObject<IFilterGraph> {
public:
    // Has no IPersistStream, so asking this graph for it gives E_NOINTERFACE.
    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
};

// Whether the file is a compound file that holds a graph stream.
bool HoldsGraphStream(const WideString& file) {
    // False also covers a file that does not exist or is no compound file. Both objects are
    // released on return, so the check leaves the file free to be opened or deleted.
    ComPtr<IStorage> storage;
    if (FAILED(StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              storage.put())))
        return false;
    ComPtr<IStream> stream;
    // Streams inside a storage have to be opened for exclusive use, even for reading, or the call
    // fails.
    return SUCCEEDED(
        storage->OpenStream(u"ActiveMovieGraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()));
}

// A round trip: the filters must come back under their names and classes, with the connection and
// its media type.
TEST(GraphUtilsFiles, SavedGraphLoadsBackWithItsFiltersAndConnection) {
    // Loading creates the filters from the class ids in the file, so both classes have to be
    // registered before LoadGraphFile.
    RegisterGraphFileClasses();
    TempDir dir;
    const WideString file = dir.Wide("graph.grf");
    {
        // The scope ends the first graph before the second is loaded, so nothing that is found
        // below can belong to the original objects.
        CameraGraph g;
        ASSERT_EQ(SaveGraphFile(g.graph.get(), file), S_OK);
    }
    EXPECT_TRUE(HoldsGraphStream(file));

    ComPtr<IGraphBuilder> loaded = NewGraph();
    ASSERT_EQ(LoadGraphFile(loaded.get(), file), S_OK);
    ComPtr<IBaseFilter> camera, renderer;
    ASSERT_EQ(loaded->FindFilterByName(u"Camera", camera.put()), S_OK);
    ASSERT_EQ(loaded->FindFilterByName(u"Renderer", renderer.put()), S_OK);
    CLSID clsid;
    ASSERT_EQ(camera->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_UtilCamera);

    ComPtr<IBaseFilter> upstream;
    // Comparing with the camera found by name shows that the two loaded filters are connected to
    // each other.
    FilterConnectedTo(renderer.get(), PINDIR_INPUT, upstream);
    EXPECT_EQ(upstream, camera);
    AmMediaType mt;
    ASSERT_EQ(PinNamed(renderer.get(), u"In")->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualMediaType(mt, Rgb24()));
}

// The order of the steps decides whether a file is left behind. A missing graph is refused before
// the file is made. The interface for saving is asked for after that, so the graph without it
// leaves a file. In no case does the file hold a graph stream.
TEST(GraphUtilsFiles, SaveGraphFileStopsAtTheFirstFailure) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<ComPtr<IFilterGraph>()> graph;
        std::string file;
        HRESULT result;
        bool fileMade;
    };
    const Case cases[] = {
        {"the graph fails to save",
         [] { return ComPtr<IFilterGraph>(MakeCom<FakeGraph>(E_OUTOFMEMORY).get()); }, "fails.grf",
         E_OUTOFMEMORY, true},
        {"the graph cannot be saved", [] { return ComPtr<IFilterGraph>(MakeCom<BareGraph>().get()); },
         "bare.grf", E_NOINTERFACE, true},
        {"no folder for the file", [] { return ComPtr<IFilterGraph>(MakeCom<FakeGraph>().get()); },
         "missing/graph.grf", STG_E_PATHNOTFOUND, false},
        {"no graph", [] { return ComPtr<IFilterGraph>(); }, "nil.grf", E_POINTER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HRESULT hr = SaveGraphFile(c.graph().get(), dir.Wide(c.file));
        // For the missing folder any failure code is accepted, since the exact one comes from the
        // storage layer. In the other cases the code has to arrive unchanged.
        if (c.result == STG_E_PATHNOTFOUND) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        } else {
            EXPECT_EQ(hr, c.result) << std::hex << hr;
        }
        EXPECT_EQ(std::filesystem::exists(dir.Path(c.file)), c.fileMade);
        // The eight bytes written by the failing graph must be gone. This holds because a storage
        // opened for transactions keeps changes back until Commit.
        EXPECT_FALSE(HoldsGraphStream(dir.Wide(c.file))) << "nothing was committed";
    }
}

// A text file and a missing file both give E_FAIL and do not reach the graph's Load, as the
// counter shows. The graph stays as it was.
TEST(GraphUtilsFiles, LoadGraphFileRefusesFilesThatAreNoGraphFiles) {
    TempDir dir;
    std::ofstream(dir.Path("plain.grf")) << "Filters count: 0\r\n";
    ComPtr<FakeGraph> graph = MakeCom<FakeGraph>();
    EXPECT_EQ(LoadGraphFile(graph.get(), dir.Wide("plain.grf")), E_FAIL);
    EXPECT_EQ(LoadGraphFile(graph.get(), dir.Wide("missing.grf")), E_FAIL);
    EXPECT_EQ(graph->loads, 0);

    // A compound file without the graph stream: opened, and the stream is missing.
    {
        // The storage is opened for exclusive use, so it has to be released at the end of this
        // scope before LoadGraphFile can open the same file.
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfile(dir.Wide("empty.grf").c_str(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
                  S_OK);
        // Without the commit the storage might not be written as a valid, empty compound file,
        // which is what the case needs.
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_TRUE(FAILED(LoadGraphFile(graph.get(), dir.Wide("empty.grf"))));
    EXPECT_EQ(graph->loads, 0);
    EXPECT_EQ(LoadGraphFile(nullptr, dir.Wide("empty.grf")), E_POINTER);
}

// ---------------------------------------------------------------------------
// The running object table
// ---------------------------------------------------------------------------

std::u16string RotItem(const void* graph, int digits) {
    // Builds the text under which a graph is listed. The width is a minimum and goes for the
    // pointer alone, while the hexadecimal and uppercase settings stay in force, so the process id
    // is written in hexadecimal as well.
    std::ostringstream name;
    name << "FilterGraph " << std::uppercase << std::hex << std::setfill('0') << std::setw(digits)
         << reinterpret_cast<std::uintptr_t>(graph) << " pid " << GetCurrentProcessId();
    return Utf8ToWide(name.str());
}

// S_OK means registered and S_FALSE not registered. The moniker is made anew from the text,
// because the table compares monikers by content and not by address.
HRESULT IsRegistered(const std::u16string& item) {
    ComPtr<IRunningObjectTable> table;
    EXPECT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateItemMoniker(u"!", item.c_str(), moniker.put()), S_OK);
    return table->IsRunning(moniker.get());
}

// The width is two digits for each byte of a pointer, which is 16 in a 64-bit build. There, the
// name padded to 8 must be unknown. In a 32-bit build both names are equal, so that check is left
// out.
TEST(GraphUtilsRot, GraphIsRegisteredUnderItsFullPointerAndRemoved) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The address has to be that of the IUnknown part, because an object can have a different
    // address for each of its interfaces.
    const void* pointer = static_cast<IUnknown*>(graph.get());
    DWORD id = 0;
    ASSERT_EQ(AddGraphToRot(graph.get(), id), S_OK);
    const std::u16string item = RotItem(pointer, static_cast<int>(sizeof(void*) * 2));
    EXPECT_EQ(IsRegistered(item), S_OK) << WideToUtf8(item);
    if (sizeof(void*) > 4) {
        EXPECT_EQ(IsRegistered(RotItem(pointer, 8)), S_FALSE) << "the pointer is not cut to 8 digits";
    }

    ComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(CreateItemMoniker(u"!", item.c_str(), moniker.put()), S_OK);
    ComPtr<IUnknown> registered;
    ASSERT_EQ(table->GetObject(moniker.get(), registered.put()), S_OK);
    // Two references mean the same COM object when their IUnknown pointers are equal, so both
    // sides are converted before they are compared.
    EXPECT_EQ(registered.As<IUnknown>(), graph.As<IUnknown>());
    // Drops the reference taken from the table, so from here on just the table and the test's own
    // pointer refer to the graph.
    registered.Reset();

    EXPECT_EQ(RemoveGraphFromRot(id), S_OK);
    EXPECT_EQ(IsRegistered(item), S_FALSE);
    // The id is used up by the first removal. A second one reports an error and takes away no
    // other entry.
    EXPECT_EQ(RemoveGraphFromRot(id), E_INVALIDARG);
    EXPECT_EQ(AddGraphToRot(nullptr, id), E_POINTER);
}

// ---------------------------------------------------------------------------
// The text dump
// ---------------------------------------------------------------------------

TEST(GraphUtilsText, TwoFilterGraphDumpsExactly) {
    TempDir dir;
    // Has one connection, so each of the two blocks shows its peer's filter and pin. The
    // renderer's input offers no types, and its block therefore has no "Mediatypes:" heading.
    CameraGraph g;
    SaveGraphAsText(g.graph.get(), dir.Wide("graph.txt"));

    // Filters in the graph's enumerator order; pins counted from 0.
    std::map<std::u16string, std::string> blocks = {
        {u"Camera",
         "Filter name: Camera\r\n"
         "  Pin 0 - Output - Out\r\n"
         "    Connected to: Renderer, In\r\n"
         "    Mediatypes:\r\n"
         "      8x4 RGB, 24 bits\r\n"
         "\r\n"
         "\r\n"},
        {u"Renderer",
         "Filter name: Renderer\r\n"
         "  Pin 0 - Input - In\r\n"
         "    Connected to: Camera, Out\r\n"
         "\r\n"
         "\r\n"},
    };
    // The blocks are put together in the order the graph lists its filters, so the expected text
    // does not depend on that order. `at` throws if the graph holds a filter without a block.
    std::string expected = "Filters count: 2\r\n\r\n";
    for (const std::u16string& name : EnumeratedNames(g.graph.get()))
        expected += blocks.at(name);
    EXPECT_EQ(ReadBytes(dir.Path("graph.txt")), expected);

    // Without a graph the file is still written, with a count of 0 and the empty line. An output
    // path that cannot be opened is ignored without an error.
    SaveGraphAsText(nullptr, dir.Wide("none.txt"));
    EXPECT_EQ(ReadBytes(dir.Path("none.txt")), "Filters count: 0\r\n\r\n");
    SaveGraphAsText(g.graph.get(), dir.Wide("missing/graph.txt"));  // nothing raised
}

TEST(GraphUtilsText, DumpListsEveryPinAndType) {
    TempDir dir;
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The name contains a letter outside ASCII. The file is UTF-8, so it appears there as the two
    // bytes C3 A9.
    ASSERT_EQ(graph->AddFilter(MakeFilter(FourPins()).get(), u"Caf\u00e9"), S_OK);
    SaveGraphAsText(graph.get(), dir.Wide("graph.txt"));
    // No pin is connected, so no "Connected to" line appears. The number counts all pins of the
    // filter from 0, inputs and outputs together, in contrast to GetPin, which counts from 1
    // within a direction.
    EXPECT_EQ(ReadBytes(dir.Path("graph.txt")),
              "Filters count: 1\r\n\r\n"
              "Filter name: Caf\xC3\xA9\r\n"
              "  Pin 0 - Input - A\r\n"
              "    Mediatypes:\r\n"
              "      8x4 RGB, 24 bits\r\n"
              "  Pin 1 - Output - C\r\n"
              "    Mediatypes:\r\n"
              "      8x4 RGB, 24 bits\r\n"
              "  Pin 2 - Input - B\r\n"
              "  Pin 3 - Output - D\r\n"
              "    Mediatypes:\r\n"
              "      PCM, 44100 Hz, 16 Bits, 2 Channels\r\n"
              "\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Result names and the environment
// ---------------------------------------------------------------------------

TEST(GraphUtilsOther, ErrorCodeNames) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    // The same low digits can stand for two names: 0x0004022D is the success code and 0x8004022D,
    // with the top bit set, the error. A lookup that dropped the severity would mix them up. Codes
    // outside the table give "Unknown", even well-known ones such as E_FAIL.
    const Case cases[] = {
        {0x00000000, "S_OK"},
        {0x00000001, "S_FALSE"},
        {0x00009DD4, "S_WARN_OUTPUTRESET"},
        {0x00040103, "VFW_S_NO_MORE_ITEMS"},
        {0x0004022D, "VFW_S_DUPLICATE_NAME"},
        {0x8004022D, "VFW_E_DUPLICATE_NAME"},
        {0x0004028D, "VFW_S_DVD_NOT_ACCURATE"},
        {0x80040200, "VFW_E_INVALIDMEDIATYPE"},
        {0x80040209, "VFW_E_NOT_CONNECTED"},
        {0x80040248, "VFW_E_INVALID_MEDIA_TYPE"},
        {0x80040289, "VFW_E_DVD_NO_GOUP_PGC"},
        {0x8004029F, "VFW_E_DVD_RESOLUTION_ERROR"},
        {0x800403F2, "VFW_E_BAD_KEY"},
        {0x80040400, "E_NOTINTREE"},
        {0x80040404, "E_NO_TIMELINE"},
        // Codes outside the list.
        {0x80004005, "Unknown"},  // E_FAIL
        {0x80070490, "Unknown"},  // E_PROP_SET_UNSUPPORTED
        {0x8004023C, "Unknown"},
        {0x12345678, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetErrorCodeAsString(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
}

TEST(GraphUtilsOther, EnvironmentVariableWithoutTerminator) {
    const char* realTemp = std::getenv("TEMP");
    // Copied into a string at once, because the pointer from getenv need not stay valid when the
    // variable is changed below. An empty optional records that TEMP was not set.
    const std::optional<std::string> saved = realTemp ? std::optional<std::string>(realTemp) : std::nullopt;

    // 5000 characters are more than a small fixed buffer holds, so the function has to ask for the
    // length or grow its buffer.
    const WideString longValue(5000, u'x');
    struct Case {
        const char16_t* name;
        const char16_t* value;  // nil: unset
        WideString read;
    };
    // A variable set to an empty text and one that is not set both read as an empty string. The
    // caller cannot tell them apart.
    const Case cases[] = {
        {u"TEMP", u"/tmp/pixhaul \u00c4rger", u"/tmp/pixhaul \u00c4rger"},
        {u"PIXHAUL_GRAPHUTILS_LONG", longValue.c_str(), longValue},
        {u"PIXHAUL_GRAPHUTILS_EMPTY", u"", u""},
        {u"PIXHAUL_GRAPHUTILS_UNSET", nullptr, u""},
    };
    for (const Case& c : cases) {
        if (c.value != nullptr) {
            ASSERT_TRUE(SetEnvironmentVariableW(c.name, c.value));
        } else {
            SetEnvironmentVariableW(c.name, nullptr);
        }
        // The qualified name picks pixhaul's own function, whatever the using directive for win
        // brings in under the same name.
        const WideString read = pixhaul::GetEnvironmentVariableW(c.name);
        // The size is compared on its own because a terminating zero left in the string would make
        // it one too long, and printed text would hardly show that.
        EXPECT_EQ(read.size(), c.read.size()) << WideToUtf8(c.name);
        EXPECT_EQ(read, c.read) << WideToUtf8(c.name);
        // The test's own variables are removed at once. TEMP waits for the line after the loop,
        // which gives it its old value back or deletes it if there was none.
        if (c.value != nullptr && std::u16string_view(c.name) != u"TEMP")
            SetEnvironmentVariableW(c.name, nullptr);
    }
    SetEnvironmentVariableW(u"TEMP", saved ? Utf8ToWide(*saved).c_str() : nullptr);
}

// ---------------------------------------------------------------------------
// TMWGraphCallbacks
// ---------------------------------------------------------------------------

// A property bag of texts.
class TextBag : public ComObject<IPropertyBag> {
public:
    explicit TextBag(std::map<std::u16string, std::u16string> values) : values_(std::move(values)) {}

    // A name that is not in the map is an error, which is how the callbacks learn that a device
    // has no class entry. The string is allocated for the caller, who frees it with the VARIANT.
    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
        const auto found = values_.find(pszPropName);
        if (found == values_.end()) return E_INVALIDARG;
        pVar->vt = VT_BSTR;
        pVar->bstrVal = SysAllocString(found->second.c_str());
        return S_OK;
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::map<std::u16string, std::u16string> values_;
};

// A moniker with an optional bag that makes a filter of a chosen class and
// counts how often it was bound.
class CountingMoniker : public ComObject<IMoniker> {
public:
    // No bag and a bag without entries are different cases: the first makes BindToStorage fail,
    // the second makes single reads fail.
    CountingMoniker(std::optional<std::map<std::u16string, std::u16string>> bag, const CLSID& filterClass)
        : filterClass_(filterClass) {
        if (bag) bag_ = MakeCom<TextBag>(std::move(*bag));
    }

    // Makes a new filter for each call. Binding a real moniker creates the filter and may load its
    // driver, so the number of calls shows whether that could be avoided.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
        ++binds;
        return MakeFilter({}, filterClass_)->QueryInterface(riidResult, ppvResult);
    }
    // Without a bag the result is an error, and the output is null so that no caller can use a
    // stray pointer.
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
        *ppvObj = nullptr;
        if (!bag_) return MK_E_NOSTORAGE;
        return bag_->QueryInterface(riid, ppvObj);
    }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT IsEqual(IMoniker*) override { return E_NOTIMPL; }
    HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

    int binds = 0;

private:
    ComPtr<IPropertyBag> bag_;
    CLSID filterClass_;
};

inline constexpr CLSID CLSID_Refused = GUID::Parse("{0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9}");

// The name from the bag is checked against one list and the class against the other. A name has to
// be equal as a whole but not in letter case: "bAD fILTER" is refused for "Bad Filter", and "Bad
// Filter 2" is not.
TEST(GraphUtilsCallbacks, SelectedFilterRefusesBlackListedFilters) {
    using Bag = std::map<std::u16string, std::u16string>;
    const std::u16string refused = CLSID_Refused.ToWideString();
    // The class is put into the bag in small letters and into the black list as ToString writes
    // it, so the match must not depend on the case of the letters.
    std::u16string refusedLower = refused;
    for (char16_t& ch : refusedLower)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');

    struct Case {
        const char* what;
        std::vector<AnsiString> names;
        std::vector<AnsiString> classes;
        std::optional<Bag> bag;
        CLSID filterClass;
        HRESULT result;
        int binds;
    };
    // The filter is made just when its class is needed and the bag does not have it. With an empty
    // class list, or a class in the bag, binds stays 0. A class in the bag is believed: "other
    // class in the bag" is let through although the filter itself would have the refused class.
    // Without a bag there is no name to check, so the class decides.
    const Case cases[] = {
        {"empty lists", {}, {}, Bag{{u"FriendlyName", u"Good"}}, CLSID_Refused, S_OK, 0},
        {"empty class list, no class in the bag",
         {"Bad"},
         {},
         Bag{{u"FriendlyName", u"Good"}},
         CLSID_Refused,
         S_OK,
         0},
        {"name differing only in case",
         {"Bad Filter"},
         {},
         Bag{{u"FriendlyName", u"bAD fILTER"}},
         CLSID_UtilPins,
         E_FAIL,
         0},
        {"a longer name",
         {"Bad Filter"},
         {},
         Bag{{u"FriendlyName", u"Bad Filter 2"}},
         CLSID_UtilPins,
         S_OK,
         0},
        {"class in the bag",
         {},
         {CLSID_Refused.ToString()},
         Bag{{u"FriendlyName", u"Good"}, {u"CLSID", refusedLower}},
         CLSID_Refused,
         E_FAIL,
         0},
        {"other class in the bag",
         {},
         {CLSID_Refused.ToString()},
         Bag{{u"FriendlyName", u"Good"}, {u"CLSID", CLSID_UtilPins.ToWideString()}},
         CLSID_Refused,
         S_OK,
         0},
        {"class from the filter",
         {},
         {CLSID_Refused.ToString()},
         Bag{{u"FriendlyName", u"Good"}},
         CLSID_Refused,
         E_FAIL,
         1},
        {"other class from the filter",
         {},
         {CLSID_Refused.ToString()},
         Bag{{u"FriendlyName", u"Good"}},
         CLSID_UtilPins,
         S_OK,
         1},
        {"no bag", {"Bad"}, {CLSID_Refused.ToString()}, std::nullopt, CLSID_Refused, E_FAIL, 1},
        {"no bag, other class", {"Bad"}, {CLSID_Refused.ToString()}, std::nullopt, CLSID_UtilPins, S_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMWGraphCallbacks callbacks;
        for (const AnsiString& name : c.names)
            callbacks.BlackList().Add(name);
        for (const AnsiString& clsid : c.classes)
            callbacks.BlackListByCLSID().Add(clsid);
        ComPtr<CountingMoniker> moniker = MakeCom<CountingMoniker>(c.bag, c.filterClass);
        EXPECT_EQ(callbacks.SelectedFilter(moniker.get()), c.result);
        EXPECT_EQ(moniker->binds, c.binds);
        // The second callback, for a filter that exists already, accepts it in each case. The
        // refusal has to come from SelectedFilter.
        EXPECT_EQ(callbacks.CreatedFilter(MakeFilter({}).get()), S_OK);
    }
    TMWGraphCallbacks callbacks;
    // With no moniker there is nothing to check, and the selection is refused.
    EXPECT_EQ(callbacks.SelectedFilter(nullptr), E_FAIL);
}

// The object belongs to the unique_ptr, while COM code adds and releases references to it. Those
// releases must not delete it, or reset at the end would free it a second time.
TEST(GraphUtilsCallbacks, IsTheGraphsSiteWithoutBeingCounted) {
    auto callbacks = std::make_unique<TMWGraphCallbacks>();
    {
        // The graph lives in an inner scope, so it lets go of its site before the callbacks are
        // destroyed. The other order would leave it with a pointer to a dead object.
        ComPtr<IGraphBuilder> graph = NewGraph();
        callbacks->AssignToGraph(graph.get());
        ComPtr<IAMGraphBuilderCallback> site;
        // Reads the site back from the graph, which proves that AssignToGraph registered this very
        // object.
        ASSERT_EQ(graph.As<IObjectWithSite>()->GetSite(IID_IAMGraphBuilderCallback, site.put_void()), S_OK);
        EXPECT_EQ(site.get(), static_cast<IAMGraphBuilderCallback*>(callbacks.get()));
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(site->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
        EXPECT_EQ(site->QueryInterface(IID_IBaseFilter, unknown.put_void()), E_NOINTERFACE);
        // The graph's and these references go without freeing the object.
    }
    // Reading a member after the scope would touch freed memory if one of the releases had deleted
    // the object.
    EXPECT_EQ(callbacks->BlackList().Count(), 0);
    callbacks->AssignToGraph(nullptr);
    callbacks->AssignToGraph(MakeCom<BareGraph>().get());  // no site to set: ignored
    callbacks.reset();
}

// Turns RGB24 into YUY2 (for the graph's intelligent connect to find).
class RgbToYuy2 : public TransformFilter {
public:
    // Counts constructions. It is static because the graph creates the filters, and the test has
    // no object to ask.
    static inline std::atomic<int> made{0};

    RgbToYuy2() : TransformFilter(CLSID_UtilConverter) { ++made; }

    // Takes RGB24 alone. Together with the single output type this gives the filter one use, as
    // the step between the camera and the YUY2 sink.
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_RGB24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        return in.subtype == MEDIASUBTYPE_RGB24 && out.subtype == MEDIASUBTYPE_YUY2 ? S_OK
                                                                                    : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type, with the same 8 by 4 size and frame time as the camera's, but 16 bits per
    // pixel.
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, MakeVideoInfoType(MEDIASUBTYPE_YUY2, 8, 4, 16, UNITS / 25));
    }
    // One frame takes 8 * 4 * 2 = 64 bytes, since YUY2 uses two bytes for a pixel. The size is
    // fixed because the output type is.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = 8 * 4 * 2;
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        // Luma from the green byte, neutral chroma.
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // A pixel has three bytes in the source, blue, green and red, and two in the target, luma
        // and then chroma. For pixel 2, byte 7 goes to byte 4, and byte 5 becomes 128.
        for (int px = 0; px < 8 * 4; ++px) {
            dst[2 * px] = src[3 * px + 1];
            dst[2 * px + 1] = 128;
        }
        // Sets the length to the bytes really written, because the buffer may be larger than one
        // frame.
        out->SetActualDataLength(8 * 4 * 2);
        return S_OK;
    }
};

// Registers the converter in the filter table for the test's lifetime.
class RegisteredConverter {
public:
    // Intelligent connect searches the table by pin types and merit. The entry must name RGB24 in
    // and YUY2 out, and have a merit above MERIT_DO_NOT_USE, to be tried at all.
    RegisteredConverter() {
        RegisteredFilter entry;
        entry.clsid = CLSID_UtilConverter;
        entry.factory = ComClassFactory<RgbToYuy2>();
        entry.friendlyName = u"Test RGB to YUY2";
        entry.merit = MERIT_NORMAL;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}},
                      RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}}};
        EXPECT_TRUE(FilterRegistry::Register(std::move(entry)));
    }
    // Takes the entry out again, since it would otherwise be tried in the connections of later
    // tests.
    ~RegisteredConverter() { FilterRegistry::Unregister(CLSID_UtilConverter); }
};

// The camera gives just RGB24 and the sink takes just YUY2, so they cannot be connected directly
// and the success of Connect depends on the converter. With the converter black-listed by name or
// class, nothing bridges the two and the connection fails.
TEST(GraphUtilsCallbacks, IntelligentConnectLeavesBlackListedFiltersOut) {
    RegisteredConverter converter;
    struct Case {
        const char* what;
        AnsiString name;
        AnsiString clsid;
        bool used;
    };
    const Case cases[] = {
        {"no black list", "", "", true},
        {"black-listed by name", "TEST rgb TO yuy2", "", false},
        {"black-listed by class", "", CLSID_UtilConverter.ToString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the scope of the graph, so it outlives the graph, which uses it as its
        // site without keeping it alive.
        TMWGraphCallbacks callbacks;
        if (!c.name.empty()) callbacks.BlackList().Add(c.name);
        if (!c.clsid.empty()) callbacks.BlackListByCLSID().Add(c.clsid);
        {
            ComPtr<IGraphBuilder> graph = NewGraph();
            // Has to come before Connect, since the graph asks its site about each candidate while
            // it connects.
            callbacks.AssignToGraph(graph.get());
            ComPtr<IBaseFilter> camera = MakeFilter(CameraPins());
            ComPtr<IBaseFilter> sink =
                MakeFilter({{PINDIR_INPUT, u"In", {}, MEDIASUBTYPE_YUY2}}, CLSID_UtilYuy2Sink);
            ASSERT_EQ(graph->AddFilter(camera.get(), u"Camera"), S_OK);
            ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
            // The counter is shared by all cases and starts again at 0, so that it tells about
            // this connection alone.
            RgbToYuy2::made = 0;
            const HRESULT hr =
                graph->Connect(PinNamed(camera.get(), u"Out").get(), PinNamed(sink.get(), u"In").get());
            ComPtr<IBaseFilter> inserted;
            // The graph names an inserted filter after its entry in the table, so finding that
            // name shows that the converter was used.
            const bool used = graph->FindFilterByName(u"Test RGB to YUY2", inserted.put()) == S_OK;
            EXPECT_EQ(used, c.used);
            EXPECT_EQ(SUCCEEDED(hr), c.used) << std::hex << hr;
            // The class is read from the filter's moniker: a refused filter is never made.
            EXPECT_EQ(RgbToYuy2::made.load(), c.used ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------------------
// ReadMediaInfoDeep
// ---------------------------------------------------------------------------

// A file source for "*.pxsize" files, which hold a width and a height as
// text: its output offers RGB24 video of that size.
class SizeFileSource : public BaseFilter, public IFileSourceFilter {
public:
    // The pin offers nothing until a file is loaded, because the size of the video is not known
    // before that.
    SizeFileSource() : BaseFilter(CLSID_UtilSizeSource) {
        out_ = AddPin<OfferingOutputPin>(*this, PinSpec{PINDIR_OUTPUT, u"Out"});
    }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        // Reads two numbers from the file, so "320 240" offers RGB24 video of that size. Text that
        // does not start with two numbers is an invalid format, and the offers stay empty. They
        // are set here, before the graph connects the pin.
        std::ifstream in(FileNameToNative(pszFileName));
        LONG width = 0, height = 0;
        if (!(in >> width >> height)) return VFW_E_INVALID_FILE_FORMAT;
        out_->SetOffers({MakeVideoInfoType(MEDIASUBTYPE_RGB24, width, height, 24, UNITS / 25)});
        file_ = pszFileName;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFileSourceFilter) return static_cast<IFileSourceFilter*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    OfferingOutputPin* out_;
    std::u16string file_;
};

// Variadic, because the commas in a parameter list would otherwise split a method into several
// macro arguments.
#define UTIL_NOT_NEEDED(...)       \
    HRESULT __VA_ARGS__ override { \
        return E_NOTIMPL;          \
    }

// A video renderer that reports the size of the video it is connected with.
class SizeRenderer : public BaseFilter, public IBasicVideo {
public:
    // Accepts video of any subtype and keeps the pin, whose media type the size is read from.
    SizeRenderer() : BaseFilter(CLSID_UtilSizeRenderer) {
        in_ = AddPin<OfferingInputPin>(*this, PinSpec{PINDIR_INPUT, u"In"});
    }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT get_VideoWidth(LONG* pVideoWidth) override { return Read(pVideoWidth, true); }
    HRESULT get_VideoHeight(LONG* pVideoHeight) override { return Read(pVideoHeight, false); }
    UTIL_NOT_NEEDED(get_AvgTimePerFrame(REFTIME*))
    UTIL_NOT_NEEDED(get_BitRate(LONG*))
    UTIL_NOT_NEEDED(get_BitErrorRate(LONG*))
    UTIL_NOT_NEEDED(put_SourceLeft(LONG))
    UTIL_NOT_NEEDED(get_SourceLeft(LONG*))
    UTIL_NOT_NEEDED(put_SourceWidth(LONG))
    UTIL_NOT_NEEDED(get_SourceWidth(LONG*))
    UTIL_NOT_NEEDED(put_SourceTop(LONG))
    UTIL_NOT_NEEDED(get_SourceTop(LONG*))
    UTIL_NOT_NEEDED(put_SourceHeight(LONG))
    UTIL_NOT_NEEDED(get_SourceHeight(LONG*))
    UTIL_NOT_NEEDED(put_DestinationLeft(LONG))
    UTIL_NOT_NEEDED(get_DestinationLeft(LONG*))
    UTIL_NOT_NEEDED(put_DestinationWidth(LONG))
    UTIL_NOT_NEEDED(get_DestinationWidth(LONG*))
    UTIL_NOT_NEEDED(put_DestinationTop(LONG))
    UTIL_NOT_NEEDED(get_DestinationTop(LONG*))
    UTIL_NOT_NEEDED(put_DestinationHeight(LONG))
    UTIL_NOT_NEEDED(get_DestinationHeight(LONG*))
    UTIL_NOT_NEEDED(SetSourcePosition(LONG, LONG, LONG, LONG))
    UTIL_NOT_NEEDED(GetSourcePosition(LONG*, LONG*, LONG*, LONG*))
    UTIL_NOT_NEEDED(SetDefaultSourcePosition())
    UTIL_NOT_NEEDED(SetDestinationPosition(LONG, LONG, LONG, LONG))
    UTIL_NOT_NEEDED(GetDestinationPosition(LONG*, LONG*, LONG*, LONG*))
    UTIL_NOT_NEEDED(SetDefaultDestinationPosition())
    UTIL_NOT_NEEDED(GetVideoSize(LONG*, LONG*))
    UTIL_NOT_NEEDED(GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*))
    UTIL_NOT_NEEDED(GetCurrentImage(LONG*, LONG*))
    UTIL_NOT_NEEDED(IsUsingDefaultSource())
    UTIL_NOT_NEEDED(IsUsingDefaultDestination())

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IBasicVideo) return static_cast<IBasicVideo*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    // Without a connection the pin has no video header, and the answer is an error instead of a
    // size of 0. Both getters use this, so width and height come from the same header.
    HRESULT Read(LONG* value, bool width) {
        const auto* vih = in_->CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
        if (vih == nullptr) return VFW_E_NOT_CONNECTED;
        *value = width ? vih->bmiHeader.biWidth : vih->bmiHeader.biHeight;
        return S_OK;
    }

    OfferingInputPin* in_;
};

#undef UTIL_NOT_NEEDED

// Registers the size source and renderer in the filter table for the
// test's lifetime.
class RegisteredSizeFilters {
public:
    // Both filters are needed to render a file: the extension leads the graph to the source, and
    // the pin types lead it from there to the renderer.
    RegisteredSizeFilters() {
        RegisteredFilter source;
        source.clsid = CLSID_UtilSizeSource;
        source.factory = ComClassFactory<SizeFileSource>();
        source.friendlyName = u"Size file source";
        source.pins = {RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, GUID_NULL}}}};
        source.fileExtensions = {u".pxsize"};
        EXPECT_TRUE(FilterRegistry::Register(std::move(source)));
        RegisteredFilter renderer;
        renderer.clsid = CLSID_UtilSizeRenderer;
        renderer.factory = ComClassFactory<SizeRenderer>();
        renderer.friendlyName = u"Size renderer";
        RegFilterPin in{PINDIR_INPUT, {{MEDIATYPE_Video, GUID_NULL}}};
        // Marks the input as one that renders what it receives, so the graph may end the chain
        // there.
        in.rendered = true;
        renderer.pins = {in};
        EXPECT_TRUE(FilterRegistry::Register(std::move(renderer)));
    }
    // Removes both entries, so that no later test gets its video connected to this renderer or its
    // files opened by this source.
    ~RegisteredSizeFilters() {
        FilterRegistry::Unregister(CLSID_UtilSizeRenderer);
        FilterRegistry::Unregister(CLSID_UtilSizeSource);
    }
};

// The size can be known just after the source has read the file and the graph has been built to
// the renderer, so the result covers the whole path. The name has letters outside ASCII and is
// passed as UTF-8, which must survive the conversion for the graph.
TEST(GraphUtilsMediaInfo, ReadMediaInfoDeepReadsTheRenderedVideoSize) {
    RegisteredSizeFilters filters;
    TempDir dir;
    // The literal is split before the "e" because a hexadecimal escape takes in as many hex digits
    // as follow, and "e" is one of them. In one piece it would become a part of the escape.
    std::ofstream(
        dir.Path("gr\xC3\xB6\xC3\x9F"
                 "e.pxsize"))
        << "320 240";
    Integer width = -1, height = -1;
    EXPECT_TRUE(ReadMediaInfoDeep(dir.Path("gr\xC3\xB6\xC3\x9F"
                                           "e.pxsize")
                                      .string(),
                                  width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

// One file does not exist, and the other has the right extension but no numbers, so the source is
// found and its Load fails. Both give False.
TEST(GraphUtilsMediaInfo, ReadMediaInfoDeepFailsWithoutAVideoSize) {
    RegisteredSizeFilters filters;
    TempDir dir;
    std::ofstream(dir.Path("broken.pxsize")) << "no size";
    for (const char* name : {"missing.pxsize", "broken.pxsize"}) {
        SCOPED_TRACE(name);
        // The failure must leave the caller's values alone: -1 stays, where a 0 would mean that a
        // size was written without a video.
        Integer width = -1, height = -1;
        // The graph answers IBasicVideo even when nothing in it renders video.
        EXPECT_FALSE(ReadMediaInfoDeep(dir.Path(name).string(), width, height));
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
    }
}

}  // namespace
}  // namespace pixhaul
