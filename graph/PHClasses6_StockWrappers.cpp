#include "graph/PHClasses6_StockWrappers.h"

#include <algorithm>
#include <cmath>

#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/com/Guard.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/InfTee.h"
#include "platform/dshow/stock/NullRenderer.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::WideString;

namespace {

// ---- The file sinks' shared steps ---------------------------------------------

// Takes IFileSinkFilter2 or, only when the filter lacks it, IFileSinkFilter.
bool TakeFileSink(win::IBaseFilter* Filter, ComPtr<win::IFileSinkFilter2>& Sink2,
                  ComPtr<win::IFileSinkFilter>& Sink) {
    if (Filter == nullptr) return false;
    if (!FAILED(Filter->QueryInterface(win::IID_IFileSinkFilter2, Sink2.put_void())) && Sink2) return true;
    Sink2.Reset();
    if (!FAILED(Filter->QueryInterface(win::IID_IFileSinkFilter, Sink.put_void())) && Sink) return true;
    Sink.Reset();
    return false;
}

// Hands the name to whichever sink interface is held, as given: a file name
// never passes through the ANSI code page, which could change it.
void GiveFileName(TDSBaseFilter& Wrapper, win::IFileSinkFilter2* Sink2, win::IFileSinkFilter* Sink,
                  const WideString& Name) {
    try {
        HRESULT hr = win::S_OK;
        if (Sink2 != nullptr)
            hr = Sink2->SetFileName(Name.c_str(), nullptr);
        else if (Sink != nullptr)
            hr = Sink->SetFileName(Name.c_str(), nullptr);
        if (FAILED(hr)) Wrapper.OnErrorS(u"Unable to set file name: " + Name);
    } catch (...) {
        Wrapper.OnErrorS(u"Unable to set file name: " + Name);
    }
}

// The text of a refused volume.
WideString PutVolumeError(HRESULT hr) {
    switch (hr) {
        case win::E_INVALIDARG:
            return u"Unable to put audio volume. E_INVALIDARG error.";
        case win::E_NOTIMPL:
            return u"Unable to put audio volume. E_NOTIMPL error.";
        case win::E_FAIL:
            return u"Unable to put audio volume. E_FAIL error.";
        default:
            return u"Unable to put audio volume.";
    }
}

// Rounds to the nearest integer, halves to the even neighbour.
double Round(double Value) {
    return std::nearbyint(Value);
}

Integer Clamped(double Value, Integer Low, Integer High) {
    return static_cast<Integer>(std::clamp(Value, static_cast<double>(Low), static_cast<double>(High)));
}

// The major types an audio source's output may carry its audio in; GUID_NULL
// is the unset major type (MEDIATYPE_NULL).
bool IsAudioCarrier(const win::GUID& Major) {
    static const win::GUID kMajors[] = {
        win::MEDIATYPE_Audio,          win::MEDIATYPE_Interleaved,
        win::MEDIATYPE_AnalogAudio,    win::GUID_NULL,
        win::MEDIATYPE_MPEG2_PACK,     win::MEDIATYPE_MPEG2_PES,
        win::MEDIATYPE_MPEG2_SECTIONS, win::MEDIATYPE_MPEG1SystemStream,
    };
    return std::find(std::begin(kMajors), std::end(kMajors), Major) != std::end(kMajors);
}

bool OffersAudio(win::IPin* Pin) {
    TMWEnumMediaType types(Pin);
    for (Integer i = 0; i < types.GetCount(); ++i)
        if (IsAudioCarrier(types.GetItem(i)->GetMajorType())) return true;
    return false;
}

}  // namespace

// ---- TDSSmartTee ----------------------------------------------------------------

TDSSmartTee::TDSSmartTee() {
    Name = u"Smart Tee";
}

TDSSmartTee::~TDSSmartTee() = default;

win::Boolean TDSSmartTee::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_SmartTee);
}

// ---- TDSInfTee ------------------------------------------------------------------

TDSInfTee::TDSInfTee() {
    Name = u"Inf Tee";
}

TDSInfTee::~TDSInfTee() {
    TDSInfTee::Clear();
}

void TDSInfTee::Clear() {
    UpstreamPin.Reset();
    TDSBaseFilter::Clear();
}

HRESULT TDSInfTee::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return win::GuardedOr(win::E_FAIL, [&]() -> HRESULT {
        ComPtr<win::IPin> input;
        if (!GetInPin(1, input)) return win::E_FAIL;
        if (Graph == nullptr) return win::E_POINTER;
        const HRESULT hr = Graph->Connect(Pin, input.get());
        if (hr == win::S_OK) {
            ComPtr<win::IPin> peer;
            if (!FAILED(input->ConnectedTo(peer.put())) && peer) UpstreamPin = peer;
        }
        return hr;
    });
}

win::Boolean TDSInfTee::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_InfTee);
}

win::Boolean TDSInfTee::CheckConnection(win::IFilterGraph2* Graph) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        ComPtr<win::IPin> input;
        if (!UpstreamPin || !GetInPin(1, input)) return false;
        if (PinConnected(input.get())) return true;
        // ConnectIn replaces UpstreamPin; keep the pin alive through the call.
        const ComPtr<win::IPin> upstream = UpstreamPin;
        return ConnectIn(Graph, upstream.get()) == win::S_OK;
    });
}

// ---- TDSFileWriter --------------------------------------------------------------

TDSFileWriter::TDSFileWriter() {
    Name = u"File Writer";
}

TDSFileWriter::~TDSFileWriter() {
    TDSFileWriter::Clear();
}

void TDSFileWriter::Clear() {
    FileSink2.Reset();
    FileSink.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSFileWriter::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_FileWriter);
}

