#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/HResult.h"

namespace {

using namespace win;

enum class Call { Sta, Mta, Default, Uninit };

struct Step {
    Call call;
    HRESULT expected;  // ignored for Uninit
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

HRESULT Perform(Call call) {
    switch (call) {
        case Call::Sta:
            return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        case Call::Mta:
            return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        case Call::Default:
            return CoInitialize(nullptr);
        case Call::Uninit:
            CoUninitialize();
            return S_OK;
    }
    return E_UNEXPECTED;
}

// Each case runs on a thread of its own, so it starts uninitialised.
TEST(CoInitialize, CountsPerThreadAndRefusesAChangedMode) {
    const Case cases[] = {
        {"first call succeeds, later ones count",
         {{Call::Mta, S_OK}, {Call::Mta, S_FALSE}, {Call::Mta, S_FALSE}}},
        {"CoInitialize is apartment-threaded",
         {{Call::Default, S_OK}, {Call::Sta, S_FALSE}, {Call::Mta, RPC_E_CHANGED_MODE}}},
        {"changed mode is not counted",
         {{Call::Sta, S_OK}, {Call::Mta, RPC_E_CHANGED_MODE}, {Call::Uninit, S_OK}, {Call::Mta, S_OK}}},
        {"uninitialise undoes one counted call",
         {{Call::Mta, S_OK},
          {Call::Mta, S_FALSE},
          {Call::Uninit, S_OK},
          {Call::Sta, RPC_E_CHANGED_MODE},
          {Call::Uninit, S_OK},
          {Call::Sta, S_OK}}},
        {"uninitialise without a call does nothing",
         {{Call::Uninit, S_OK}, {Call::Uninit, S_OK}, {Call::Sta, S_OK}, {Call::Sta, S_FALSE}}},
    };
    for (const Case& c : cases) {
        std::thread([&c] {
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const HRESULT hr = Perform(c.steps[i].call);
                if (c.steps[i].call != Call::Uninit) {
                    EXPECT_EQ(HResultName(hr), HResultName(c.steps[i].expected)) << c.name << ", step " << i;
                }
            }
        }).join();
    }
}

TEST(CoInitialize, ThreadsDoNotShareTheirCount) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        std::thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); }).join();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST(CoInitialize, UnknownFlagsAreRefused) {
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the refusal did not count
        CoUninitialize();
    }).join();
}

}  // namespace
