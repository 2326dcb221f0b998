#include "graph/PHClasses6_SampleGrabbers.h"

#include <cstring>
#include <limits>

#include "platform/com/Guard.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinRecords.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::WideString;

namespace {

// ---- What both grabbers do ------------------------------------------------------

// The grabber's callback slots: SampleCB and BufferCB.
constexpr win::LONG kSampleMethod = 0;
constexpr win::LONG kBufferMethod = 1;

// Takes every callback, the wrapper's or a host's, off the grabber.
void DetachCallbacks(win::ISampleGrabber* Grabber) {
    if (Grabber == nullptr) return;
    Grabber->SetCallback(nullptr, kBufferMethod);
    Grabber->SetCallback(nullptr, kSampleMethod);
}

// The type SetMediaType asks the grabber for; false when there is none to
// ask (an RGB24 size that is negative or whose frame does not fit in 32 bits).
bool WantedType(TDSSampleGrabberMediaType Kind, Integer Width, Integer Height, win::AmMediaType& Type) {
    Type.Clear();
    switch (Kind) {
        case TDSSampleGrabberMediaType::SG_RGB24: {
            if (Width < 0 || Height < 0) return false;
            const int64_t frameBytes = int64_t{Width} * int64_t{Height} * 3;
            if (frameBytes > int64_t{std::numeric_limits<win::DWORD>::max()}) return false;
            win::VIDEOINFOHEADER vih;
            vih.rcSource = win::RECT{0, 0, Width, Height};
            vih.rcTarget = win::RECT{0, 0, Width, Height};
            vih.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
            vih.bmiHeader.biWidth = Width;
            vih.bmiHeader.biHeight = Height;
            vih.bmiHeader.biPlanes = 1;
            vih.bmiHeader.biBitCount = 24;
            vih.bmiHeader.biCompression = win::BI_RGB;
            vih.bmiHeader.biSizeImage = static_cast<win::DWORD>(frameBytes);
            Type.majortype = win::MEDIATYPE_Video;
            Type.subtype = win::MEDIASUBTYPE_RGB24;
            Type.formattype = win::FORMAT_VideoInfo;
            Type.bFixedSizeSamples = win::TRUE;
            Type.lSampleSize = static_cast<win::ULONG>(frameBytes);
            return Type.SetFormat(&vih, sizeof(vih));
        }
        case TDSSampleGrabberMediaType::SG_RGB32:
            Type.majortype = win::MEDIATYPE_Video;
            Type.subtype = win::MEDIASUBTYPE_RGB32;
            return true;
        case TDSSampleGrabberMediaType::SG_PCM:
            Type.majortype = win::MEDIATYPE_Audio;
            Type.subtype = win::MEDIASUBTYPE_PCM;
            Type.formattype = win::FORMAT_WaveFormatEx;
            return true;
    }
    return false;
}

void AskForType(win::ISampleGrabber* Grabber, TDSSampleGrabberMediaType Kind, Integer Width, Integer Height) {
    if (Grabber == nullptr) return;
    win::AmMediaType type;
    if (WantedType(Kind, Width, Height, type)) Grabber->SetMediaType(&type);
}

// A format block as its structure, when it holds a whole one.
template <class T>
bool ReadFormat(const win::AM_MEDIA_TYPE& Type, T& Record) {
    if (Type.pbFormat == nullptr || Type.cbFormat < sizeof(T)) return false;
    std::memcpy(&Record, Type.pbFormat, sizeof(T));
    return true;
}

Integer PixelFormatOf(win::WORD BitCount) {
    switch (BitCount) {
        case 24:
            return PixelFormat24bppRGB;
        case 32:
            return PixelFormat32bppARGB;
        default:
            return 0;
    }
}

// What FillMediaType reads. The video fields start cleared at every read;
// the audio ones change only when audio is read.
struct ConnectedFormat {
    bool Filled = false;
    Integer Width = 0;
    Integer Height = 0;
    Integer PixelFormat = 0;
    Integer SampleRate = 0;
    Integer Channels = 0;
    Integer BitsPerSample = 0;
    Integer BytesPerSecond = 0;
    Integer BlockAlign = 0;
};

// Reads the grabber's connected type into Format (its video fields cleared
// first). Filled stays false when there is no grabber, no connection, or
// anything raised.
void ReadConnectedFormat(win::ISampleGrabber* Grabber, ConnectedFormat& Format) {
    Format.Filled = false;
    Format.Width = 0;
    Format.Height = 0;
    Format.PixelFormat = 0;
    if (Grabber == nullptr) return;
    try {
        win::AmMediaType type;  // frees what the grabber copies into it
        if (FAILED(Grabber->GetConnectedMediaType(&type))) return;
        win::BITMAPINFOHEADER bmi;
        bool video = false;
        if (type.majortype == win::MEDIATYPE_Video && type.formattype == win::FORMAT_VideoInfo) {
            win::VIDEOINFOHEADER vih;
            if ((video = ReadFormat(type, vih))) bmi = vih.bmiHeader;
        } else if (type.majortype == win::MEDIATYPE_Video && type.formattype == win::FORMAT_VideoInfo2) {
            win::VIDEOINFOHEADER2 vih2;
            if ((video = ReadFormat(type, vih2))) bmi = vih2.bmiHeader;
        } else if (type.majortype == win::MEDIATYPE_Audio && type.formattype == win::FORMAT_WaveFormatEx) {
            win::WAVEFORMATEX wfx;
            if (ReadFormat(type, wfx)) {
                Format.SampleRate = static_cast<Integer>(wfx.nSamplesPerSec);
                Format.Channels = wfx.nChannels;
                Format.BitsPerSample = wfx.wBitsPerSample;
                Format.BytesPerSecond = static_cast<Integer>(wfx.nAvgBytesPerSec);
                Format.BlockAlign = wfx.nBlockAlign;
            }
        }
        if (video) {
            Format.Width = bmi.biWidth;
            Format.Height = bmi.biHeight;
            Format.PixelFormat = PixelFormatOf(bmi.biBitCount);
        }
        Format.Filled = true;
    } catch (...) {
        Format.Filled = false;
    }
}

}  // namespace

