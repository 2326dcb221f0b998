#include "graph/PHClasses6_GraphUtils.h"

#include <optional>
#include <string>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/Errors.h"
#include "platform/win32/WinEnv.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::SUCCEEDED;
using win::WideString;

namespace {

// The text value of a property bag entry; nothing when it is missing or no text.
std::optional<WideString> ReadBagText(win::IPropertyBag* bag, const char16_t* name) {
    win::VARIANT value;
    win::VariantInit(&value);
    std::optional<WideString> text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == win::VT_BSTR)
        text = WideString(value.bstrVal != nullptr ? value.bstrVal : u"", win::SysStringLen(value.bstrVal));
    win::VariantClear(&value);
    return text;
}

struct NamedCode {
    HRESULT code;
    const char* name;
};

#define NAMED(code)      \
    NamedCode {          \
        win::code, #code \
    }

// The codes GetErrorCodeAsString names.
constexpr NamedCode kNamedCodes[] = {
    NAMED(S_OK),
    NAMED(S_FALSE),
    NAMED(S_WARN_OUTPUTRESET),
    NAMED(VFW_S_NO_MORE_ITEMS),
    NAMED(VFW_S_DUPLICATE_NAME),
    NAMED(VFW_S_STATE_INTERMEDIATE),
    NAMED(VFW_S_PARTIAL_RENDER),
    NAMED(VFW_S_SOME_DATA_IGNORED),
    NAMED(VFW_S_CONNECTIONS_DEFERRED),
    NAMED(VFW_S_RESOURCE_NOT_NEEDED),
    NAMED(VFW_S_MEDIA_TYPE_IGNORED),
    NAMED(VFW_S_VIDEO_NOT_RENDERED),
    NAMED(VFW_S_AUDIO_NOT_RENDERED),
    NAMED(VFW_S_RPZA),
    NAMED(VFW_S_ESTIMATED),
    NAMED(VFW_S_RESERVED),
    NAMED(VFW_S_STREAM_OFF),
    NAMED(VFW_S_CANT_CUE),
    NAMED(VFW_S_NO_STOP_TIME),
    NAMED(VFW_S_NOPREVIEWPIN),
    NAMED(VFW_S_DVD_NON_ONE_SEQUENTIAL),
    NAMED(VFW_S_DVD_CHANNEL_CONTENTS_NOT_AVAILABLE),
    NAMED(VFW_S_DVD_NOT_ACCURATE),
    NAMED(VFW_E_INVALIDMEDIATYPE),
    NAMED(VFW_E_INVALIDSUBTYPE),
    NAMED(VFW_E_NEED_OWNER),
    NAMED(VFW_E_ENUM_OUT_OF_SYNC),
    NAMED(VFW_E_ALREADY_CONNECTED),
    NAMED(VFW_E_FILTER_ACTIVE),
    NAMED(VFW_E_NO_TYPES),
    NAMED(VFW_E_NO_ACCEPTABLE_TYPES),
    NAMED(VFW_E_INVALID_DIRECTION),
    NAMED(VFW_E_NOT_CONNECTED),
    NAMED(VFW_E_NO_ALLOCATOR),
    NAMED(VFW_E_RUNTIME_ERROR),
    NAMED(VFW_E_BUFFER_NOTSET),
    NAMED(VFW_E_BUFFER_OVERFLOW),
    NAMED(VFW_E_BADALIGN),
    NAMED(VFW_E_ALREADY_COMMITTED),
    NAMED(VFW_E_BUFFERS_OUTSTANDING),
    NAMED(VFW_E_NOT_COMMITTED),
    NAMED(VFW_E_SIZENOTSET),
    NAMED(VFW_E_NO_CLOCK),
    NAMED(VFW_E_NO_SINK),
    NAMED(VFW_E_NO_INTERFACE),
    NAMED(VFW_E_NOT_FOUND),
    NAMED(VFW_E_CANNOT_CONNECT),
    NAMED(VFW_E_CANNOT_RENDER),
    NAMED(VFW_E_CHANGING_FORMAT),
    NAMED(VFW_E_NO_COLOR_KEY_SET),
    NAMED(VFW_E_NOT_OVERLAY_CONNECTION),
    NAMED(VFW_E_NOT_SAMPLE_CONNECTION),
    NAMED(VFW_E_PALETTE_SET),
    NAMED(VFW_E_COLOR_KEY_SET),
    NAMED(VFW_E_NO_COLOR_KEY_FOUND),
    NAMED(VFW_E_NO_PALETTE_AVAILABLE),
    NAMED(VFW_E_NO_DISPLAY_PALETTE),
    NAMED(VFW_E_TOO_MANY_COLORS),
    NAMED(VFW_E_STATE_CHANGED),
    NAMED(VFW_E_NOT_STOPPED),
    NAMED(VFW_E_NOT_PAUSED),
    NAMED(VFW_E_NOT_RUNNING),
    NAMED(VFW_E_WRONG_STATE),
    NAMED(VFW_E_START_TIME_AFTER_END),
    NAMED(VFW_E_INVALID_RECT),
    NAMED(VFW_E_TYPE_NOT_ACCEPTED),
    NAMED(VFW_E_SAMPLE_REJECTED),
    NAMED(VFW_E_SAMPLE_REJECTED_EOS),
    NAMED(VFW_E_DUPLICATE_NAME),
    NAMED(VFW_E_TIMEOUT),
    NAMED(VFW_E_INVALID_FILE_FORMAT),
    NAMED(VFW_E_ENUM_OUT_OF_RANGE),
    NAMED(VFW_E_CIRCULAR_GRAPH),
    NAMED(VFW_E_NOT_ALLOWED_TO_SAVE),
    NAMED(VFW_E_TIME_ALREADY_PASSED),
    NAMED(VFW_E_ALREADY_CANCELLED),
    NAMED(VFW_E_CORRUPT_GRAPH_FILE),
    NAMED(VFW_E_ADVISE_ALREADY_SET),
    NAMED(VFW_E_NO_MODEX_AVAILABLE),
    NAMED(VFW_E_NO_ADVISE_SET),
    NAMED(VFW_E_NO_FULLSCREEN),
    NAMED(VFW_E_IN_FULLSCREEN_MODE),
    NAMED(VFW_E_UNKNOWN_FILE_TYPE),
    NAMED(VFW_E_CANNOT_LOAD_SOURCE_FILTER),
    NAMED(VFW_E_FILE_TOO_SHORT),
    NAMED(VFW_E_INVALID_FILE_VERSION),
    NAMED(VFW_E_INVALID_CLSID),
    NAMED(VFW_E_INVALID_MEDIA_TYPE),
    NAMED(VFW_E_SAMPLE_TIME_NOT_SET),
    NAMED(VFW_E_MEDIA_TIME_NOT_SET),
    NAMED(VFW_E_NO_TIME_FORMAT_SET),
    NAMED(VFW_E_MONO_AUDIO_HW),
    NAMED(VFW_E_NO_DECOMPRESSOR),
    NAMED(VFW_E_NO_AUDIO_HARDWARE),
    NAMED(VFW_E_RPZA),
    NAMED(VFW_E_PROCESSOR_NOT_SUITABLE),
    NAMED(VFW_E_UNSUPPORTED_AUDIO),
    NAMED(VFW_E_UNSUPPORTED_VIDEO),
    NAMED(VFW_E_MPEG_NOT_CONSTRAINED),
    NAMED(VFW_E_NOT_IN_GRAPH),
    NAMED(VFW_E_NO_TIME_FORMAT),
    NAMED(VFW_E_READ_ONLY),
    NAMED(VFW_E_BUFFER_UNDERFLOW),
    NAMED(VFW_E_UNSUPPORTED_STREAM),
    NAMED(VFW_E_NO_TRANSPORT),
    NAMED(VFW_E_BAD_VIDEOCD),
    NAMED(VFW_E_OUT_OF_VIDEO_MEMORY),
    NAMED(VFW_E_VP_NEGOTIATION_FAILED),
    NAMED(VFW_E_DDRAW_CAPS_NOT_SUITABLE),
    NAMED(VFW_E_NO_VP_HARDWARE),
    NAMED(VFW_E_NO_CAPTURE_HARDWARE),
    NAMED(VFW_E_DVD_OPERATION_INHIBITED),
    NAMED(VFW_E_DVD_INVALIDDOMAIN),
    NAMED(VFW_E_DVD_NO_BUTTON),
    NAMED(VFW_E_DVD_GRAPHNOTREADY),
    NAMED(VFW_E_DVD_RENDERFAIL),
    NAMED(VFW_E_DVD_DECNOTENOUGH),
    NAMED(VFW_E_DDRAW_VERSION_NOT_SUITABLE),
    NAMED(VFW_E_COPYPROT_FAILED),
    NAMED(VFW_E_TIME_EXPIRED),
    NAMED(VFW_E_DVD_WRONG_SPEED),
    NAMED(VFW_E_DVD_MENU_DOES_NOT_EXIST),
    NAMED(VFW_E_DVD_CMD_CANCELLED),
    NAMED(VFW_E_DVD_STATE_WRONG_VERSION),
    NAMED(VFW_E_DVD_STATE_CORRUPT),
    NAMED(VFW_E_DVD_STATE_WRONG_DISC),
    NAMED(VFW_E_DVD_INCOMPATIBLE_REGION),
    NAMED(VFW_E_DVD_NO_ATTRIBUTES),
    NAMED(VFW_E_DVD_NO_GOUP_PGC),
    NAMED(VFW_E_DVD_LOW_PARENTAL_LEVEL),
    NAMED(VFW_E_DVD_NOT_IN_KARAOKE_MODE),
    NAMED(VFW_E_FRAMESTEP_UNSUPPORTED),
    NAMED(VFW_E_DVD_STREAM_DISABLED),
    NAMED(VFW_E_DVD_TITLE_UNKNOWN),
    NAMED(VFW_E_DVD_INVALID_DISC),
    NAMED(VFW_E_DVD_NO_RESUME_INFORMATION),
    NAMED(VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD),
    NAMED(VFW_E_PIN_ALREADY_BLOCKED),
    NAMED(VFW_E_CERTIFICATION_FAILURE),
    NAMED(VFW_E_VMR_NOT_IN_MIXER_MODE),
    NAMED(VFW_E_VMR_NO_AP_SUPPLIED),
    NAMED(VFW_E_VMR_NO_DEINTERLACE_HW),
    NAMED(VFW_E_VMR_NO_PROCAMP_HW),
    NAMED(VFW_E_DVD_VMR9_INCOMPATIBLEDEC),
    NAMED(VFW_E_NO_COPP_HW),
    NAMED(VFW_E_DVD_NONBLOCKING),
    NAMED(VFW_E_DVD_TOO_MANY_RENDERERS_IN_FILTER_GRAPH),
    NAMED(VFW_E_DVD_NON_EVR_RENDERER_IN_FILTER_GRAPH),
    NAMED(VFW_E_DVD_RESOLUTION_ERROR),
    NAMED(VFW_E_BAD_KEY),
    NAMED(E_NOTINTREE),
    NAMED(E_RENDER_ENGINE_IS_BROKEN),
    NAMED(E_MUST_INIT_RENDERER),
    NAMED(E_NOTDETERMINED),
    NAMED(E_NO_TIMELINE),
};

