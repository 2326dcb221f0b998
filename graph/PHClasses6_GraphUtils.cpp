#include "graph/PHClasses6_GraphUtils.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "graph/PHClasses6_MediaTypes.h"
#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/Storage.h"
#include "platform/com/Variant.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Vfw.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/Uuids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win32/WinEnv.h"
#include "platform/win32/WinProcess.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::SUCCEEDED;
using win::WideString;

namespace {

// The stream of a graph file that holds the graph.
constexpr const char16_t* kGraphStreamName = u"ActiveMovieGraph";

// A fixed-size name field of the engine's records, up to its terminator.
template <std::size_t N>
WideString NameField(const win::WCHAR (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != 0)
        ++length;
    return WideString(field, length);
}

// Calls visit(pin) for the filter's pins in the enumerator's order until it
// answers true. A nil filter, or one that gives no enumerator, has no pins.
template <class Visit>
void ForEachPin(win::IBaseFilter* filter, Visit&& visit) {
    if (filter == nullptr) return;
    ComPtr<win::IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins) return;
    ComPtr<win::IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        if (visit(pin)) return;
    }
}

// The same for the filters of a graph, in the engine's order.
template <class Visit>
void ForEachFilter(win::IFilterGraph* graph, Visit&& visit) {
    if (graph == nullptr) return;
    ComPtr<win::IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put())) || !filters) return;
    ComPtr<win::IBaseFilter> filter;
    while (filters->Next(1, filter.put(), nullptr) == win::S_OK && filter) {
        if (visit(filter)) return;
    }
}

bool HasDirection(win::IPin* pin, win::PIN_DIRECTION direction) {
    win::PIN_DIRECTION actual = win::PINDIR_INPUT;
    return SUCCEEDED(pin->QueryDirection(&actual)) && actual == direction;
}

