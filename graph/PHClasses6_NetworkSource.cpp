#include "graph/PHClasses6_NetworkSource.h"

#include "platform/com/BStr.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::WideString;

namespace {

template <class I>
bool Take(TDSBaseFilter& Wrapper, const win::IID& Iid, ComPtr<I>& Intf) {
    Intf.Reset();
    if (win::FAILED(Wrapper.QueryInterface(Iid, Intf.put_void())) || !Intf) {
        Intf.Reset();
        return false;
    }
    return true;
}

// What the filter's answer means to the user.
WideString Reason(win::HRESULT Result) {
    if (Result == win::E_ACCESSDENIED) return u"login refused";
    if (Result == win::VFW_E_TIMEOUT) return u"no answer";
    if (Result == win::E_INVALIDARG) return u"bad address";
    if (Result == win::VFW_E_INVALID_FILE_FORMAT) return u"no picture";
    if (Result == win::E_ABORT) return u"stopped";
    return u"not reachable";
}

// A blank login travels as the one-character string U+0000, never nil.
WideString OrNul(const WideString& Text) {
    return filter_wrapper::TrimBlanks(Text).empty() ? WideString(1, u'\0') : Text;
}

}  // namespace

WideString WithoutCredentials(const WideString& URL) {
    const std::size_t scheme = URL.find(u"://");
    const std::size_t host = scheme == WideString::npos ? 0 : scheme + 3;
    const std::size_t end = URL.find_first_of(u"/?#", host);
    const std::size_t at = URL.rfind(u'@', end == WideString::npos ? WideString::npos : end - 1);
    if (at == WideString::npos || at < host || (end != WideString::npos && at > end)) return URL;
    return URL.substr(0, host) + URL.substr(at + 1);
}

TDSNetworkSource::TDSNetworkSource() {
    Name = u"Morwick Network Source";
}

TDSNetworkSource::~TDSNetworkSource() {
    TDSNetworkSource::Clear();
}

void TDSNetworkSource::Clear() {
    HTTPSource.Reset();
    HTTPFFMPEGSource.Reset();
    FIntfAvailable = false;
    TDSBaseFilter::Clear();
}

bool TDSNetworkSource::IsRTSP() const {
    return FSourceType == TMWIPSource::IP_RTSP_TCP || FSourceType == TMWIPSource::IP_RTSP_UDP ||
           FSourceType == TMWIPSource::IP_RTSP_HTTP;
}

win::Boolean TDSNetworkSource::Init(win::IFilterGraph2* Graph) {
    switch (FSourceType) {
        case TMWIPSource::IP_HTTP_JPEG:
        case TMWIPSource::IP_HTTP_MJPEGorMPEG4orH264:
            Name = FUseFFMPEG ? u"IP HTTP FFMPEG Source" : u"IP HTTP Source";
            return InitCLSID(Graph, FUseFFMPEG ? CLSID_MWIPHTTPFFMPEGSource : CLSID_MWIPHTTPSource);
        case TMWIPSource::IP_RTSP_TCP:
        case TMWIPSource::IP_RTSP_UDP:
        case TMWIPSource::IP_RTSP_HTTP:
            Name = FUseFFMPEG ? u"RTSP FFMPEG Source" : u"RTSP Source";
            return InitCLSID(Graph, FUseFFMPEG ? CLSID_MWRTSPFFMPEGSource : CLSID_MWRTSPSource);
        case TMWIPSource::IP_MMS_WMV:
            return InitCLSID(Graph, win::CLSID_WMAsfReader);
    }
    return false;
}

win::Boolean TDSNetworkSource::InitIntf() {
    FIntfAvailable = false;
    win::SwallowingExceptions([&] {
        if (FSourceType == TMWIPSource::IP_MMS_WMV) {
            FIntfAvailable = true;
        } else if (IsRTSP() || FUseFFMPEG) {
            FIntfAvailable = Take(*this, IID_IMWIPHTTPFFMPEGSource, HTTPFFMPEGSource);
        } else {
            FIntfAvailable = Take(*this, IID_IMWIPHTTPSource, HTTPSource);
        }
    });
    return FIntfAvailable;
}

win::Boolean TDSNetworkSource::Apply(win::IFilterGraph2*) {
    bool applied = false;
    win::SwallowingExceptions([&] {
        if (filter_wrapper::TrimBlanks(FURL).empty()) OnErrorS(u"IP camera URL not specified!");
        const auto failed = [&](win::HRESULT Result) {
            OnErrorS(u"Unable to connect to IP camera: " + WithoutCredentials(FURL) + u" (" + Reason(Result) +
                     u")");
        };
        if (FSourceType == TMWIPSource::IP_MMS_WMV) {
            ComPtr<win::IFileSourceFilter> file;
            applied = true;
            if (win::SUCCEEDED(QueryInterface(win::IID_IFileSourceFilter, file.put_void())) && file) {
                const WideString url = win::AnsiToWide(win::WideToAnsi(FURL));
                const win::HRESULT hr = file->Load(url.c_str(), nullptr);
                if (win::FAILED(hr)) {
                    failed(hr);
                    applied = false;
                }
            }
            return;
        }
        const bool ffmpeg = FUseFFMPEG || IsRTSP();
        if (ffmpeg ? !HTTPFFMPEGSource : !HTTPSource) return;
        const win::BStr reserved(WideString(1, u'\0'));
        const win::BStr url(FURL);
        const win::BStr username(OrNul(FUsername));
        const win::BStr password(OrNul(FPassword));
        MWIPHTTPFFMPEGFilterParams params{};
        params.Reserved1 = 0;
        params.Reserved2 = reserved.get();
        params.URL = url.get();
        params.Protocol = static_cast<int32_t>(FProtocol);
        params.Username = username.get();
        params.Password = password.get();
        params.Flags = 1;
        params.Width = ffmpeg ? 0 : FVideoWidth;
        params.Height = ffmpeg ? 0 : FVideoHeight;
        params.Reserved3 = 0;
        const win::HRESULT hr = ffmpeg ? HTTPFFMPEGSource->SetParams(params) : HTTPSource->SetParams(params);
        if (win::FAILED(hr)) {
            failed(hr);
            return;
        }
        applied = true;
    });
    return applied;
}

}  // namespace pixhaul
