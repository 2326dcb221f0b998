/*
 * Tests the event and semaphore wrappers first, then the clocks that signal them. An advise gives
 * a clock a due time and a handle, and the clock signals the handle once its time gets there,
 * unless the returned cookie is used to cancel first. The manual clock is moved by hand, so most
 * checks need no real waiting and can test the exact tick. The system clock runs in real time, so
 * it is checked only for firing no earlier than asked.
 */
#include "platform/dshow/Clock.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/dshow/Errors.h"
#include "platform/dshow/Event.h"

namespace win {
namespace {

// Limit in milliseconds for waits that should succeed; a passing run ends them much sooner.
constexpr DWORD kPatienceMs = 10000;

TEST(AmEvent, AutoResetLetsOneWaiterThrough) {
    AmEvent automatic;
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    EXPECT_TRUE(automatic.Wait(0));
    // The successful wait above used up the signal. A manual-reset event stays set through any
    // number of waits until Reset.
    EXPECT_FALSE(automatic.Wait(0));

    AmEvent manual(true);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(AmEvent, SetWakesAWaiterOnAnotherThread) {
    AmEvent event;
    auto waiter = std::async(std::launch::async, [&] { return event.Wait(kPatienceMs); });
    // Either order works: if Set runs before the thread waits, the event stays signalled until
    // that wait takes it.
    event.Set();
    EXPECT_TRUE(waiter.get());
}

TEST(AmSemaphore, CountsReleases) {
    AmSemaphore semaphore(0, 2);
    // A release of zero is refused.
    EXPECT_FALSE(semaphore.Release(0));
    semaphore.Release(5);  // capped at the maximum
    EXPECT_EQ(semaphore.Count(), 2);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
}

class ManualClockTest : public ::testing::Test {
protected:
    // Each test gets its own clock standing at 1000, the base for the times below.
    ComPtr<ManualClock> clock = MakeCom<ManualClock>(1000);
};

TEST_F(ManualClockTest, TimeMovesOnlyWhenTold) {
    REFERENCE_TIME t = 0;
    ASSERT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1000);
    clock->Advance(500);
    clock->GetTime(&t);
    EXPECT_EQ(t, 1500);
    clock->SetTime(7000);
    EXPECT_EQ(clock->Time(), 7000);
}

TEST_F(ManualClockTest, AdvisesFireWhenTheirTimeComesInOrder) {
    AmEvent early(true);
    AmEvent middle(true);
    AmEvent late(true);
    // Overwritten by each call, which is fine because none of these advises is cancelled. They
    // fall due at 3000, 1500 and 2000.
    DWORD_PTR cookie = 0;
    // Registered out of order; base + stream time is the due time.
    ASSERT_EQ(clock->AdviseTime(1000, 2000, late.Handle(), &cookie), S_OK);
    ASSERT_EQ(clock->AdviseTime(1000, 500, early.Handle(), &cookie), S_OK);
    ASSERT_EQ(clock->AdviseTime(2000, 0, middle.Handle(), &cookie), S_OK);
    EXPECT_EQ(clock->PendingAdvises(), 3u);

    // Moves to 1499, one unit short of the early advise; the next step reaches 1500 exactly, and
    // that is enough to fire it.
    clock->Advance(499);
    EXPECT_FALSE(early.IsSet());
    clock->Advance(1);
    EXPECT_TRUE(early.IsSet());
    EXPECT_FALSE(middle.IsSet());
    clock->SetTime(2999);
    EXPECT_TRUE(middle.IsSet());
    EXPECT_FALSE(late.IsSet());
    clock->SetTime(3000);
    EXPECT_TRUE(late.IsSet());
    // A one-time advise is dropped once it has fired.
    EXPECT_EQ(clock->PendingAdvises(), 0u);
}

TEST_F(ManualClockTest, AnAdviseInThePastFiresAtOnce) {
    AmEvent event;
    DWORD_PTR cookie = 0;
    // Due at 500 while the clock stands at 1000, so the event is set without the clock moving.
    ASSERT_EQ(clock->AdviseTime(500, 0, event.Handle(), &cookie), S_OK);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);  // already gone
}

TEST_F(ManualClockTest, PeriodicAdvisesReleaseOncePerPeriodUntilUnadvised) {
    AmSemaphore ticks;
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock->AdvisePeriodic(2000, 100, ticks.Handle(), &cookie), S_OK);
    clock->SetTime(1999);
    EXPECT_EQ(ticks.Count(), 0);
    clock->SetTime(2000);
    EXPECT_EQ(ticks.Count(), 1);
    clock->Advance(250);  // 2100 and 2200 pass
    EXPECT_EQ(ticks.Count(), 3);
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    // Goes from 2250 to 3250, past ten more periods that would have counted had the advise stayed.
    clock->Advance(1000);
    EXPECT_EQ(ticks.Count(), 3);
}

