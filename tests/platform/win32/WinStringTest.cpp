/*
 * Pins the conversion between UTF-8 and UTF-16 and the comparison of wide strings, mostly with
 * tables of cases. Two parameterised tests push each text through the raw Win32-style calls and
 * the string helpers, first leniently and then strictly, and expect one answer from all of them.
 * The comparison tests cover equality without case, inequality and code point order. Errors are
 * read from the per-thread last error, so a test sets that to a known value before the call whose
 * error it checks.
 */
#include "platform/win32/WinString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {
namespace {

// A test name from a case's description.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // gtest accepts only letters, digits and underscores in a parameter name, so "latin-1" becomes
    // "latin_1". Names must also be unique within a suite: two descriptions that differ only in
    // punctuation would collide.
    std::string name;
    for (const char* p = info.param.what; *p != 0; ++p) {
        // std::isalnum needs a value in the unsigned char range or EOF; a negative char passed
        // directly would be undefined behaviour.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// The UTF-16 result of converting bytes with MultiByteToWideChar through a
// size query and an exactly sized buffer; nothing when either call fails.
std::optional<WideString> ToWide(const std::string& bytes, DWORD flags = 0) {
    const int cb = static_cast<int>(bytes.size());
    const int need = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), cb, nullptr, 0);
    // Zero stands for failure, and an empty text could not be told apart from it. The tables that
    // use this helper therefore hold no empty entry.
    if (need == 0) return std::nullopt;
    WideString w(static_cast<size_t>(need), u'\0');
    // The second call must write exactly as many units as the size query promised, so a
    // disagreement between counting and writing also ends as nullopt.
    if (MultiByteToWideChar(CP_UTF8, flags, bytes.data(), cb, w.data(), need) != need) return std::nullopt;
    return w;
}

// The mirror of ToWide. The last two arguments stay null because a default character or a
// used-default pointer is an invalid parameter for these code pages, as BadArgumentsFail checks.
std::optional<std::string> ToBytes(const WideString& wide, DWORD flags = 0) {
    const int cch = static_cast<int>(wide.size());
    const int need = WideCharToMultiByte(CP_UTF8, flags, wide.data(), cch, nullptr, 0, nullptr, nullptr);
    if (need == 0) return std::nullopt;
    std::string s(static_cast<size_t>(need), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, wide.data(), cch, s.data(), need, nullptr, nullptr) != need) {
        return std::nullopt;
    }
    return s;
}

// A row gives the lenient result for its bytes; wellFormed decides whether the strict pass must
// give the same text or refuse it.
struct DecodeCase {
    const char* what;
    std::string bytes;
    WideString wide;  // with every ill-formed subsequence replaced by U+FFFD
    bool wellFormed;
};
// gtest finds this overload by argument-dependent lookup and prints the description in a failure
// message instead of a dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.what;
}

