/*
 * Keeps stream configurations and the profiles that group them, and offers a manager that creates,
 * loads and saves profiles and lists codec formats. Configurations cross a profile's border as
 * copies in both directions, so changing a stream means getting it, editing it, removing the old
 * one and adding the edited one. The manager's format lists depend on enumeration settings stored
 * per codec, so a caller sets those before it counts or fetches formats. Text and blocks of
 * variable size are commonly fetched in two calls, the first asking for the size.
 */
#include "platform/wmf/WMProfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/com/ComApi.h"
#include "platform/wmf/WMCodecs.h"
#include "platform/wmf/WMText.h"

namespace win {

namespace {

// Lets the name setters take null as a request to clear the name.
WideString FromNullable(const WCHAR* text) { return text ? WideString(text) : WideString(); }

}  // namespace

// ---- WMStreamConfig -------------------------------------------------------------------

ComPtr<WMStreamConfig> WMStreamConfig::Clone() const {
    // Copies field by field into a new object with its own reference count. A member added to the
    // class has to be added here too, or it is lost whenever a stream enters or leaves a profile.
    ComPtr<WMStreamConfig> copy(new WMStreamConfig(type_));
    copy->number_ = number_;
    copy->name_ = name_;
    copy->connection_ = connection_;
    copy->bitrate_ = bitrate_;
    copy->bufferWindow_ = bufferWindow_;
    copy->mediaType_ = mediaType_;
    copy->maxKeyFrameSpacing_ = maxKeyFrameSpacing_;
    copy->quality_ = quality_;
    copy->properties_ = properties_;
    return copy;
}

void* WMStreamConfig::FindInterface(REFIID riid) {
    // Only video streams have the video properties.
    if (riid == IID_IWMVideoMediaProps && type_ != MEDIATYPE_Video) return nullptr;
    return ComObject::FindInterface(riid);
}

HRESULT WMStreamConfig::GetStreamType(GUID* p) {
    if (!p) return E_POINTER;
    *p = type_;
    return S_OK;
}
HRESULT WMStreamConfig::GetStreamNumber(WORD* p) {
    if (!p) return E_POINTER;
    *p = number_;
    return S_OK;
}
HRESULT WMStreamConfig::SetStreamNumber(WORD n) {
    // 0 and 64 are both refused: the valid range is 1 to 63, which AddStream checks again.
    if (n < 1 || n > 63) return NS_E_INVALID_STREAM;
    number_ = n;
    return S_OK;
}
HRESULT WMStreamConfig::GetStreamName(WCHAR* b, WORD* c) { return AnswerString(name_, b, c); }
HRESULT WMStreamConfig::SetStreamName(const WCHAR* n) {
    name_ = FromNullable(n);
    return S_OK;
}
HRESULT WMStreamConfig::GetConnectionName(WCHAR* b, WORD* c) { return AnswerString(connection_, b, c); }
HRESULT WMStreamConfig::SetConnectionName(const WCHAR* n) {
    connection_ = FromNullable(n);
    return S_OK;
}
HRESULT WMStreamConfig::GetBitrate(DWORD* p) {
    if (!p) return E_POINTER;
    *p = bitrate_;
    return S_OK;
}
HRESULT WMStreamConfig::SetBitrate(DWORD b) {
    bitrate_ = b;
    return S_OK;
}
HRESULT WMStreamConfig::GetBufferWindow(DWORD* p) {
    if (!p) return E_POINTER;
    *p = bufferWindow_;
    return S_OK;
}
HRESULT WMStreamConfig::SetBufferWindow(DWORD w) {
    bufferWindow_ = w;
    return S_OK;
}

HRESULT WMStreamConfig::GetType(GUID* p) { return GetStreamType(p); }

// With a null pType it reports the size; with too small a buffer it reports the size and fails.
// The size is the record plus its format block, so an 18-byte block needs sizeof(WM_MEDIA_TYPE) +
// 18.
HRESULT WMStreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
    if (!pcbType) return E_POINTER;
    const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + mediaType_.cbFormat);
    if (pType == nullptr) {
        *pcbType = needed;
        return S_OK;
    }
    if (*pcbType < needed) {
        *pcbType = needed;
        return E_INVALIDARG;
    }
    // The block follows the record in the caller's buffer.
    BYTE* block = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(static_cast<void*>(pType), static_cast<const AM_MEDIA_TYPE*>(&mediaType_), sizeof(WM_MEDIA_TYPE));
    // The raw copy brought along this object's own pointers. Both are replaced, so the caller's
    // record refers to nothing but its own buffer; pbFormat lies inside that buffer and must not
    // be freed separately.
    pType->pUnk = nullptr;
    pType->pbFormat = mediaType_.cbFormat ? block : nullptr;
    if (mediaType_.cbFormat) std::memcpy(block, mediaType_.pbFormat, mediaType_.cbFormat);
    *pcbType = needed;
    return S_OK;
}