// ---- TDSSampleGrabberCB -------------------------------------------------------

TDSSampleGrabberCB::TDSSampleGrabberCB(win::TComponent* AOwner) : win::TComponent(AOwner) {}

TDSSampleGrabberCB::~TDSSampleGrabberCB() = default;

HRESULT TDSSampleGrabberCB::QueryInterface(win::REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return win::E_POINTER;
    if (riid == win::IID_IUnknown || riid == win::IID_ISampleGrabberCB) {
        *ppvObject = static_cast<win::ISampleGrabberCB*>(this);
        return win::S_OK;
    }
    *ppvObject = nullptr;
    return win::E_NOINTERFACE;
}

// The wrapper owns this object; the grabber's references do not count.
win::ULONG TDSSampleGrabberCB::AddRef() {
    return 1;
}

win::ULONG TDSSampleGrabberCB::Release() {
    return 1;
}

HRESULT TDSSampleGrabberCB::SampleCB(double SampleTime, win::IMediaSample* pSample) {
    // Nothing a handler raises may reach the grabber's streaming thread.
    win::SwallowingExceptions([&] {
        if (OnSampleCB) OnSampleCB(SampleTime, pSample);
    });
    return win::S_OK;
}

HRESULT TDSSampleGrabberCB::BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) {
    win::SwallowingExceptions([&] {
        if (OnBufferCB) OnBufferCB(SampleTime, pBuffer, BufferLen);
    });
    return win::S_OK;
}

// ---- TDSSampleGrabber -----------------------------------------------------------

TDSSampleGrabber::TDSSampleGrabber() : FCallback(std::make_unique<TDSSampleGrabberCB>()) {
    Name = u"Sample Grabber";
}

TDSSampleGrabber::~TDSSampleGrabber() {
    // Detached here, before FCallback goes: the grabber may live on in a graph.
    TDSSampleGrabber::Clear();
}

void TDSSampleGrabber::Clear() {
    win::SwallowingExceptions([&] { DetachCallbacks(Grabber.get()); });
    Grabber.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSSampleGrabber::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_SampleGrabber);
}