class Utf8Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, ReplacesOrRejectsIllFormedInput) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(ToWide(c.bytes), c.wide);
    EXPECT_EQ(Utf8ToWide(c.bytes), c.wide);
    EXPECT_EQ(AnsiToWide(c.bytes), c.wide);

    // Reset here so that the error checked further down can only come from the strict call.
    SetLastError(ERROR_SUCCESS);
    const std::optional<WideString> strict = ToWide(c.bytes, MB_ERR_INVALID_CHARS);
    if (c.wellFormed) {
        EXPECT_EQ(strict, c.wide);
        // Only well-formed rows can make this trip. In "a\x80z" the stray byte decodes to U+FFFD,
        // which would come back as the three bytes EF BF BD.
        EXPECT_EQ(ToBytes(c.wide), c.bytes) << "well-formed text must survive the round trip";
    } else {
        EXPECT_EQ(strict, std::nullopt);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

// A truncated sequence is replaced as one unit, while bytes that cannot belong together are
// replaced one by one. E2 82 at the end could still have become a character, so it gives one
// U+FFFD; in E0 80 80 the first 80 may not follow E0, so the three bytes give three. The byte that
// breaks a sequence is decoded afresh, which is why the x after F0 9F 98 survives. The embedded
// NUL row passes its length, since a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(DecodeCase{"ascii", "Camera 1", u"Camera 1", true},
                    DecodeCase{"long ascii around a two-byte char", "abcdefghij\xC3\xA9klmnopqrstuvwxyz",
                               u"abcdefghij\u00E9klmnopqrstuvwxyz", true},
                    DecodeCase{"embedded nul", std::string("a\0b", 3), WideString(u"a\0b", 3), true},
                    DecodeCase{"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               u"\u00E9\u20AC\U0001F600", true},
                    DecodeCase{"range edges",
                               "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                               u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF", true},
                    DecodeCase{"a real U+FFFD", "\xEF\xBF\xBD", u"\uFFFD", true},
                    DecodeCase{"stray continuation", "a\x80z", u"a\uFFFDz", false},
                    DecodeCase{"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD", false},
                    DecodeCase{"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
                    DecodeCase{"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
                    DecodeCase{"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
                    DecodeCase{"bytes never used", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD", false},
                    DecodeCase{"truncated at the end", "ab\xE2\x82", u"ab\uFFFD", false},
                    DecodeCase{"truncated before ascii", "\xF0\x9F\x98x", u"\uFFFDx", false},
                    DecodeCase{"truncated before another lead", "\xE2\x82\xC3\xA9", u"\uFFFD\u00E9", false}),
    CaseName<DecodeCase>);

// The opposite direction: bytes is the lenient result, and wellFormed is false when the strict
// calls must refuse the text.
struct EncodeCase {
    const char* what;
    WideString wide;
    std::string bytes;  // with every unpaired surrogate as U+FFFD
    bool wellFormed;
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.what;
}

class Utf16Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf16Encoding, ReplacesOrRejectsUnpairedSurrogates) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(ToBytes(c.wide), c.bytes);
    EXPECT_EQ(WideToUtf8(c.wide), c.bytes);
    EXPECT_EQ(WideToAnsi(c.wide), c.bytes);

    // The strict encoding below must set the error itself, whatever the lenient calls above left
    // behind.
    SetLastError(ERROR_SUCCESS);
    if (c.wellFormed) {
        EXPECT_EQ(ToBytes(c.wide, WC_ERR_INVALID_CHARS), c.bytes);
        EXPECT_EQ(WideToUtf8Exact(c.wide), c.bytes);
    } else {
        EXPECT_EQ(ToBytes(c.wide, WC_ERR_INVALID_CHARS), std::nullopt);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        // WideToUtf8Exact reports an unpaired surrogate as nullopt, where WideToUtf8 substitutes
        // U+FFFD; for well-formed text the two agree.
        EXPECT_EQ(WideToUtf8Exact(c.wide), std::nullopt);
    }
}

// A surrogate is paired only when a high unit stands directly before a low one, so DE00 D83D gives
// two replacements. In D83D D83D DE00 the first unit is alone and the second opens a pair: EF BF
// BD, then F0 9F 98 80. An encoder that skipped two units after the bad one would lose the valid
// pair.
INSTANTIATE_TEST_SUITE_P(Table, Utf16Encoding,
                         testing::Values(EncodeCase{"ascii", u"Mic", "Mic", true},
                                         EncodeCase{"latin-1, cyrillic, cjk", u"\u00C4\u0416\u6444",
                                                    "\xC3\x84\xD0\x96\xE6\x91\x84", true},
                                         EncodeCase{"pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y", true},
                                         EncodeCase{"high at the end", u"ab\xD83D", "ab\xEF\xBF\xBD", false},
                                         EncodeCase{"high before ascii", u"\xD83Dz", "\xEF\xBF\xBDz", false},
                                         EncodeCase{"lone low", u"\xDE00", "\xEF\xBF\xBD", false},
                                         EncodeCase{"low before high", u"\xDE00\xD83D",
                                                    "\xEF\xBF\xBD\xEF\xBF\xBD", false},
                                         EncodeCase{"high before a pair", u"\xD83D\U0001F600",
                                                    "\xEF\xBF\xBD\xF0\x9F\x98\x80", false}),
                         CaseName<EncodeCase>);

// A length of -1 reads the source up to its NUL and converts the NUL too. The three characters
// make 3 + 1 = 4 wide units, and on the way back 2 + 1 + 2 + 1 = 6 bytes.
TEST(CodePageConversion, MinusOneCountsAndWritesTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
    char16_t wide[8];
    // The filler makes a missing terminator visible: wide[3] would still hold '#' if the call
    // counted the NUL but did not write it.
    std::fill(std::begin(wide), std::end(wide), u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 8), 4);
    // Both sides carry the length 4, which keeps the terminator in the comparison.
    EXPECT_EQ(WideString(wide, 4), WideString(u"\u00E9t\u00E9\0", 4));

    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 6);
    char bytes[8];
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", -1, bytes, 8, nullptr, nullptr), 6);
    EXPECT_EQ(std::string(bytes, 6), std::string("\xC3\xA9t\xC3\xA9\0", 6));
}