HRESULT WMStreamConfig::SetMediaType(WM_MEDIA_TYPE* pType) {
    if (!pType) return E_POINTER;
    // The major type is fixed when the configuration is created, and a media type of another kind
    // would contradict what GetStreamType reports.
    if (pType->majortype != type_) return E_INVALIDARG;
    // A length without a block is refused before the copy below would have to read it.
    if (pType->cbFormat != 0 && pType->pbFormat == nullptr) return E_POINTER;
    AmMediaType copy(*pType);
    mediaType_ = std::move(copy);
    return S_OK;
}

HRESULT WMStreamConfig::GetMaxKeyFrameSpacing(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = maxKeyFrameSpacing_;
    return S_OK;
}
HRESULT WMStreamConfig::SetMaxKeyFrameSpacing(LONGLONG t) {
    if (t < 0) return E_INVALIDARG;
    maxKeyFrameSpacing_ = t;
    return S_OK;
}
HRESULT WMStreamConfig::GetQuality(DWORD* p) {
    if (!p) return E_POINTER;
    *p = quality_;
    return S_OK;
}
HRESULT WMStreamConfig::SetQuality(DWORD q) {
    if (q > 100) return E_INVALIDARG;
    quality_ = q;
    return S_OK;
}

HRESULT WMStreamConfig::GetPropertyCount(DWORD* p) {
    if (!p) return E_POINTER;
    *p = static_cast<DWORD>(properties_.size());
    return S_OK;
}

// Follows the same two-call pattern as GetMediaType. The type is written before the size is
// checked, so a caller learns it from the size query or from a call that fails for lack of room.
HRESULT WMStreamConfig::GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                          DWORD* pdwSize) {
    if (!pszName || !pType || !pdwSize) return E_POINTER;
    // An unknown name gives E_INVALIDARG, the same code as a short buffer; in the second case
    // *pdwSize has been set to the size needed.
    auto it = properties_.find(pszName);
    if (it == properties_.end()) return E_INVALIDARG;
    *pType = it->second.type;
    const DWORD size = static_cast<DWORD>(it->second.value.size());
    if (pValue == nullptr) {
        *pdwSize = size;
        return S_OK;
    }
    if (*pdwSize < size) {
        *pdwSize = size;
        return E_INVALIDARG;
    }
    std::memcpy(pValue, it->second.value.data(), size);
    *pdwSize = size;
    return S_OK;
}

HRESULT WMStreamConfig::SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) {
    if (!pszName || (!pValue && dwSize)) return E_POINTER;
    // The settings this system's codecs read are numbers of four bytes.
    if ((pType == WMT_TYPE_DWORD || pType == WMT_TYPE_BOOL) && dwSize != sizeof(DWORD)) return E_INVALIDARG;
    // Replaces an existing property of that name. A null value with size 0 is allowed and stores
    // an empty one.
    properties_[pszName] = Property{pType, std::vector<BYTE>(pValue, pValue + dwSize)};
    return S_OK;
}

