#include "graph/PHClasses6_SysDevEnum.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::WideString;

namespace {

constexpr std::u16string_view kDirectSound = u"DirectSound";
constexpr std::u16string_view kDirectSoundPrefix = u"DirectSound:";
constexpr std::u16string_view kIgnore = u"<ignore>";
constexpr std::u16string_view kNoName = u"[no name]";
constexpr std::u16string_view kDvMark = u"Microsoft DV Camera and VCR";
constexpr std::u16string_view kDvName = u"(DV)";
constexpr std::u16string_view kTapeMark = u"Microsoft AV/C Tape Subunit Device";
constexpr std::u16string_view kTapeName = u"(DV/MPEG/Tape Device)";
constexpr int kLastSuffix = 10;

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// The framework's Trim: characters up to the blank go at both ends.
WideString Trim(std::u16string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return WideString(text.substr(first, last - first));
}

WideString ReplaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    WideString out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::u16string_view::npos;
         at = found + from.size())
        out.append(text.substr(at, found - at)).append(to);
    out.append(text.substr(at));
    return out;
}

WideString ReplaceFirst(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    const std::size_t found = text.find(from);
    if (found == std::u16string_view::npos) return WideString(text);
    return WideString(text.substr(0, found)).append(to).append(text.substr(found + from.size()));
}

// Reading one text of a bag: the answer a bag gives for a value it does not
// have reads as empty; any other failure makes the entry unreadable.
enum class Read : uint8_t { Done, Missing, Failed };

Read ReadText(win::IPropertyBag* bag, const char16_t* name, WideString& text) {
    text.clear();
    win::VARIANT value;
    win::VariantInit(&value);
    const win::HRESULT hr = bag->Read(name, &value, nullptr);
    if (win::FAILED(hr)) {
        return hr == win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND) || hr == win::E_INVALIDARG
                   ? Read::Missing
                   : Read::Failed;
    }
    if (value.vt == win::VT_BSTR && value.bstrVal != nullptr)
        text.assign(value.bstrVal, win::SysStringLen(value.bstrVal));
    win::VariantClear(&value);
    return Read::Done;
}

bool ReadOrMissing(win::IPropertyBag* bag, const char16_t* name, WideString& text) {
    return ReadText(bag, name, text) != Read::Failed;
}

// The names given in one fill.
// Thread contract: one pass on one thread.
class NamePass {
public:
    explicit NamePass(const win::GUID& category) : category_(category) {}

    // The entry of a moniker under the naming rules, or nothing when it
    // cannot be read.
    std::optional<TFilCatNode> Name(win::IMoniker* moniker) {
        try {
            ComPtr<win::IPropertyBag> bag;
            if (win::FAILED(
                    moniker->BindToStorage(nullptr, nullptr, win::IID_IPropertyBag, bag.put_void())) ||
                !bag)
                return std::nullopt;

            TFilCatNode node;
            WideString name;
            if (!ReadOrMissing(bag.get(), u"FriendlyName", name)) return std::nullopt;
            if (category_ == win::CLSID_AudioRendererCategory) {
                name = Contains(name, kDirectSound) ? Trim(ReplaceAll(name, kDirectSoundPrefix, u""))
                                                    : WideString(kIgnore);
            }
            if (Trim(name).empty()) name = kNoName;

            WideString clsid;
            if (!ReadOrMissing(bag.get(), u"CLSID", clsid)) return std::nullopt;
            node.CLSID = win::GUID::TryParse(clsid).value_or(win::GUID_NULL);
            if (!ReadOrMissing(bag.get(), u"FccHandler", node.FccHandler)) return std::nullopt;
            if (!ReadOrMissing(bag.get(), u"Description", node.Description)) return std::nullopt;

            if (Contains(name, kDvMark))
                name = node.Description + u" " + ReplaceFirst(name, kDvMark, kDvName);
            if (Contains(name, kTapeMark))
                name = node.Description + u" " + ReplaceFirst(name, kTapeMark, kTapeName);

            if (Given(name)) {
                for (int n = 2; n <= kLastSuffix; ++n) {
                    WideString candidate = name + u" (" + win::AnsiToWide(std::to_string(n)) + u")";
                    if (!Given(candidate)) {
                        name = std::move(candidate);
                        break;
                    }
                }
            }

            if (!ReadOrMissing(bag.get(), u"DevicePath", node.DevicePath)) return std::nullopt;
            node.FriendlyName = name;
            node.Merit = 0;
            given_.push_back(std::move(name));
            return node;
        } catch (...) {
            return std::nullopt;  // a failing device is skipped
        }
    }

private:
    bool Given(std::u16string_view name) const {
        for (const WideString& g : given_)
            if (win::SameTextW(g, name)) return true;
        return false;
    }

