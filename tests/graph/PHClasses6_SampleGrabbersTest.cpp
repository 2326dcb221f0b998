// The sample grabber wrappers: the media type they ask for, the connected
// format they read back, attaching and detaching their callbacks, and frames
// of a live camera passing through a real chain.
#include "graph/PHClasses6_SampleGrabbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinRecords.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using namespace wrapper_test;
using win::ComPtr;
using win::HRESULT;
using win::Integer;
using win::LONG;
using win::WideString;

// No class is registered under this id here, so a wrapper told to create it has to fail.
inline constexpr win::CLSID CLSID_GrabNowhere = win::GUID::Parse("{3C51E0A2-74B9-4D1E-8F26-5A0B00000201}");

// A grabber that records what it is asked and answers a connected type.
class FakeGrabber : public win::ComObject<win::ISampleGrabber> {
public:
    HRESULT SetOneShot(win::BOOL OneShot) override {
        calls.push_back("SetOneShot(" + std::to_string(OneShot) + ")");
        return win::S_OK;
    }
    // Keeps an AmMediaType of its own, because the tests look at the request after the wrapper's
    // call has returned and its record may be gone.
    HRESULT SetMediaType(const win::AM_MEDIA_TYPE* pType) override {
        asked.push_back(win::AmMediaType(*pType));
        return win::S_OK;
    }
    HRESULT GetConnectedMediaType(win::AM_MEDIA_TYPE* pType) override {
        // A result other than S_OK is returned before pType is touched, as with a pin that has no
        // connection.
        if (connectedResult != win::S_OK) return connectedResult;
        if (win::FAILED(win::CopyMediaType(pType, &connected))) return win::E_OUTOFMEMORY;
        // Used with a connected type that has no format block, so pbFormat stays null while
        // cbFormat says 88, the size of a VIDEOINFOHEADER. A reader that trusted the length alone
        // would follow a null pointer.
        if (blockMissing) pType->cbFormat = 88;  // a length with no block behind it
        return win::S_OK;
    }
    HRESULT SetBufferSamples(win::BOOL BufferThem) override {
        calls.push_back("SetBufferSamples(" + std::to_string(BufferThem) + ")");
        return win::S_OK;
    }
    HRESULT GetCurrentBuffer(LONG*, LONG*) override { return win::E_NOTIMPL; }
    HRESULT GetCurrentSample(win::IMediaSample**) override { return win::E_NOTIMPL; }
    HRESULT SetCallback(win::ISampleGrabberCB* pCallback, LONG WhichMethodToCall) override {
        calls.push_back(std::string("SetCallback(") + (pCallback != nullptr ? "cb" : "nil") + ", " +
                        std::to_string(WhichMethodToCall) + ")");
        // Stored before the scripted result is returned, so a test can see which object was
        // offered even when the answer is a failure. Passing null releases the callback held so
        // far.
        callback = pCallback;
        return callbackResult;
    }

    std::vector<std::string> calls;
    std::vector<win::AmMediaType> asked;
    win::AmMediaType connected;
    HRESULT connectedResult = win::VFW_E_NOT_CONNECTED;
    bool blockMissing = false;
    HRESULT callbackResult = win::S_OK;
    ComPtr<win::ISampleGrabberCB> callback;
};

// What FillMediaType leaves in a grabber wrapper.
struct Figures {
    Integer Width = 0;
    Integer Height = 0;
    Integer PixelFormat = 0;
    Integer SampleRate = 0;
    Integer Channels = 0;
    Integer BitsPerSample = 0;
    Integer BytesPerSecond = 0;
    Integer BlockAlign = 0;
    bool Filled = false;
    // Compares all nine fields, Filled included. A case that names just a few of them therefore
    // also demands that the others are zero.
    friend bool operator==(const Figures&, const Figures&) = default;
};

// googletest prints both sides of a failed comparison through this operator, so a wrong figure can
// be read by name.
std::ostream& operator<<(std::ostream& os, const Figures& f) {
    return os << "{" << f.Width << "x" << f.Height << " pf " << f.PixelFormat << ", " << f.SampleRate
              << " Hz " << f.Channels << " ch " << f.BitsPerSample << " bits " << f.BytesPerSecond
              << " B/s align " << f.BlockAlign << (f.Filled ? ", filled}" : ", not filled}");
}