HRESULT WMStreamConfig::Clear() {
    properties_.clear();
    return S_OK;
}

// Gives the fallback when the property is absent or is not four bytes long. The stored data type
// is not looked at, so a BOOL property reads as 0 or its non-zero value.
DWORD WMStreamConfig::PropertyDword(const WideString& name, DWORD fallback) const {
    auto it = properties_.find(name);
    if (it == properties_.end() || it->second.value.size() != sizeof(DWORD)) return fallback;
    DWORD v;
    // Copied out because a byte vector promises no DWORD alignment or type.
    std::memcpy(&v, it->second.value.data(), sizeof v);
    return v;
}

// ---- WMProfile --------------------------------------------------------------------------

HRESULT WMProfile::GetVersion(WMT_VERSION* p) {
    if (!p) return E_POINTER;
    *p = version_;
    return S_OK;
}
HRESULT WMProfile::GetName(WCHAR* b, DWORD* c) { return AnswerString(name_, b, c); }
HRESULT WMProfile::SetName(const WCHAR* n) {
    if (!n) return E_POINTER;
    name_ = n;
    return S_OK;
}
HRESULT WMProfile::GetDescription(WCHAR* b, DWORD* c) { return AnswerString(description_, b, c); }
HRESULT WMProfile::SetDescription(const WCHAR* d) {
    if (!d) return E_POINTER;
    description_ = d;
    return S_OK;
}
HRESULT WMProfile::GetStreamCount(DWORD* p) {
    if (!p) return E_POINTER;
    *p = static_cast<DWORD>(streams_.size());
    return S_OK;
}
// Hands out a clone that the caller owns; editing it leaves the profile unchanged. *pp is cleared
// first, so a bad index leaves null behind.
HRESULT WMProfile::GetStream(DWORD index, IWMStreamConfig** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (index >= streams_.size()) return E_INVALIDARG;
    *pp = streams_[index]->Clone().Detach();
    return S_OK;
}
// The index in GetStream is a position, while this looks for the number the stream was given. For
// streams numbered 2 and 5, number 5 finds the one at index 1.
HRESULT WMProfile::GetStreamByNumber(WORD number, IWMStreamConfig** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    for (const auto& s : streams_) {
        WORD n = 0;
        s->GetStreamNumber(&n);
        if (n == number) {
            *pp = s->Clone().Detach();
            return S_OK;
        }
    }
    return NS_E_INVALID_STREAM;
}
// Matches by stream number and not by pointer, since callers hold clones and not the stored
// objects. A number left at 0 matches nothing, because AddStream does not admit it.
HRESULT WMProfile::RemoveStream(IWMStreamConfig* config) {
    if (!config) return E_POINTER;
    WORD number = 0;
    config->GetStreamNumber(&number);
    return RemoveStreamByNumber(number);
}
HRESULT WMProfile::RemoveStreamByNumber(WORD number) {
    auto it = std::find_if(streams_.begin(), streams_.end(), [&](const ComPtr<WMStreamConfig>& s) {
        WORD n = 0;
        s->GetStreamNumber(&n);
        return n == number;
    });
    if (it == streams_.end()) return NS_E_INVALID_STREAM;
    // One erase is enough, as AddStream keeps the numbers unique. Streams behind it move down by
    // one index.
    streams_.erase(it);
    return S_OK;
}
HRESULT WMProfile::AddStream(IWMStreamConfig* config) {
    if (!config) return E_POINTER;
    // Only this manager's configurations carry what the writer needs.
    ComPtr<IWMPropertyVault> vault;
    ComPtr<IWMStreamConfig> held(config);
    if (FAILED(held.As(vault))) return E_INVALIDARG;
    auto* own = static_cast<WMStreamConfig*>(vault.get());
    WORD number = 0;
    own->GetStreamNumber(&number);
    // Needed although SetStreamNumber checks the same range: a configuration whose number was not
    // set has not passed that check.
    if (number < 1 || number > 63) return NS_E_INVALID_STREAM;
    // A duplicate is refused rather than replaced, so the old stream has to be removed before its
    // edited copy is added.
    for (const auto& s : streams_) {
        WORD n = 0;
        s->GetStreamNumber(&n);
        if (n == number) return NS_E_INVALID_STREAM;
    }
    // The profile keeps its own copy, so later edits to the caller's object do not reach it.
    streams_.push_back(own->Clone());
    return S_OK;
}
// The new configuration does not belong to the profile yet. The caller gives it a number and a
// format and then passes it to AddStream.
HRESULT WMProfile::CreateNewStream(REFGUID type, IWMStreamConfig** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (type != MEDIATYPE_Video && type != MEDIATYPE_Audio) return E_INVALIDARG;
    ComPtr<WMStreamConfig> config(new WMStreamConfig(type));
    *pp = config.Detach();
    return S_OK;
}

