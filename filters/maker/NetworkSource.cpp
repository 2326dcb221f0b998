#include "filters/maker/NetworkSource.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "filters/maker/NetworkSource_Streams.h"
#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinString.h"

namespace filters {

namespace {

using namespace win;
using pixhaul::MWIPHTTPCameraProtocol;
using pixhaul::MWIPHTTPFFMPEGFilterParams;

std::atomic<int64_t> timeoutMs{5000};

int64_t RowBytes(int64_t width) {
    return (width * 3 + 3) / 4 * 4;
}

// A BSTR of the record as UTF-8; the one-character string U+0000 (what the
// component sends for "none") and nil are empty.
std::string Text(BSTR text) {
    if (text == nullptr) return {};
    std::u16string_view view(text, SysStringLen(text));
    if (const std::size_t nul = view.find(u'\0'); nul != std::u16string_view::npos) view = view.substr(0, nul);
    return WideToUtf8(view);
}

// A URL the protocol can take: its scheme, then a host, and no blanks or
// control characters anywhere.
bool UrlFits(const std::string& url, MWIPHTTPCameraProtocol protocol) {
    const bool http = protocol == MWIPHTTPCameraProtocol::HTTPSync || protocol == MWIPHTTPCameraProtocol::HTTPAsync;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::string name = url.substr(0, scheme);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    bool known = name == "rtsp";
    if (http) known = name == "http" || name == "https";
    if (protocol == MWIPHTTPCameraProtocol::MMS_WMV)
        known = name == "mms" || name == "mmsh" || name == "http" || name == "https";
    if (!known) return false;
    const std::size_t host = scheme + 3;
    if (host >= url.size() || url[host] == '/' || url[host] == ':') return false;
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// Which addresses a source takes: HTTP cameras, RTSP cameras, or (the ASF
// reader) Windows Media streams loaded through IFileSourceFilter.
enum class Family : uint8_t { Http, Rtsp, Asf };

class NetworkSourceFilter;

// What both outputs share: the one type the filter offers them (of their
// major type), and the stream's waits rearmed as the streaming thread
// starts and ended before it is waited for.
// Thread contract: as SourcePin.
class NetworkOutputPin : public SourcePin {
public:
    NetworkOutputPin(NetworkSourceFilter& filter, std::u16string name, const GUID& major);

    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    // A copy of the type the filter offers this output; empty when none.
    AmMediaType OfferedType() const;

    NetworkSourceFilter& owner_;

private:
    const GUID major_;
};

// The source's video output pin.
// Thread contract: as SourcePin. Its size is set while the filter is
// stopped (connection) and read by FillBuffer on the streaming thread.
class NetworkSourcePin final : public NetworkOutputPin {
public:
    NetworkSourcePin(NetworkSourceFilter& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

protected:
    HRESULT SetMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    REFERENCE_TIME FrameInterval() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    LONG width_ = 0;   // the connection's; set while stopped
    LONG height_ = 0;  // the connection's; set while stopped
    int64_t stride_ = 0;
};

// The camera's sound: 16-bit PCM at the stream's rate and channels, in
// buffers of 50 ms, live like the pictures. Made the first time a stream
// with sound is set up; while the filter's stream has none it offers nothing.
// Thread contract: as NetworkSourcePin.
class NetworkAudioPin final : public NetworkOutputPin {
public:
    NetworkAudioPin(NetworkSourceFilter& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

protected:
    HRESULT SetMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    REFERENCE_TIME FrameInterval() override { return interval_; }
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    // The connection's; set while stopped.
    int rate_ = 0;
    int channels_ = 0;
    int frames_ = 0;  // sound frames a buffer
    REFERENCE_TIME interval_ = 0;
};

// Thread contract: as SourceFilter. SetParams runs on the thread that
// builds the graph while the filter is stopped; Stop, from any thread, ends
// the wait of a SetParams in progress. The stream is set up by SetParams
// while stopped and read by the two streaming threads while running (see
// CameraStream); a streaming thread that finds it closed reopens it under
// openMutex_. mutex_ guards the pointer and the offered types.
class NetworkSourceFilter final : public SourceFilter,
                                  public pixhaul::IMWIPHTTPSource,
                                  public pixhaul::IMWIPHTTPFFMPEGSource,
                                  public IFileSourceFilter {
public:
    NetworkSourceFilter(const CLSID& clsid, Family family, bool plainInterface)
        : SourceFilter(clsid), family_(family), plainInterface_(plainInterface) {
        AddPin<NetworkSourcePin>(*this, family == Family::Asf ? u"Raw Video 0" : u"Video");
    }

    WIN_FORWARD_IUNKNOWN(SourceFilter)

    // Both interfaces share the one operation; FindInterface hands out only
    // the filter's own.
    HRESULT SetParams(MWIPHTTPFFMPEGFilterParams Params) override {
        try {
            const auto protocol = static_cast<MWIPHTTPCameraProtocol>(Params.Protocol);
            const bool http =
                protocol == MWIPHTTPCameraProtocol::HTTPSync || protocol == MWIPHTTPCameraProtocol::HTTPAsync;
            const bool rtsp = protocol == MWIPHTTPCameraProtocol::RTSPTCP ||
                              protocol == MWIPHTTPCameraProtocol::RTSPUDP ||
                              protocol == MWIPHTTPCameraProtocol::RTSPHTTP;
            if (!(family_ == Family::Http ? http : rtsp)) return E_INVALIDARG;
            netcam::StreamSettings settings;
            settings.url = Text(Params.URL);
            settings.protocol = Params.Protocol;
            settings.username = Text(Params.Username);
            settings.password = Text(Params.Password);
            const bool sized = Params.Width > 0 && Params.Height > 0 && Params.Width <= 16384 && Params.Height <= 16384;
            return OpenStream(std::move(settings), sized ? Params.Width : 0, sized ? Params.Height : 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // IFileSourceFilter, the ASF reader's: an MMS address (played as MMS
    // over HTTP) or an HTTP one.
    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        try {
            if (pszFileName == nullptr) return E_POINTER;
            netcam::StreamSettings settings;
            settings.url = WideToUtf8(pszFileName);
            settings.protocol = static_cast<int32_t>(MWIPHTTPCameraProtocol::MMS_WMV);
            const HRESULT hr = OpenStream(settings, 0, 0);
            if (SUCCEEDED(hr)) {
                std::lock_guard lock(mutex_);
                loaded_ = pszFileName;
            }
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        if (ppszFileName == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *ppszFileName = nullptr;
        if (loaded_.empty()) return E_FAIL;
        const std::size_t bytes = (loaded_.size() + 1) * sizeof(char16_t);
        auto* copy = static_cast<char16_t*>(CoTaskMemAlloc(bytes));
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::copy(loaded_.c_str(), loaded_.c_str() + loaded_.size() + 1, copy);
        *ppszFileName = copy;
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE{};
        return S_OK;
    }

    HRESULT Stop() override {
        const bool streamed = !IsStopped();
        AbortStream();
        const HRESULT hr = SourceFilter::Stop();
        // An interrupted connection is no use: the next run connects again.
        // (A stopped filter's stream may be a SetParams' in progress.)
        if (auto stream = Stream(); stream && streamed) {
            std::lock_guard lock(openMutex_);
            stream->Want(false, false);
            stream->Close();
        }
        return hr;
    }
    HRESULT Pause() override {
        // What is connected takes the stream; the rest is dropped as it is read.
        if (IsStopped()) {
            if (auto stream = Stream()) {
                std::lock_guard lock(openMutex_);
                stream->Want(Pin(0)->IsConnected(), audioPin_ != nullptr && audioPin_->IsConnected());
            }
        }
        return SourceFilter::Pause();
    }

    // The stream, connected again if a Stop closed it; on a streaming thread.
    HRESULT EnsureOpen(netcam::CameraStream& stream) {
        std::lock_guard lock(openMutex_);
        return stream.IsOpen() ? S_OK : stream.Open(settings_);
    }

    // Connects and probes on the caller's thread; the pin then offers the
    // picture (width x height when both are above 0).
    HRESULT OpenStream(netcam::StreamSettings settings, LONG width, LONG height) {
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        settings.timeout = NetworkSourceTimeout();
        if (!UrlFits(settings.url, static_cast<MWIPHTTPCameraProtocol>(settings.protocol))) return E_INVALIDARG;
        std::shared_ptr<netcam::CameraStream> stream = netcam::MakeCameraStream(settings.protocol);
        if (!stream) return E_INVALIDARG;
        {
            std::lock_guard lock(mutex_);
            stream_ = stream;  // from here on Stop can end its waits
            offered_.Clear();
            offeredAudio_.Clear();
        }
        const HRESULT hr = stream->Open(settings);
        if (FAILED(hr)) {
            std::lock_guard lock(mutex_);
            stream_.reset();
            return hr;
        }
        if (width <= 0 || height <= 0) {
            width = stream->Width();
            height = stream->Height();
        }
        AmMediaType type = MakeVideoInfoType(MEDIASUBTYPE_RGB24, width, height, 24, stream->Interval());
        AmMediaType sound;
        if (stream->AudioRate() > 0) {
            sound = MakePcmAudioType(static_cast<WORD>(stream->AudioChannels()),
                                     static_cast<DWORD>(stream->AudioRate()), 16);
            if (audioPin_ == nullptr)
                audioPin_ = AddPin<NetworkAudioPin>(*this, family_ == Family::Asf ? u"Raw Audio 1" : u"Audio");
        }
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
        offered_ = std::move(type);
        offeredAudio_ = std::move(sound);
        return S_OK;
    }

    void AbortStream() {
        std::lock_guard lock(mutex_);
        if (stream_) stream_->Abort();
    }
    std::shared_ptr<netcam::CameraStream> Stream() const {
        std::lock_guard lock(mutex_);
        return stream_;
    }
    const netcam::StreamSettings& Settings() const { return settings_; }
    // A copy of the offered type; empty (no major type) before SetParams.
    AmMediaType Offered() const {
        std::lock_guard lock(mutex_);
        return offered_;
    }
    // The sound's; empty while the stream has none.
    AmMediaType OfferedAudio() const {
        std::lock_guard lock(mutex_);
        return offeredAudio_;
    }

protected:
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override {
        if (plainInterface_ && riid == pixhaul::IID_IMWIPHTTPSource)
            return static_cast<pixhaul::IMWIPHTTPSource*>(this);
        if (family_ != Family::Asf && !plainInterface_ && riid == pixhaul::IID_IMWIPHTTPFFMPEGSource)
            return static_cast<pixhaul::IMWIPHTTPFFMPEGSource*>(this);
        if (family_ == Family::Asf && riid == IID_IFileSourceFilter) return static_cast<IFileSourceFilter*>(this);
        return SourceFilter::FindInterface(riid);
    }

private:
    const Family family_;
    const bool plainInterface_;
    mutable std::mutex mutex_;  // guards stream_, offered_, offeredAudio_ and loaded_
    std::mutex openMutex_;      // one thread at a time opens or closes the stream
    std::shared_ptr<netcam::CameraStream> stream_;
    AmMediaType offered_;
    AmMediaType offeredAudio_;
    NetworkAudioPin* audioPin_ = nullptr;  // owned as a pin; made while stopped, then kept
    std::u16string loaded_;
    // Written by SetParams while stopped, read by the streaming thread.
    netcam::StreamSettings settings_;
};

NetworkOutputPin::NetworkOutputPin(NetworkSourceFilter& filter, std::u16string name, const GUID& major)
    : SourcePin(filter, std::move(name), &PIN_CATEGORY_CAPTURE), owner_(filter), major_(major) {}

AmMediaType NetworkOutputPin::OfferedType() const {
    return major_ == MEDIATYPE_Audio ? owner_.OfferedAudio() : owner_.Offered();
}

HRESULT NetworkOutputPin::GetMediaType(int position, AmMediaType& mt) {
    try {
        const AmMediaType offered = OfferedType();
        return OfferOneMediaType(position, mt, offered.majortype == major_ ? &offered : nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT NetworkOutputPin::Active() {
    if (auto stream = owner_.Stream()) stream->Rearm();
    return SourcePin::Active();
}

HRESULT NetworkOutputPin::Inactive() {
    // Ends the streaming threads' waits for the camera before waiting for them.
    owner_.AbortStream();
    return SourcePin::Inactive();
}

NetworkSourcePin::NetworkSourcePin(NetworkSourceFilter& filter, std::u16string name)
    : NetworkOutputPin(filter, std::move(name), MEDIATYPE_Video) {}

HRESULT NetworkSourcePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    const AmMediaType offered = OfferedType();
    if (offered.majortype != MEDIATYPE_Video || mt.majortype != MEDIATYPE_Video ||
        mt.subtype != MEDIASUBTYPE_RGB24 || mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* want = offered.FormatAs<VIDEOINFOHEADER>();
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    if (vih->bmiHeader.biWidth != want->bmiHeader.biWidth || vih->bmiHeader.biHeight != want->bmiHeader.biHeight ||
        vih->bmiHeader.biBitCount != 24 || vih->bmiHeader.biCompression != BI_RGB)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT NetworkSourcePin::SetMediaType(const AM_MEDIA_TYPE& mt) {
    HRESULT hr = SourcePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    width_ = vih->bmiHeader.biWidth;
    height_ = vih->bmiHeader.biHeight;
    stride_ = RowBytes(width_);
    return S_OK;
}

HRESULT NetworkSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const LONG bytes = static_cast<LONG>(stride_ * height_);
    if (bytes <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return RequestBuffers(alloc, props, 4, bytes);
}

REFERENCE_TIME NetworkSourcePin::FrameInterval() {
    const auto* vih = CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
    return vih != nullptr && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : UNITS / 10;
}

HRESULT NetworkSourcePin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    const LONG bytes = static_cast<LONG>(stride_ * height_);
    if (sample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;
    const std::shared_ptr<netcam::CameraStream> stream = owner_.Stream();
    if (!stream) return VFW_E_NOT_CONNECTED;
    if (const HRESULT hr = owner_.EnsureOpen(*stream); FAILED(hr)) return hr;
    const netcam::FrameTarget target{data, stride_, width_, height_};
    const HRESULT hr = stream->ReadFrame(target);
    if (hr != S_OK) return hr;
    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    SetFrameMediaTime(sample, FrameInterval());
    return S_OK;
}

NetworkAudioPin::NetworkAudioPin(NetworkSourceFilter& filter, std::u16string name)
    : NetworkOutputPin(filter, std::move(name), MEDIATYPE_Audio) {}

HRESULT NetworkAudioPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    const AmMediaType offered = OfferedType();
    if (offered.majortype != MEDIATYPE_Audio || mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX want;
    WAVEFORMATEX wfx;
    std::memcpy(&want, offered.pbFormat, sizeof want);
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nSamplesPerSec != want.nSamplesPerSec ||
        wfx.nChannels != want.nChannels || wfx.wBitsPerSample != 16 || wfx.nBlockAlign != want.nBlockAlign)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT NetworkAudioPin::SetMediaType(const AM_MEDIA_TYPE& mt) {
    HRESULT hr = SourcePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    rate_ = static_cast<int>(wfx.nSamplesPerSec);
    channels_ = wfx.nChannels;
    frames_ = std::max(1, rate_ / 20);
    interval_ = UNITS * frames_ / rate_;
    return S_OK;
}

HRESULT NetworkAudioPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const LONG bytes = static_cast<LONG>(frames_ * channels_ * 2);
    if (bytes <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return RequestBuffers(alloc, props, 4, bytes);
}

HRESULT NetworkAudioPin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    const LONG bytes = static_cast<LONG>(frames_ * channels_ * 2);
    if (sample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;
    const std::shared_ptr<netcam::CameraStream> stream = owner_.Stream();
    if (!stream) return VFW_E_NOT_CONNECTED;
    // A failure to connect is the video output's to report: the sound just ends.
    if (FAILED(owner_.EnsureOpen(*stream))) return S_FALSE;
    if (stream->AudioRate() != rate_ || stream->AudioChannels() != channels_) return S_FALSE;
    const HRESULT hr = stream->ReadAudio(reinterpret_cast<int16_t*>(data), frames_);
    if (hr != S_OK) return hr;
    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    SetFrameMediaTime(sample, interval_);
    return S_OK;
}

void Register(const CLSID& clsid, const char16_t* name, Family family, bool plainInterface) {
    RegisteredFilter entry;
    entry.clsid = clsid;
    entry.factory = [clsid, family, plainInterface](ComPtr<IUnknown>& object) {
        object = MakeCom<NetworkSourceFilter>(clsid, family, plainInterface)->GetUnknown();
        return S_OK;
    };
    entry.friendlyName = name;
    entry.categories = {CLSID_LegacyAmFilterCategory};
    entry.merit = MERIT_DO_NOT_USE;
    entry.pins = {RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}, false, false, false}};
    FilterRegistry::Register(std::move(entry));
}

}  // namespace

void SetNetworkSourceTimeout(std::chrono::milliseconds timeout) {
    timeoutMs.store(std::max<int64_t>(1, timeout.count()));
}

std::chrono::milliseconds NetworkSourceTimeout() {
    return std::chrono::milliseconds(timeoutMs.load());
}

void RegisterNetworkSources() {
    static const bool registered = [] {
        Register(pixhaul::CLSID_MWIPHTTPSource, u"IP HTTP Source", Family::Http, true);
        Register(pixhaul::CLSID_MWIPHTTPFFMPEGSource, u"IP HTTP FFMPEG Source", Family::Http, false);
        Register(pixhaul::CLSID_MWRTSPSource, u"RTSP Source", Family::Rtsp, false);
        Register(pixhaul::CLSID_MWRTSPFFMPEGSource, u"RTSP FFMPEG Source", Family::Rtsp, false);
        Register(CLSID_WMAsfReader, u"WM ASF Reader", Family::Asf, false);
        return true;
    }();
    (void)registered;
}

}  // namespace filters
