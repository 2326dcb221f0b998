#include "platform/win32/Resources.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

struct ResourceEntry {
    WideString type;
    WideString name;
    const void* data = nullptr;
    std::size_t size = 0;
};

// The registered resources. Entries are never removed, so an entry's index
// stays its handle (index + 1) for the program's life.
// Thread contract: any thread; mutex guards entries.
struct ResourceTable {
    static ResourceTable& Instance() {
        // Made on first use and never destroyed: registrations and lookups
        // may come from static initialisers and destructors of any order.
        static ResourceTable* table = new ResourceTable();
        return *table;
    }

    std::shared_mutex mutex;
    std::vector<ResourceEntry> entries;
};

// The text form of a type or name: itself, or "#<n>" for an identifier.
std::optional<WideString> KeyOf(LPCWSTR p) {
    if (p == nullptr) return std::nullopt;
    if (IS_INTRESOURCE(p)) {
        const auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
        std::u16string key = u"#";
        for (char c : std::to_string(id))
            key.push_back(static_cast<char16_t>(c));
        return key;
    }
    return WideString(p);
}

// The entry a handle names, or null; the caller holds the table's lock.
const ResourceEntry* EntryOf(const ResourceTable& table, const void* handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0 || value > table.entries.size()) return nullptr;
    return &table.entries[value - 1];
}

}  // namespace

void RegisterResource(std::u16string_view Type, std::u16string_view Name, const void* Data,
                      std::size_t Size) {
    // A DWORD counts the size of a resource.
    if (Size > 0xFFFFFFFFu) return;
    try {
        ResourceTable& table = ResourceTable::Instance();
        std::unique_lock lock(table.mutex);
        for (ResourceEntry& entry : table.entries) {
            if (SameTextW(entry.type, Type) && SameTextW(entry.name, Name)) {
                entry.data = Data;
                entry.size = Size;
                return;
            }
        }
        table.entries.push_back(ResourceEntry{WideString(Type), WideString(Name), Data, Size});
    } catch (...) {
        // Out of memory while the program starts: the resource stays missing.
    }
}

HRSRC FindResourceW(HMODULE /*hModule*/, LPCWSTR lpName, LPCWSTR lpType) {
    try {
        const std::optional<WideString> type = KeyOf(lpType);
        const std::optional<WideString> name = KeyOf(lpName);
        ResourceTable& table = ResourceTable::Instance();
        std::shared_lock lock(table.mutex);
        bool typeFound = false;
        if (type) {
            for (std::size_t i = 0; i < table.entries.size(); ++i) {
                const ResourceEntry& entry = table.entries[i];
                if (!SameTextW(entry.type, *type)) continue;
                typeFound = true;
                if (name && SameTextW(entry.name, *name)) return reinterpret_cast<HRSRC>(i + 1);
            }
        }
        SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE /*hModule*/, HRSRC hResInfo) {
    ResourceTable& table = ResourceTable::Instance();
    std::shared_lock lock(table.mutex);
    if (EntryOf(table, hResInfo) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The data's handle is the resource's own number.
    return reinterpret_cast<HGLOBAL>(hResInfo);
}

LPVOID LockResource(HGLOBAL hResData) {
    ResourceTable& table = ResourceTable::Instance();
    std::shared_lock lock(table.mutex);
    const ResourceEntry* entry = EntryOf(table, hResData);
    if (entry == nullptr) return nullptr;
    // Read-only, as the platform's resource sections are.
    return const_cast<void*>(entry->data);
}

DWORD SizeofResource(HMODULE /*hModule*/, HRSRC hResInfo) {
    ResourceTable& table = ResourceTable::Instance();
    std::shared_lock lock(table.mutex);
    const ResourceEntry* entry = EntryOf(table, hResInfo);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(entry->size);
}

BOOL FreeResource(HGLOBAL /*hResData*/) {
    return TRUE;
}

}  // namespace win