// ---- The profile manager with its codec information ---------------------------------------

namespace {

// Thread contract: one thread at a time.
class WMProfileManager final : public ComObject<IWMProfileManager, IWMCodecInfo3> {
public:
    HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<WMProfile>(new WMProfile(version)).Detach();
        return S_OK;
    }
    // The profile is built anew on each call, so callers can edit what they get without affecting
    // one another. An error from building is returned with *pp still null.
    HRESULT LoadProfileByID(REFGUID id, IWMProfile** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        for (const auto& entry : WMSystemProfiles()) {
            if (entry.id != id) continue;
            ComPtr<WMProfile> profile;
            if (HRESULT hr = BuildSystemProfile(entry, profile); FAILED(hr)) return hr;
            *pp = profile.Detach();
            return S_OK;
        }
        return NS_E_PROFILE_NOT_FOUND;
    }
    HRESULT LoadProfileByData(const WCHAR* text, IWMProfile** pp) override {
        if (!text || !pp) return E_POINTER;
        *pp = nullptr;
        ComPtr<WMProfile> profile;
        if (HRESULT hr = LoadProfileDocument(text, profile); FAILED(hr)) return hr;
        *pp = profile.Detach();
        return S_OK;
    }
    HRESULT SaveProfile(IWMProfile* profile, WCHAR* buffer, DWORD* length) override {
        if (!profile || !length) return E_POINTER;
        // SaveProfileDocument works on the concrete class, so another implementation of the
        // interface is refused.
        auto* own = dynamic_cast<WMProfile*>(profile);
        if (!own) return E_INVALIDARG;
        // The text begins with a byte order mark, which is part of the length reported. It is
        // built again on every call, so a profile changed between the size query and the fetch may
        // need a different length.
        WideString text = u"\xFEFF" + SaveProfileDocument(*own);
        return AnswerString(text, buffer, length);
    }
    HRESULT GetSystemProfileCount(DWORD* p) override {
        if (!p) return E_POINTER;
        *p = static_cast<DWORD>(WMSystemProfiles().size());
        return S_OK;
    }
    HRESULT LoadSystemProfile(DWORD index, IWMProfile** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (index >= WMSystemProfiles().size()) return NS_E_INVALID_INDEX;
        // Goes through the ID lookup, so both ways of loading build the profile by the same code.
        return LoadProfileByID(WMSystemProfiles()[index].id, pp);
    }