// One wrapper has plain fields where the other has accessors. This pair of overloads hides the
// difference, so a typed test can compare either wrapper with the same Figures.
Figures FiguresOf(const TDSSampleGrabber& g) {
    return {g.Width,         g.Height,         g.PixelFormat, g.SampleRate,     g.Channels,
            g.BitsPerSample, g.BytesPerSecond, g.BlockAlign,  g.MediaTypeFilled};
}

Figures FiguresOf(const TDSSampleGrabber5& g) {
    return {g.Width,           g.Height,           g.PixelFormat(), g.SampleRate(),     g.Channels(),
            g.BitsPerSample(), g.BytesPerSecond(), g.BlockAlign(),  g.MediaTypeFilled()};
}

// Attaches the wrapper's callback for buffers; whether the grabber took it.
bool AttachBuffers(TDSSampleGrabber& g) {
    // False selects BufferCB, which reaches the grabber as method 1.
    g.UseSampleCB = false;
    return g.SetCB();
}

bool AttachBuffers(TDSSampleGrabber5& g) {
    // Method 1 is BufferCB here too. ApplyParameters also sends the one-shot and buffering flags,
    // so the fake logs three calls for this wrapper and one for the other.
    g.set_MethodToCall(1);
    return g.ApplyParameters();
}

// Builds a connected video type with one bitmap header placed in either of the two format blocks.
// The height is taken as given, so a negative one, as in the 320 by -240 case, stays negative. The
// block is read after the local header has gone, so the type must hold its own copy.
win::AmMediaType VideoType(const win::GUID& formatType, win::WORD bits, LONG width, LONG height) {
    win::AmMediaType mt;
    mt.majortype = win::MEDIATYPE_Video;
    mt.formattype = formatType;
    win::BITMAPINFOHEADER bmi;
    bmi.biSize = sizeof(bmi);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = bits;
    if (formatType == win::FORMAT_VideoInfo2) {
        win::VIDEOINFOHEADER2 vih2;
        vih2.bmiHeader = bmi;
        mt.SetFormat(&vih2, sizeof(vih2));
    } else {
        win::VIDEOINFOHEADER vih;
        vih.bmiHeader = bmi;
        mt.SetFormat(&vih, sizeof(vih));
    }
    return mt;
}

// The bytes are read from mt while cut gets the new block, so source and target are never the same
// memory. The length must not exceed that of mt's block. Major type and format type stay as they
// were: the shortened block still claims to be a whole header.
win::AmMediaType Truncated(win::AmMediaType mt, win::ULONG length) {
    win::AmMediaType cut = mt;
    cut.SetFormat(mt.pbFormat, length);
    return cut;
}

// ---- Behaviour both grabbers share ------------------------------------------------------------

template <class Grabber>
class SampleGrabbersShared : public testing::Test {
protected:
    // Puts the fake straight into the wrapper's field, so these tests need neither a graph nor a
    // filter. Init and InitIntf have not run at this point.
    void SetUp() override { grabber->Grabber = ComPtr<win::ISampleGrabber>(fake.get()); }

    // The fixture's own reference keeps the fake alive after a wrapper has let go of it, so its
    // log can still be read. The wrapper is held by a unique_ptr because some tests destroy or
    // replace it halfway.
    ComPtr<FakeGrabber> fake = win::MakeCom<FakeGrabber>();
    std::unique_ptr<Grabber> grabber = std::make_unique<Grabber>();
};

using GrabberTypes = testing::Types<TDSSampleGrabber, TDSSampleGrabber5>;
// The typed tests of this suite run once for each wrapper class. Their bodies say this-> because
// the fixture is a template base, whose members are not found by plain name.
TYPED_TEST_SUITE(SampleGrabbersShared, GrabberTypes);

