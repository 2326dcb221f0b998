/*
 * Checks thread ids, the process id and the tick counters against the running Linux process. The
 * tests are independent; within the first one, the worker threads share a set and a flag, both
 * guarded by a mutex.
 */
#include "platform/win32/WinProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace win {
namespace {

TEST(Process, ThreadIdsAreStableNonZeroAndDistinct) {
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::set<DWORD> ids;
    bool stable = true;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const DWORD first = GetCurrentThreadId();
            const DWORD second = GetCurrentThreadId();
            std::lock_guard lock(mutex);
            stable = stable && first == second;
            ids.insert(first);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The workers are joined by now, so the set needs no lock here; 8 workers plus this thread
    // must give 9 ids.
    ids.insert(GetCurrentThreadId());
    EXPECT_TRUE(stable);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
    EXPECT_EQ(ids.count(0), 0u);
    // Threads that ended do not hand their numbers on.
    DWORD later = 0;
    std::thread([&] { later = GetCurrentThreadId(); }).join();
    EXPECT_EQ(ids.count(later), 0u);
}

TEST(Process, ProcessIdIsTheLinuxOne) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

TEST(Process, SleepAdvancesTheTickCount) {
    const ULONGLONG before = GetTickCount64();
    const DWORD before32 = GetTickCount();
    Sleep(25);
    const ULONGLONG after = GetTickCount64();
    EXPECT_GE(after - before, 25u);
    // Unsigned subtraction stays right across a wrap: 5 - 0xFFFFFFF0 is 21 in 32 bits.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - before32), 25u);  // wraps like the platform's
    Sleep(0);
    EXPECT_GE(GetTickCount64(), after);
}

}  // namespace
}  // namespace win
