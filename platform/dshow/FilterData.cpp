/*
 * Turns filter registrations into registry values and back. StartFilterDataMirror hooks Mirror to
 * the filter table; for each entry added, Mirror writes an instance key whose "FilterData" comes
 * from SerializeFilterData, and for each one removed it deletes the key. Reading goes the other
 * way: ReadFilterData fetches the raw bytes, from which RegistryMerit takes just the merit, while
 * ParseFilterData checks and decodes a whole record. Writer and parser share the size constants'
 * layout, so a change to one needs the same change in the other.
 */
#include "platform/dshow/FilterData.h"

#include <cstring>
#include <mutex>

#include "platform/dshow/Uuids.h"
#include "platform/win32/Registry.h"

namespace win {

namespace {

constexpr DWORD kVersion = 2;
// Three DWORDs: version, merit and pin count.
constexpr std::size_t kHeaderSize = 12;
// Four DWORDs (16 bytes) and the category GUID (16 bytes).
constexpr std::size_t kPinHeaderSize = 32;
constexpr std::size_t kMediaTypeSize = 32;

void PutDword(std::vector<BYTE>& out, DWORD value) {
    // Lowest byte first, whatever the host's byte order: the version 2 becomes 02 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

void PutGuid(std::vector<BYTE>& out, const GUID& g) {
    PutDword(out, g.Data1);
    out.push_back(static_cast<BYTE>(g.Data2));
    out.push_back(static_cast<BYTE>(g.Data2 >> 8));
    out.push_back(static_cast<BYTE>(g.Data3));
    out.push_back(static_cast<BYTE>(g.Data3 >> 8));
    out.insert(out.end(), g.Data4, g.Data4 + 8);
}

// Reads four bytes without a bounds check, so callers test the size first. Going byte by byte also
// lets p be unaligned.
DWORD GetDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

GUID GetGuid(const BYTE* p) {
    GUID g;
    g.Data1 = GetDword(p);
    g.Data2 = static_cast<uint16_t>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<uint16_t>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// A key handle closed on every way out.
struct OpenKey {
    // Null means nothing to close. Copying is disabled because two owners would close the same
    // handle twice.
    HKEY handle = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (handle != nullptr) RegCloseKey(handle);
    }
};

LSTATUS SetText(HKEY key, const char16_t* name, const WideString& text) {
    // The registry wants the size in bytes with the terminator: a three-character text gives (3 +
    // 1) * 2 = 8.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Keeps one entry's instance key in step with the table.
void Mirror(const RegisteredFilter& entry, bool added) {
    const WideString path = FilterInstanceKey(entry.clsid);
    if (!added) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
        return;
    }
    OpenKey key;
    // A key that cannot be created leaves the entry unmirrored; the function returns nothing, so
    // the caller is not told.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key.handle, nullptr) != ERROR_SUCCESS)
        return;
    const std::vector<BYTE> data = SerializeFilterData(entry.merit, entry.pins);
    SetText(key.handle, u"FriendlyName", entry.friendlyName);
    SetText(key.handle, u"CLSID", entry.clsid.ToWideString());
    RegSetValueExW(key.handle, u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace

std::vector<BYTE> SerializeFilterData(DWORD merit, const std::vector<RegFilterPin>& pins) {
    std::vector<BYTE> out;
    PutDword(out, kVersion);
    PutDword(out, merit);
    PutDword(out, static_cast<DWORD>(pins.size()));
    for (const RegFilterPin& pin : pins) {
        // An output pin that may have many instances gets 0x8 | 0x4 = 0xC; an input pin is marked
        // by the absence of the output bit.
        DWORD flags = 0;
        if (pin.zero) flags |= REG_PINFLAG_B_ZERO;
        if (pin.rendered) flags |= REG_PINFLAG_B_RENDERER;
        if (pin.many) flags |= REG_PINFLAG_B_MANY;
        if (pin.direction == PINDIR_OUTPUT) flags |= REG_PINFLAG_B_OUTPUT;
        PutDword(out, flags);
        PutDword(out, 0);  // instances
        PutDword(out, static_cast<DWORD>(pin.mediaTypes.size()));
        PutDword(out, 0);  // mediums
        PutGuid(out, GUID_NULL);
        for (const RegPinMediaType& type : pin.mediaTypes) {
            PutGuid(out, type.majorType);
            PutGuid(out, type.subType);
        }
    }
    return out;
}

std::optional<FilterDataRecord> ParseFilterData(const BYTE* data, std::size_t size) {
    if (data == nullptr || size < kHeaderSize || GetDword(data) != kVersion) return std::nullopt;
    FilterDataRecord record;
    record.merit = GetDword(data + 4);
    const DWORD pinCount = GetDword(data + 8);
    std::size_t pos = kHeaderSize;
    // pinCount comes from the data, so nothing is reserved for it. Each round must find 32 more
    // bytes, which ends an exaggerated count early.
    for (DWORD i = 0; i < pinCount; ++i) {
        // pos never passes size, so this unsigned subtraction cannot wrap.
        if (size - pos < kPinHeaderSize) return std::nullopt;
        const DWORD flags = GetDword(data + pos);
        const DWORD typeCount = GetDword(data + pos + 8);
        const DWORD mediumCount = GetDword(data + pos + 12);
        pos += kPinHeaderSize;
        // Dividing the bytes left avoids the overflow that typeCount * 32 could have. With 100
        // bytes left, 100 / 32 = 3, so a count of 4 is refused. Mediums are refused because the
        // loop below has no step to skip them.
        if (mediumCount != 0 || (size - pos) / kMediaTypeSize < typeCount) return std::nullopt;
        RegFilterPin pin;
        pin.direction = (flags & REG_PINFLAG_B_OUTPUT) != 0 ? PINDIR_OUTPUT : PINDIR_INPUT;
        pin.rendered = (flags & REG_PINFLAG_B_RENDERER) != 0;
        pin.many = (flags & REG_PINFLAG_B_MANY) != 0;
        pin.zero = (flags & REG_PINFLAG_B_ZERO) != 0;
        for (DWORD t = 0; t < typeCount; ++t) {
            pin.mediaTypes.push_back(RegPinMediaType{GetGuid(data + pos), GetGuid(data + pos + 16)});
            pos += kMediaTypeSize;
        }
        record.pins.push_back(std::move(pin));
    }
    // Bytes left over after the last pin also make the record invalid.
    if (pos != size) return std::nullopt;
    return record;
}

WideString FilterInstanceKey(REFCLSID clsid) {
    return u"CLSID\\" + CLSID_LegacyAmFilterCategory.ToWideString() + u"\\Instance\\" + clsid.ToWideString();
}

std::optional<std::vector<BYTE>> ReadFilterData(REFCLSID clsid) {
    try {
        OpenKey key;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKey(clsid).c_str(), 0, KEY_READ, &key.handle) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::optional<std::vector<BYTE>> result;
        DWORD type = 0;
        DWORD size = 0;
        // A value rewritten between the two reads is read again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // The first query passes no buffer and learns only the type and size.
            if (RegQueryValueExW(key.handle, u"FilterData", nullptr, &type, nullptr, &size) !=
                    ERROR_SUCCESS ||
                type != REG_BINARY)
                break;
            std::vector<BYTE> bytes(size);
            DWORD got = size;
            const LSTATUS status =
                RegQueryValueExW(key.handle, u"FilterData", nullptr, &type, bytes.data(), &got);
            // The value grew after its size was read, so the next attempt asks for the size again.
            // After four such attempts the result stays empty.
            if (status == ERROR_MORE_DATA) continue;
            if (status == ERROR_SUCCESS && type == REG_BINARY) {
                // The value may also have shrunk since; only the bytes actually delivered are
                // kept.
                bytes.resize(got);
                result = std::move(bytes);
            }
            break;
        }
        return result;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DWORD> RegistryMerit(REFCLSID clsid) {
    std::optional<std::vector<BYTE>> data = ReadFilterData(clsid);
    // Only the first 8 bytes matter here. The version and the pins go unchecked, so a merit can be
    // returned for data that ParseFilterData rejects.
    if (!data || data->size() < 8) return std::nullopt;
    return GetDword(data->data() + 4);
}

void StartFilterDataMirror() {
    static std::once_flag started;
    // Concurrent first callers wait until Watch has returned. If it throws, the flag stays unset
    // and a later call tries again.
    std::call_once(started, [] { FilterRegistry::Watch(Mirror); });
}

}  // namespace win