win::Boolean TDSSampleGrabber::InitIntf() {
    try {
        IntfAvailable = false;
        ComPtr<win::ISampleGrabber> grabber;
        if (Filter && !FAILED(Filter->QueryInterface(win::IID_ISampleGrabber, grabber.put_void())) &&
            grabber) {
            // A grabber of an earlier filter keeps no callback of ours.
            if (Grabber && Grabber != grabber) DetachCallbacks(Grabber.get());
            Grabber = grabber;
            IntfAvailable = true;
        } else if (Grabber) {
            // IntfAvailable False means no grabber is held.
            DetachCallbacks(Grabber.get());
            Grabber.Reset();
        }
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

void TDSSampleGrabber::SetMediaType() {
    win::SwallowingExceptions([&] { AskForType(Grabber.get(), MediaType, Width, Height); });
}

win::Boolean TDSSampleGrabber::ApplyParams() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!Grabber) return false;
        Grabber->SetOneShot(OneShot ? win::TRUE : win::FALSE);
        Grabber->SetBufferSamples(BufferSamples ? win::TRUE : win::FALSE);
        return true;
    });
}

win::Boolean TDSSampleGrabber::SetCB() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        FCallback->OnSampleCB = OnSampleCB;
        FCallback->OnBufferCB = OnBufferCB;
        if (!Grabber) return false;
        return Grabber->SetCallback(FCallback.get(), UseSampleCB ? kSampleMethod : kBufferMethod) ==
               win::S_OK;
    });
}

void TDSSampleGrabber::FillMediaType() {
    ConnectedFormat format{.SampleRate = SampleRate,
                           .Channels = Channels,
                           .BitsPerSample = BitsPerSample,
                           .BytesPerSecond = BytesPerSecond,
                           .BlockAlign = BlockAlign};
    ReadConnectedFormat(Grabber.get(), format);
    MediaTypeFilled = format.Filled;
    Width = format.Width;
    Height = format.Height;
    PixelFormat = format.PixelFormat;
    SampleRate = format.SampleRate;
    Channels = format.Channels;
    BitsPerSample = format.BitsPerSample;
    BytesPerSecond = format.BytesPerSecond;
    BlockAlign = format.BlockAlign;
}

// ---- TDSSampleGrabber5 ----------------------------------------------------------

TDSSampleGrabber5::TDSSampleGrabber5(win::TComponent* AOwner) : win::TComponent(AOwner) {
    FilterName = u"Sample Grabber";
}

TDSSampleGrabber5::~TDSSampleGrabber5() {
    Clear();
}

const win::PropertyTable<TDSSampleGrabber5>& TDSSampleGrabber5::Properties() {
    using win::Published;
    static const win::PropertyTable<TDSSampleGrabber5> table{
        Published("MethodToCall", &TDSSampleGrabber5::MethodToCall, &TDSSampleGrabber5::set_MethodToCall, 0),
        Published("BitsPerSample", &TDSSampleGrabber5::BitsPerSample),
        Published("BlockAlign", &TDSSampleGrabber5::BlockAlign),
        Published("BytesPerSecond", &TDSSampleGrabber5::BytesPerSecond),
        Published("Channels", &TDSSampleGrabber5::Channels),
        Published("MediaTypeFilled", &TDSSampleGrabber5::MediaTypeFilled),
        Published("PixelFormat", &TDSSampleGrabber5::PixelFormat),
        Published("SampleRate", &TDSSampleGrabber5::SampleRate),
    };
    return table;
}

void TDSSampleGrabber5::Clear() {
    win::SwallowingExceptions([&] { DetachCallbacks(Grabber.get()); });
    Grabber.Reset();
    Filter.Reset();
    IntfAvailable = false;
}

win::Boolean TDSSampleGrabber5::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_SampleGrabber);
}

win::Boolean TDSSampleGrabber5::InitCLSID(win::IFilterGraph2* Graph, const win::GUID& ClassId) {
    return filter_wrapper::CreateFilterInGraph(Graph, ClassId, FilterName, Filter, OnError);
}

