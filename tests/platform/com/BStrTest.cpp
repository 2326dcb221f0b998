#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/BStr.h"

namespace {

using namespace win;

// The byte count stored before the characters.
uint32_t Prefix(BSTR s) {
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<const char*>(s) - 4, 4);
    return count;
}

TEST(BSTR, LengthsCountEveryCharacterAndTheTerminatorFollows) {
    struct Case {
        const char* name;
        std::u16string text;
    };
    const Case cases[] = {
        {"empty", u""},
        {"plain", u"FriendlyName"},
        {"NUL only", std::u16string(1, u'\0')},
        {"embedded NUL", std::u16string(u"ab\0cd", 5)},
        {"beyond the basic plane", u"\U0001F3A5 cam"},
    };
    for (const Case& c : cases) {
        BSTR s = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(SysStringLen(s), c.text.size()) << c.name;
        EXPECT_EQ(SysStringByteLen(s), 2 * c.text.size()) << c.name;
        EXPECT_EQ(Prefix(s), 2 * c.text.size()) << c.name;
        EXPECT_EQ(std::u16string(s, SysStringLen(s)), c.text) << c.name;
        EXPECT_EQ(s[c.text.size()], u'\0') << c.name;
        SysFreeString(s);
    }
}

TEST(BSTR, SysAllocStringStopsAtTheTerminator) {
    BSTR s = SysAllocString(u"ab\0cd");
    EXPECT_EQ(SysStringLen(s), 2u);
    SysFreeString(s);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(BSTR, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(BSTR, NullSourceGivesABufferToFill) {
    BSTR s = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    s[0] = u'a';
    s[1] = u'b';
    s[2] = u'c';
    EXPECT_EQ(s[3], u'\0');
    EXPECT_EQ(std::u16string(s), u"abc");
    SysFreeString(s);
}

TEST(BSTR, ALengthWhoseByteCountDoesNotFitIsRefused) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BSTR, ReAllocReplacesAndMayReadFromTheOldString) {
    BSTR s = SysAllocString(u"hello world");
    ASSERT_EQ(SysReAllocString(&s, s + 6), TRUE);  // from inside the string it replaces
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"world");
    ASSERT_EQ(SysReAllocString(&s, u""), TRUE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    ASSERT_EQ(SysReAllocString(&s, nullptr), TRUE);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
}

TEST(BSTR, BStrOwnsOneString) {
    BStr a(std::u16string_view(u"x\0y", 3));
    EXPECT_EQ(a.Length(), 3u);
    EXPECT_EQ(a.View(), std::u16string_view(u"x\0y", 3));
    BStr b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.View(), u"");
    EXPECT_EQ(b.Length(), 3u);

    // put frees the old string before a call hands back a new one.
    *b.put() = SysAllocString(u"new");
    EXPECT_EQ(b.View(), u"new");
    BSTR raw = b.Detach();
    EXPECT_EQ(b.get(), nullptr);
    b.Attach(raw);
    b = BStr(u"");
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b.Length(), 0u);
}

}  // namespace