#undef NAMED

}  // namespace

// ---------------------------------------------------------------------------
// Other routines
// ---------------------------------------------------------------------------

win::AnsiString GetErrorCodeAsString(HRESULT Code) {
    for (const NamedCode& named : kNamedCodes)
        if (named.code == Code) return named.name;
    return "Unknown";
}

WideString GetEnvironmentVariableW(const WideString& Name) {
    return win::GuardedOr({}, [&]() -> WideString {
        win::WCHAR probe[1] = {0};
        win::DWORD size = win::GetEnvironmentVariableW(Name.c_str(), probe, 1);
        // The value may change between the calls: ask again while it grows.
        for (int attempt = 0; attempt < 8 && size > 1; ++attempt) {
            WideString value(size, u'\0');
            const win::DWORD length = win::GetEnvironmentVariableW(Name.c_str(), value.data(), size);
            if (length < size) {
                value.resize(length);
                return value;
            }
            size = length;
        }
        return {};
    });
}

// ---------------------------------------------------------------------------
// TMWGraphCallbacks
// ---------------------------------------------------------------------------

TMWGraphCallbacks::TMWGraphCallbacks()
    : win::TComponent(nullptr),
      FBlackList(std::make_unique<win::TStringList>()),
      FBlackListByCLSID(std::make_unique<win::TStringList>()) {}

