/*
 * Checks the replaceable message handler behind ShowMessage. The handler is one setting shared by
 * the whole program, so the fixture swaps in the default before a test and restores the former one
 * afterwards. Tests install lambdas that append to a local vector, then compare the texts and
 * their order.
 */
#include "platform/vcl/Dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace win {
namespace {

// Puts the handler that was installed back when the test ends.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = SetShowMessageHandler({}); }
    void TearDown() override { SetShowMessageHandler(previous_); }

private:
    TShowMessageHandler previous_;
};

TEST_F(DialogsTest, InstalledHandlerReceivesTheTexts) {
    std::vector<WideString> shown;
    // SetShowMessageHandler returns the handler it replaces; SetUp installed an empty one, so an
    // empty one comes back here.
    EXPECT_FALSE(SetShowMessageHandler([&](const WideString& Msg) { shown.push_back(Msg); }))
        << "the default is reported as an empty handler";
    ShowMessage(u"Caf\u00e9");
    ShowMessage(u"");
    EXPECT_EQ(shown, (std::vector<WideString>{u"Caf\u00e9", u""}));

    // Taking the handler out hands it back still callable, with its captures intact.
    TShowMessageHandler mine = SetShowMessageHandler({});
    ASSERT_TRUE(mine);
    mine(u"again");
    EXPECT_EQ(shown.back(), u"again");
}

TEST_F(DialogsTest, DefaultHandlerWritesTheTextToStandardError) {
    ::testing::internal::CaptureStderr();
    ShowMessage(u"Filter name: Caf\u00e9");
    // The UTF-16 text comes out as UTF-8, with é as the two bytes C3 A9, and a newline is added.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Filter name: Caf\xC3\xA9\n");
}

// The handler runs without the lock held: it may replace itself and show
// another message.
TEST_F(DialogsTest, HandlerMayReplaceItselfAndShowAgain) {
    std::vector<WideString> shown;
    TShowMessageHandler second = [&](const WideString& Msg) { shown.push_back(u"second: " + Msg); };
    SetShowMessageHandler([&](const WideString& Msg) {
        shown.push_back(u"first: " + Msg);
        SetShowMessageHandler(second);
        // This nested call already reaches second, so "inner" is recorded before the outer
        // ShowMessage returns.
        ShowMessage(u"inner");
    });
    ShowMessage(u"outer");
    ShowMessage(u"last");
    EXPECT_EQ(shown, (std::vector<WideString>{u"first: outer", u"second: inner", u"second: last"}));
}

}  // namespace
}  // namespace win
