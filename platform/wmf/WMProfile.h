// The Windows Media profile objects: stream configurations (with their media
// properties and property vault), profiles, and the profile manager that
// creates, loads and saves them and answers the codec information.
//
// A profile document (a .prx file, or the text LoadProfileByData takes and
// SaveProfile gives) is the published XML form: a <profile> element with
// version, name and description, one <streamconfig> per stream with its
// number, names, bit rate and buffer window (and the VBR settings of its
// property vault), <videomediaprops> for the key-frame spacing and quality,
// and a <wmmediatype> holding a <videoinfoheader> or a <waveformatex>.
// Saved texts begin with U+FEFF and hold no NUL but their terminator.
//
// Thread contract: as Interfaces_WM.h says, one thread at a time per object.
#pragma once

#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "platform/wmf/Interfaces_WM.h"

namespace win {

// One stream of a profile. GetStream gives a copy: changes reach the profile
// through AddStream. Thread contract: one thread at a time.
class WMStreamConfig final : public ComObject<IWMStreamConfig, IWMVideoMediaProps, IWMPropertyVault> {
public:
    explicit WMStreamConfig(const GUID& streamType) : type_(streamType) {}
    ComPtr<WMStreamConfig> Clone() const;

    // IWMStreamConfig
    HRESULT GetStreamType(GUID* pguidStreamType) override;
    HRESULT GetStreamNumber(WORD* pwStreamNum) override;
    HRESULT SetStreamNumber(WORD wStreamNum) override;
    HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
    HRESULT SetStreamName(const WCHAR* pwszStreamName) override;
    HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override;
    HRESULT SetConnectionName(const WCHAR* pwszInputName) override;
    HRESULT GetBitrate(DWORD* pdwBitrate) override;
    HRESULT SetBitrate(DWORD pdwBitrate) override;
    HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override;
    HRESULT SetBufferWindow(DWORD msBufferWindow) override;
    // IWMMediaProps, IWMVideoMediaProps
    HRESULT GetType(GUID* pguidType) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
    HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) override;
    HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) override;
    HRESULT GetQuality(DWORD* pdwQuality) override;
    HRESULT SetQuality(DWORD dwQuality) override;
    // IWMPropertyVault
    HRESULT GetPropertyCount(DWORD* pdwCount) override;
    HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                              DWORD* pdwSize) override;
    HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) override;
    HRESULT Clear() override;

    // For the profile documents and the writer.
    const AmMediaType& MediaType() const { return mediaType_; }
    DWORD PropertyDword(const WideString& name, DWORD fallback) const;

    struct Property {
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        std::vector<BYTE> value;
    };
    const std::map<WideString, Property>& Properties() const { return properties_; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    GUID type_;
    WORD number_ = 0;
    WideString name_, connection_;
    DWORD bitrate_ = 0;
    DWORD bufferWindow_ = 0;
    AmMediaType mediaType_;
    LONGLONG maxKeyFrameSpacing_ = 0;
    DWORD quality_ = 0;
    std::map<WideString, Property> properties_;
};

// A profile: name, description, version and streams. Thread contract: one
// thread at a time.
class WMProfile final : public ComObject<IWMProfile> {
public:
    explicit WMProfile(WMT_VERSION version) : version_(version) {}

    HRESULT GetVersion(WMT_VERSION* pdwVersion) override;
    HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) override;
    HRESULT SetName(const WCHAR* pwszName) override;
    HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override;
    HRESULT SetDescription(const WCHAR* pwszDescription) override;
    HRESULT GetStreamCount(DWORD* pcStreams) override;
    HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
    HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
    HRESULT RemoveStream(IWMStreamConfig* pConfig) override;
    HRESULT RemoveStreamByNumber(WORD wStreamNum) override;
    HRESULT AddStream(IWMStreamConfig* pConfig) override;
    HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;

    const WideString& Name() const { return name_; }
    const WideString& Description() const { return description_; }
    const std::vector<ComPtr<WMStreamConfig>>& Streams() const { return streams_; }

private:
    WMT_VERSION version_;
    WideString name_, description_;
    std::vector<ComPtr<WMStreamConfig>> streams_;
};

// The profile as a profile document (without the leading U+FEFF).
WideString SaveProfileDocument(const WMProfile& profile);
// A profile read from a document (a leading U+FEFF is skipped);
// NS_E_INVALID_PROFILE when it is not one.
HRESULT LoadProfileDocument(std::u16string_view text, ComPtr<WMProfile>& profile);

// The Windows Media version-8 system profiles, by identifier.
struct WMSystemProfileEntry {
    GUID id;
    DWORD videoBitrate;  // 0: no video stream
    LONG width, height;
    double frameRate;
    DWORD audioBitrate;  // 0: no audio stream
    DWORD sampleRate;
    WORD channels;
    bool vbrQuality;  // the quality-based VBR profiles
};
std::span<const WMSystemProfileEntry> WMSystemProfiles();
HRESULT BuildSystemProfile(const WMSystemProfileEntry& entry, ComPtr<WMProfile>& profile);

}  // namespace win
