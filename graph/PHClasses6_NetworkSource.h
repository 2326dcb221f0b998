// The network camera source wrapper TDSNetworkSource: one of the maker's
// network source filters (HTTP or RTSP, plain or FFMPEG-based) or, for MMS,
// the Windows Media ASF Reader, given the camera's address and login.
//
// The login goes to the filter and nowhere else: texts show the URL without
// its "user:password@" part (WithoutCredentials).
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"
#include "graph/PHFiltersAPI6.h"

namespace pixhaul {

// The URL with the "user:password@" (or "user@") part of its authority
// removed: what an error text, a log or a saved list may show.
win::WideString WithoutCredentials(const win::WideString& URL);

// Thread contract: as TDSBaseFilter.
class TDSNetworkSource : public TDSBaseFilter {
public:
    TDSNetworkSource();
    ~TDSNetworkSource() override;

    win::AnsiString ClassName() const override { return "TDSNetworkSource"; }

    // Releases both interfaces, IntfAvailable False, then the base Clear.
    void Clear() override;
    // Creates the filter of SourceType (and UseFFMPEG), renaming the wrapper
    // to the filter's name first; the ASF reader keeps the wrapper's name.
    // False, creating nothing, for any other SourceType.
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Takes the interface the kind talks through; True when it is there
    // (and always for MMS).
    win::Boolean InitIntf();
    // Sends the address and login. Texts: "IP camera URL not specified!"
    // for a blank URL (the steps go on), and "Unable to connect to IP
    // camera: " with the URL (without its login) and the reason when the
    // filter cannot reach the camera (False).
    win::Boolean Apply(win::IFilterGraph2* Graph);

    // ---- Published
    win::WideString URL() const { return FURL; }
    void set_URL(const win::WideString& Value) { FURL = Value; }
    win::WideString Username() const { return FUsername; }
    void set_Username(const win::WideString& Value) { FUsername = Value; }
    win::WideString Password() const { return FPassword; }
    void set_Password(const win::WideString& Value) { FPassword = Value; }
    win::WideString DebugFilename() const { return FDebugFilename; }
    void set_DebugFilename(const win::WideString& Value) { FDebugFilename = Value; }
    win::Integer VideoWidth() const { return FVideoWidth; }
    void set_VideoWidth(win::Integer Value) { FVideoWidth = Value; }
    win::Integer VideoHeight() const { return FVideoHeight; }
    void set_VideoHeight(win::Integer Value) { FVideoHeight = Value; }
    TMWIPSource SourceType() const { return FSourceType; }
    void set_SourceType(TMWIPSource Value) { FSourceType = Value; }
    MWIPHTTPCameraProtocol Protocol() const { return FProtocol; }
    void set_Protocol(MWIPHTTPCameraProtocol Value) { FProtocol = Value; }
    win::Boolean UseFFMPEG() const { return FUseFFMPEG; }
    void set_UseFFMPEG(win::Boolean Value) { FUseFFMPEG = Value; }
    win::Boolean DebugEnabled() const { return FDebugEnabled; }
    void set_DebugEnabled(win::Boolean Value) { FDebugEnabled = Value; }
    win::Boolean IntfAvailable() const { return FIntfAvailable; }

    win::ComPtr<IMWIPHTTPSource> HTTPSource;
    win::ComPtr<IMWIPHTTPFFMPEGSource> HTTPFFMPEGSource;

private:
    bool IsRTSP() const;

    win::WideString FURL;
    win::WideString FUsername;
    win::WideString FPassword;
    win::WideString FDebugFilename;
    win::Integer FVideoWidth = 0;
    win::Integer FVideoHeight = 0;
    TMWIPSource FSourceType = TMWIPSource::IP_HTTP_JPEG;
    MWIPHTTPCameraProtocol FProtocol = MWIPHTTPCameraProtocol::ProtocolUnknown;
    win::Boolean FUseFFMPEG = false;
    win::Boolean FDebugEnabled = false;
    win::Boolean FIntfAvailable = false;
};

}  // namespace pixhaul
