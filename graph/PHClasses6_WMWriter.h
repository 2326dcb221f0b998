// The Windows Media writer wrapper TDSWMVEncoder: the "WM ASF Writer" filter
// with the profile it is configured with (a profile file, one of the
// embedded profiles, the custom profile, or a version-8 system profile).
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_WMProfiles.h"
#include "graph/PHClasses6_WideStrings.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/vcl/Streams.h"
#include "platform/wmf/Interfaces_WM.h"

namespace pixhaul {

// Reads the whole file into Stream. False when Stream is null or the file
// cannot be read (the error is swallowed).
win::Boolean LoadWMProfileFromFile(const win::WideString& FileName, win::TMemoryStream* Stream);

// Thread contract: as TDSBaseFilter.
class TDSWMVEncoder : public TDSBaseFilter {
public:
    TDSWMVEncoder() = default;
    ~TDSWMVEncoder() override;

    win::AnsiString ClassName() const override { return "TDSWMVEncoder"; }

    // Names the wrapper "WM Writer", creates the ASF writer in the graph and
    // gives its file sink FileName. False without the filter or its sink.
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Loads the profile Mode chooses, removes the streams of a disabled
    // medium and configures the writer with it (failures go to OnError).
    void ApplyParams(win::IFilterGraph2* Graph);
    // Connects Pin to the writer's free video (audio) input.
    win::HRESULT ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::HRESULT ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Replaces the file sink by a network sink serving the stream on
    // Network_Port over HTTP to at most Maximum_Clients clients, and reads
    // its URL. False, with the reason reported and no sink left behind,
    // when a step fails (URL stays empty then).
    win::Boolean ApplyNetwork();
    // Closes the network sink and releases it and the access list, then
    // the filter.
    void Clear() override;
    // The custom stream settings and the profile's name, description and
    // language into a custom profile (its audio VBR quality takes the video
    // quality).
    void CopyCustomSettingsTo(TMWWMVCustomProfile& Profile) const;

    win::ComPtr<win::IWMAddressAccess2> AddressAccess;
    win::ComPtr<win::IWMWriterNetworkSink> NetworkSink;

    win::Boolean Audio_Enabled = false;
    win::WideString FileName;
    win::Integer Maximum_Clients = 0;
    win::Integer Network_Port = 0;
    win::WideString URL;
    win::Boolean Video_Enabled = false;
    // The custom stream settings, as the component's WMV_Custom_ properties.
    win::WideString Custom_Audio_Codec;
    win::WideString Custom_Audio_Format;
    TMWWMVStreamMode Custom_Audio_Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::Integer Custom_Audio_PeakBitrate = 0;
    uint8_t Custom_Audio_PeakBufferSize = 0;
    win::WideString Custom_Audio_rfc1766langID;
    win::Boolean Custom_Audio_StreamPresent = false;
    win::Boolean Custom_Video_StreamPresent = false;
    win::WideString InternalProfileName;
    TMWWMVMode Mode = TMWWMVMode::MW_WM_InternalProfile;
    win::WideString ExternalProfileFileName;
    win::WideString CustomProfileName;
    win::WideString CustomProfileDescription;
    win::WideString CustomProfileLanguage;
    win::WideString V8ProfileName;
    win::Integer Custom_Video_Bitrate = 0;
    win::Integer Custom_Video_Buffer_Size = 0;
    win::Boolean Custom_Video_Buffer_UseDefault = false;
    win::WideString Custom_Video_Codec;
    win::Double Custom_Video_FrameRate = 0;
    uint8_t Custom_Video_KeyFrameInterval = 0;
    TMWWMVStreamMode Custom_Video_Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::Integer Custom_Video_PeakBitRate = 0;
    uint8_t Custom_Video_PeakBufferSizeSeconds = 0;
    uint8_t Custom_Video_Quality = 0;
    win::Boolean Custom_Video_SizeSameAsInput = false;
    uint8_t Custom_Video_Smoothness = 0;
    TMWTVSystem Custom_Video_TVSystem = TMWTVSystem::MW_TS_PAL;
    win::Integer Custom_Video_Width = 0;
    win::Integer Custom_Video_Height = 0;
    // The component's lists, not owned (they outlive the run).
    win::TObjectList* V8Profiles = nullptr;  // TDSWMV8Profile
    TMWWideStringList* InternalProfiles = nullptr;
    TMWWideStringList* InternalProfileNames = nullptr;
    TMWWMVCustomProfile* CustomProfile = nullptr;

private:
    // The profile text of Mode, or false (with its message) when none.
    bool LoadProfile(win::IWMProfileManager* Manager, win::ComPtr<win::IWMProfile>& Profile);
};

}  // namespace pixhaul
