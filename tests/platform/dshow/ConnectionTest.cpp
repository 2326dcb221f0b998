// Connecting pins by hand: media-type negotiation, the connection rules and
// the allocator the two pins agree on.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/com/ComApi.h"
#include "tests/platform/dshow/EngineTestSupport.h"

namespace win::test {
namespace {

// A sink whose input pin has no allocator to offer, so the output pin must
// bring its own.
class NoAllocatorSink : public BaseFilter {
public:
    class Pin : public BaseInputPin {
    public:
        // The filter passes itself in while it is still being constructed, so the pin takes a
        // reference to it and no count that would have to be given back.
        explicit Pin(NoAllocatorSink& filter) : BaseInputPin(filter, u"In") {}
        // Any video subtype passes. Refusal is S_FALSE, a success code, so a caller has to compare
        // with S_OK; SUCCEEDED would take a refused type for an accepted one.
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT GetAllocator(IMemAllocator** ppAllocator) override {
            // The result is cleared before the failure is returned, so a caller that looks at the
            // pointer finds null and not a leftover value.
            if (ppAllocator != nullptr) *ppAllocator = nullptr;
            return VFW_E_NO_ALLOCATOR;
        }
        HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
            // The count and the alignment are set and the other fields keep what the caller put
            // there. 5 and 32 are the numbers the test of the output's own allocator looks for
            // after connecting.
            props->cBuffers = 5;
            props->cbAlign = 32;
            return S_OK;
        }
    };
    NoAllocatorSink() : BaseFilter(CLSID_TestSink) { pin = AddPin<Pin>(*this); }
    Pin* pin;
};

// gtest builds a new fixture for each test, so every test starts with an unconnected source. It
// offers RGB24 first and YUY2 second, an order that the negotiation cases and the enumerator test
// rely on.
class ConnectionTest : public ::testing::Test {
protected:
    ComPtr<TestSource> source =
        MakeCom<TestSource>(std::vector<AmMediaType>{SmallRgb24(), SmallYuy2()}, false);
    // The pointer is borrowed: it lives as long as the source does, and the tests compare it by
    // address.
    IPin* Out() { return &source->OutPin(); }
    // Connected pins hold their peers: disconnect both ends to free them.
    static void Unwire(std::initializer_list<IPin*> pins) {
        // EXPECT lets the loop go on after a failure, so the remaining pins are still
        // disconnected. List just the pins that are connected: one that is already free answers
        // S_FALSE and would fail here.
        for (IPin* pin : pins)
            EXPECT_EQ(pin->Disconnect(), S_OK);
    }
};

// The sink's preferred types come first, then the source's, each checked by
// both pins; a fully specified type is the only one tried.
TEST_F(ConnectionTest, NegotiatesTheFirstTypeBothAccept) {
    const AmMediaType rgb = SmallRgb24();
    const AmMediaType yuy2 = SmallYuy2();
    const AmMediaType mjpg = MakeVideoInfoType(MEDIASUBTYPE_MJPG, 8, 4, 24, kFrame);
    // The two partial types set no format block. The first names a major type and a subtype, the
    // second a major type alone, so they narrow the search through the offered types instead of
    // replacing it.
    AM_MEDIA_TYPE partialYuy2;
    partialYuy2.majortype = MEDIATYPE_Video;
    partialYuy2.subtype = MEDIASUBTYPE_YUY2;
    AM_MEDIA_TYPE partialAudio;
    partialAudio.majortype = MEDIATYPE_Audio;

    // An empty sinkAccepts puts no limit on the sink, and a null given asks for no particular
    // type. A null agreed means the attempt has to fail. The pointers refer to the locals above,
    // which therefore have to outlive the table.
    struct Case {
        const char* what;
        std::vector<GUID> sinkAccepts;
        std::vector<AmMediaType> sinkPrefers;
        const AM_MEDIA_TYPE* given;
        HRESULT expected;
        const AM_MEDIA_TYPE* agreed;
    };
    // Two failures are told apart: a complete type that one side refuses gives
    // VFW_E_TYPE_NOT_ACCEPTED, while a search that runs dry gives VFW_E_NO_ACCEPTABLE_TYPES. In
    // the fourth case the sink proposes MJPG, the source refuses it, and the search moves on to
    // the source's list, where RGB24 is first.
    const Case cases[] = {
        {"any type: the source's first", {}, {}, nullptr, S_OK, &rgb},
        {"the source's first the sink takes", {MEDIASUBTYPE_YUY2}, {}, nullptr, S_OK, &yuy2},
        {"the sink's preference first", {}, {yuy2}, nullptr, S_OK, &yuy2},
        {"a sink preference the source refuses", {}, {mjpg}, nullptr, S_OK, &rgb},
        {"a given type", {}, {}, &yuy2, S_OK, &yuy2},
        {"a given type the sink refuses", {MEDIASUBTYPE_RGB24}, {}, &yuy2, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        {"a given type the source refuses", {}, {}, &mjpg, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        {"a partial type", {}, {}, &partialYuy2, S_OK, &yuy2},
        {"a partial type nobody offers", {}, {}, &partialAudio, VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
        {"nothing in common", {MEDIASUBTYPE_MJPG}, {}, nullptr, VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
    };

    // Preferring and accepting are separate here: the preferences are offered through
    // GetMediaType, while the accepted subtypes go to TestSink. A sink that prefers MJPG with an
    // empty accept list can therefore still end up with RGB24.
    class PreferringSink : public TestSink {
    public:
        PreferringSink(std::vector<GUID> accepts, std::vector<AmMediaType> prefers)
            : TestSink(false, std::move(accepts)), prefers_(std::move(prefers)) {}
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            // Tested before the cast: -1 as size_t is a huge number and would be reported below as
            // the end of the list, not as a bad argument.
            if (position < 0) return E_INVALIDARG;
            // The end of the list is a success code of its own. With no preferences, position 0
            // already ends it.
            if (static_cast<size_t>(position) >= prefers_.size()) return VFW_S_NO_MORE_ITEMS;
            mt = prefers_[static_cast<size_t>(position)];
            return S_OK;
        }

    private:
        std::vector<AmMediaType> prefers_;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new sink, but the source is shared by all of them, so a case that
        // connects has to disconnect before the next one starts.
        ComPtr<PreferringSink> sink = MakeCom<PreferringSink>(c.sinkAccepts, c.sinkPrefers);
        IPin* in = &sink->InputPin();
        EXPECT_EQ(Out()->Connect(in, c.given), c.expected);
        ComPtr<IPin> peer;
        AmMediaType outType;
        AmMediaType inType;
        if (c.agreed != nullptr) {
            // A failing ASSERT leaves the whole test and not just this round, so the cases after
            // it are not run.
            ASSERT_EQ(Out()->ConnectedTo(peer.put()), S_OK);
            EXPECT_EQ(peer.get(), in);
            ASSERT_EQ(Out()->ConnectionMediaType(&outType), S_OK);
            ASSERT_EQ(in->ConnectionMediaType(&inType), S_OK);
            // Both ends are asked for their type, because each pin answers for its own side of the
            // connection.
            EXPECT_TRUE(IsEqualMediaType(outType, *c.agreed));
            EXPECT_TRUE(IsEqualMediaType(inType, *c.agreed));
            EXPECT_EQ(Out()->Disconnect(), S_OK);
            EXPECT_EQ(in->Disconnect(), S_OK);
        } else {
            // A failed attempt must leave nothing half connected: the output has no peer, and the
            // input neither has a type nor counts as connected.
            EXPECT_EQ(Out()->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(peer.get(), nullptr);
            EXPECT_EQ(in->ConnectionMediaType(&inType), VFW_E_NOT_CONNECTED);
            EXPECT_FALSE(sink->InputPin().IsConnected());
        }
    }
}

TEST_F(ConnectionTest, ConnectionRules) {
    ComPtr<TestSink> sink = MakeCom<TestSink>(false);
    ComPtr<TestSink> otherSink = MakeCom<TestSink>(false);
    ComPtr<TestSource> otherSource = MakeCom<TestSource>(std::vector<AmMediaType>{SmallRgb24()}, false);
    IPin* in = &sink->InputPin();

    EXPECT_EQ(Out()->Connect(nullptr, nullptr), E_POINTER);
    const AmMediaType rgb = SmallRgb24();
    // Both pins are outputs. The second call passes a type that both sources offer and gets the
    // same answer, so a matching type does not hide the wrong direction.
    EXPECT_EQ(Out()->Connect(&otherSource->OutPin(), nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(Out()->Connect(&otherSource->OutPin(), &rgb), VFW_E_INVALID_DIRECTION);

    ASSERT_EQ(Out()->Connect(in, nullptr), S_OK);
    // First a busy output meets a free input, then a free output meets a busy input. Either one is
    // enough for the refusal.
    EXPECT_EQ(Out()->Connect(&otherSink->InputPin(), nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(otherSource->OutPin().Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);

    // Connections change only while stopped.
    ASSERT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(in->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(otherSink->Pause(), S_OK);
    // The source was never started here; the paused sink alone is enough to refuse the connection.
    EXPECT_EQ(otherSource->OutPin().Connect(&otherSink->InputPin(), nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink->Stop(), S_OK);
    ASSERT_EQ(otherSink->Stop(), S_OK);

    EXPECT_EQ(in->Disconnect(), S_OK);
    // S_FALSE says that there was nothing left to undo.
    EXPECT_EQ(in->Disconnect(), S_FALSE);
    // The input dropped its own side only. The output still has its half of the connection, so it
    // answers S_OK and not S_FALSE.
    EXPECT_EQ(Out()->Disconnect(), S_OK);
    ASSERT_EQ(Out()->Connect(&otherSink->InputPin(), nullptr), S_OK);  // free again
    // The first sink's pin is already free and is left out of the list.
    Unwire({Out(), &otherSink->InputPin()});
}

TEST_F(ConnectionTest, PinInformation) {
    PIN_INFO info;
    ASSERT_EQ(Out()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(source.get()));
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(info.achName), u"Out");
    // QueryPinInfo hands out the filter with a reference that the caller owns. Without this call
    // the source would never be freed.
    info.pFilter->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(Out()->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Out");
    // The id string comes from the COM task allocator and belongs to the caller.
    CoTaskMemFree(id);

    const AmMediaType rgb = SmallRgb24();
    const AmMediaType pcm = MakePcmAudioType(2, 44100, 16);
    EXPECT_EQ(Out()->QueryAccept(&rgb), S_OK);
    EXPECT_EQ(Out()->QueryAccept(&pcm), S_FALSE);
    EXPECT_EQ(Out()->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(Out()->EndOfStream(), E_UNEXPECTED);

    // The capture pin tells its category.
    ComPtr<IKsPropertySet> props;
    // The temporary ComPtr gives the plain pin pointer an As call to query through.
    ASSERT_EQ(ComPtr<IPin>(Out()).As(props), S_OK);
    GUID category;
    DWORD returned = 0;
    ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                         &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof(GUID));
    // Asking the property set for IPin has to lead back to the same pin, by the COM rule that the
    // interfaces of one object reach each other.
    ComPtr<IPin> back;
    EXPECT_EQ(props.As(back), S_OK);
    EXPECT_EQ(back.get(), Out());
}

TEST_F(ConnectionTest, MediaTypeEnumerator) {
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(Out()->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call hands out two and says S_FALSE. The count
    // tells how many entries may be read and have to be freed.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(got[1]->subtype, MEDIASUBTYPE_YUY2);
    DeleteMediaType(got[0]);
    DeleteMediaType(got[1]);

    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(types->Clone(clone.put()), S_OK);
    AM_MEDIA_TYPE* one = nullptr;
    ASSERT_EQ(clone->Next(1, &one, nullptr), S_OK);  // the clone goes on where the original was
    EXPECT_EQ(one->subtype, MEDIASUBTYPE_YUY2);
    DeleteMediaType(one);
    EXPECT_EQ(clone->Next(1, &one, nullptr), S_FALSE);
    // Reading from the clone did not move the original, which still stands before its last type;
    // skipping five runs past the end.
    EXPECT_EQ(types->Skip(5), S_FALSE);
}

TEST_F(ConnectionTest, FilterInformationAndPins) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(pins.put()), S_OK);
    IPin* pin = nullptr;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, Out());
    pin->Release();
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);

    ComPtr<IPin> found;
    EXPECT_EQ(source->FindPin(u"Out", found.put()), S_OK);
    EXPECT_EQ(found.get(), Out());
    EXPECT_EQ(source->FindPin(u"In", found.put()), VFW_E_NOT_FOUND);

    FILTER_INFO info;
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    // Outside a graph there is no graph pointer, so this first answer carries no reference to
    // release.
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(info.achName[0], u'\0');

    ComPtr<EventGraph> graph = MakeCom<EventGraph>();
    const std::u16string longName(200, u'x');
    ASSERT_EQ(source->JoinFilterGraph(graph.get(), longName.c_str()), S_OK);
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.get()));
    // achName has room for 128 characters with the terminator, so 127 of the 200 remain.
    EXPECT_EQ(std::u16string(info.achName), longName.substr(0, 127));
    info.pGraph->Release();
    // The source belongs to the fixture and outlives the local graph, so it leaves the graph
    // before the test ends.
    ASSERT_EQ(source->JoinFilterGraph(nullptr, nullptr), S_OK);

    ComPtr<IReferenceClock> clock;
    // Having no clock is not an error: the call succeeds and gives null.
    EXPECT_EQ(source->GetSyncSource(clock.put()), S_OK);
    EXPECT_FALSE(clock);
    ComPtr<ManualClock> manual = MakeCom<ManualClock>();
    ASSERT_EQ(source->SetSyncSource(manual.get()), S_OK);
    ASSERT_EQ(source->GetSyncSource(clock.put()), S_OK);
    EXPECT_EQ(clock.get(), static_cast<IReferenceClock*>(manual.get()));
    ASSERT_EQ(source->SetSyncSource(nullptr), S_OK);

    CLSID clsid;
    EXPECT_EQ(source->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestSource);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(source->QueryVendorInfo(&vendor), E_NOTIMPL);
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(ComPtr<IBaseFilter>(source.get()).As(flags), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_SOURCE);
}

TEST_F(ConnectionTest, APinKeepsItsFilterAlive) {
    ComPtr<IPin> pin = Out();
    // From here the pin is the test's one hold on the filter. Out() goes through source and must
    // not be used any more.
    source = nullptr;
    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);  // the filter is still there
    info.pFilter->Release();
}

TEST_F(ConnectionTest, OutputUsesTheInputPinsAllocator) {
    ComPtr<TestSink> sink = MakeCom<TestSink>(false);
    ASSERT_EQ(Out()->Connect(&sink->InputPin(), nullptr), S_OK);
    ASSERT_NE(source->OutPin().Allocator(), nullptr);
    EXPECT_EQ(source->OutPin().Allocator(), sink->InputPin().Allocator());
    ALLOCATOR_PROPERTIES props;
    ASSERT_EQ(source->OutPin().Allocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 3);
    // The buffer size follows from the agreed type. No type was given, so that is RGB24, the first
    // in the source's list.
    EXPECT_EQ(props.cbBuffer, static_cast<LONG>(SmallRgb24().lSampleSize));
    Unwire({Out(), &sink->InputPin()});
}

TEST_F(ConnectionTest, OutputBringsItsOwnAllocatorWhenTheInputHasNone) {
    ComPtr<NoAllocatorSink> sink = MakeCom<NoAllocatorSink>();
    ASSERT_EQ(Out()->Connect(sink->pin, nullptr), S_OK);
    // A borrowed pointer, used up to the disconnect. After that the output is asked again and has
    // to answer null.
    IMemAllocator* allocator = source->OutPin().Allocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(sink->pin->Allocator(), allocator);  // told through NotifyAllocator
    ALLOCATOR_PROPERTIES props;
    allocator->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, 5);  // the input's requirements were honoured
    EXPECT_EQ(props.cbAlign, 32);
    Unwire({Out(), sink->pin});
    EXPECT_EQ(source->OutPin().Allocator(), nullptr);
}

TEST_F(ConnectionTest, InPlaceTransformSharesOneAllocatorAlongTheChain) {
    ComPtr<TestInPlace> inPlace = MakeCom<TestInPlace>();
    ComPtr<TestSink> sink = MakeCom<TestSink>(false);
    // Its output connects only after its input: it offers no type before,
    // and refuses the one it is given.
    const AmMediaType rgb = SmallRgb24();
    EXPECT_EQ(inPlace->OutputPin().Connect(&sink->InputPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(inPlace->OutputPin().Connect(&sink->InputPin(), &rgb), E_UNEXPECTED);
    // Upstream first: this connection gives the transform the type that it then offers on its
    // output.
    ASSERT_EQ(Out()->Connect(&inPlace->InputPin(), nullptr), S_OK);
    ASSERT_EQ(inPlace->OutputPin().Connect(&sink->InputPin(), nullptr), S_OK);
    AmMediaType agreed;
    ASSERT_EQ(sink->InputPin().ConnectionMediaType(&agreed), S_OK);
    EXPECT_EQ(agreed.subtype, MEDIASUBTYPE_RGB24);
    // Three pins share one allocator, so the sink receives samples from the same pool that the
    // source takes them from.
    EXPECT_EQ(sink->InputPin().Allocator(), source->OutPin().Allocator());
    EXPECT_EQ(inPlace->OutputPin().Allocator(), source->OutPin().Allocator());
    Unwire({Out(), &inPlace->InputPin(), &inPlace->OutputPin(), &sink->InputPin()});
}

}  // namespace
}  // namespace win::test