TEST_F(ManualClockTest, UnadviseCancels) {
    AmEvent event;
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock->AdviseTime(5000, 0, event.Handle(), &cookie), S_OK);
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    clock->Advance(10000);
    EXPECT_FALSE(event.IsSet());
    // An unknown cookie gives S_FALSE, a success code, and not an error.
    EXPECT_EQ(clock->Unadvise(12345), S_FALSE);
}

TEST_F(ManualClockTest, BadAdvisesAreRefused) {
    AmEvent event;
    AmSemaphore semaphore;
    DWORD_PTR cookie = 0;
    EXPECT_EQ(clock->AdviseTime(1, 1, event.Handle(), nullptr), E_POINTER);
    EXPECT_EQ(clock->AdviseTime(1, 1, 0, &cookie), E_INVALIDARG);
    // A due time of zero is refused, unlike one that is merely in the past.
    EXPECT_EQ(clock->AdviseTime(0, 0, event.Handle(), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->AdvisePeriodic(2000, 0, semaphore.Handle(), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->AdvisePeriodic(0, 100, semaphore.Handle(), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->AdvisePeriodic(2000, 100, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
    EXPECT_EQ(clock->PendingAdvises(), 0u);
}

TEST_F(ManualClockTest, WaitForPendingAdvisesSeesAnotherThreadWaiting) {
    AmEvent event;
    auto waiter = std::async(std::launch::async, [&] {
        DWORD_PTR cookie = 0;
        clock->AdviseTime(1000, 100, event.Handle(), &cookie);
        return event.Wait(kPatienceMs);
    });
    // Makes sure the advise is registered before time moves to its due time of 1100. Otherwise it
    // might be made late and fire at once, and the test would not show a pending advise being
    // woken.
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    clock->Advance(100);
    EXPECT_TRUE(waiter.get());
}

TEST(SystemClock, IsMonotonicAndFiresAdvisesOnTime) {
    ComPtr<SystemClock> clock = MakeCom<SystemClock>();
    REFERENCE_TIME t0 = 0;
    REFERENCE_TIME t1 = 0;
    clock->GetTime(&t0);
    clock->GetTime(&t1);
    EXPECT_GE(t1, t0);

    AmEvent event;
    DWORD_PTR cookie = 0;
    const REFERENCE_TIME due = t1 + 20 * MILLISECONDS;
    ASSERT_EQ(clock->AdviseTime(t1, 20 * MILLISECONDS, event.Handle(), &cookie), S_OK);
    ASSERT_TRUE(event.Wait(kPatienceMs));
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    // Only a lower bound is checked, since a busy machine may deliver the signal late.
    EXPECT_GE(now, due);

    AmSemaphore ticks;
    clock->GetTime(&now);
    ASSERT_EQ(clock->AdvisePeriodic(now + MILLISECONDS, MILLISECONDS, ticks.Handle(), &cookie), S_OK);
    // Each wait takes one count, so three of them prove that the advise repeats.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ticks.Wait(kPatienceMs));
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace win