    const win::GUID category_;
    std::vector<WideString> given_;
};

// Enumerates the category and hands each readable entry, named, with its
// moniker to `visit`, which answers false to stop. Gives up silently on any
// failure of the enumeration itself.
void WalkCategory(const win::GUID& category,
                  const std::function<bool(const TFilCatNode& node, win::IMoniker* moniker)>& visit) {
    ComPtr<win::ICreateDevEnum> devEnum;
    if (win::FAILED(win::CoCreateInstance(win::CLSID_SystemDeviceEnum, nullptr,
                                          win::CLSCTX_INPROC_SERVER | win::CLSCTX_INPROC_HANDLER,
                                          win::IID_ICreateDevEnum, devEnum.put_void())) ||
        !devEnum)
        return;
    ComPtr<win::IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(category, monikers.put(), 0) != win::S_OK || !monikers) return;
    NamePass pass(category);
    for (;;) {
        ComPtr<win::IMoniker> moniker;
        win::ULONG fetched = 0;
        if (monikers->Next(1, moniker.put(), &fetched) != win::S_OK || !moniker) break;
        std::optional<TFilCatNode> node = pass.Name(moniker.get());
        if (node && !visit(*node, moniker.get())) break;
    }
    monikers->Reset();
}

// The instance key of a filter's class under HKEY_CLASSES_ROOT, or nothing
// when the class cannot be told.
std::optional<WideString> MeritKey(const TFilCatNodeList& filters, const WideString& name,
                                   const WideString& clsidText) {
    win::GUID clsid;
    if (!clsidText.empty()) {
        // Only a class identifier may name the key: nothing else of the
        // caller's text reaches the registry path.
        std::optional<win::GUID> parsed = win::GUID::TryParse(clsidText);
        if (!parsed) return std::nullopt;
        clsid = *parsed;
    } else {
        auto it = std::find_if(filters.begin(), filters.end(),
                               [&](const TFilCatNode& node) { return node.FriendlyName == name; });
        if (it == filters.end()) return std::nullopt;
        clsid = it->CLSID;
    }
    return u"CLSID\\" + win::CLSID_LegacyAmFilterCategory.ToWideString() + u"\\Instance\\" +
           clsid.ToWideString() + u"\\";
}

// A key handle closed on every way out.
struct OpenKey {
    win::HKEY handle = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (handle != nullptr) win::RegCloseKey(handle);
    }
};

// The whole "FilterData" value when it is REG_BINARY; nothing otherwise.
std::optional<std::vector<win::BYTE>> ReadFilterData(win::HKEY key) {
    win::DWORD type = 0;
    win::DWORD size = 0;
    if (win::RegQueryValueExW(key, u"FilterData", nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS ||
        type != win::REG_BINARY)
        return std::nullopt;
    std::vector<win::BYTE> data(size);
    win::DWORD got = size;
    if (win::RegQueryValueExW(key, u"FilterData", nullptr, &type, data.data(), &got) != win::ERROR_SUCCESS ||
        type != win::REG_BINARY)
        return std::nullopt;
    data.resize(got);
    return data;
}

}  // namespace

TMWSysDevEnum::TMWSysDevEnum() {
    GetCat(CategoryList, win::CLSID_ActiveMovieCategories);
}

TMWSysDevEnum::TMWSysDevEnum(const win::GUID& guid) : TMWSysDevEnum() {
    SelectGUIDCategory(guid);
}

TMWSysDevEnum::~TMWSysDevEnum() = default;

void TMWSysDevEnum::GetCat(TFilCatNodeList& List, const win::GUID& guid) {
    List.clear();
    try {
        WalkCategory(guid, [&](const TFilCatNode& node, win::IMoniker*) {
            List.push_back(node);
            return true;
        });
    } catch (...) {
        // The pass ends with the entries gathered so far.
    }
}

void TMWSysDevEnum::SelectGUIDCategory(const win::GUID& guid) {
    SelectedCategory = guid;
    GetCat(FilterList, guid);
}

void TMWSysDevEnum::SelectIndexCategory(win::Integer Index) {
    if (Index < 0 || Index >= GetCountCategories()) return;
    SelectGUIDCategory(CategoryList[static_cast<std::size_t>(Index)].CLSID);
}

win::Integer TMWSysDevEnum::GetCountCategories() const {
    return static_cast<win::Integer>(CategoryList.size());
}

