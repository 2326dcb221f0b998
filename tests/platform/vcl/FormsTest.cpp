/*
 * Exercises timers, threads, the component registry and number conversion with real windows and
 * threads. The thread tests make a window on the test's own thread and let a worker send to it,
 * which can finish only if the waiting side dispatches sent messages. The registry and the decimal
 * separator are program-wide state, so the tests that change them put them back at the end.
 */
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/dshow/Event.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FloatFormat.h"
#include "platform/vcl/Palette.h"
#include "platform/vcl/Thread.h"

namespace win {
namespace {

// A window of the calling thread that doubles wParam of WM_USER + 1.
class Doubler {
public:
    Doubler() {
        // The static is initialised on first use, so the two tests that create a Doubler register
        // the class name once; registering the same name again would fail.
        static const bool registered = [] {
            WNDCLASSEXW wc;
            wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                return m == WM_USER + 1 ? static_cast<LRESULT>(2 * w) : DefWindowProcW(h, m, w, l);
            };
            wc.lpszClassName = u"FormsTestDoubler";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // The window belongs to the thread that runs this constructor, and messages sent from
        // other threads are handled there.
        hwnd =
            CreateWindowExW(0, u"FormsTestDoubler", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
    ~Doubler() { DestroyWindow(hwnd); }
    HWND hwnd;
};

TEST(Timers, OnTimerRunsOnTheGuiThreadThroughTheQueue) {
    TTimer timer(nullptr);
    int ticks = 0;
    DWORD thread = 0;
    timer.set_Interval(10);
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        thread = GetCurrentThreadId();
        // The third tick ends Run. The later check for exactly 3 also shows that no further tick
        // is delivered once Terminate has been called.
        if (++ticks == 3) Application()->Terminate();
    };
    Application()->Run();
    EXPECT_EQ(ticks, 3);
    // The handler ran on the thread that called Run, not on a helper thread of the timer.
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_TRUE(Application()->Terminated());
}

// Sends 21 to the target window from its own thread and keeps the answer as the return value. It
// is created suspended, so target_ is set before Execute can read it.
class Sender : public TThread {
public:
    explicit Sender(HWND target) : TThread(true), target_(target) {}
    // Waiting here keeps target_ and the Execute override alive until the thread has ended; a base
    // destructor would run too late for that.
    ~Sender() override { WaitFor(); }

protected:
    void Execute() override {
        // SendMessageW blocks until the window's thread has handled the message, so Execute cannot
        // end while that thread refuses to dispatch.
        set_ReturnValue(static_cast<Integer>(SendMessageW(target_, WM_USER + 1, 21, 0)));
    }

private:
    HWND target_;
};

TEST(Threads, WaitForDispatchesWhatTheThreadSendsToTheGuiThread) {
    Doubler window;
    Sender thread(window.hwnd);
    thread.Start();
    // WaitFor has to dispatch the sent message while it waits, or both threads would block on each
    // other. The window procedure doubles 21, which gives 42.
    EXPECT_EQ(thread.WaitFor(), 42);
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.FatalException());
}

TEST(Threads, TheEnginesWaitsDispatchMessagesSentToTheWaitingThread) {
    Doubler window;
    AmEvent done(true);
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = SendMessageW(window.hwnd, WM_USER + 1, 5, 0);
        // Set comes after the blocking send, so the event can be signalled only once this test's
        // thread has answered the message.
        done.Set();
    });
    WaitDispatchingSentMessages(done);  // the engine's wait, as Stop uses it
    // The join makes the worker's write to answer visible before it is read.
    worker.join();
    EXPECT_EQ(answer, 10);
}

// Spins until Terminate is called, then throws out of Execute. No Start is needed: the constructor
// passes false and calls AfterConstruction itself, at a point where the Execute override is
// already in place.
class Raiser : public TThread {
public:
    Raiser() : TThread(false) { AfterConstruction(); }
    ~Raiser() override { WaitFor(); }

protected:
    void Execute() override {
        while (!Terminated()) {
            // runs until told to stop
            std::this_thread::yield();
        }
        throw std::runtime_error("fails on the way out");
    }
};

TEST(Threads, TerminateStopsExecuteAndAnExceptionEndsTheThreadCleanly) {
    Raiser thread;
    // This may come before Execute has begun. Execute must still run: it then skips the loop and
    // throws, which FatalException below reports.
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_TRUE(thread.FatalException());
}

// Tells through an event it shares that it was deleted.
class SelfFreeing : public TThread {
public:
    explicit SelfFreeing(std::shared_ptr<AmEvent> gone) : TThread(true), gone_(std::move(gone)) {
        // Set before Start, so the thread finds the flag when Execute returns at once.
        set_FreeOnTerminate(true);
    }
    // The event is set while gone_ still holds its reference; the test holds another, so the event
    // outlives this object.
    ~SelfFreeing() override { gone_->Set(); }

protected:
    void Execute() override {}

private:
    std::shared_ptr<AmEvent> gone_;
};

