// TMWPixhaul6: the DirectShow filters of the system as the application sees
// them — the all-filters list, the black list every graph build honours, the
// problem filters, the special-filter lists, merits, property dialogs and
// the trusted-filter list.
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_ListItems.h"
#include "component/PixhaulMain6_Resources.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

namespace {

using win::GUID;

// The video subtypes whose transform filters of normal merit can slip into
// a capture graph.
constexpr const GUID* kProblemSubtypes[] = {
    &win::MEDIASUBTYPE_CLPL, &win::MEDIASUBTYPE_YUYV, &win::MEDIASUBTYPE_IYUV, &win::MEDIASUBTYPE_YVU9,
    &win::MEDIASUBTYPE_Y411, &win::MEDIASUBTYPE_Y41P, &win::MEDIASUBTYPE_YUY2, &win::MEDIASUBTYPE_YVYU,
    &win::MEDIASUBTYPE_UYVY, &win::MEDIASUBTYPE_Y211, &win::MEDIASUBTYPE_CLJR, &win::MEDIASUBTYPE_IF09,
    &win::MEDIASUBTYPE_CPLA, &win::MEDIASUBTYPE_RGB1, &win::MEDIASUBTYPE_RGB4, &win::MEDIASUBTYPE_RGB8,
    &win::MEDIASUBTYPE_RGB565, &win::MEDIASUBTYPE_RGB555, &win::MEDIASUBTYPE_RGB24, &win::MEDIASUBTYPE_RGB32,
    &win::MEDIASUBTYPE_ARGB1555, &win::MEDIASUBTYPE_ARGB4444, &win::MEDIASUBTYPE_ARGB32, &win::MEDIASUBTYPE_YV12,
    &win::MEDIASUBTYPE_NV12, &win::MEDIASUBTYPE_AnalogVideo_NTSC_M, &win::MEDIASUBTYPE_AnalogVideo_PAL_B,
    &win::MEDIASUBTYPE_AnalogVideo_PAL_D, &win::MEDIASUBTYPE_AnalogVideo_PAL_G, &win::MEDIASUBTYPE_AnalogVideo_PAL_H,
    &win::MEDIASUBTYPE_AnalogVideo_PAL_I, &win::MEDIASUBTYPE_AnalogVideo_PAL_M, &win::MEDIASUBTYPE_AnalogVideo_PAL_N,
    &win::MEDIASUBTYPE_AnalogVideo_PAL_N_COMBO, &win::MEDIASUBTYPE_AnalogVideo_SECAM_B,
    &win::MEDIASUBTYPE_AnalogVideo_SECAM_D, &win::MEDIASUBTYPE_AnalogVideo_SECAM_G,
    &win::MEDIASUBTYPE_AnalogVideo_SECAM_H, &win::MEDIASUBTYPE_AnalogVideo_SECAM_K,
    &win::MEDIASUBTYPE_AnalogVideo_SECAM_K1, &win::MEDIASUBTYPE_AnalogVideo_SECAM_L,
};
static_assert(std::size(kProblemSubtypes) == 41);

// (major, subtype) pairs, flat, as the mapper takes them.
using TypePairs = std::vector<GUID>;

TypePairs Pairs(std::initializer_list<std::pair<GUID, GUID>> List) {
    TypePairs pairs;
    for (const auto& [major, subtype] : List) {
        pairs.push_back(major);
        pairs.push_back(subtype);
    }
    return pairs;
}

struct MatchQuery {
    bool exact = false;
    win::DWORD merit = 0;
    TypePairs inputs;
    TypePairs outputs;
};

// The friendly names of the filters the mapper matches, in its order.
std::vector<win::WideString> MatchingNames(const MatchQuery& Query) {
    std::vector<win::WideString> names;
    win::ComPtr<win::IFilterMapper2> mapper;
    win::CoCreateInstance(win::CLSID_FilterMapper2, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterMapper2,
                          mapper.put_void());
    if (!mapper) return names;
    const GUID none = win::GUID_NULL;
    win::ComPtr<win::IEnumMoniker> found;
    if (win::FAILED(mapper->EnumMatchingFilters(
            found.put(), 0, Query.exact, Query.merit, true, static_cast<win::DWORD>(Query.inputs.size() / 2),
            Query.inputs.empty() ? nullptr : Query.inputs.data(), nullptr, Query.exact ? &none : nullptr, false,
            true, static_cast<win::DWORD>(Query.outputs.size() / 2),
            Query.outputs.empty() ? nullptr : Query.outputs.data(), nullptr, Query.exact ? &none : nullptr)) ||
        !found)
        return names;
    win::ComPtr<win::IMoniker> moniker;
    while (found->Next(1, moniker.put(), nullptr) == win::S_OK) {
        win::ComPtr<win::IPropertyBag> bag;
        if (win::FAILED(moniker->BindToStorage(nullptr, nullptr, win::IID_IPropertyBag, bag.put_void())) || !bag)
            continue;
        win::VARIANT value;
        win::VariantInit(&value);
        if (win::SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == win::VT_BSTR)
            names.emplace_back(value.bstrVal != nullptr ? value.bstrVal : u"", win::SysStringLen(value.bstrVal));
        win::VariantClear(&value);
    }
    return names;
}

// The input and output types of each special-filter kind but the hardware
// encoders, which come from their own category.
MatchQuery SpecialQuery(TMWSpecFilterType Type) {
    using namespace win;
    MatchQuery q;
    q.exact = true;
    q.merit = 0x200000;
    const TypePairs mpegVideo = Pairs({{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
                                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
                                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Video}});
    switch (Type) {
        case TMWSpecFilterType::SF_MPEG12_Muxer:
            q.inputs = mpegVideo;
            q.outputs = Pairs({{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT},
                               {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}});
            break;
        case TMWSpecFilterType::SF_MPEG12_Splitter:
            q.inputs = Pairs({{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT},
                              {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}});
            break;
        case TMWSpecFilterType::SF_MPEG12_Video_Decoder:
            q.inputs = mpegVideo;
            q.outputs = Pairs({{MEDIATYPE_Video, GUID_NULL}});
            break;
        case TMWSpecFilterType::SF_MPEG1_Audio_Decoder:
            q.inputs = Pairs({{MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO},
                              {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3},
                              {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO},
                              {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO}});
            q.outputs = Pairs({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
            break;
        case TMWSpecFilterType::SF_Muxers:
            q.outputs = Pairs({{MEDIATYPE_Stream, GUID_NULL}});
            break;
        case TMWSpecFilterType::SF_AudioEncoders:
            q.inputs = Pairs({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
            q.outputs = Pairs({{MEDIATYPE_Audio, GUID_NULL}});
            break;
        case TMWSpecFilterType::SF_VideoEncoders:
            q.inputs = Pairs({{MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                              {MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
                              {MEDIATYPE_Video, MEDIASUBTYPE_YUYV},
                              {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                              {MEDIATYPE_Video, MEDIASUBTYPE_IYUV},
                              {MEDIATYPE_Video, MEDIASUBTYPE_RGB555},
                              {MEDIATYPE_Video, MEDIASUBTYPE_Y41P},
                              {MEDIATYPE_Video, MEDIASUBTYPE_Y411}});
            q.outputs = Pairs({{MEDIATYPE_Video, GUID_NULL}});
            break;
        case TMWSpecFilterType::SF_Hardware_Video_Encoder:
            break;
    }
    return q;
}

}  // namespace

void TMWPixhaul6::LoadTrustedFilters() {
    SwallowingExceptions([&] {
        if (!TrustedFilters) return;
        TrustedFilters->Clear();
        TrustedFilters->SetTextStr(ReadRESString(u"TXT", u"TRUSTED_FILTERS"));
    });
}

void TMWPixhaul6::DirectShow_Filters_Blacklist_Add(const win::WideString& Name) {
    SwallowingExceptions([&] {
        if (GraphCallbacks) GraphCallbacks->BlackList().Add(win::WideToAnsi(Name));
    });
}

void TMWPixhaul6::DirectShow_Filters_Blacklist_Clear() {
    SwallowingExceptions([&] {
        if (GraphCallbacks) GraphCallbacks->BlackList().Clear();
    });
}

win::Integer TMWPixhaul6::DirectShow_Filters_GetCount() { return CountOf(FilterNames.get()); }
win::WideString TMWPixhaul6::DirectShow_Filters_GetItem(win::Integer Index) {
    return ItemOf(FilterNames.get(), Index);
}

void TMWPixhaul6::DirectShow_Filters_ProblemFilters_Fill() {
    SwallowingExceptions([&] {
        if (!ProblemFilters) return;
        ProblemFilters->Clear();
        MatchQuery q;
        q.merit = 0x600000;  // MERIT_NORMAL
        for (const GUID* subtype : kProblemSubtypes) {
            q.inputs.push_back(win::MEDIATYPE_Video);
            q.inputs.push_back(*subtype);
        }
        q.outputs = q.inputs;
        for (const win::WideString& name : MatchingNames(q))
            if (!TrustedFilters || TrustedFilters->IndexOf(name) < 0) ProblemFilters->Add(name);
    });
}

win::Integer TMWPixhaul6::DirectShow_Filters_ProblemFilters_GetCount() { return CountOf(ProblemFilters.get()); }
win::WideString TMWPixhaul6::DirectShow_Filters_ProblemFilters_GetItem(win::Integer Index) {
    return ItemOf(ProblemFilters.get(), Index);
}

win::Integer TMWPixhaul6::DirectShow_Filter_Merit_Get(const win::WideString& Name) {
    return win::GuardedOr(win::Integer{0}, [&]() -> win::Integer {
        if (!FilterEnum) return 0;
        const win::Integer index = FilterEnum->FilterIndexOfFriendlyName(Name);
        const win::WideString clsid = index >= 0 ? FilterEnum->GetFilter(index).CLSID.ToWideString() : u"";
        return static_cast<win::Integer>(FilterEnum->GetFilterMerit(Name, clsid));
    });
}

win::Boolean TMWPixhaul6::DirectShow_Filter_Merit_Set(const win::WideString& Name, win::Integer Merit) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!FilterEnum) return false;
        const win::Integer index = FilterEnum->FilterIndexOfFriendlyName(Name);
        if (index < 0) return false;
        return FilterEnum->SetFilterMerit(Name, FilterEnum->GetFilter(index).CLSID.ToWideString(),
                                          static_cast<win::Cardinal>(Merit));
    });
}

win::Boolean TMWPixhaul6::DirectShow_Filter_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    return HasListedFilterPage(FilterEnum.get(), Name, Page);
}

void TMWPixhaul6::DirectShow_Filter_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    ShowListedFilterPage(FilterEnum.get(), Name, Page);
}

void TMWPixhaul6::Special_Filters_Fill() {
    SwallowingExceptions([&] {
        for (std::size_t t = 0; t < SpecialFilters.size(); ++t) {
            TMWWideStringList* target = SpecialFilters[t].get();
            if (target == nullptr) continue;
            target->Clear();
            const auto type = static_cast<TMWSpecFilterType>(t);
            if (type == TMWSpecFilterType::SF_Hardware_Video_Encoder) {
                TMWSysDevEnum encoders(win::KSCATEGORY_ENCODER);
                for (win::Integer i = 0; i < encoders.GetCountFilters(); ++i)
                    target->Add(encoders.GetFilter(i).FriendlyName);
                continue;
            }
            for (const win::WideString& name : MatchingNames(SpecialQuery(type)))
                if (FilterNames && FilterNames->IndexOf(name) >= 0) target->Add(name);
        }
    });
}

win::Integer TMWPixhaul6::Special_Filters_GetCount(TMWSpecFilterType Type) {
    const auto t = static_cast<std::size_t>(Type);
    return t < SpecialFilters.size() ? CountOf(SpecialFilters[t].get()) : 0;
}

win::WideString TMWPixhaul6::Special_Filters_GetItem(TMWSpecFilterType Type, win::Integer Index) {
    const auto t = static_cast<std::size_t>(Type);
    return t < SpecialFilters.size() ? ItemOf(SpecialFilters[t].get(), Index) : win::WideString{};
}

}  // namespace pixhaul
