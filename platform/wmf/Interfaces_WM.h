// The Windows Media Format interfaces the component uses: the profile
// manager, profiles and their stream configurations, the media properties of
// a stream, the property vault of a codec setting, and codec information.
//
// A Windows Media media type is the DirectShow AM_MEDIA_TYPE record
// (WM_MEDIA_TYPE). GetMediaType answers in the platform's two-call form:
// with a null buffer it gives the size, with a buffer of that size it
// writes the record followed by its format block, pbFormat pointing into
// the same buffer.
//
// Thread contract: the objects behind these interfaces are used by one
// thread at a time (the one that configures the writer).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"

namespace win {

using WM_MEDIA_TYPE = AM_MEDIA_TYPE;
using QWORD = uint64_t;

enum WMT_VERSION : DWORD {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

enum WMT_ATTR_DATATYPE : DWORD {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// The codec settings the component sets and reads by name.
inline constexpr const WCHAR* g_wszVBREnabled = u"_VBRENABLED";
inline constexpr const WCHAR* g_wszNumPasses = u"_PASSESUSED";
inline constexpr const WCHAR* g_wszVBRQuality = u"_VBRQUALITY";
inline constexpr const WCHAR* g_wszVBRBitrateMax = u"_RMAX";
inline constexpr const WCHAR* g_wszVBRBufferWindowMax = u"_BMAX";

// ---- Windows Media subtypes and format tags ---------------------------------
inline constexpr GUID WMMEDIASUBTYPE_WMV1 = FourCCGuid("WMV1");
inline constexpr GUID WMMEDIASUBTYPE_WMV2 = FourCCGuid("WMV2");
inline constexpr GUID WMMEDIASUBTYPE_WMV3 = FourCCGuid("WMV3");
inline constexpr WORD WAVE_FORMAT_MSAUDIO1 = 0x0160;
inline constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;
inline constexpr WORD WAVE_FORMAT_WMAUDIO3 = 0x0162;
inline constexpr GUID WMMEDIASUBTYPE_MSAudio1 = FourCCGuid(WAVE_FORMAT_MSAUDIO1);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = FourCCGuid(WAVE_FORMAT_WMAUDIO2);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV9 = FourCCGuid(WAVE_FORMAT_WMAUDIO3);

// ---- Interface identifiers ---------------------------------------------------
inline constexpr IID IID_IWMMediaProps = GUID::Parse("{96406BCE-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMVideoMediaProps = GUID::Parse("{96406BCF-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMStreamConfig = GUID::Parse("{96406BDC-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMProfile = GUID::Parse("{96406BDB-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMProfileManager = GUID::Parse("{D16679F2-6CA0-472D-8D31-2F5D55AEE155}");
inline constexpr IID IID_IWMPropertyVault = GUID::Parse("{72995A79-5090-42A4-9C8C-D9D0B6D34BE5}");
inline constexpr IID IID_IWMCodecInfo = GUID::Parse("{A970F41E-34DE-4A98-B3BA-E4B3CA7528F0}");
inline constexpr IID IID_IWMCodecInfo2 = GUID::Parse("{AA65E273-B686-4056-91EC-DD768D4DF710}");
inline constexpr IID IID_IWMCodecInfo3 = GUID::Parse("{7E51F487-4D93-4F98-8AB4-27D0565ADC51}");

// ---- Errors -------------------------------------------------------------------
// A profile text that is not a profile document, or names what this system
// cannot write.
inline constexpr HRESULT NS_E_INVALID_PROFILE = static_cast<HRESULT>(0xC00D0BC6);
// A codec or format index outside the enumeration.
inline constexpr HRESULT NS_E_INVALID_INDEX = static_cast<HRESULT>(0xC00D0B6F);
// A stream number used twice in a profile, or outside 1..63.
inline constexpr HRESULT NS_E_INVALID_STREAM = static_cast<HRESULT>(0xC00D002F);
// A system profile identifier this manager does not know.
inline constexpr HRESULT NS_E_PROFILE_NOT_FOUND = static_cast<HRESULT>(0xC00D0BC5);

struct IWMMediaProps : IUnknown {
    WIN_INTERFACE_ID(IWMMediaProps, IUnknown)
    virtual HRESULT GetType(GUID* pguidType) = 0;
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;
};

struct IWMVideoMediaProps : IWMMediaProps {
    WIN_INTERFACE_ID(IWMVideoMediaProps, IWMMediaProps)
    virtual HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
    virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
    virtual HRESULT GetQuality(DWORD* pdwQuality) = 0;
    virtual HRESULT SetQuality(DWORD dwQuality) = 0;
};

struct IWMStreamConfig : IUnknown {
    WIN_INTERFACE_ID(IWMStreamConfig, IUnknown)
    virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
    virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
    virtual HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT SetStreamName(const WCHAR* pwszStreamName) = 0;
    virtual HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT SetConnectionName(const WCHAR* pwszInputName) = 0;
    virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
    virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
    virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;
};

struct IWMPropertyVault : IUnknown {
    WIN_INTERFACE_ID(IWMPropertyVault, IUnknown)
    virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
    virtual HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                      DWORD* pdwSize) = 0;
    virtual HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT Clear() = 0;
};

struct IWMProfile : IUnknown {
    WIN_INTERFACE_ID(IWMProfile, IUnknown)
    virtual HRESULT GetVersion(WMT_VERSION* pdwVersion) = 0;
    virtual HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
    virtual HRESULT SetName(const WCHAR* pwszName) = 0;
    virtual HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    virtual HRESULT SetDescription(const WCHAR* pwszDescription) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
    virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
    // Adds a copy of the configuration; NS_E_INVALID_STREAM when its number
    // is taken or outside 1..63.
    virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
};

struct IWMProfileManager : IUnknown {
    WIN_INTERFACE_ID(IWMProfileManager, IUnknown)
    virtual HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;
    virtual HRESULT LoadProfileByID(REFGUID guidProfile, IWMProfile** ppProfile) = 0;
    virtual HRESULT LoadProfileByData(const WCHAR* pwszProfile, IWMProfile** ppProfile) = 0;
    // The profile as a profile document. With a null buffer *pdwLength gets
    // the length in characters, the terminating NUL included.
    virtual HRESULT SaveProfile(IWMProfile* pIWMProfile, WCHAR* pwszProfile, DWORD* pdwLength) = 0;
    virtual HRESULT GetSystemProfileCount(DWORD* pcProfiles) = 0;
    virtual HRESULT LoadSystemProfile(DWORD dwProfileIndex, IWMProfile** ppProfile) = 0;
};

struct IWMCodecInfo : IUnknown {
    WIN_INTERFACE_ID(IWMCodecInfo, IUnknown)
    virtual HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
    virtual HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                   IWMStreamConfig** ppIStreamConfig) = 0;
};

struct IWMCodecInfo2 : IWMCodecInfo {
    WIN_INTERFACE_ID(IWMCodecInfo2, IWMCodecInfo)
    virtual HRESULT GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName, DWORD* pcchName) = 0;
    virtual HRESULT GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                       IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc, DWORD* pcchDesc) = 0;
};

struct IWMCodecInfo3 : IWMCodecInfo2 {
    WIN_INTERFACE_ID(IWMCodecInfo3, IWMCodecInfo2)
    // Switches what the following format enumeration of the codec lists
    // ("_VBRENABLED" BOOL, "_PASSESUSED" DWORD). NS_E_INVALID_INDEX for an
    // unknown codec, E_NOTIMPL for a setting the codec does not have (a
    // codec without VBR refuses "_VBRENABLED" TRUE).
    virtual HRESULT SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                                               WMT_ATTR_DATATYPE Type, const BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                                               WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
};

// A new profile manager (which also answers IWMCodecInfo3).
HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);

}  // namespace win

// ---- The writer's sinks and the network sink ------------------------------------------------
namespace win {

inline constexpr IID IID_IServiceProvider = GUID::Parse("{6D5140C1-7436-11CE-8034-00AA006009FA}");
inline constexpr IID IID_IWMWriterSink = GUID::Parse("{96406BE4-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMWriterAdvanced = GUID::Parse("{96406BE3-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMWriterAdvanced2 = GUID::Parse("{962DC1EC-C046-4DB8-9CC7-26CEAE500817}");
inline constexpr IID IID_IWMWriterNetworkSink = GUID::Parse("{96406BE7-2B2B-11D3-B36B-00C04F6108FF}");
inline constexpr IID IID_IWMClientConnections = GUID::Parse("{73C66010-A299-41DF-B1F0-CCF03B09C1C6}");
inline constexpr IID IID_IWMClientConnections2 = GUID::Parse("{4091571E-4701-4593-BB3D-D5F5F0C74246}");
inline constexpr IID IID_IWMAddressAccess = GUID::Parse("{BB3C6389-1633-4E92-AF14-9F3173BA39D0}");
inline constexpr IID IID_IWMAddressAccess2 = GUID::Parse("{65A83FC2-3E8E-4D6B-8FE7-4A2FFC1A4F8E}");

enum WMT_NET_PROTOCOL : DWORD { WMT_PROTOCOL_HTTP = 0 };
enum WM_AETYPE : DWORD { WM_AETYPE_INCLUDE = 0x69, WM_AETYPE_EXCLUDE = 0x65 };

// The port the network sink could not open (taken, or below 1024 without
// the privilege).
inline constexpr HRESULT NS_E_PORT_IN_USE = static_cast<HRESULT>(0xC00D157E);

struct IServiceProvider : IUnknown {
    WIN_INTERFACE_ID(IServiceProvider, IUnknown)
    virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};

// Where the writer's ASF bytes go. The writer hands its sinks bytes rather
// than buffer objects: the header once (up to the first data packet), then
// the data packets, of kAsfPacketBytes each, as they are made.
struct IWMWriterSink : IUnknown {
    WIN_INTERFACE_ID(IWMWriterSink, IUnknown)
    virtual HRESULT OnHeader(const BYTE* pData, DWORD cbData) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
    virtual HRESULT OnDataUnit(const BYTE* pData, DWORD cbData) = 0;
    virtual HRESULT OnEndWriting() = 0;
};
inline constexpr DWORD kAsfPacketBytes = 3200;

struct IWMWriterAdvanced : IUnknown {
    WIN_INTERFACE_ID(IWMWriterAdvanced, IUnknown)
    virtual HRESULT GetSinkCount(DWORD* pcSinks) = 0;
    virtual HRESULT GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) = 0;
    virtual HRESULT AddSink(IWMWriterSink* pSink) = 0;
    virtual HRESULT RemoveSink(IWMWriterSink* pSink) = 0;
    virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
};
struct IWMWriterAdvanced2 : IWMWriterAdvanced {
    WIN_INTERFACE_ID(IWMWriterAdvanced2, IWMWriterAdvanced)
};

struct IWMWriterNetworkSink : IWMWriterSink {
    WIN_INTERFACE_ID(IWMWriterNetworkSink, IWMWriterSink)
    virtual HRESULT SetMaximumClients(DWORD dwMaxClients) = 0;
    virtual HRESULT GetMaximumClients(DWORD* pdwMaxClients) = 0;
    virtual HRESULT SetNetworkProtocol(WMT_NET_PROTOCOL protocol) = 0;
    virtual HRESULT GetNetworkProtocol(WMT_NET_PROTOCOL* pProtocol) = 0;
    // "http://<host>:<port>"; with a null buffer the length, NUL included.
    virtual HRESULT GetHostURL(WCHAR* pwszURL, DWORD* pcchURL) = 0;
    // Listens on *pdwPortNum (0: a free port, written back).
    virtual HRESULT Open(DWORD* pdwPortNum) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Close() = 0;
};

struct IWMClientConnections : IUnknown {
    WIN_INTERFACE_ID(IWMClientConnections, IUnknown)
    virtual HRESULT GetClientCount(DWORD* pcClients) = 0;
};
struct IWMClientConnections2 : IWMClientConnections {
    WIN_INTERFACE_ID(IWMClientConnections2, IWMClientConnections)
    // Each text in the two-call form: null buffers give the lengths.
    virtual HRESULT GetClientInfo(DWORD dwClientNum, WCHAR* pwszNetworkAddress, DWORD* pcchNetworkAddress,
                                  WCHAR* pwszPort, DWORD* pcchPort, WCHAR* pwszDNSName, DWORD* pcchDNSName) = 0;
};

struct IWMAddressAccess : IUnknown {
    WIN_INTERFACE_ID(IWMAddressAccess, IUnknown)
    virtual HRESULT GetAccessEntryCount(WM_AETYPE aeType, DWORD* pcEntries) = 0;
    virtual HRESULT RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) = 0;
};
struct IWMAddressAccess2 : IWMAddressAccess {
    WIN_INTERFACE_ID(IWMAddressAccess2, IWMAddressAccess)
    // Dotted IPv4 address and mask; E_INVALIDARG for anything else.
    virtual HRESULT AddAccessEntryEx(WM_AETYPE aeType, const WCHAR* bstrAddress, const WCHAR* bstrMask) = 0;
};

// A new network sink, closed.
HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink);

}  // namespace win