TEST(Threads, FreeOnTerminateDeletesTheThreadAfterExecute) {
    auto gone = std::make_shared<AmEvent>(true);
    (new SelfFreeing(gone))->Start();
    // The object may be gone as soon as it is started, so the test watches the shared event
    // instead of the thread. The time limit turns a missing deletion into a failure rather than a
    // hang.
    EXPECT_TRUE(gone->Wait(10000));
}

TEST(Palette, RegisteredClassesCanBeFoundAndMade) {
    ClearRegisteredComponents();
    RegisterComponents("Pixhaul",
                       {TComponentClass{"TTimer", [](TComponent* o) { return new TTimer(o); }},
                        TComponentClass{"TCustomPanel", [](TComponent* o) { return new TCustomPanel(o); }}});
    auto all = RegisteredComponents();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Page, "Pixhaul");
    EXPECT_EQ(all[1].ComponentClass.ClassName, "TCustomPanel");
    // Registering a known class name again replaces its entry: the count stays 2 and the page
    // becomes "Other".
    RegisterComponents("Other", {TComponentClass{"TTimer", [](TComponent* o) { return new TTimer(o); }}});
    EXPECT_EQ(RegisteredComponents().size(), 2u);
    auto timer = FindRegisteredComponent("TTimer");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->Page, "Other");
    TComponent owner(nullptr);
    TComponent* made = timer->ComponentClass.Create(&owner);
    EXPECT_EQ(made->ClassName(), "TTimer");
    // The created timer was given owner and is counted there, so the test does not delete it.
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_FALSE(FindRegisteredComponent("TNothing"));
    ClearRegisteredComponents();
}

class DecimalSeparators : public ::testing::TestWithParam<char> {
protected:
    void TearDown() override { set_DecimalSeparator('.'); }
};

TEST_P(DecimalSeparators, FloatsRoundTripThroughTheFrameworksSeparator) {
    const char sep = GetParam();
    set_DecimalSeparator(sep);
    ASSERT_EQ(DecimalSeparator(), sep);
    // Swaps the points in a text for the separator under test, so each case is written once: "0.5"
    // becomes "0,5" for a comma.
    auto with = [&](std::string s) {
        for (char& c : s)
            if (c == '.') c = sep;
        return s;
    };
    struct Case {
        Extended value;
        const char* text;
    };
    // The values sit on both sides of the change to exponent form: 123456789012345 with 15 digits
    // stays plain while 1e15 becomes 1E15, and 0.0001 stays plain while 1.5e-5 becomes 1.5E-5.
    // 1e400 lies beyond the range of double.
    for (Case c :
         {Case{0.5L, "0.5"}, Case{-12, "-12"}, Case{123.25L, "123.25"}, Case{0.0001L, "0.0001"},
          Case{1.5e-5L, "1.5E-5"}, Case{1e15L, "1E15"}, Case{123456789012345.0L, "123456789012345"},
          Case{0, "0"}, Case{29.97L, "29.97"}, Case{1e400L, "1E400"}, Case{-2.5e-300L, "-2.5E-300"}}) {
        EXPECT_EQ(FloatToStr(c.value), with(c.text)) << c.text;
        const Extended back = StrToFloat(with(c.text));
        // The tolerance grows with the value: 10 for 1e15, but a fixed 1e-14 for sizes below 1.
        EXPECT_LE(std::fabs(back - c.value), 1e-14L * std::max(1.0L, std::fabs(c.value))) << c.text;
    }
    // Blanks around the number and a small e are accepted on reading.
    EXPECT_EQ(StrToFloat(with(" 2.5e3 ")), 2500);
    const char other = sep == '.' ? ',' : '.';
    // The separator not in force is an error, not an alternative: "1,5" is refused while the point
    // is set, and "1.5" while the comma is.
    const std::string wrong = std::string("1") + other + "5";
    try {
        StrToFloat(wrong);
        ADD_FAILURE() << "accepted " << wrong;
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + wrong + "' is not a valid floating point value");
    }
    Extended v = 7;
    for (const char* bad : {"", " ", "abc", "1e", "--1", "1.2.3", "e5", "+"})
        EXPECT_FALSE(TryStrToFloat(with(bad), v)) << bad;
    // A failed TryStrToFloat leaves the output variable as it was.
    EXPECT_EQ(v, 7);
}

INSTANTIATE_TEST_SUITE_P(Both, DecimalSeparators, ::testing::Values('.', ','));

TEST(DecimalSeparator, OnlyAPointOrACommaIsTaken) {
    set_DecimalSeparator(';');
    // An unsupported character is ignored and the current separator stays: the point here, the
    // comma after the '\0' below.
    EXPECT_EQ(DecimalSeparator(), '.');
    set_DecimalSeparator(',');
    set_DecimalSeparator('\0');
    EXPECT_EQ(DecimalSeparator(), ',');
    set_DecimalSeparator('.');
}

}  // namespace
}  // namespace win
