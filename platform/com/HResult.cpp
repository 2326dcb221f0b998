/*
 * Keeps one process-wide table of names for HRESULT codes, and answers a code's name or, when it
 * has none, its hexadecimal digits. The table is built with common COM codes the first time a name
 * is asked for or registered; registering later adds a name or replaces one. Lookups share the
 * lock, while a registration holds it alone.
 */
#include "platform/com/HResult.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win {

namespace {

// The names of the codes. Built on first use and never destroyed, so a static
// initialiser or destructor of any other unit may name a code safely.
class HResultNames {
  public:
    static HResultNames& Instance() {
        // Only the pointer is static, so no destructor runs at exit; the language makes threads
        // that race here wait for a single construction.
        static HResultNames* names = new HResultNames();
        return *names;
    }

    // Copies the name out under the lock, since Set may replace the stored string at any moment.
    // On a miss, name is left untouched.
    bool Find(HRESULT hr, std::string& name) const {
        std::shared_lock lock(mutex_);
        auto it = names_.find(hr);
        if (it == names_.end()) return false;
        name = it->second;
        return true;
    }

    void Set(HRESULT hr, const char* name) {
        std::unique_lock lock(mutex_);
        names_[hr] = name;
    }

  private:
    HResultNames() {
// The # operator turns the code's own spelling into its name. A code not listed, such as
// STG_E_INVALIDFUNCTION, reads "0x80030001" until someone registers it.
#define WIN_NAME_CODE(code) names_.emplace(code, #code)
        WIN_NAME_CODE(S_OK);
        WIN_NAME_CODE(S_FALSE);
        WIN_NAME_CODE(E_NOTIMPL);
        WIN_NAME_CODE(E_NOINTERFACE);
        WIN_NAME_CODE(E_POINTER);
        WIN_NAME_CODE(E_ABORT);
        WIN_NAME_CODE(E_FAIL);
        WIN_NAME_CODE(E_PENDING);
        WIN_NAME_CODE(E_UNEXPECTED);
        WIN_NAME_CODE(E_ACCESSDENIED);
        WIN_NAME_CODE(E_HANDLE);
        WIN_NAME_CODE(E_OUTOFMEMORY);
        WIN_NAME_CODE(E_INVALIDARG);
        WIN_NAME_CODE(RPC_E_CHANGED_MODE);
        WIN_NAME_CODE(CO_E_NOTINITIALIZED);
        WIN_NAME_CODE(CO_E_CLASSSTRING);
        WIN_NAME_CODE(CLASS_E_NOAGGREGATION);
        WIN_NAME_CODE(CLASS_E_CLASSNOTAVAILABLE);
        WIN_NAME_CODE(REGDB_E_CLASSNOTREG);
        WIN_NAME_CODE(DISP_E_TYPEMISMATCH);
        WIN_NAME_CODE(DISP_E_BADVARTYPE);
        WIN_NAME_CODE(DISP_E_BADINDEX);
        WIN_NAME_CODE(DISP_E_ARRAYISLOCKED);
        WIN_NAME_CODE(STG_E_FILENOTFOUND);
        WIN_NAME_CODE(STG_E_ACCESSDENIED);
        WIN_NAME_CODE(STG_E_INVALIDPARAMETER);
        WIN_NAME_CODE(STG_E_FILEALREADYEXISTS);
#undef WIN_NAME_CODE
    }

    mutable std::shared_mutex mutex_;
    std::unordered_map<HRESULT, std::string> names_;
};

}  // namespace

std::string HResultName(HRESULT hr) {
    std::string name;
    if (HResultNames::Instance().Find(hr, name)) return name;
    // Two characters for "0x", eight digits and the terminator make 11.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

void RegisterHResultName(HRESULT hr, const char* name) {
    if (name == nullptr) return;
    HResultNames::Instance().Set(hr, name);
}

}  // namespace win