win::Boolean TDSSampleGrabber5::InitIntf() {
    try {
        IntfAvailable = false;
        ComPtr<win::ISampleGrabber> grabber;
        if (Filter && !FAILED(Filter->QueryInterface(win::IID_ISampleGrabber, grabber.put_void())) &&
            grabber) {
            if (Grabber && Grabber != grabber) DetachCallbacks(Grabber.get());
            Grabber = grabber;
            IntfAvailable = true;
        } else if (Grabber) {
            // IntfAvailable False means no grabber is held.
            DetachCallbacks(Grabber.get());
            Grabber.Reset();
        }
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

win::Boolean TDSSampleGrabber5::ApplyParameters() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!Grabber) return false;
        Grabber->SetOneShot(OneShot ? win::TRUE : win::FALSE);
        Grabber->SetBufferSamples(BufferSamples ? win::TRUE : win::FALSE);
        return Grabber->SetCallback(this, FMethodToCall) == win::S_OK;
    });
}

void TDSSampleGrabber5::SetMediaType() {
    win::SwallowingExceptions([&] { AskForType(Grabber.get(), MediaType, Width, Height); });
}

void TDSSampleGrabber5::FillMediaType() {
    ConnectedFormat format{.SampleRate = FSampleRate,
                           .Channels = FChannels,
                           .BitsPerSample = FBitsPerSample,
                           .BytesPerSecond = FBytesPerSecond,
                           .BlockAlign = FBlockAlign};
    ReadConnectedFormat(Grabber.get(), format);
    FMediaTypeFilled = format.Filled;
    Width = format.Width;
    Height = format.Height;
    FPixelFormat = format.PixelFormat;
    FSampleRate = format.SampleRate;
    FChannels = format.Channels;
    FBitsPerSample = format.BitsPerSample;
    FBytesPerSecond = format.BytesPerSecond;
    FBlockAlign = format.BlockAlign;
}

void TDSSampleGrabber5::OnErrorS(const WideString& Text) {
    filter_wrapper::SendError(OnError, Text);
}

HRESULT TDSSampleGrabber5::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, false);
}

HRESULT TDSSampleGrabber5::ConnectInX(win::IFilterGraph2* Graph, Integer n, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), n, Pin, false);
}

HRESULT TDSSampleGrabber5::ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, true);
}

HRESULT TDSSampleGrabber5::ConnectDirectInX(win::IFilterGraph2* Graph, Integer n, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), n, Pin, true);
}

win::Boolean TDSSampleGrabber5::GetInPin(Integer n, ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_INPUT, n, Pin);
}

win::Boolean TDSSampleGrabber5::GetOut(ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_OUTPUT, 1, Pin);
}

win::Boolean TDSSampleGrabber5::GetOutPin(Integer n, ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_OUTPUT, n, Pin);
}

win::Boolean TDSSampleGrabber5::GetFreePinByMediaType(win::PIN_DIRECTION Direction,
                                                      const win::GUID& MajorType, ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FreeFilterPin(Filter.get(), Direction, MajorType, Pin);
}

Integer TDSSampleGrabber5::PinsCount() {
    return filter_wrapper::CountPins(Filter.get());
}

HRESULT TDSSampleGrabber5::QueryInterface(win::REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return win::E_POINTER;
    // The grabber's callback is this object: it answers for itself.
    if (riid == win::IID_IUnknown || riid == win::IID_ISampleGrabberCB) {
        *ppvObject = static_cast<win::ISampleGrabberCB*>(this);
        return win::S_OK;
    }
    return filter_wrapper::QueryFilter(Filter.get(), riid, ppvObject);
}

// The owner frees this object; the grabber's references do not count.
win::ULONG TDSSampleGrabber5::AddRef() {
    return 1;
}

win::ULONG TDSSampleGrabber5::Release() {
    return 1;
}

HRESULT TDSSampleGrabber5::SampleCB(double SampleTime, win::IMediaSample* pSample) {
    win::SwallowingExceptions([&] {
        if (OnSampleCB) OnSampleCB(SampleTime, pSample);
    });
    return win::S_OK;
}

HRESULT TDSSampleGrabber5::BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) {
    win::SwallowingExceptions([&] {
        if (OnBufferCB) OnBufferCB(SampleTime, pBuffer, BufferLen);
    });
    return win::S_OK;
}

}  // namespace pixhaul