    // ---- Codec information --------------------------------------------------------------
    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override {
        if (!count) return E_POINTER;
        if (type == MEDIATYPE_Video) *count = static_cast<DWORD>(WMVideoCodecs().size());
        else if (type == MEDIATYPE_Audio) *count = static_cast<DWORD>(WMAudioCodecs().size());
        else return E_INVALIDARG;
        return S_OK;
    }
    // The audio count follows the codec's enumeration settings. For the first audio codec it is 12
    // by default, 6 with VBR on and one pass, and 4 with VBR on and two passes. A video codec has
    // a single format in each mode.
    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
        if (!count) return E_POINTER;
        if (type == MEDIATYPE_Video) {
            if (codec >= WMVideoCodecs().size()) return NS_E_INVALID_INDEX;
            *count = 1;
        } else if (type == MEDIATYPE_Audio) {
            if (codec >= WMAudioCodecs().size()) return NS_E_INVALID_INDEX;
            *count = static_cast<DWORD>(WMAudioFormats(WMAudioCodecs()[codec], ModeOf(type, codec)).size());
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** pp) override {
        return GetCodecFormatDesc(type, codec, format, pp, nullptr, nullptr);
    }
    HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* count) override {
        if (type == MEDIATYPE_Video && codec < WMVideoCodecs().size())
            return AnswerString(WMVideoCodecs()[codec].name, name, count);
        if (type == MEDIATYPE_Audio && codec < WMAudioCodecs().size())
            return AnswerString(WMAudioCodecs()[codec].name, name, count);
        return NS_E_INVALID_INDEX;
    }
    // Builds a configuration for one listed format; either output, pp or the description, may be
    // left out by passing null for pp or count. The format index means what it meant to
    // GetCodecFormatCount only while the enumeration settings are unchanged.
    HRESULT GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** pp, WCHAR* desc,
                               DWORD* count) override {
        if (pp) *pp = nullptr;
        DWORD formats = 0;
        // This call also checks type and codec. The table lookups below rely on it, and so does
        // the else branch, which can then take the type to be audio.
        if (HRESULT hr = GetCodecFormatCount(type, codec, &formats); FAILED(hr)) return hr;
        if (format >= formats) return NS_E_INVALID_INDEX;
        const WMStreamMode mode = ModeOf(type, codec);
        ComPtr<WMStreamConfig> config(new WMStreamConfig(type));
        WideString text;
        AmMediaType mt;
        if (type == MEDIATYPE_Video) {
            const auto& entry = WMVideoCodecs()[codec];
            mt = WMVideoFormatType(entry, mode);
            text = entry.name;
        } else {
            const auto& entry = WMAudioCodecs()[codec];
            const auto& f = WMAudioFormats(entry, mode)[format];
            mt = WMAudioFormatType(entry, f, mode);
            text = WMAudioFormatDescription(f, mode);
            if (mode == WMStreamMode::VBRQuality) {
                // In this mode the bitrate field holds the quality, for example 50, and is stored
                // as a property so that it is not lost behind the derived bit rate.
                DWORD quality = f.bitrate;
                config->SetProperty(g_wszVBRQuality, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(&quality),
                                    sizeof quality);
            }
        }
        config->SetMediaType(&mt);
        if (mode != WMStreamMode::CBR) {
            // A DWORD because SetProperty insists on four bytes for a BOOL property.
            DWORD on = TRUE;
            config->SetProperty(g_wszVBREnabled, WMT_TYPE_BOOL, reinterpret_cast<BYTE*>(&on), sizeof on);
        }
        // SetMediaType does not touch the stream's bit rate, so it is set here from the format:
        // 16000 bytes a second gives 128000 bit/s.
        if (auto* wfx = mt.FormatAs<WAVEFORMATEX>()) config->SetBitrate(wfx->nAvgBytesPerSec * 8);
        if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) config->SetBitrate(vih->dwBitRate);
        if (count) {
            // The description is answered before the configuration is handed over, so a failure
            // here leaves *pp null and gives the caller nothing to release.
            if (HRESULT hr = AnswerString(text, desc, count); FAILED(hr)) return hr;
        }
        if (pp) *pp = config.Detach();
        return S_OK;
    }
    // Changes what later format queries list for this one codec. A name it does not know, or a
    // known one with the wrong data type, gives E_NOTIMPL.
    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE dataType,
                                       const BYTE* value, DWORD size) override {
        if (!name || !value) return E_POINTER;
        // Looked up before CodecHasVbr is called, as that function indexes the tables without
        // checking the codec number.
        Setting* s = SettingOf(type, codec);
        if (!s) return NS_E_INVALID_INDEX;
        if (size != sizeof(DWORD)) return E_INVALIDARG;
        DWORD v;
        std::memcpy(&v, value, sizeof v);
        const WideString key = name;
        if (key == g_wszVBREnabled && dataType == WMT_TYPE_BOOL) {
            // Turning VBR off is accepted for every codec; turning it on needs a codec that has
            // it. This keeps ModeOf from choosing a VBR mode for a codec without one.
            if (v && !CodecHasVbr(type, codec)) return E_NOTIMPL;
            s->vbr = v != 0;
            return S_OK;
        }
        if (key == g_wszNumPasses && dataType == WMT_TYPE_DWORD) {
            if (v != 1 && v != 2) return E_INVALIDARG;
            // Stored even while VBR is off, but ModeOf looks at it only once VBR is on.
            s->passes = v;
            return S_OK;
        }
        return E_NOTIMPL;
    }
    HRESULT GetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE* dataType,
                                       BYTE* value, DWORD* size) override {
        if (!name || !dataType || !size) return E_POINTER;
        Setting* s = SettingOf(type, codec);
        if (!s) return NS_E_INVALID_INDEX;
        const WideString key = name;
        DWORD v;
        if (key == g_wszVBREnabled) {
            *dataType = WMT_TYPE_BOOL;
            v = s->vbr ? TRUE : FALSE;
        } else if (key == g_wszNumPasses) {
            *dataType = WMT_TYPE_DWORD;
            v = s->passes;
        } else {
            return E_NOTIMPL;
        }
        // A null value asks for the type and size alone.
        if (value) {
            if (*size < sizeof v) return E_INVALIDARG;
            std::memcpy(value, &v, sizeof v);
        }
        *size = sizeof v;
        return S_OK;
    }