TEST(CodePageConversion, BufferOneShortFails) {
    // The last character is a surrogate pair: one free unit is not enough for it.
    const std::string text = "ab\xF0\x9F\x98\x80";
    // The 6 bytes become 4 units, two letters and a pair, so 3 is one short here and 5 is one
    // short on the way back.
    char16_t wide[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), 6, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // This successful call also fills wide, which is the source for the encoding checks below.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), 6, wide, 4), 4);

    char bytes[6];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 4, bytes, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 4, bytes, 6, nullptr, nullptr), 6);

    // With -1 the terminator needs its own place.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePageConversion, NullWithZeroLengthIsEmpty) {
    // A return of 0 is also how failure looks, so the last error has to tell the two apart.
    // Starting from a real error shows that the call itself resets it to ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(Utf8ToWide(""), u"");
    EXPECT_EQ(WideToUtf8(u""), "");
}

TEST(CodePageConversion, BadArgumentsFail) {
    char16_t wide[4];
    char bytes[4];
    BOOL usedDefault = FALSE;
    // The lambdas capture the local buffers by reference, so the calls may run only while this
    // test's frame is alive.
    struct Call {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    // Each row breaks one rule and keeps the other arguments valid. Where a real buffer of size 4
    // is passed, "abc" would fit, so a failure cannot be put down to a short buffer.
    const std::vector<Call> calls = {
        {"null source with a length", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"length below -1", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -2, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"negative size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, -1); },
         ERROR_INVALID_PARAMETER},
        {"null buffer with a size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"other code page", [&] { return MultiByteToWideChar(1252, 0, "abc", 3, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_UTF8, 0x1, "abc", 3, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"wide null source",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 3, bytes, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide null buffer",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, nullptr, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide other code page",
         [&] { return WideCharToMultiByte(1251, 0, u"abc", 3, bytes, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, bytes, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"used default",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"abc", 3, bytes, 4, nullptr, &usedDefault); },
         ERROR_INVALID_PARAMETER},
        {"wide unknown flag",
         [&] { return WideCharToMultiByte(CP_UTF8, 0x400, u"abc", 3, bytes, 4, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const Call& c : calls) {
        // Neighbouring rows often expect the same code. Without this reset, a call that returned 0
        // but set no error would pass on the value left by the row before it.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePageConversion, LastErrorIsPerThread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Starts at a value other than ERROR_SUCCESS, so the check after the join shows that the
    // thread really stored what it read.
    DWORD seen = 1;
    std::thread([&] {
        seen = GetLastError();
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }).join();
    // A new thread begins without an error, and the one it sets stays its own: this thread still
    // sees ERROR_INVALID_PARAMETER. The join makes reading seen free of a data race.
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- comparison

struct SamePair {
    const char* what;
    WideString a;
    WideString b;
};
void PrintTo(const SamePair& c, std::ostream* os) {
    *os << c.what;
}

class CaseInsensitiveEqual : public testing::TestWithParam<SamePair> {};

// Each row has to differ in case somewhere, because the last check expects the same call without
// NORM_IGNORECASE to tell the two texts apart. Two identical texts would fail there.
TEST_P(CaseInsensitiveEqual, EqualWithoutCaseOnly) {
    const SamePair& c = GetParam();
    EXPECT_TRUE(SameTextW(c.a, c.b));
    EXPECT_TRUE(SameTextW(c.b, c.a));
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a.c_str(), -1, c.b.c_str(), -1),
              CSTR_EQUAL);
    EXPECT_NE(CompareStringW(LOCALE_USER_DEFAULT, 0, c.a.c_str(), -1, c.b.c_str(), -1), CSTR_EQUAL)
        << "without NORM_IGNORECASE the case counts";
}

// Folding must work on whole code points: the Deseret letters U+10400 and U+10428 are surrogate
// pairs in UTF-16. It must also unite more than upper and lower case, since lowering U+03A3 gives
// U+03C3, which still differs from the final sigma U+03C2.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseInsensitiveEqual,
    testing::Values(
        SamePair{"latin", u"abc", u"ABC"},                                      //
        SamePair{"latin mixed", u"Logitech HD Webcam", u"LOGITECH hd WEBCAM"},  //
        SamePair{"latin-1", u"\u00C4\u00D6\u00DC \u00D1and\u00FA", u"\u00E4\u00F6\u00FC \u00F1AND\u00DA"},
        SamePair{"cyrillic", u"\u041A\u0430\u043C\u0435\u0440\u0430",
                 u"\u043A\u0410\u041C\u0415\u0420\u0410"},
        SamePair{"greek with tonos", u"\u03A9\u03BC\u03AD\u03B3\u03B1", u"\u03C9\u039C\u0388\u0393\u0391"},
        SamePair{"greek final sigma", u"\u03BF\u03B4\u03BF\u03C2", u"\u039F\u0394\u039F\u03A3"},
        SamePair{"armenian", u"\u0531\u0532", u"\u0561\u0562"},
        SamePair{"astral (Deseret)", u"\U00010400x", u"\U00010428X"}),
    CaseName<SamePair>);

// Uses the same row type for the opposite promise: these pairs must stay different even when case
// is ignored.
class CaseInsensitiveUnequal : public testing::TestWithParam<SamePair> {};

TEST_P(CaseInsensitiveUnequal, DifferentNamesNeverCompareEqual) {
    const SamePair& c = GetParam();
    EXPECT_FALSE(SameTextW(c.a, c.b));
    // CompareTextW has to agree with SameTextW; if it gave 0 here, ordered lookups would merge
    // names that the equality test keeps apart.
    EXPECT_NE(CompareTextW(c.a, c.b), 0);
    EXPECT_NE(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a.c_str(), -1, c.b.c_str(), -1),
              CSTR_EQUAL);
}

// Soft hyphens, zero-width spaces and accents count as real differences, although a linguistic
// comparison may ignore them. A sharp s is not expanded, so 6 units meet 7 in that row. The lone
// surrogates D800 and D801 must differ too; a comparison by way of lenient UTF-8 would turn both
// into U+FFFD and call them equal.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseInsensitiveUnequal,
    testing::Values(
        SamePair{"cyrillic numbered", u"\u041A\u0430\u043C\u0435\u0440\u0430 1",
                 u"\u041A\u0430\u043C\u0435\u0440\u0430 2"},
        SamePair{"cyrillic words", u"\u041C\u0438\u043A\u0440\u043E\u0444\u043E\u043D",
                 u"\u041A\u0430\u043C\u0435\u0440\u0430"},
        SamePair{"greek letters", u"\u03B1", u"\u03B2"},
        SamePair{"cjk", u"\u6444\u50CF\u5934", u"\u6444\u50CF\u673A"},
        SamePair{"hebrew", u"\u05D0\u05D1", u"\u05D0\u05D2"}, SamePair{"accent", u"cafe", u"caf\u00E9"},
        SamePair{"combining accent", u"cafe", u"cafe\u0301"}, SamePair{"soft hyphen", u"ab", u"a\u00ADb"},
        SamePair{"zero-width space", u"cam", u"cam\u200B"}, SamePair{"dotless i", u"I", u"\u0131"},
        SamePair{"no expansion of sharp s", u"Stra\u00DFe", u"STRASSE"},
        SamePair{"different astral", u"\U0001F600", u"\U0001F601"},
        SamePair{"unpaired surrogates", u"\xD800", u"\xD801"}),
    CaseName<SamePair>);

// The expected value is for a against b; the test derives the answer for the swapped pair from it.
struct OrderCase {
    WideString a;
    WideString b;
    DWORD flags;
    int expected;
};

TEST(CompareString, OrderIsThatOfTheFoldedCodePoints) {
    // The first differing code point decides, and a text that is a prefix of the other is the
    // lesser one, the empty text included. A lone surrogate counts with its own value, so D800
    // sorts below U+10000.
    const std::vector<OrderCase> cases = {
        {u"a", u"B", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"a", u"B", 0, CSTR_GREATER_THAN},  // 'a' is U+0061, 'B' U+0042
        {u"abc", u"ABCD", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"abcd", u"abc", 0, CSTR_GREATER_THAN},
        {u"", u"", 0, CSTR_EQUAL},
        {u"", u"a", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"\u00E9", u"f", NORM_IGNORECASE, CSTR_GREATER_THAN},    // code points, not a collation
        {u"\u0416", u"\u0437", NORM_IGNORECASE, CSTR_LESS_THAN},  // folded: U+0436 < U+0437
        // A surrogate pair is one code point above the whole BMP, although its
        // first unit is below U+FF21.
        {u"\U0001F600", u"\uFF21", 0, CSTR_GREATER_THAN},
        {u"\U0001F600", u"\uFF21", NORM_IGNORECASE, CSTR_GREATER_THAN},
        {u"\xD800", u"\U00010000", 0, CSTR_LESS_THAN},
    };
    for (const OrderCase& c : cases) {
        // The lenient conversion can label each row, even the one with a lone surrogate, which
        // shows as U+FFFD.
        const std::string label = WideToUtf8(c.a) + " vs " + WideToUtf8(c.b);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a.c_str(), -1, c.b.c_str(), -1), c.expected)
            << label;
        // The three results are 1, 2 and 3, so swapping the arguments mirrors them around 2: less
        // than becomes 4 - 1 = 3, and equal stays 4 - 2 = 2.
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.b.c_str(), -1, c.a.c_str(), -1),
                  CSTR_EQUAL * 2 - c.expected)
            << label << " reversed";
        // CompareTextW takes no flags and is held to the folded order, so only the rows that
        // ignore case apply to it.
        if (c.flags == NORM_IGNORECASE) {
            const int sign = c.expected - CSTR_EQUAL;
            // Just the sign of the result is compared, so any negative or positive number will do;
            // expected - 2 gives the matching -1, 0 or 1.
            EXPECT_EQ(CompareTextW(c.a, c.b) < 0 ? -1 : CompareTextW(c.a, c.b) > 0 ? 1 : 0, sign) << label;
        }
    }
}

TEST(CompareString, CountsAndArguments) {
    // Explicit counts compare prefixes, and may cover embedded NULs.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"CAMERA 1", 6, u"camera 2", 6),
              CSTR_EQUAL);
    // With -1 both texts would end at the NUL and be equal as "a"; the count of 3 reaches the b
    // and the c behind it.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"a\0b", 3, u"a\0c", 3), CSTR_LESS_THAN);
    // Unlike in the conversions, the terminator is not part of the text: -1 measures "abc" as 3
    // units, which equals the explicit count.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abc", -1, u"abc", 3), CSTR_EQUAL);
    // A null pointer with a count of 0 acts as the empty text, equal to "" and less than "a".
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, 0, u"", -1), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, 0, u"a", 1), CSTR_LESS_THAN);

    SetLastError(ERROR_SUCCESS);
    // Zero is none of the three comparison results, so it can mean failure. Null with a count of 2
    // or of -1 has no text to read and is refused.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, 2, u"ab", 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"ab", -1, nullptr, -1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    // The texts are equal, so only the flag can make this fail: an unsupported flag is reported
    // and not ignored.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x2, u"ab", -1, u"ab", -1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
}  // namespace win
