/*
 * Checks that GUIDs survive the trip to text and back, that the string functions refuse malformed
 * input, and that ordering and hashing use the whole value. The text tests share one sample GUID
 * whose fields are also checked by themselves, so a parser and formatter with matching mistakes
 * would not pass unnoticed. Failure tests fill their outputs beforehand, which tells a cleared or
 * untouched result from a leftover.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "platform/com/Com.h"

namespace {

using namespace win;

// Being constexpr, this also has the parser run at compile time.
constexpr GUID kSample = GUID::Parse("{860BB310-5D01-11D0-BD3B-00A0C911CE86}");

TEST(GuidText, FormatsBracedUpperCaseAndParsesBack) {
    // The last value has zeros in front of or behind the set digits of its groups, so a formatter
    // that drops leading zeros fails.
    const GUID values[] = {GUID_NULL, kSample, GUID::Parse("{ffffffff-ffff-ffff-ffff-ffffffffffff}"),
                           GUID::Parse("{0000000a-00b0-0c00-d000-e0000000000f}")};
    for (const GUID& g : values) {
        const std::string text = g.ToString();
        // 32 digits, 4 dashes and 2 braces make 38 characters, without a terminator.
        EXPECT_EQ(text.size(), 38u);
        for (char c : text)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
        EXPECT_EQ(GUID::TryParse(text), g) << text;
        EXPECT_EQ(GUID::TryParse(g.ToWideString()), g) << text;
    }
    EXPECT_EQ(kSample.ToString(), "{860BB310-5D01-11D0-BD3B-00A0C911CE86}");
    EXPECT_EQ(kSample.Data1, 0x860BB310u);
    EXPECT_EQ(kSample.Data2, 0x5D01);
    EXPECT_EQ(kSample.Data3, 0x11D0);
    // Data4 holds the last two groups byte by byte in the order they are written, from BD to 86.
    EXPECT_EQ(kSample.Data4[0], 0xBD);
    EXPECT_EQ(kSample.Data4[7], 0x86);
}

TEST(GuidText, ClsidFromStringReadsEitherCase) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(u"{860bb310-5d01-11d0-bd3b-00a0c911ce86}", &clsid), S_OK);
    EXPECT_EQ(clsid, kSample);
    IID iid;
    EXPECT_EQ(IIDFromString(u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}", &iid), S_OK);
    EXPECT_EQ(iid, kSample);
}

TEST(GuidText, MalformedTextIsRejected) {
    const char16_t* bad[] = {
        u"",
        u"860BB310-5D01-11D0-BD3B-00A0C911CE86",         // no braces
        u"{860BB310-5D01-11D0-BD3B-00A0C911CE86",        // no closing brace
        u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}x",      // trailing text
        u"{860BB310-5D01-11D0-BD3B-00A0C911CE8}",        // one digit short
        u"{860BB3105-D01-11D0-BD3B-00A0C911CE86}",       // dash misplaced
        u"{860BB310-5D01-11D0-BD3B00-A0C911CE86}",       // dash misplaced in the last group
        u"{860BB310-5D01-11D0-BD3G-00A0C911CE86}",       // not a hex digit
        u"{ 860BB31-5D01-11D0-BD3B-00A0C911CE86}",       // blank
        u"(860BB310-5D01-11D0-BD3B-00A0C911CE86)",       // wrong brackets
        u"{+60BB310-5D01-11D0-BD3B-00A0C911CE86}",       // sign
        u"{860BB310-5D01-11D0-BD3B-00A0C911CE8\uFF16}",  // a full-width digit
    };
    for (const char16_t* text : bad) {
        // Starting from a valid value shows that a failed call resets the output to GUID_NULL. The
        // two functions reject the same text with different codes.
        CLSID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        IID iid = kSample;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
        EXPECT_EQ(iid, GUID_NULL);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}", nullptr), E_INVALIDARG);
}

TEST(GuidText, StringFromGuid2NeedsRoomForTheTerminator) {
    char16_t buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The text needs 39 characters with its terminator, so 38 is one too few. The function returns
    // 0 and does not cut the text short.
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
    EXPECT_EQ(buffer[0], u'#');  // nothing written
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}");
    // The terminator sits at index 38, so index 39 is the first one past the text and must be
    // untouched.
    EXPECT_EQ(buffer[39], u'#');
}

TEST(GuidValue, OrdersComparesAndHashes) {
    const GUID a = GUID::Parse("{00000001-0000-0000-0000-000000000000}");
    const GUID b = GUID::Parse("{00000000-0000-0000-0000-000000000001}");
    const GUID c = GUID::Parse("{00000000-0000-0000-0100-000000000000}");
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsEqualGUID(kSample, GUID::Parse("{860BB310-5D01-11D0-BD3B-00A0C911CE86}")));
    // b has its only set bit in the last byte of Data4, c in the first.
    EXPECT_LT(b, c);  // field order: Data4's first byte weighs more than its last
    EXPECT_LT(c, a);  // Data1 weighs most

    // Every byte takes part in the hash: one set bit anywhere gives a hash of its own.
    std::set<std::size_t> hashes{std::hash<GUID>{}(GUID_NULL)};
    std::unordered_set<GUID> set{GUID_NULL};
    for (int byte = 0; byte < 16; ++byte) {
        // The single set byte only gives a value of its own if a default GUID is all zero. Sixteen
        // such values and GUID_NULL make the 17 entries expected below.
        GUID g;
        reinterpret_cast<unsigned char*>(&g)[byte] = 1;
        EXPECT_TRUE(hashes.insert(std::hash<GUID>{}(g)).second) << byte;
        set.insert(g);
    }
    EXPECT_EQ(set.size(), 17u);
    EXPECT_EQ(set.count(GUID::Parse("{00000000-0000-0000-0000-000000000001}")), 1u);
}

}  // namespace
