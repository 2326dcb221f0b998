#include "platform/win32/Registry.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {

namespace {

constexpr uintptr_t kFirstPredefined = 0x80000000u;
constexpr std::size_t kPredefinedCount = 3;  // classes root, current user, local machine
constexpr REGSAM kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// A name as the hive compares it: every code point simply case-folded.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        UChar32 c;
        U16_NEXT(name.data(), i, name.size(), c);
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(f)) {
            folded.push_back(static_cast<char16_t>(f));
        } else {
            folded.push_back(static_cast<char16_t>(U16_LEAD(f)));
            folded.push_back(static_cast<char16_t>(U16_TRAIL(f)));
        }
    }
    return folded;
}

std::u16string_view ViewOf(LPCWSTR text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

struct Value {
    std::u16string name;  // as written first
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;                                     // as created
    std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name
    std::vector<Value> values;
    bool deleted = false;

    Value* FindValue(std::u16string_view valueName) {
        const std::u16string folded = Fold(valueName);
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const Value& v) { return Fold(v.name) == folded; });
        return it == values.end() ? nullptr : &*it;
    }
};

// The components of a subkey path; false for an empty component.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
    parts.clear();
    if (path.empty()) return true;
    if (path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return false;  // the separator alone
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(u'\\', start);
        const std::u16string_view part =
            path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty()) return false;
        parts.push_back(part);
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

// The hive and its handle table.
// Thread contract: any thread; mutex_ guards everything.
class Hive {
public:
    // Made on first use and never destroyed, so static initialisers may
    // write keys and static destructors may still read them.
    static Hive& Instance() {
        static Hive* hive = new Hive();
        return *hive;
    }

    LSTATUS Open(HKEY parent, LPCWSTR subKey, REGSAM access, PHKEY result) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> base;
        if (LSTATUS status = Resolve(parent, 0, base); status != ERROR_SUCCESS) return status;
        std::vector<std::u16string_view> parts;
        if (!SplitPath(ViewOf(subKey), parts)) return ERROR_BAD_PATHNAME;
        std::shared_ptr<Key> key = base;
        for (std::u16string_view part : parts) {
            auto it = key->subkeys.find(Fold(part));
            if (it == key->subkeys.end()) return ERROR_FILE_NOT_FOUND;
            key = it->second;
        }
        return AddHandle(std::move(key), access, result);
    }

    LSTATUS Create(HKEY parent, LPCWSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> base;
        REGSAM parentRights = 0;
        if (LSTATUS status = Resolve(parent, 0, base, &parentRights); status != ERROR_SUCCESS) return status;
        std::vector<std::u16string_view> parts;
        if (!SplitPath(ViewOf(subKey), parts)) return ERROR_BAD_PATHNAME;

        // Find how much of the path exists before changing anything.
        std::shared_ptr<Key> key = base;
        std::size_t existing = 0;
        for (; existing < parts.size(); ++existing) {
            auto it = key->subkeys.find(Fold(parts[existing]));
            if (it == key->subkeys.end()) break;
            key = it->second;
        }
        const bool creates = existing < parts.size();
        if (creates && (parentRights & kChangeRights) == 0) return ERROR_ACCESS_DENIED;

        // Room for the new handle first: once the keys are made, handing it
        // out cannot fail.
        handles_.reserve(handles_.size() + 1);
        std::vector<std::shared_ptr<Key>> made;
        made.reserve(parts.size() - existing);
        for (std::size_t i = existing; i < parts.size(); ++i) {
            auto child = std::make_shared<Key>();
            child->name = std::u16string(parts[i]);
            made.push_back(std::move(child));
        }
        for (auto& child : made) {
            key->subkeys.emplace(Fold(child->name), child);
            key = child;
        }
        if (disposition != nullptr) *disposition = creates ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return AddHandle(std::move(key), access, result);
    }

    LSTATUS Close(HKEY handle) {
        std::shared_ptr<Key> released;  // freed after the lock is given up
        std::lock_guard lock(mutex_);
        if (PredefinedIndex(handle) >= 0) return ERROR_SUCCESS;
        if (reinterpret_cast<uintptr_t>(handle) > UINT32_MAX) return ERROR_INVALID_HANDLE;
        auto it = handles_.find(NumberOf(handle));
        if (it == handles_.end()) return ERROR_INVALID_HANDLE;
        released = std::move(it->second.key);
        handles_.erase(it);
        return ERROR_SUCCESS;
    }

    LSTATUS Query(HKEY handle, LPCWSTR valueName, LPDWORD type, LPBYTE data, LPDWORD size) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> key;
        if (LSTATUS status = Resolve(handle, KEY_QUERY_VALUE, key); status != ERROR_SUCCESS) return status;
        const Value* value = key->FindValue(ViewOf(valueName));
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        if (type != nullptr) *type = value->type;
        if (size == nullptr) return ERROR_SUCCESS;
        const auto needed = static_cast<DWORD>(value->data.size());
        if (data != nullptr) {
            if (*size < needed) {
                *size = needed;
                return ERROR_MORE_DATA;
            }
            if (needed != 0) std::memcpy(data, value->data.data(), needed);
        }
        *size = needed;
        return ERROR_SUCCESS;
    }

    LSTATUS Set(HKEY handle, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
        std::vector<BYTE> bytes;
        if (size != 0) bytes.assign(data, data + size);
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            if (size % 2 != 0) return ERROR_INVALID_PARAMETER;
            const bool terminated = size >= 2 && bytes[size - 1] == 0 && bytes[size - 2] == 0;
            if (!terminated) bytes.insert(bytes.end(), {0, 0});
        }
        if (type == REG_DWORD && size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;

        std::vector<BYTE> replaced;  // freed after the lock is given up
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> key;
        if (LSTATUS status = Resolve(handle, kChangeRights, key); status != ERROR_SUCCESS) return status;
        if (Value* value = key->FindValue(ViewOf(valueName))) {
            value->type = type;
            replaced = std::exchange(value->data, std::move(bytes));
        } else {
            key->values.push_back(Value{std::u16string(ViewOf(valueName)), type, std::move(bytes)});
        }
        return ERROR_SUCCESS;
    }

    LSTATUS DeleteValue(HKEY handle, LPCWSTR valueName) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> key;
        if (LSTATUS status = Resolve(handle, kChangeRights, key); status != ERROR_SUCCESS) return status;
        const std::u16string folded = Fold(ViewOf(valueName));
        auto it = std::find_if(key->values.begin(), key->values.end(),
                               [&](const Value& v) { return Fold(v.name) == folded; });
        if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
        key->values.erase(it);
        return ERROR_SUCCESS;
    }

    LSTATUS DeleteKey(HKEY handle, LPCWSTR subKey) {
        std::shared_ptr<Key> removed;  // freed after the lock is given up
        std::lock_guard lock(mutex_);
        std::shared_ptr<Key> key;
        if (LSTATUS status = Resolve(handle, kChangeRights, key); status != ERROR_SUCCESS) return status;
        std::vector<std::u16string_view> parts;
        if (!SplitPath(ViewOf(subKey), parts) || parts.empty()) return ERROR_BAD_PATHNAME;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            auto it = key->subkeys.find(Fold(parts[i]));
            if (it == key->subkeys.end()) return ERROR_FILE_NOT_FOUND;
            key = it->second;
        }
        auto it = key->subkeys.find(Fold(parts.back()));
        if (it == key->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        removed = std::move(it->second);
        key->subkeys.erase(it);
        removed->deleted = true;
        removed->values.clear();
        return ERROR_SUCCESS;
    }