// The pin at the other end of the connection, or nil.
ComPtr<win::IPin> PeerOf(win::IPin* pin) {
    ComPtr<win::IPin> peer;
    if (pin == nullptr || FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

// The filter's name in its graph; the record's graph reference is released.
WideString FilterName(win::IBaseFilter* filter) {
    win::FILTER_INFO info;
    if (filter == nullptr || FAILED(filter->QueryFilterInfo(&info))) return {};
    if (info.pGraph != nullptr) info.pGraph->Release();
    return NameField(info.achName);
}

// The pin's name and (when wanted) its filter; the record's reference to the
// filter is handed over or released.
WideString PinName(win::IPin* pin, ComPtr<win::IBaseFilter>* owner = nullptr) {
    win::PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    ComPtr<win::IBaseFilter> filter;
    filter.Attach(info.pFilter);
    if (owner != nullptr) *owner = std::move(filter);
    return NameField(info.achName);
}

// The dialog number of a capture-driver page; 0 for another page.
int CaptureDialogOf(TMWPropertyPage Page) {
    switch (Page) {
        case TMWPropertyPage::ppVFWCapDisplay:
            return win::VfwCaptureDialog_Display;
        case TMWPropertyPage::ppVFWCapFormat:
            return win::VfwCaptureDialog_Format;
        case TMWPropertyPage::ppVFWCapSource:
            return win::VfwCaptureDialog_Source;
        default:
            return 0;
    }
}

// The query and the dialog of a compressor page; {0, 0} for another page.
std::pair<int, int> CompressDialogOf(TMWPropertyPage Page) {
    switch (Page) {
        case TMWPropertyPage::ppVFWCompConfig:
            return {win::VfwCompressDialog_QueryConfig, win::VfwCompressDialog_Config};
        case TMWPropertyPage::ppVFWCompAbout:
            return {win::VfwCompressDialog_QueryAbout, win::VfwCompressDialog_About};
        default:
            return {0, 0};
    }
}

HRESULT ShowDefaultPages(win::HWND ParentWindow, win::IBaseFilter* Filter) {
    ComPtr<win::ISpecifyPropertyPages> specify;
    HRESULT hr = Filter->QueryInterface(win::IID_ISpecifyPropertyPages, specify.put_void());
    if (FAILED(hr)) return hr;
    win::CAUUID pages;
    hr = specify->GetPages(&pages);
    if (FAILED(hr)) return hr;
    win::FILTER_INFO info;
    hr = Filter->QueryFilterInfo(&info);
    if (SUCCEEDED(hr)) {
        if (info.pGraph != nullptr) info.pGraph->Release();
        win::IUnknown* object = Filter;
        hr = win::OleCreatePropertyFrame(ParentWindow, 0, 0, info.achName, 1, &object, pages.cElems,
                                         pages.pElems, 0, 0, nullptr);
    }
    win::CoTaskMemFree(pages.pElems);
    return hr;
}

HRESULT ShowCaptureDialog(win::HWND ParentWindow, win::IBaseFilter* Filter, int dialog) {
    ComPtr<win::IAMVfwCaptureDialogs> dialogs;
    HRESULT hr = Filter->QueryInterface(win::IID_IAMVfwCaptureDialogs, dialogs.put_void());
    if (FAILED(hr)) return hr;
    hr = dialogs->HasDialog(dialog);
    if (hr == win::S_OK) hr = dialogs->ShowDialog(dialog, ParentWindow);
    return hr;
}

HRESULT ShowCompressDialog(win::HWND ParentWindow, win::IBaseFilter* Filter, std::pair<int, int> dialog) {
    ComPtr<win::IAMVfwCompressDialogs> dialogs;
    HRESULT hr = Filter->QueryInterface(win::IID_IAMVfwCompressDialogs, dialogs.put_void());
    if (FAILED(hr)) return hr;
    hr = dialogs->ShowDialog(dialog.first, nullptr);
    if (hr == win::S_OK) hr = dialogs->ShowDialog(dialog.second, ParentWindow);
    return hr;
}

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

// The name of a graph in the running object table.
WideString GraphRotName(const void* Graph) {
    char name[64];
    std::snprintf(name, sizeof name, "FilterGraph %0*" PRIXPTR " pid %" PRIX32,
                  static_cast<int>(sizeof(void*) * 2), reinterpret_cast<std::uintptr_t>(Graph),
                  static_cast<uint32_t>(win::GetCurrentProcessId()));
    return win::AnsiToWide(name);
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
// TMWFilterList
// ---------------------------------------------------------------------------

TMWFilterList::TMWFilterList(win::IFilterGraph* Graph) : FGraph(Graph) {
    Update();
}

TMWFilterList::~TMWFilterList() = default;

void TMWFilterList::Assign(win::IFilterGraph* Graph) {
    Clear();
    FGraph = Graph;
    Update();
}

void TMWFilterList::Update() {
    ForEachFilter(FGraph.get(), [&](const ComPtr<win::IBaseFilter>& filter) {
        Add(filter.get());
        return false;
    });
}

ComPtr<win::IBaseFilter> TMWFilterList::GetFilter(Integer Index) const {
    return Items(Index).As<win::IBaseFilter>();
}

ComPtr<win::IBaseFilter> TMWFilterList::First() const {
    return TInterfaceList::First().As<win::IBaseFilter>();
}

ComPtr<win::IBaseFilter> TMWFilterList::Last() const {
    return TInterfaceList::Last().As<win::IBaseFilter>();
}

void TMWFilterList::GetFilterInfo(Integer Index, win::FILTER_INFO& Info) const {
    ComPtr<win::IBaseFilter> filter = GetFilter(Index);
    if (!filter) return;
    if (win::IFilterGraph* old = std::exchange(Info.pGraph, nullptr)) old->Release();
    if (FAILED(filter->QueryFilterInfo(&Info))) Info.pGraph = nullptr;
}

Integer TMWFilterList::Add(win::IBaseFilter* Filter) {
    return TInterfaceList::Add(Filter);
}

void TMWFilterList::Insert(Integer Index, win::IBaseFilter* Filter) {
    TInterfaceList::Insert(Index, Filter);
}

void TMWFilterList::PutFilter(Integer Index, win::IBaseFilter* Filter) {
    set_Items(Index, Filter);
}

Integer TMWFilterList::Remove(win::IBaseFilter* Filter) {
    return TInterfaceList::Remove(Filter);
}

Integer TMWFilterList::IndexOf(win::IBaseFilter* Filter) const {
    return TInterfaceList::IndexOf(Filter);
}

// ---------------------------------------------------------------------------
// TMWPinList
// ---------------------------------------------------------------------------

TMWPinList::TMWPinList(win::IBaseFilter* Filter) : FFilter(Filter) {
    Update();
}

TMWPinList::~TMWPinList() = default;

void TMWPinList::Assign(win::IBaseFilter* Filter) {
    FFilter = Filter;
    Update();
}

void TMWPinList::Update() {
    Clear();
    ForEachPin(FFilter.get(), [&](const ComPtr<win::IPin>& pin) {
        Add(pin.get());
        return false;
    });
}

ComPtr<win::IPin> TMWPinList::GetPin(Integer Index) const {
    return Items(Index).As<win::IPin>();
}

ComPtr<win::IPin> TMWPinList::First() const {
    return TInterfaceList::First().As<win::IPin>();
}

ComPtr<win::IPin> TMWPinList::Last() const {
    return TInterfaceList::Last().As<win::IPin>();
}

void TMWPinList::GetPinInfo(Integer Index, win::PIN_INFO& Info) const {
    ComPtr<win::IPin> pin = GetPin(Index);
    if (!pin) return;
    if (win::IBaseFilter* old = std::exchange(Info.pFilter, nullptr)) old->Release();
    if (FAILED(pin->QueryPinInfo(&Info))) Info.pFilter = nullptr;
}

bool TMWPinList::GetConnected(Integer Index) const {
    ComPtr<win::IPin> pin = GetPin(Index);
    return PeerOf(pin.get()) != nullptr;
}

Integer TMWPinList::Add(win::IPin* Pin) {
    return TInterfaceList::Add(Pin);
}

void TMWPinList::Insert(Integer Index, win::IPin* Pin) {
    TInterfaceList::Insert(Index, Pin);
}

void TMWPinList::PutPin(Integer Index, win::IPin* Pin) {
    set_Items(Index, Pin);
}

Integer TMWPinList::Remove(win::IPin* Pin) {
    return TInterfaceList::Remove(Pin);
}

Integer TMWPinList::IndexOf(win::IPin* Pin) const {
    return TInterfaceList::IndexOf(Pin);
}

// ---------------------------------------------------------------------------
// Pins and filters
// ---------------------------------------------------------------------------

bool GetPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, Integer Number, ComPtr<win::IPin>& Pin) {
    Pin.Reset();
    try {
        Integer seen = 0;
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            if (!HasDirection(pin.get(), Direction) || ++seen != Number) return false;
            Pin = pin;
            return true;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool PinHaveThisType(win::IPin* Pin, const win::GUID& MajorType) {
    return win::GuardedOr(false, [&]() -> bool {
        if (Pin == nullptr) return false;
        ComPtr<win::IEnumMediaTypes> types;
        if (FAILED(Pin->EnumMediaTypes(types.put())) || !types) return false;
        types->Reset();
        win::AM_MEDIA_TYPE* mt = nullptr;
        // A record-less S_OK ends the search as the end of the list does.
        while (types->Next(1, &mt, nullptr) == win::S_OK && mt != nullptr) {
            const bool found = mt->majortype == MajorType;
            win::DeleteMediaType(std::exchange(mt, nullptr));
            if (found) return true;
        }
        return false;
    });
}

bool GetFreePinWithMediaType(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                             const win::GUID& MajorType, ComPtr<win::IPin>& Pin) {
    Pin.Reset();
    try {
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            if (!HasDirection(pin.get(), Direction) || PeerOf(pin.get()) ||
                !PinHaveThisType(pin.get(), MajorType))
                return false;
            Pin = pin;
            return true;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool PinConnected(win::IPin* Pin) {
    return PeerOf(Pin) != nullptr;
}

HRESULT CountFilterPins(win::IBaseFilter* Filter, Integer& Inputs, Integer& Outputs) {
    if (Filter == nullptr) return win::E_POINTER;
    Inputs = 0;
    Outputs = 0;
    ComPtr<win::IEnumPins> pins;
    HRESULT hr = Filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    if (!pins) return win::E_POINTER;
    hr = pins->Reset();
    ComPtr<win::IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        win::PIN_DIRECTION direction = win::PINDIR_INPUT;
        hr = pin->QueryDirection(&direction);
        if (FAILED(hr)) continue;
        if (direction == win::PINDIR_INPUT) {
            ++Inputs;
        } else {
            ++Outputs;
        }
    }
    return hr;
}

bool IsFilterConnected(win::IBaseFilter* Filter) {
    return win::GuardedOr(false, [&]() -> bool {
        ComPtr<win::IPin> pin;
        return GetPin(Filter, win::PINDIR_INPUT, 1, pin) && PinConnected(pin.get());
    });
}

void DisconnectFilter(win::IBaseFilter* Filter) {
    try {
        ComPtr<win::IPin> pin;
        if (!GetPin(Filter, win::PINDIR_INPUT, 1, pin)) return;
        ComPtr<win::IPin> peer = PeerOf(pin.get());
        if (!peer) return;
        pin->Disconnect();
        peer->Disconnect();
    } catch (...) {
    }
}

void FilterConnectedTo(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                       ComPtr<win::IBaseFilter>& Other) {
    Other.Reset();
    try {
        ComPtr<win::IPin> pin;
        if (!GetPin(Filter, Direction, 1, pin)) return;
        ComPtr<win::IPin> peer = PeerOf(pin.get());
        if (peer) PinName(peer.get(), &Other);
    } catch (...) {
        Other.Reset();
    }
}

void FindSplitter(win::IFilterGraph* Graph, WideString& Name) {
    try {
        ForEachFilter(Graph, [&](const ComPtr<win::IBaseFilter>& filter) {
            Integer inputs = 0;
            Integer outputs = 0;
            if (FAILED(CountFilterPins(filter.get(), inputs, outputs))) return false;
            bool audio = false;
            bool video = false;
            for (Integer i = 1; i <= outputs && !(audio && video); ++i) {
                ComPtr<win::IPin> pin;
                if (!GetPin(filter.get(), win::PINDIR_OUTPUT, i, pin)) continue;
                audio = audio || PinHaveThisType(pin.get(), win::MEDIATYPE_Audio);
                video = video || PinHaveThisType(pin.get(), win::MEDIATYPE_Video);
            }
            if (!(audio && video)) return false;
            Name = FilterName(filter.get());
            return true;
        });
    } catch (...) {
    }
}

bool GetFilterVideoOutputPin(win::IBaseFilter* Filter, ComPtr<win::IPin>& Pin) {
    static constexpr win::GUID kVideoMajorTypes[] = {
        win::MEDIATYPE_Video,          win::MEDIATYPE_Interleaved,       win::MEDIATYPE_Stream,
        win::MEDIATYPE_AnalogVideo,    win::MEDIATYPE_MPEG2_PACK,        win::MEDIATYPE_MPEG2_PES,
        win::MEDIATYPE_MPEG2_SECTIONS, win::MEDIATYPE_MPEG1SystemStream, win::GUID_NULL,
    };
    Pin.Reset();
    try {
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            if (!HasDirection(pin.get(), win::PINDIR_OUTPUT)) return false;
            TMWEnumMediaType types(pin.get());
            for (Integer i = 0; i < types.GetCount(); ++i) {
                const win::GUID major = types.GetItem(i)->GetMajorType();
                for (const win::GUID& wanted : kVideoMajorTypes) {
                    if (major != wanted) continue;
                    Pin = pin;
                    return true;
                }
            }
            return false;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool ReadMediaInfoDeep(const win::AnsiString& FileName, Integer& Width, Integer& Height) {
    return win::GuardedOr(false, [&]() -> bool {
        ComPtr<win::IGraphBuilder> graph;
        if (FAILED(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                         win::IID_IGraphBuilder, graph.put_void())) ||
            !graph)
            return false;
        const WideString name = win::AnsiToWide(FileName);
        graph->RenderFile(name.c_str(), nullptr);
        ComPtr<win::IBasicVideo> video;
        if (FAILED(graph.As(video)) || !video) return false;
        // The graph answers IBasicVideo even without a video renderer; then
        // its calls fail, and so does this.
        win::LONG width = 0;
        win::LONG height = 0;
        if (FAILED(video->get_VideoWidth(&width)) || FAILED(video->get_VideoHeight(&height))) return false;
        Width = width;
        Height = height;
        return true;
    });
}

void ShowPinInfo(win::IPin* Pin) {
    try {
        if (Pin == nullptr) return;
        win::ShowMessage(PinName(Pin));
    } catch (...) {
    }
}

void ShowFilterInfo(win::IBaseFilter* Filter) {
    try {
        if (Filter == nullptr) return;
        win::ShowMessage(FilterName(Filter));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Filter dialogs
// ---------------------------------------------------------------------------

HRESULT ShowFilterPropertyPage(win::HWND ParentWindow, win::IBaseFilter* Filter, TMWPropertyPage Page) {
    if (Filter == nullptr) return win::S_FALSE;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        if (Page == TMWPropertyPage::ppDefault) return ShowDefaultPages(ParentWindow, Filter);
        if (const int dialog = CaptureDialogOf(Page); dialog != 0)
            return ShowCaptureDialog(ParentWindow, Filter, dialog);
        if (const auto dialog = CompressDialogOf(Page); dialog.first != 0)
            return ShowCompressDialog(ParentWindow, Filter, dialog);
        return win::S_FALSE;
    });
}

bool HaveFilterPropertyPage(win::IBaseFilter* Filter, TMWPropertyPage Page) {
    if (Filter == nullptr) return false;
    return win::GuardedOr(false, [&]() -> bool {
        if (Page == TMWPropertyPage::ppDefault) {
            ComPtr<win::ISpecifyPropertyPages> specify;
            return SUCCEEDED(Filter->QueryInterface(win::IID_ISpecifyPropertyPages, specify.put_void()));
        }
        // The driver answers S_FALSE for a dialog it lacks: only S_OK counts.
        if (const int dialog = CaptureDialogOf(Page); dialog != 0) {
            ComPtr<win::IAMVfwCaptureDialogs> dialogs;
            return SUCCEEDED(Filter->QueryInterface(win::IID_IAMVfwCaptureDialogs, dialogs.put_void())) &&
                   dialogs->HasDialog(dialog) == win::S_OK;
        }
        if (const auto dialog = CompressDialogOf(Page); dialog.first != 0) {
            ComPtr<win::IAMVfwCompressDialogs> dialogs;
            return SUCCEEDED(Filter->QueryInterface(win::IID_IAMVfwCompressDialogs, dialogs.put_void())) &&
                   dialogs->ShowDialog(dialog.first, nullptr) == win::S_OK;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Graph files and the running object table
// ---------------------------------------------------------------------------

HRESULT SaveGraphFile(win::IFilterGraph* Graph, const WideString& FileName) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IStorage> storage;
        HRESULT hr = win::StgCreateDocfile(
            FileName.c_str(),
            win::STGM_CREATE | win::STGM_TRANSACTED | win::STGM_READWRITE | win::STGM_SHARE_EXCLUSIVE, 0,
            storage.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IStream> stream;
        hr = storage->CreateStream(kGraphStreamName,
                                   win::STGM_WRITE | win::STGM_CREATE | win::STGM_SHARE_EXCLUSIVE, 0, 0,
                                   stream.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IPersistStream> persist;
        hr = Graph->QueryInterface(win::IID_IPersistStream, persist.put_void());
        if (FAILED(hr)) return hr;
        hr = persist->Save(stream.get(), win::TRUE);
        if (FAILED(hr)) return hr;
        return storage->Commit(win::STGC_DEFAULT);
    });
}

HRESULT LoadGraphFile(win::IFilterGraph* Graph, const WideString& FileName) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        if (win::StgIsStorageFile(FileName.c_str()) != win::S_OK) return win::E_FAIL;
        ComPtr<win::IStorage> storage;
        HRESULT hr = win::StgOpenStorage(FileName.c_str(), nullptr,
                                         win::STGM_TRANSACTED | win::STGM_READ | win::STGM_SHARE_DENY_WRITE,
                                         nullptr, 0, storage.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IPersistStream> persist;
        hr = Graph->QueryInterface(win::IID_IPersistStream, persist.put_void());
        if (FAILED(hr)) return hr;
        ComPtr<win::IStream> stream;
        hr = storage->OpenStream(kGraphStreamName, nullptr, win::STGM_READ | win::STGM_SHARE_EXCLUSIVE, 0,
                                 stream.put());
        if (FAILED(hr)) return hr;
        return persist->Load(stream.get());
    });
}

HRESULT AddGraphToRot(win::IUnknown* Graph, win::DWORD& ID) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IRunningObjectTable> table;
        HRESULT hr = win::GetRunningObjectTable(0, table.put());
        if (FAILED(hr)) return hr;
        const WideString name = GraphRotName(Graph);
        ComPtr<win::IMoniker> moniker;
        hr = win::CreateItemMoniker(u"!", name.c_str(), moniker.put());
        if (FAILED(hr)) return hr;
        return table->Register(0, Graph, moniker.get(), &ID);
    });
}

HRESULT RemoveGraphFromRot(win::DWORD ID) {
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IRunningObjectTable> table;
        HRESULT hr = win::GetRunningObjectTable(0, table.put());
        if (FAILED(hr)) return hr;
        return table->Revoke(ID);
    });
}

// ---------------------------------------------------------------------------
// The text dump
// ---------------------------------------------------------------------------

void SaveGraphAsText(win::IFilterGraph* Graph, const WideString& FileName) {
    try {
        win::TStringList lines;
        TMWFilterList filters(Graph);
        lines.Add("Filters count: " + std::to_string(filters.Count()));
        lines.Add("");
        for (Integer f = 0; f < filters.Count(); ++f) {
            ComPtr<win::IBaseFilter> filter = filters.GetFilter(f);
            lines.Add("Filter name: " + win::WideToAnsi(FilterName(filter.get())));
            TMWPinList pins(filter.get());
            for (Integer p = 0; p < pins.Count(); ++p) {
                ComPtr<win::IPin> pin = pins.GetPin(p);
                if (!pin) continue;
                const char* direction =
                    HasDirection(pin.get(), win::PINDIR_OUTPUT) ? " - Output - " : " - Input - ";
                lines.Add("  Pin " + std::to_string(p) + direction + win::WideToAnsi(PinName(pin.get())));
                if (ComPtr<win::IPin> peer = PeerOf(pin.get())) {
                    ComPtr<win::IBaseFilter> peerFilter;
                    const WideString peerPin = PinName(peer.get(), &peerFilter);
                    lines.Add("    Connected to: " + win::WideToAnsi(FilterName(peerFilter.get())) + ", " +
                              win::WideToAnsi(peerPin));
                }
                TMWEnumMediaType types(pin.get());
                if (types.GetCount() > 0) {
                    lines.Add("    Mediatypes:");
                    for (Integer t = 0; t < types.GetCount(); ++t)
                        lines.Add("      " + win::WideToAnsi(types.GetMediaDescription(t)));
                }
            }
            lines.Add("");
            lines.Add("");
        }
        lines.SaveToFile(FileName);
    } catch (...) {
    }
}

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