TMWGraphCallbacks::~TMWGraphCallbacks() = default;

void TMWGraphCallbacks::AssignToGraph(win::IUnknown* Graph) {
    try {
        if (Graph == nullptr) return;
        ComPtr<win::IObjectWithSite> site;
        if (FAILED(Graph->QueryInterface(win::IID_IObjectWithSite, site.put_void())) || !site) return;
        site->SetSite(static_cast<win::IAMGraphBuilderCallback*>(this));
    } catch (...) {
    }
}

HRESULT TMWGraphCallbacks::QueryInterface(win::REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return win::E_POINTER;
    if (riid == win::IID_IUnknown || riid == win::IID_IAMGraphBuilderCallback) {
        *ppvObject = static_cast<win::IAMGraphBuilderCallback*>(this);
        return win::S_OK;
    }
    *ppvObject = nullptr;
    return win::E_NOINTERFACE;
}

// The component owns this object; the graphs' references do not count.
win::ULONG TMWGraphCallbacks::AddRef() {
    return 1;
}

win::ULONG TMWGraphCallbacks::Release() {
    return 1;
}

HRESULT TMWGraphCallbacks::SelectedFilter(win::IMoniker* pMon) {
    if (pMon == nullptr) return win::E_FAIL;
    return win::GuardedOr(win::S_OK, [&]() -> HRESULT {
        ComPtr<win::IPropertyBag> bag;
        if (FAILED(pMon->BindToStorage(nullptr, nullptr, win::IID_IPropertyBag, bag.put_void()))) bag.Reset();
        if (bag) {
            const std::optional<WideString> name = ReadBagText(bag.get(), u"FriendlyName");
            if (name && FBlackList->IndexOf(win::WideToAnsi(*name)) >= 0) return win::E_FAIL;
        }
        if (FBlackListByCLSID->Count() == 0) return win::S_OK;

        // The bag names the class; only a moniker whose bag does not is bound,
        // since binding makes the very filter that may be refused.
        std::optional<win::GUID> clsid;
        if (bag) {
            if (const std::optional<WideString> text = ReadBagText(bag.get(), u"CLSID"))
                clsid = win::GUID::TryParse(std::u16string_view(*text));
        }
        if (!clsid) {
            ComPtr<win::IBaseFilter> filter;
            win::CLSID bound;
            if (SUCCEEDED(pMon->BindToObject(nullptr, nullptr, win::IID_IBaseFilter, filter.put_void())) &&
                filter && SUCCEEDED(filter->GetClassID(&bound)))
                clsid = bound;
        }
        if (clsid && FBlackListByCLSID->IndexOf(clsid->ToString()) >= 0) return win::E_FAIL;
        return win::S_OK;
    });
}

HRESULT TMWGraphCallbacks::CreatedFilter(win::IBaseFilter* /*pFil*/) {
    return win::S_OK;
}

}  // namespace pixhaul