win::Boolean TDSFileWriter::InitEx(win::IFilterGraph2* Graph, const WideString& FriendlyName) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        return filter_wrapper::BindFilterByName(Graph, DevEnum, FriendlyName, Filter);
    });
}

win::Boolean TDSFileWriter::InitIntf() {
    IntfAvailable = false;
    try {
        IntfAvailable = TakeFileSink(Filter.get(), FileSink2, FileSink);
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

void TDSFileWriter::SetFileName(const WideString& AFileName) {
    FileName = AFileName;
    GiveFileName(*this, FileSink2.get(), FileSink.get(), AFileName);
}

// ---- TDSDump --------------------------------------------------------------------

TDSDump::TDSDump() {
    Name = u"Dump";
}

TDSDump::~TDSDump() {
    TDSDump::Clear();
}

void TDSDump::Clear() {
    FileSink2.Reset();
    FileSink.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSDump::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_MWDump);
}

win::Boolean TDSDump::InitIntf() {
    IntfAvailable = false;
    try {
        IntfAvailable = TakeFileSink(Filter.get(), FileSink2, FileSink);
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

void TDSDump::SetFileName(const WideString& AFileName) {
    FileName = AFileName;
    GiveFileName(*this, FileSink2.get(), FileSink.get(), AFileName);
}

win::ComPtr<win::IFileSinkFilter> SinkOf(const win::ComPtr<win::IFileSinkFilter>& Sink,
                                         const win::ComPtr<win::IFileSinkFilter2>& Sink2) {
    if (Sink) return Sink;
    return win::ComPtr<win::IFileSinkFilter>(Sink2.get());
}

// ---- TDSNullRenderer ------------------------------------------------------------

TDSNullRenderer::TDSNullRenderer() {
    Name = u"Null Renderer";
}

TDSNullRenderer::~TDSNullRenderer() = default;

win::Boolean TDSNullRenderer::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_NullRenderer);
}

// ---- TDSAudioOutput -------------------------------------------------------------

TDSAudioOutput::TDSAudioOutput() {
    Name = u"Audio Output";
}

TDSAudioOutput::~TDSAudioOutput() {
    TDSAudioOutput::Clear();
}

void TDSAudioOutput::Clear() {
    BasicAudio.Reset();
    TDSCatFilter::Clear();
}

win::Boolean TDSAudioOutput::InitIntf() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!Filter) return false;
        return !FAILED(Filter->QueryInterface(win::IID_IBasicAudio, BasicAudio.put_void())) && BasicAudio;
    });
}

void TDSAudioOutput::SetVolume(Integer Value) {
    Volume = Value;
    if (!BasicAudio) return;
    win::SwallowingExceptions([&] {
        const Integer volume = std::max<Integer>(Value, 0);
        const win::LONG level = volume <= 1000 ? (volume - 1000) * 10 : 0;
        const HRESULT hr = BasicAudio->put_Volume(level);
        if (FAILED(hr)) OnErrorS(PutVolumeError(hr));
    });
}

Integer TDSAudioOutput::GetVolume() {
    if (!BasicAudio) return 0;
    return win::GuardedOr(0, [&]() -> Integer {
        win::LONG level = 0;
        if (FAILED(BasicAudio->get_Volume(&level))) {
            OnErrorS(u"Unable to get audio volume.");
            return 0;
        }
        Volume = Clamped(Round(level / 10.0) + 1000.0, 0, 1000);
        return Volume;
    });
}

void TDSAudioOutput::SetBalance(Integer Value) {
    Balance = Value;
    if (!BasicAudio) return;
    win::SwallowingExceptions([&] {
        const Integer balance = std::clamp<Integer>(Value, -100, 100);
        if (FAILED(BasicAudio->put_Balance(balance * 100))) OnErrorS(u"Unable to put audio balance.");
    });
}

Integer TDSAudioOutput::GetBalance() {
    if (!BasicAudio) return 0;
    return win::GuardedOr(0, [&]() -> Integer {
        win::LONG balance = 0;
        if (FAILED(BasicAudio->get_Balance(&balance))) {
            OnErrorS(u"Unable to get audio balance.");
            return 0;
        }
        Balance = Clamped(Round(balance / 100.0), -100, 100);
        return Balance;
    });
}

// ---- TDSAudioInput --------------------------------------------------------------

TDSAudioInput::TDSAudioInput() {
    Name = u"Audio Input";
}

TDSAudioInput::~TDSAudioInput() {
    TDSAudioInput::Clear();
}

void TDSAudioInput::Clear() {
    OutputPin.Reset();
    TDSCatFilter::Clear();
}

void TDSAudioInput::FindOutput() {
    try {
        ComPtr<win::IPin> pin;
        for (Integer n = 1; GetOutPin(n, pin); ++n) {
            if (OffersAudio(pin.get())) {
                OutputPin = pin;
                return;
            }
        }
    } catch (...) {
    }
}

// ---- TDSMPEGDemux ---------------------------------------------------------------

TDSMPEGDemux::TDSMPEGDemux() {
    Name = u"MPEG-2 Demux";
}

TDSMPEGDemux::~TDSMPEGDemux() {
    TDSMPEGDemux::Clear();
}

void TDSMPEGDemux::Clear() {
    Demultiplexer.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSMPEGDemux::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, win::CLSID_MPEG2Demultiplexer);
}

win::Boolean TDSMPEGDemux::InitIntf() {
    IntfAvailable = false;
    try {
        if (!Filter) return false;
        IntfAvailable =
            !FAILED(Filter->QueryInterface(win::IID_IMpeg2Demultiplexer, Demultiplexer.put_void())) &&
            Demultiplexer;
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

}  // namespace pixhaul
