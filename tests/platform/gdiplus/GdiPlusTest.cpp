/*
 * Checks the startup and shutdown bookkeeping of GDI+ through the open count and the tokens handed
 * out. Startups are paired with shutdowns, refused inputs must leave both token and count clean,
 * and a caller that suppresses the background thread must receive a working pair of hooks.
 */
#include "platform/gdiplus/GdiPlus.h"

#include <gtest/gtest.h>

namespace win::Gdiplus {
namespace {

TEST(GdiplusStartup, CountsTokensUntilEachIsShutDown) {
    // Later checks are relative to this reading, so the test holds whatever startups are already
    // open.
    const int before = GdiplusStartupCount();
    GdiplusStartupInput input;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(GdiplusRunning());
    EXPECT_EQ(GdiplusStartupCount(), before + 2);
    GdiplusShutdown(a);
    GdiplusShutdown(a);       // closed already: ignored
    GdiplusShutdown(999999);  // never given: ignored
    // Three shutdown calls have lowered the count by one, since a repeated or unknown token takes
    // nothing off.
    EXPECT_EQ(GdiplusStartupCount(), before + 1);
    EXPECT_TRUE(GdiplusRunning());
    GdiplusShutdown(b);
    EXPECT_EQ(GdiplusStartupCount(), before);
}

TEST(GdiplusStartup, RefusesBadInputWithoutHandingOutAToken) {
    struct Case {
        UINT32 version;
        BOOL suppressThread;
        bool withOutput;
        Status expected;
    };
    // The third case has a version that is accepted elsewhere; it fails because the thread is
    // suppressed with no output to receive the hooks.
    for (Case c :
         {Case{2, FALSE, false, UnsupportedGdiplusVersion}, Case{0, FALSE, false, UnsupportedGdiplusVersion},
          Case{1, TRUE, false, InvalidParameter}}) {
        GdiplusStartupInput input;
        input.GdiplusVersion = c.version;
        input.SuppressBackgroundThread = c.suppressThread;
        GdiplusStartupOutput output;
        // Starts nonzero so that the zero check proves the failed call wrote to it.
        ULONG_PTR token = 77;
        const int before = GdiplusStartupCount();
        EXPECT_EQ(GdiplusStartup(&token, &input, c.withOutput ? &output : nullptr), c.expected) << c.version;
        EXPECT_EQ(token, 0u);
        EXPECT_EQ(GdiplusStartupCount(), before);
    }
    GdiplusStartupInput input;
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
    ULONG_PTR token = 0;
    EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
}

TEST(GdiplusStartup, ACallerWithoutTheBackgroundThreadGetsTheHooks) {
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;
    GdiplusStartupOutput output;
    ULONG_PTR token = 0, hookToken = 1;
    ASSERT_EQ(GdiplusStartup(&token, &input, &output), Ok);
    ASSERT_NE(output.NotificationHook, nullptr);
    ASSERT_NE(output.NotificationUnhook, nullptr);
    EXPECT_EQ(output.NotificationHook(&hookToken), Ok);
    output.NotificationUnhook(hookToken);
    GdiplusShutdown(token);
}

}  // namespace
}  // namespace win::Gdiplus
