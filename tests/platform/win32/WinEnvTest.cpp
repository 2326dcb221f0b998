/*
 * Exercises reading and writing environment variables by the Win32 calls, and compares them with
 * what setenv and getenv do to the same process environment: UTF-16 on one side, UTF-8 on the
 * other. GetEnvironmentVariableW returns the length without the NUL if the value fits, and the
 * size with the NUL if it does not; much of the checking is about that difference.
 * GetEnvironmentText returns an optional, which keeps an empty value apart from an unset variable.
 * The environment is shared by the whole process, so the fixture restores what the tests change.
 */
#include "platform/win32/WinEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

// Saves the variables a test touches and puts them back afterwards.
class Environment : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"TEMP", "TMP", "TMPDIR", kName}) {
            const char* value = std::getenv(name);
            // Copies the text, because a later setenv may invalidate the pointer from getenv.
            // Unset is kept as nullopt, so that TearDown removes such a variable instead of
            // leaving it empty.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // Reads a variable the way the system's callers do: the length through a
    // one-character buffer, then the value into a buffer of that length.
    static std::optional<WideString> ReadInTwoSteps(const char16_t* name) {
        char16_t probe[1] = {u'#'};
        const DWORD need = GetEnvironmentVariableW(name, probe, 1);
        // An unset variable ends here, but so does an empty one: its NUL fits the one-character
        // buffer and the length is 0. Use GetEnvironmentText where the two must differ.
        if (need == 0) return std::nullopt;
        WideString value(need, u'#');
        // For "abc" the first call returns 4 and this one, now that the value fits, 3.
        if (GetEnvironmentVariableW(name, value.data(), need) != need - 1) return std::nullopt;
        EXPECT_EQ(value.back(), u'\0');
        value.pop_back();
        return value;
    }

    static constexpr const char* kName = "PIXHAUL_WIN32_TEST_VARIABLE";
    // Has to spell the same name as kName: the tests set through one and check through the other.
    static constexpr const char16_t* kWideName = u"PIXHAUL_WIN32_TEST_VARIABLE";

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Environment, TempAndTmpFallBackToTheLinuxTemporaryFolder) {
    ::unsetenv("TEMP");
    ::unsetenv("TMP");
    ::unsetenv("TMPDIR");
    // With none of the three variables set, /tmp is the last resort.
    EXPECT_EQ(ReadInTwoSteps(u"TEMP"), u"/tmp");
    EXPECT_EQ(GetEnvironmentText(u"TMP"), u"/tmp");

    ::setenv("TMPDIR", "/var/tmp/pixhaul/", 1);
    EXPECT_EQ(ReadInTwoSteps(u"TEMP"), u"/var/tmp/pixhaul") << "no trailing separator";
    EXPECT_EQ(GetEnvironmentText(u"TMP"), u"/var/tmp/pixhaul");

    ::setenv("TEMP", "/srv/t\xC3\xA9mp", 1);  // the real variable wins
    // The two bytes C3 A9 are the UTF-8 form of the one unit U+00E9.
    EXPECT_EQ(ReadInTwoSteps(u"TEMP"), u"/srv/t\u00E9mp");

    // A null value removes the real variable. The reads below then fall back to TMPDIR again,
    // although getenv finds no TEMP.
    ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", nullptr));
    EXPECT_EQ(std::getenv("TEMP"), nullptr);
    EXPECT_EQ(GetEnvironmentText(u"TEMP"), u"/var/tmp/pixhaul") << "a process always has TEMP";
    EXPECT_EQ(GetEnvironmentText(u"temp"), std::nullopt) << "names are case-sensitive";
}

TEST_F(Environment, SetReadAndRemove) {
    // Holds characters of one, two and four UTF-8 bytes; the last is a surrogate pair in UTF-16.
    const WideString value = u"K\u00E4mera \u041A\u0430\u043C \U0001D11E";
    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, value.c_str()));
    EXPECT_STREQ(std::getenv(kName), "K\xC3\xA4mera \xD0\x9A\xD0\xB0\xD0\xBC \xF0\x9D\x84\x9E");
    EXPECT_EQ(GetEnvironmentText(kWideName), value);
    EXPECT_EQ(ReadInTwoSteps(kWideName), value);

    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, u""));
    EXPECT_EQ(GetEnvironmentText(kWideName), u"") << "set to empty is not unset";
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    // A result of 0 means either an empty value or a failure, and only the last error tells which.
    // It starts as an error here, so the success below must have been set by the call.
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetEnvironmentVariableW(kWideName, buffer, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // An empty value is still terminated.
    EXPECT_EQ(buffer[0], u'\0');

    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, nullptr));
    EXPECT_EQ(std::getenv(kName), nullptr);
    EXPECT_EQ(GetEnvironmentText(kWideName), std::nullopt);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(kWideName, buffer, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_TRUE(SetEnvironmentVariableW(kWideName, nullptr)) << "removing an unset variable succeeds";
}