private:
    // The defaults put a codec that has not been configured in CBR mode.
    struct Setting {
        bool vbr = false;
        DWORD passes = 1;
    };

    static bool CodecHasVbr(REFGUID type, DWORD codec) {
        return type == MEDIATYPE_Video ? WMVideoCodecs()[codec].vbr : WMAudioCodecs()[codec].vbr;
    }
    // operator[] inserts a default Setting on first use, so even a query may change the maps,
    // which is why this is not const. The index is checked first, so a bad one adds no entry. Map
    // entries do not move, so the pointer stays good when other codecs are added.
    Setting* SettingOf(REFGUID type, DWORD codec) {
        if (type == MEDIATYPE_Video && codec < WMVideoCodecs().size()) return &video_[codec];
        if (type == MEDIATYPE_Audio && codec < WMAudioCodecs().size()) return &audio_[codec];
        return nullptr;
    }
    // The mode the enumeration settings select. Two passes list the
    // bit-rate formats (unconstrained and peak list the same ones).
    WMStreamMode ModeOf(REFGUID type, DWORD codec) {
        Setting* s = SettingOf(type, codec);
        if (!s || !s->vbr) return WMStreamMode::CBR;
        return s->passes == 1 ? WMStreamMode::VBRQuality : WMStreamMode::VBRBitrate;
    }

    // Keyed by codec index and held per manager, so settings made on one manager do not show in
    // another.
    std::map<DWORD, Setting> video_, audio_;
};

}  // namespace

HRESULT WMCreateProfileManager(IWMProfileManager** pp) {
    if (!pp) return E_POINTER;
    *pp = ComPtr<WMProfileManager>(new WMProfileManager()).Detach();
    return S_OK;
}

}  // namespace win
