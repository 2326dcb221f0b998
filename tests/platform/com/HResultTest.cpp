/*
 * Checks how HRESULT codes turn into names, first with a table of fixed codes and then with names
 * registered at run time by four threads at once. Registered names are shared by the whole process
 * and stay after a test ends, so a new test needs codes of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"

namespace {

using namespace win;

TEST(HResultName, NamesKnownCodesAndFormatsOthers) {
    // The last three codes have no name and come back as 0x and eight upper-case digits, padded
    // with zeros.
    const std::pair<HRESULT, const char*> cases[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
        {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
        {MakeHResult(0x8004FEDC), "0x8004FEDC"},
        {MakeHResult(0x0000002A), "0x0000002A"},
        {MakeHResult(0xFFFFFFFF), "0xFFFFFFFF"},
    };
    for (const auto& [hr, name] : cases)
        EXPECT_EQ(HResultName(hr), name);
}

TEST(HResultName, RegisteredNamesAreAnsweredOnEveryThread) {
    constexpr uint32_t kBase = 0x80047700;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < 50; ++i) {
                // Each thread has its own block of 50 codes, so none overwrites another's: t = 2,
                // i = 23 gives offset 123, read back after the joins.
                const HRESULT hr = MakeHResult(kBase + t * 50 + i);
                const std::string name = "TEST_E_" + std::to_string(t * 50 + i);
                RegisterHResultName(hr, name.c_str());
                EXPECT_EQ(HResultName(hr), name);
                EXPECT_EQ(HResultName(E_POINTER), "E_POINTER");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(HResultName(MakeHResult(kBase + 123)), "TEST_E_123");

    RegisterHResultName(MakeHResult(kBase), nullptr);  // ignored
    EXPECT_EQ(HResultName(MakeHResult(kBase)), "TEST_E_0");
}

}  // namespace