TEST_F(Environment, BufferSizeRules) {
    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, u"abc"));
    char16_t buffer[8];
    // For "abc", sizes up to 3 return 4, the room needed with the NUL; from 4 on the result is 3,
    // the characters copied.
    struct Case {
        DWORD size;
        DWORD result;
        bool copied;
    };
    for (const Case& c :
         {Case{0, 4, false}, Case{1, 4, false}, Case{3, 4, false}, Case{4, 3, true}, Case{8, 3, true}}) {
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetEnvironmentVariableW(kWideName, c.size == 0 ? nullptr : buffer, c.size), c.result)
            << "size " << c.size;
        if (c.copied) {
            // Compares three letters, the NUL and one filler, so writing past the terminator would
            // show. The length is given because the text has a NUL inside.
            EXPECT_EQ(WideString(buffer, 5), WideString(u"abc\0#", 5)) << "size " << c.size;
        } else {
            EXPECT_EQ(buffer[0], u'#') << "a buffer too small is left alone, size " << c.size;
        }
    }
    // A supplementary character counts as two units.
    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, u"\U0001F600"));
    // Two units and the terminator.
    EXPECT_EQ(GetEnvironmentVariableW(kWideName, nullptr, 0), 3u);
}

TEST_F(Environment, BadNamesAndValuesAreRefused) {
    ASSERT_TRUE(SetEnvironmentVariableW(kWideName, u"kept"));
    struct Case {
        const char* what;
        const char16_t* name;
        const char16_t* value;
        DWORD error;
    };
    // Unpaired surrogates have no UTF-8 form. They are refused with an error of their own instead
    // of being stored as some other text.
    for (const Case& c :
         {Case{"null name", nullptr, u"x", ERROR_INVALID_PARAMETER},
          Case{"empty name", u"", u"x", ERROR_INVALID_PARAMETER},
          Case{"name with =", u"PIXHAUL_WIN32_TEST_VARIABLE=x", u"y", ERROR_INVALID_PARAMETER},
          Case{"unpaired surrogate in the value", kWideName, u"a\xD800", ERROR_NO_UNICODE_TRANSLATION},
          Case{"unpaired surrogate in the name", u"PIXHAUL\xDC00", u"x", ERROR_NO_UNICODE_TRANSLATION}}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEnvironmentVariableW(c.name, c.value)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(GetEnvironmentText(kWideName), u"kept") << "a refused value changes nothing";

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null buffer is accepted only together with size 0, as a question for the length.
    EXPECT_EQ(GetEnvironmentVariableW(kWideName, nullptr, 5), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The environment holds entries of the form NAME=value, so a search comparing whole entries
    // would wrongly match this name.
    EXPECT_EQ(GetEnvironmentText(u"PIXHAUL_WIN32_TEST_VARIABLE=kept"), std::nullopt);
    // The name has 27 characters; with the NUL and the x the view is 29 long.
    EXPECT_EQ(GetEnvironmentText(std::u16string_view(u"PIXHAUL_WIN32_TEST_VARIABLE\0x", 29)), std::nullopt)
        << "a NUL does not cut the name short";
}

// Each thread owns one variable, so it must read back exactly what it just wrote, while the
// environment they all change is shared.
TEST_F(Environment, ConcurrentWritersAndReaders) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    // One slot per thread, so the counts need no lock or atomic.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            const WideString name = WideString(kWideName) + static_cast<char16_t>(u'A' + t);
            for (int i = 0; i < kRounds; ++i) {
                const WideString value = u"value " + Utf8ToWide(std::to_string(i));
                SetEnvironmentVariableW(name.c_str(), value.c_str());
                if (GetEnvironmentText(name) != value) ++mismatches[static_cast<size_t>(t)];
                // Adds reads of a variable that no thread here writes; the result does not matter.
                GetEnvironmentText(u"TEMP");
            }
            // The fixture does not save these names, so each thread removes its own.
            SetEnvironmentVariableW(name.c_str(), nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace win