private:
    struct Handle {
        std::shared_ptr<Key> key;
        REGSAM access = 0;
    };

    Hive() {
        for (auto& root : roots_)
            root = std::make_shared<Key>();
    }

    static uint32_t NumberOf(HKEY handle) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    }

    static int PredefinedIndex(HKEY handle) {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        if (value < kFirstPredefined || value >= kFirstPredefined + kPredefinedCount) return -1;
        return static_cast<int>(value - kFirstPredefined);
    }

    // The key of a handle, checked for being open, not deleted and holding
    // any of `needed` (no right is needed when `needed` is 0).
    LSTATUS Resolve(HKEY handle, REGSAM needed, std::shared_ptr<Key>& key, REGSAM* rights = nullptr) {
        REGSAM access = KEY_ALL_ACCESS;
        if (int index = PredefinedIndex(handle); index >= 0) {
            key = roots_[static_cast<std::size_t>(index)];
        } else {
            if (reinterpret_cast<uintptr_t>(handle) > UINT32_MAX) return ERROR_INVALID_HANDLE;
            auto it = handles_.find(NumberOf(handle));
            if (it == handles_.end()) return ERROR_INVALID_HANDLE;
            key = it->second.key;
            access = it->second.access;
        }
        if (key->deleted) return ERROR_KEY_DELETED;
        if (needed != 0 && (access & needed) == 0) return ERROR_ACCESS_DENIED;
        if (rights != nullptr) *rights = access;
        return ERROR_SUCCESS;
    }

    LSTATUS AddHandle(std::shared_ptr<Key> key, REGSAM access, PHKEY result) {
        // Numbers go up and wrap below the predefined keys; a number still
        // in use is skipped, so no two open handles ever share one.
        uint32_t number = next_;
        while (number == 0 || number >= kFirstPredefined || handles_.count(number) != 0)
            number = number >= kFirstPredefined - 1 ? 1 : number + 1;
        handles_.emplace(number, Handle{std::move(key), access});
        next_ = number + 1;
        *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(number));
        return ERROR_SUCCESS;
    }

    std::mutex mutex_;
    std::shared_ptr<Key> roots_[kPredefinedCount];
    std::unordered_map<uint32_t, Handle> handles_;
    uint32_t next_ = 1;
};

template <class Body>
LSTATUS Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (ulOptions != 0) return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return Hive::Instance().Open(hKey, lpSubKey, samDesired, phkResult); });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR /*lpClass*/, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (Reserved != 0 || (dwOptions != REG_OPTION_NON_VOLATILE && dwOptions != REG_OPTION_VOLATILE))
        return ERROR_INVALID_PARAMETER;
    return Guarded(
        [&] { return Hive::Instance().Create(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition); });
}

LSTATUS RegCloseKey(HKEY hKey) {
    return Guarded([&] { return Hive::Instance().Close(hKey); });
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return Hive::Instance().Query(hKey, lpValueName, lpType, lpData, lpcbData); });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if (Reserved != 0 || (lpData == nullptr && cbData != 0)) return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return Hive::Instance().Set(hKey, lpValueName, dwType, lpData, cbData); });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return Guarded([&] { return Hive::Instance().DeleteValue(hKey, lpValueName); });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return Hive::Instance().DeleteKey(hKey, lpSubKey); });
}

}  // namespace win