// RGB24 is the kind that sends a full header: 88 bytes, with an image size of 320 * 240 * 3 =
// 230400. RGB32 and PCM send no block at all. An RGB24 request that cannot be described is not
// sent: a negative width, or 65536 * 32768 * 3 = 6442450944 bytes, which is beyond the 4294967295
// that 32 bits hold.
TYPED_TEST(SampleGrabbersShared, SetMediaTypeAsksForTheKindChosen) {
    using K = TDSSampleGrabberMediaType;
    struct Case {
        const char* what;
        K kind;
        Integer width;
        Integer height;
        bool asked;
        win::GUID major;
        win::GUID sub;
        win::GUID format;
        win::ULONG formatLength;
        win::DWORD imageSize;
    };
    const Case cases[] = {
        {"RGB24 of 320x240", K::SG_RGB24, 320, 240, true, win::MEDIATYPE_Video, win::MEDIASUBTYPE_RGB24,
         win::FORMAT_VideoInfo, 88, 230400},
        {"RGB32: no format", K::SG_RGB32, 320, 240, true, win::MEDIATYPE_Video, win::MEDIASUBTYPE_RGB32,
         win::GUID_NULL, 0, 0},
        {"PCM: the format type, no block", K::SG_PCM, 0, 0, true, win::MEDIATYPE_Audio, win::MEDIASUBTYPE_PCM,
         win::FORMAT_WaveFormatEx, 0, 0},
        {"RGB24 of a negative size", K::SG_RGB24, -320, 240, false, {}, {}, {}, 0, 0},
        {"RGB24 too large for 32 bits", K::SG_RGB24, 65536, 32768, false, {}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake lives through all the cases, so an earlier request would spoil the count below.
        this->fake->asked.clear();
        this->grabber->MediaType = c.kind;
        this->grabber->Width = c.width;
        this->grabber->Height = c.height;
        this->grabber->SetMediaType();
        // Has to be an ASSERT, since the code below takes element 0.
        ASSERT_EQ(this->fake->asked.size(), c.asked ? 1u : 0u);
        if (!c.asked) continue;
        const win::AmMediaType& mt = this->fake->asked[0];
        EXPECT_EQ(mt.majortype, c.major);
        EXPECT_EQ(mt.subtype, c.sub);
        EXPECT_EQ(mt.formattype, c.format);
        ASSERT_EQ(mt.cbFormat, c.formatLength);
        // A length of zero must go with a null block, and then there is no header left to check.
        if (c.formatLength == 0) {
            EXPECT_EQ(mt.pbFormat, nullptr);
            continue;
        }
        const win::VIDEOINFOHEADER* vih = mt.FormatAs<win::VIDEOINFOHEADER>();
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(vih->rcSource.right, c.width);
        EXPECT_EQ(vih->rcSource.bottom, c.height);
        EXPECT_EQ(vih->rcTarget.right, c.width);
        EXPECT_EQ(vih->rcTarget.bottom, c.height);
        EXPECT_EQ(vih->bmiHeader.biSize, 40u);
        EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
        EXPECT_EQ(vih->bmiHeader.biHeight, c.height);
        EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
        EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
        EXPECT_EQ(vih->bmiHeader.biCompression, win::BI_RGB);
        // The image size stands in two places, the bitmap header and the media type, and both must
        // agree. A row of 320 pixels takes 960 bytes, already a multiple of four, so row padding
        // plays no part in the figure.
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.imageSize);
        EXPECT_EQ(mt.lSampleSize, c.imageSize);
    }
}

TYPED_TEST(SampleGrabbersShared, SetMediaTypeWithoutAGrabberAsksNothing) {
    // The fake stays alive through the fixture's reference, so its empty list can still be
    // checked.
    this->grabber->Grabber = nullptr;
    this->grabber->SetMediaType();
    EXPECT_TRUE(this->fake->asked.empty());
}