TFilCatNode TMWSysDevEnum::GetCategory(win::Integer Index) const {
    if (Index < 0 || Index >= GetCountCategories())
        throw win::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return CategoryList[static_cast<std::size_t>(Index)];
}

win::Integer TMWSysDevEnum::GetCountFilters() const {
    return static_cast<win::Integer>(FilterList.size());
}

TFilCatNode TMWSysDevEnum::GetFilter(win::Integer Index) const {
    if (Index < 0 || Index >= GetCountFilters())
        throw win::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FilterList[static_cast<std::size_t>(Index)];
}

win::Integer TMWSysDevEnum::FilterIndexOfFriendlyName(const WideString& FriendlyName) const {
    for (win::Integer i = GetCountFilters() - 1; i >= 0; --i)
        if (win::SameTextW(FilterList[static_cast<std::size_t>(i)].FriendlyName, FriendlyName)) return i;
    return -1;
}

ComPtr<win::IMoniker> TMWSysDevEnum::GetMoniker(win::Integer index) const {
    if (index < 0 || index >= GetCountFilters()) return nullptr;
    return win::GuardedOr(nullptr, [&]() -> ComPtr<win::IMoniker> {
        const WideString& expected = FilterList[static_cast<std::size_t>(index)].FriendlyName;
        ComPtr<win::IMoniker> found;
        win::Integer position = 0;
        WalkCategory(SelectedCategory, [&](const TFilCatNode& node, win::IMoniker* moniker) {
            if (position++ < index) return true;
            // The entry at this position must still be the one listed.
            if (node.FriendlyName == expected) found = moniker;
            return false;
        });
        return found;
    });
}

ComPtr<win::IBaseFilter> TMWSysDevEnum::GetBaseFilter(win::Integer index) const {
    return win::GuardedOr(nullptr, [&]() -> ComPtr<win::IBaseFilter> {
        ComPtr<win::IMoniker> moniker = GetMoniker(index);
        if (!moniker) return nullptr;
        ComPtr<win::IBaseFilter> filter;
        moniker->BindToObject(nullptr, nullptr, win::IID_IBaseFilter, filter.put_void());
        return filter;
    });
}

ComPtr<win::IBaseFilter> TMWSysDevEnum::GetBaseFilter(const win::GUID& guid) const {
    for (win::Integer i = 0; i < GetCountFilters(); ++i)
        if (FilterList[static_cast<std::size_t>(i)].CLSID == guid) return GetBaseFilter(i);
    return nullptr;
}

win::Cardinal TMWSysDevEnum::GetFilterMerit(const WideString& Name, const WideString& ClsidText) const {
    return win::GuardedOr(0, [&]() -> win::Cardinal {
        std::optional<WideString> path = MeritKey(FilterList, Name, ClsidText);
        if (!path) return 0;
        OpenKey key;
        if (win::RegOpenKeyExW(win::HKEY_CLASSES_ROOT, path->c_str(), 0, win::KEY_READ, &key.handle) !=
            win::ERROR_SUCCESS)
            return 0;
        std::optional<std::vector<win::BYTE>> data = ReadFilterData(key.handle);
        if (!data || data->size() < 8) return 0;
        const win::BYTE* m = data->data() + 4;
        return static_cast<win::Cardinal>(m[0]) | (static_cast<win::Cardinal>(m[1]) << 8) |
               (static_cast<win::Cardinal>(m[2]) << 16) | (static_cast<win::Cardinal>(m[3]) << 24);
    });
}

win::Boolean TMWSysDevEnum::SetFilterMerit(const WideString& Name, const WideString& ClsidText,
                                           win::Cardinal Merit) const {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        std::optional<WideString> path = MeritKey(FilterList, Name, ClsidText);
        if (!path) return false;
        OpenKey key;
        if (win::RegOpenKeyExW(win::HKEY_CLASSES_ROOT, path->c_str(), 0, win::KEY_READ | win::KEY_WRITE,
                               &key.handle) != win::ERROR_SUCCESS)
            return false;
        std::optional<std::vector<win::BYTE>> data = ReadFilterData(key.handle);
        if (!data || data->size() < 8) return false;
        for (int i = 0; i < 4; ++i)
            (*data)[static_cast<std::size_t>(4 + i)] = static_cast<win::BYTE>(Merit >> (8 * i));
        return win::RegSetValueExW(key.handle, u"FilterData", 0, win::REG_BINARY, data->data(),
                                   static_cast<win::DWORD>(data->size())) == win::ERROR_SUCCESS;
    });
}

}  // namespace pixhaul
