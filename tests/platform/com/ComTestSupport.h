// Interfaces and an object for the COM tests: ITestDerived extends ITestBase,
// ITestOther stands beside them, and TestObject counts its destructions.
#pragma once

#include <atomic>

#include "platform/com/Com.h"

namespace comtest {

using namespace win;

inline constexpr IID IID_ITestBase = GUID::Parse("{6A1E0F10-2B7C-4E61-9D2A-0C5B1F7E3A01}");
struct ITestBase : IUnknown {
    WIN_INTERFACE_ID(ITestBase, IUnknown)
    virtual int Base() = 0;
};

inline constexpr IID IID_ITestDerived = GUID::Parse("{6A1E0F10-2B7C-4E61-9D2A-0C5B1F7E3A02}");
struct ITestDerived : ITestBase {
    WIN_INTERFACE_ID(ITestDerived, ITestBase)
    virtual int Derived() = 0;
};

inline constexpr IID IID_ITestOther = GUID::Parse("{6A1E0F10-2B7C-4E61-9D2A-0C5B1F7E3A03}");
struct ITestOther : IUnknown {
    WIN_INTERFACE_ID(ITestOther, IUnknown)
    virtual int Other() = 0;
};

// An interface no test object implements.
inline constexpr IID IID_ITestMissing = GUID::Parse("{6A1E0F10-2B7C-4E61-9D2A-0C5B1F7E3A04}");
struct ITestMissing : IUnknown {
    WIN_INTERFACE_ID(ITestMissing, IUnknown)
};

class TestObject : public ComObject<ITestDerived, ITestOther> {
  public:
    static inline std::atomic<int> destroyed{0};

    int Base() override { return 1; }
    int Derived() override { return 2; }
    int Other() override { return 3; }

    // The reference count, read without changing it.
    ULONG Count() {
        AddRef();
        return Release();
    }

  protected:
    ~TestObject() override { destroyed.fetch_add(1); }
};

}  // namespace comtest