// Filled tells that a connected type was read, not that its figures are known: a block that is too
// short, or a type of no listed kind, gives true with zeros. With no connection it stays false.
TYPED_TEST(SampleGrabbersShared, FillMediaTypeReadsTheConnectedFormat) {
    // Two channels of 16 bits make a block of 4 bytes, and 44100 blocks a second make the 176400
    // bytes per second expected below.
    win::AmMediaType audio = win::MakePcmAudioType(2, 44100, 16);
    win::AmMediaType stream;
    stream.majortype = win::MEDIATYPE_Stream;
    struct Case {
        const char* what;
        win::AmMediaType type;
        HRESULT result;
        bool blockMissing;
        Figures figures;
    };
    // The shortened blocks show that the length is measured against the header the format type
    // names. 40 bytes are too few for a VIDEOINFOHEADER of 88. 88 bytes would do for that one, but
    // not for a VIDEOINFOHEADER2, so its size must not be read either.
    const Case cases[] = {
        {"24-bit video",
         VideoType(win::FORMAT_VideoInfo, 24, 640, 480),
         win::S_OK,
         false,
         {.Width = 640, .Height = 480, .PixelFormat = PixelFormat24bppRGB, .Filled = true}},
        {"32-bit video",
         VideoType(win::FORMAT_VideoInfo, 32, 320, -240),
         win::S_OK,
         false,
         {.Width = 320, .Height = -240, .PixelFormat = PixelFormat32bppARGB, .Filled = true}},
        {"16-bit video: no pixel format",
         VideoType(win::FORMAT_VideoInfo, 16, 352, 288),
         win::S_OK,
         false,
         {.Width = 352, .Height = 288, .Filled = true}},
        {"VIDEOINFOHEADER2",
         VideoType(win::FORMAT_VideoInfo2, 32, 720, 576),
         win::S_OK,
         false,
         {.Width = 720, .Height = 576, .PixelFormat = PixelFormat32bppARGB, .Filled = true}},
        {"a video block shorter than its header",
         Truncated(VideoType(win::FORMAT_VideoInfo, 24, 640, 480), 40),
         win::S_OK,
         false,
         {.Filled = true}},
        {"a VIDEOINFOHEADER2 block of a VIDEOINFOHEADER's length",
         Truncated(VideoType(win::FORMAT_VideoInfo2, 24, 640, 480), 88),
         win::S_OK,
         false,
         {.Filled = true}},
        {"a block length with no block", win::AmMediaType(), win::S_OK, true, {.Filled = true}},
        {"PCM audio",
         audio,
         win::S_OK,
         false,
         {.SampleRate = 44100,
          .Channels = 2,
          .BitsPerSample = 16,
          .BytesPerSecond = 176400,
          .BlockAlign = 4,
          .Filled = true}},
        {"a type of no listed kind", stream, win::S_OK, false, {.Filled = true}},
        {"no connection",
         VideoType(win::FORMAT_VideoInfo, 24, 640, 480),
         win::VFW_E_NOT_CONNECTED,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh wrapper, its video figures left from an earlier read.
        this->grabber = std::make_unique<TypeParam>();
        // SetUp gave the fake to the first wrapper, so each replacement has to be given it again.
        this->grabber->Grabber = ComPtr<win::ISampleGrabber>(this->fake.get());
        // Starting figures no case expects. Where a case wants a width of zero, as with audio or
        // no connection, it passes just when FillMediaType resets them, even if the read then
        // fails.
        this->grabber->Width = 11;
        this->grabber->Height = 12;
        this->fake->connected = c.type;
        // The case itself carries an empty type. Major and format type are set here so that the
        // wrapper takes the video path and meets the length without a block.
        if (c.blockMissing) {
            this->fake->connected.majortype = win::MEDIATYPE_Video;
            this->fake->connected.formattype = win::FORMAT_VideoInfo;
        }
        this->fake->blockMissing = c.blockMissing;
        this->fake->connectedResult = c.result;
        this->grabber->FillMediaType();
        EXPECT_EQ(FiguresOf(*this->grabber), c.figures);
    }
}

TYPED_TEST(SampleGrabbersShared, ClearDetachesBothCallbacksAndIsHarmlessTwice) {
    ASSERT_TRUE(AttachBuffers(*this->grabber));
    // Attaching logs a different number of calls for the two wrappers, so the log is emptied to
    // leave just what Clear sends.
    this->fake->calls.clear();
    this->grabber->Clear();
    // Both methods are detached, 1 first and then 0, although just method 1 was attached. Clear
    // does not depend on which one was chosen.
    EXPECT_EQ(this->fake->calls, (std::vector<std::string>{"SetCallback(nil, 1)", "SetCallback(nil, 0)"}));
    EXPECT_FALSE(this->fake->callback);
    EXPECT_FALSE(this->grabber->Grabber);
    EXPECT_FALSE(this->grabber->IntfAvailable);
    EXPECT_FALSE(this->grabber->Filter);
    // The grabber is gone after the first Clear, so the second has nobody to call and the log
    // stays at two entries.
    this->grabber->Clear();
    EXPECT_EQ(this->fake->calls.size(), 2u);
}

TYPED_TEST(SampleGrabbersShared, DestroyingTheWrapperDetachesItsCallbackFirst) {
    ASSERT_TRUE(AttachBuffers(*this->grabber));
    ASSERT_TRUE(this->fake->callback);
    // The fake outlives the wrapper, as a filter in a graph can. If the wrapper did not detach on
    // its way out, the fake would go on holding a callback that was destroyed with it.
    this->grabber.reset();
    EXPECT_FALSE(this->fake->callback) << "the grabber keeps a callback that is freed";
}

// InitIntf replaces the grabber the wrapper holds, so it must first take its callback out of the
// old one, whether or not the new filter offers the interface.
TYPED_TEST(SampleGrabbersShared, InitIntfLeavesNoCallbackInAGrabberItLetsGo) {
    ComPtr<win::IFilterGraph2> graph = NewGraph();
    struct Case {
        const char* what;
        bool realGrabber;  // the new filter is a grabber, or a Smart Tee
        bool taken;
    };
    const Case cases[] = {
        {"the filter was made again", true, true},
        {"the filter is no grabber", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pass before has replaced or emptied this field, so the fake is put back and attached
        // afresh.
        this->grabber->Grabber = ComPtr<win::ISampleGrabber>(this->fake.get());
        ASSERT_TRUE(AttachBuffers(*this->grabber));
        if (c.realGrabber) {
            ASSERT_TRUE(this->grabber->Init(graph.get()));
        } else {
            TDSSmartTee tee;
            ASSERT_TRUE(tee.Init(graph.get()));
            // A Smart Tee is a working filter without ISampleGrabber. The wrapper takes its own
            // hold on it here, because tee ends with this block and InitIntf comes after it.
            this->grabber->Filter = tee.Filter;
        }
        EXPECT_EQ(this->grabber->InitIntf(), c.taken);
        EXPECT_EQ(this->grabber->IntfAvailable, c.taken);
        // When the interface is missing, the field must be empty and not left on the old grabber.
        // The comparison with the fake below holds in both cases, since null differs from it too.
        EXPECT_EQ(static_cast<bool>(this->grabber->Grabber), c.taken);
        EXPECT_NE(this->grabber->Grabber.get(), this->fake.get());
        EXPECT_FALSE(this->fake->callback) << "the old grabber still calls this wrapper";
    }
}

// ---- TDSSampleGrabber ------------------------------------------------------------------------

class SampleGrabbers : public testing::Test {
protected:
    ComPtr<FakeGrabber> fake = win::MakeCom<FakeGrabber>();
    ComPtr<win::IFilterGraph2> graph = NewGraph();
};

// UseSampleCB true asks for method 0 and false for method 1. Success means exactly S_OK: S_FALSE,
// though not a failure code, also makes SetCB return false.
TEST_F(SampleGrabbers, SetCBAttachesTheChosenMethod) {
    struct Case {
        bool useSampleCB;
        HRESULT result;
        bool attached;
        std::string call;
    };
    const Case cases[] = {
        {true, win::S_OK, true, "SetCallback(cb, 0)"},
        {false, win::S_OK, true, "SetCallback(cb, 1)"},
        {false, win::E_FAIL, false, "SetCallback(cb, 1)"},
        {true, win::S_FALSE, false, "SetCallback(cb, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " answering " + std::to_string(c.result));
        TDSSampleGrabber grabber;
        grabber.Grabber = ComPtr<win::ISampleGrabber>(fake.get());
        fake->calls.clear();
        fake->callbackResult = c.result;
        grabber.UseSampleCB = c.useSampleCB;
        EXPECT_EQ(grabber.SetCB(), c.attached);
        EXPECT_EQ(fake->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(Identity(fake->callback.get()), Identity(grabber.CallbackObject()));
        // The wrapper is destroyed at the end of this pass and detaches from the fake, which by
        // then answers normally again.
        fake->callbackResult = win::S_OK;
    }
}

// SetCB copies the handlers into its callback object before it finds that there is no grabber.
// That is why it returns false and yet the direct calls below reach both handlers.
TEST_F(SampleGrabbers, SetCBBeforeInitIntfFailsButCopiesTheHandlers) {
    TDSSampleGrabber grabber;
    std::vector<double> samples;
    std::vector<std::pair<double, Integer>> buffers;
    grabber.OnSampleCB = [&](double time, win::IMediaSample*) { samples.push_back(time); };
    grabber.OnBufferCB = [&](double time, win::BYTE*, Integer length) { buffers.emplace_back(time, length); };
    EXPECT_FALSE(grabber.SetCB());

    win::BYTE bytes[3] = {1, 2, 3};
    EXPECT_EQ(grabber.CallbackObject()->SampleCB(0.5, nullptr), win::S_OK);
    EXPECT_EQ(grabber.CallbackObject()->BufferCB(1.5, bytes, 3), win::S_OK);
    EXPECT_EQ(samples, std::vector<double>{0.5});
    EXPECT_EQ(buffers, (std::vector<std::pair<double, Integer>>{{1.5, 3}}));
}

// The callbacks are called from a filter, which expects a result code and not an exception. What a
// handler throws therefore ends inside the callback object, and the answer stays S_OK, the same as
// when no handler is assigned.
TEST_F(SampleGrabbers, ACallbackHandlerThatRaisesNeverReachesTheGrabber) {
    TDSSampleGrabberCB callback;
    callback.OnSampleCB = [](double, win::IMediaSample*) { throw std::runtime_error("handler"); };
    callback.OnBufferCB = [](double, win::BYTE*, Integer) { throw std::runtime_error("handler"); };
    EXPECT_EQ(callback.SampleCB(0, nullptr), win::S_OK);
    EXPECT_EQ(callback.BufferCB(0, nullptr, 0), win::S_OK);
    TDSSampleGrabberCB unassigned;
    EXPECT_EQ(unassigned.BufferCB(0, nullptr, 0), win::S_OK);
}

TEST_F(SampleGrabbers, ApplyParamsSendsTheFlags) {
    TDSSampleGrabber grabber;
    EXPECT_FALSE(grabber.ApplyParams()) << "no grabber yet";
    grabber.Grabber = ComPtr<win::ISampleGrabber>(fake.get());
    grabber.OneShot = true;
    grabber.BufferSamples = false;
    EXPECT_TRUE(grabber.ApplyParams());
    // The flags go out as 1 and 0, one-shot first. No SetCallback appears, because with this
    // wrapper attaching is left to SetCB.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"SetOneShot(1)", "SetBufferSamples(0)"}));
}

TEST_F(SampleGrabbers, InitTakesTheStockGrabber) {
    TDSSampleGrabber grabber;
    Reports reports;
    reports.Listen(grabber);
    // Returns false without sending a text: the reports are already being collected here and are
    // still empty at the end.
    EXPECT_FALSE(grabber.InitIntf()) << "no filter yet";
    ASSERT_TRUE(grabber.Init(graph.get()));
    EXPECT_EQ(FilterNames(graph.get()), std::vector<WideString>{u"Sample Grabber"});
    EXPECT_EQ(grabber.PinsCount(), 2);
    ASSERT_TRUE(grabber.InitIntf());
    EXPECT_TRUE(grabber.IntfAvailable);
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_TRUE(reports.notices.empty());
}

// ---- TDSSampleGrabber5 --------------------------------------------------------------------------

TEST_F(SampleGrabbers, Grabber5ApplyParametersAttachesItself) {
    // This wrapper is its own callback object, so one ApplyParameters call sends both flags and
    // then attaches the wrapper itself. Without a grabber it returns false.
    TDSSampleGrabber5 grabber;
    EXPECT_FALSE(grabber.ApplyParameters()) << "no grabber yet";
    grabber.Grabber = ComPtr<win::ISampleGrabber>(fake.get());
    grabber.OneShot = false;
    grabber.BufferSamples = true;
    EXPECT_EQ(grabber.MethodToCall(), 0);
    EXPECT_TRUE(grabber.ApplyParameters());
    EXPECT_EQ(fake->calls,
              (std::vector<std::string>{"SetOneShot(0)", "SetBufferSamples(1)", "SetCallback(cb, 0)"}));
    // The cast selects the callback interface within the wrapper, which is the pointer a grabber
    // would be given.
    EXPECT_EQ(Identity(fake->callback.get()), Identity(static_cast<win::ISampleGrabberCB*>(&grabber)));

    // The refusal is scripted in the fake and does not depend on the 7. What counts is that
    // ApplyParameters hands a failed SetCallback on as false.
    fake->callbackResult = win::E_INVALIDARG;
    grabber.set_MethodToCall(7);
    EXPECT_FALSE(grabber.ApplyParameters()) << "the grabber refused the method";
}

TEST_F(SampleGrabbers, Grabber5AnswersForItselfAndForwardsTheRestToItsFilter) {
    TDSSampleGrabber5 grabber;
    ComPtr<win::IBaseFilter> filter;
    // Other interfaces are looked for on the filter. While there is none the answer is E_FAIL,
    // whereas the wrapper's own callback interface is available from the start.
    EXPECT_EQ(grabber.QueryInterface(win::IID_IBaseFilter, filter.put_void()), win::E_FAIL);
    // Declared after the wrapper, so this reference is released before the wrapper on the stack is
    // destroyed.
    ComPtr<win::ISampleGrabberCB> self;
    ASSERT_EQ(grabber.QueryInterface(win::IID_ISampleGrabberCB, self.put_void()), win::S_OK);
    EXPECT_EQ(self.get(), static_cast<win::ISampleGrabberCB*>(&grabber));

    ASSERT_TRUE(grabber.Init(graph.get()));
    EXPECT_EQ(FilterNames(graph.get()), std::vector<WideString>{u"Sample Grabber"});
    ASSERT_EQ(grabber.QueryInterface(win::IID_IBaseFilter, filter.put_void()), win::S_OK);
    EXPECT_EQ(Identity(filter.get()), Identity(grabber.Filter.get()));
    EXPECT_TRUE(grabber.InitIntf());
    EXPECT_EQ(grabber.PinsCount(), 2);
}

TEST_F(SampleGrabbers, Grabber5InitCLSIDOfAnUnregisteredClassSendsOneText) {
    TDSSampleGrabber5 grabber;
    std::vector<WideString> errors;
    grabber.OnError = [&](WideString text) { errors.push_back(text); };
    // A class that cannot be created must give one text, naming the filter the wrapper stands for,
    // and leave the graph empty.
    EXPECT_FALSE(grabber.InitCLSID(graph.get(), CLSID_GrabNowhere));
    EXPECT_EQ(errors, std::vector<WideString>{u"Unable to create filter: Sample Grabber"});
    EXPECT_TRUE(FilterNames(graph.get()).empty());
}

TEST_F(SampleGrabbers, Grabber5PublishesMethodToCallAndTheReadFigures) {
    const win::PropertyTable<TDSSampleGrabber5>& table = TDSSampleGrabber5::Properties();
    TDSSampleGrabber5 grabber;
    // Moved away from 0 first, as otherwise the 0 after ApplyDefaults would prove nothing.
    grabber.set_MethodToCall(1);
    table.ApplyDefaults(grabber);
    EXPECT_EQ(grabber.MethodToCall(), 0);
    // These figures come from reading the connected type, so the property table must refuse to set
    // them. Width and Height are not in the list: they are also inputs of SetMediaType.
    for (const char* name : {"BitsPerSample", "BlockAlign", "BytesPerSecond", "Channels", "MediaTypeFilled",
                             "PixelFormat", "SampleRate"}) {
        SCOPED_TRACE(name);
        const auto* property = table.Find(name);
        ASSERT_NE(property, nullptr);
        EXPECT_TRUE(property->ReadOnly());
    }
}

// ---- Frames of a live camera ----------------------------------------------------------------------

// One frame as a handler saw it.
struct Frame {
    double time = 0;
    Integer length = 0;
    bool opaque = false;  // every fourth byte, the alpha of RGB32, is 0xFF
};

// Reduces the frame to a few values during the callback, so no pointer into the sample's buffer is
// kept. Null data or fewer than four bytes count as not opaque. For 8 bytes the loop looks at
// indexes 3 and 7, and it stops at the first alpha that is not 0xFF.
Frame FrameOf(double time, const win::BYTE* data, Integer length) {
    Frame frame;
    frame.time = time;
    frame.length = length;
    frame.opaque = data != nullptr && length >= 4;
    for (Integer i = 3; frame.opaque && i < length; i += 4)
        frame.opaque = data[i] == 0xFF;
    return frame;
}

void Collect(TDSSampleGrabber& g, Collected<Frame>& frames) {
    // Must be assigned before SetCB, which copies the handler into the callback object. This
    // overload tests the buffer method and the one for TDSSampleGrabber5 the sample method, so the
    // chain tests cover both.
    g.OnBufferCB = [&frames](double time, win::BYTE* data, Integer length) {
        frames.Add(FrameOf(time, data, length));
    };
    g.UseSampleCB = false;
    EXPECT_TRUE(g.SetCB());
}

void Collect(TDSSampleGrabber5& g, Collected<Frame>& frames) {
    g.OnSampleCB = [&frames](double time, win::IMediaSample* sample) {
        // If GetPointer gives no address, data stays null and the frame is recorded as not opaque,
        // so the test fails on it instead of reading through it.
        win::BYTE* data = nullptr;
        sample->GetPointer(&data);
        frames.Add(FrameOf(time, data, sample->GetActualDataLength()));
    };
    g.set_MethodToCall(0);
    EXPECT_TRUE(g.ApplyParameters());
}

// The virtual webcam, a Smart Tee, the grabber asking for RGB32, and a Null
// Renderer: the chain the component builds to watch frames.
template <class Grabber>
class SampleGrabberChain : public testing::Test {
protected:
    // Built from the camera downwards, with pin holding the output to connect next: first the
    // camera's, then the tee's, then the grabber's. The ASSERTs leave just this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Build() {
        // The device list and the name come before Init, which uses them to find the camera.
        camera.DevEnum = &cameras;
        camera.FriendlyName = u"Virtual Webcam";
        ASSERT_TRUE(camera.Init(graph.get()));
        ComPtr<win::IPin> pin;
        ASSERT_TRUE(camera.GetOut(pin));
        ASSERT_TRUE(tee.Init(graph.get()));
        ASSERT_EQ(tee.ConnectIn(graph.get(), pin.get()), win::S_OK);
        ASSERT_TRUE(tee.GetOut(pin));
        ASSERT_EQ(NameOf(pin.get()), u"Capture");

        ASSERT_TRUE(grabber->Init(graph.get()));
        // Without the interface SetMediaType would send nothing. The type in turn has to be asked
        // for before ConnectIn, because it decides what the connection may agree on.
        ASSERT_TRUE(grabber->InitIntf());
        grabber->MediaType = TDSSampleGrabberMediaType::SG_RGB32;
        grabber->SetMediaType();
        Collect(*grabber, frames);
        // The camera gives YUY2: intelligent connect puts a decoder in between.
        ASSERT_EQ(grabber->ConnectIn(graph.get(), pin.get()), win::S_OK);
        ASSERT_TRUE(grabber->GetOut(pin));
        // Ends the chain: the grabber passes its samples on, and the Null Renderer takes them and
        // shows nothing.
        ASSERT_TRUE(renderer.Init(graph.get()));
        ASSERT_EQ(renderer.ConnectIn(graph.get(), pin.get()), win::S_OK);
    }

    // The first member, so it is destroyed last, after the wrappers whose filters it holds.
    ComPtr<win::IFilterGraph2> graph = NewGraph();
    TMWSysDevEnum cameras{win::CLSID_VideoInputDeviceCategory};
    TDSCatFilter camera;
    TDSSmartTee tee;
    std::unique_ptr<Grabber> grabber = std::make_unique<Grabber>();
    TDSNullRenderer renderer;
    Collected<Frame> frames;
};

TYPED_TEST_SUITE(SampleGrabberChain, GrabberTypes);

TYPED_TEST(SampleGrabberChain, EveryCameraFrameReachesTheHandlerAsRGB32) {
    ASSERT_NO_FATAL_FAILURE(this->Build());
    this->grabber->FillMediaType();
    // The RGB32 request carried no size, so 640 by 480 can come just from the type agreed with the
    // camera's side.
    EXPECT_EQ(FiguresOf(*this->grabber),
              (Figures{.Width = 640, .Height = 480, .PixelFormat = PixelFormat32bppARGB, .Filled = true}));

    constexpr int kSteps = 4;
    RunSteps(this->graph.get(), kSteps);

    const std::vector<Frame> seen = this->frames.Items();
    // Four steps give five frames: the one at time 0 and one more for each step. Nothing may be
    // lost or delivered twice.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kSteps + 1));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // Handlers get the time in seconds, while kFrame counts in units of which win::UNITS make
        // one second.
        EXPECT_DOUBLE_EQ(seen[i].time, static_cast<double>(i * kFrame) / win::UNITS);
        EXPECT_EQ(seen[i].length, 640 * 480 * 4);
        // Converted from YUV: every pixel opaque.
        EXPECT_TRUE(seen[i].opaque);
    }
}

TYPED_TEST(SampleGrabberChain, AGraphThatOutlivesItsWrapperNeverCallsTheFreedCallback) {
    ASSERT_NO_FATAL_FAILURE(this->Build());
    // Destroys the wrapper but not its filter, which the graph still holds along with its
    // connections. The run that follows sends frames through that filter, and a count of 0 shows
    // that none of them reached the old handler.
    this->grabber.reset();
    // The grabber filter runs on in the graph; it must have no callback left.
    RunSteps(this->graph.get(), 2);
    EXPECT_EQ(this->frames.Count(), 0u);
}

}  // namespace
}  // namespace pixhaul
