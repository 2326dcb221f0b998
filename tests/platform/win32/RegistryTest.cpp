/*
 * Exercises the Win32 registry calls through their public functions: keys and values are created,
 * read, replaced and deleted, and the rights and numbers of handles are checked. The fixture gives
 * each test one key and hands out handles below it through Create and Open, which check the status
 * themselves and remember every handle they got, so that TearDown can close it. Values are written
 * by SetDword, SetText or a raw call and read back by Bytes, often through a second handle, so the
 * comparison covers the stored key and not one handle's view. Tests that close a handle themselves
 * take it from the raw calls, because TearDown would close a helper's handle again.
 */
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {
namespace {

// Each test works below a key of its own under HKEY_CURRENT_USER, made fresh
// for it, with a handle of every right.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("Software\\PixhaulTests\\Registry\\") + info->name();
        // Widening char by char is exact only for ASCII, which holds here: the prefix is ASCII and
        // test names are C++ identifiers.
        root_ = WideString(name.begin(), name.end());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    // Runs after a failed ASSERT in the test body too, so tests may return early without closing
    // what the helpers gave them.
    void TearDown() override {
        // The results are ignored on purpose: this list may hold handles whose key was deleted
        // during the test.
        for (HKEY h : opened_)
            RegCloseKey(h);
        RegCloseKey(key_);
    }

    // Fatal assertions need a void function, so a wrong status is only recorded here and the
    // handle is returned as it stands. It starts as null, so callers that go on to use it should
    // assert that it is not null. Pass the expected error to test a refusal; the result is then
    // null.
    HKEY Create(const char16_t* path, REGSAM access = KEY_ALL_ACCESS, LSTATUS expected = ERROR_SUCCESS) {
        HKEY h = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(key_, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &h, nullptr),
            expected);
        if (h != nullptr) opened_.push_back(h);
        return h;
    }
    // Works like Create but makes no key. The rights have no default, since they are usually what
    // the test is about.
    HKEY Open(const char16_t* path, REGSAM access, LSTATUS expected = ERROR_SUCCESS) {
        HKEY h = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key_, path, 0, access, &h), expected);
        if (h != nullptr) opened_.push_back(h);
        return h;
    }
    static LSTATUS SetDword(HKEY h, const char16_t* name, DWORD value) {
        return RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // The byte count covers the terminator if asked: "abc" gives (3 + 1) * 2 = 8 bytes, or 6
    // without it. With terminated set, one unit past the view is read, so the text must be
    // followed by a NUL in memory, as a literal is.
    static LSTATUS SetText(HKEY h, const char16_t* name, std::u16string_view text, bool terminated = true) {
        const auto bytes = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(char16_t));
        return RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), bytes);
    }
    // Asks for the size with a null buffer, then reads into a vector of that size. For an empty
    // value data() may be null, which makes the second call another size query that also succeeds.
    // The two calls are not one step, so a value that grows in between would fail with
    // ERROR_MORE_DATA; use this only while no other thread writes.
    static std::vector<BYTE> Bytes(HKEY h, const char16_t* name, DWORD* type = nullptr) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(h, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExW(h, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
        return data;
    }

    // The full path below HKEY_CURRENT_USER, for tests that go through the predefined key instead
    // of key_.
    WideString root_;
    HKEY key_ = nullptr;
    // Owned by the fixture: a test must not close these itself.
    std::vector<HKEY> opened_;
};

TEST_F(Registry, ValuesOfEachTypeComeBackThroughAnyHandleWhateverTheCaseOfTheNames) {
    HKEY created = Create(u"Filters\\Instance\\{ABC}");
    ASSERT_NE(created, nullptr);
    // The zero bytes in the middle would cut the value short if binary data were handled like
    // text.
    const BYTE blob[] = {2, 0, 0, 0, 0, 0, 0x60, 0, 0xFE};
    ASSERT_EQ(SetText(created, u"FriendlyName", u"Virtual Webcam"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(created, u"Merit", 0x600000), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(created, u"FilterData", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    // A null name stands for the key's default value; the empty name reads the same one below.
    ASSERT_EQ(SetText(created, nullptr, u"default"), ERROR_SUCCESS);

    // Another spelling of the path, with a trailing separator, reaches the same key.
    HKEY reopened = Open(u"FILTERS\\instance\\{abc}\\", KEY_READ);
    ASSERT_NE(reopened, nullptr);
    DWORD type = 0;
    std::vector<BYTE> name = Bytes(reopened, u"friendlyname", &type);
    EXPECT_EQ(type, REG_SZ);
    // The stored size includes the terminator: 14 characters and a NUL make 30 bytes, and 30 / 2 -
    // 1 gives 14 again.
    EXPECT_EQ(WideString(reinterpret_cast<const char16_t*>(name.data()), name.size() / 2 - 1),
              u"Virtual Webcam");
    std::vector<BYTE> merit = Bytes(reopened, u"MERIT", &type);
    EXPECT_EQ(type, REG_DWORD);
    ASSERT_EQ(merit.size(), 4u);
    DWORD m = 0;
    // Copied instead of cast, so the byte buffer's alignment and type do not matter.
    std::memcpy(&m, merit.data(), 4);
    EXPECT_EQ(m, 0x600000u);
    EXPECT_EQ(Bytes(reopened, u"FilterData", &type), std::vector<BYTE>(blob, blob + sizeof blob));
    EXPECT_EQ(type, REG_BINARY);
    // SetText stored 8 units of 2 bytes with the terminator, and sizeof of the literal counts the
    // same 16.
    EXPECT_EQ(Bytes(reopened, u"").size(), sizeof(u"default"));  // the default value, by the empty name

    // Setting a value again replaces it, type and all.
    ASSERT_EQ(SetDword(created, u"filterdata", 7), ERROR_SUCCESS);
    // The nine bytes of the blob are gone, not partly overwritten, and the handle opened earlier
    // sees the new value.
    EXPECT_EQ(Bytes(reopened, u"FilterData", &type).size(), 4u);
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(Registry, QueryFollowsThePlatformsSizeRules) {
    HKEY h = Create(u"Sizes");
    const BYTE blob[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RegSetValueExW(h, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

    // given is the size passed in, sizeAfter what the call leaves there, and copied whether the
    // buffer must hold the value afterwards.
    struct Case {
        const char* what;
        bool withBuffer;
        DWORD given;
        LSTATUS result;
        DWORD sizeAfter;
        bool copied;
    };
    // The stored value has 6 bytes, and each row expects 6 back, so a caller that failed learns
    // how much to allocate. A size of 2 is fine with null data because nothing is to be copied,
    // while a real buffer of 5 gives ERROR_MORE_DATA.
    const Case cases[] = {
        {"null data asks the size", false, 0, ERROR_SUCCESS, 6, false},
        {"null data ignores the size given", false, 2, ERROR_SUCCESS, 6, false},
        {"a buffer one short", true, 5, ERROR_MORE_DATA, 6, false},
        {"an empty buffer", true, 0, ERROR_MORE_DATA, 6, false},
        {"an exact buffer", true, 6, ERROR_SUCCESS, 6, true},
        {"a larger buffer", true, 10, ERROR_SUCCESS, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE buffer[10];
        // The filler does not occur in the blob, so an untouched buffer can be told from a written
        // one.
        std::memset(buffer, 0xAA, sizeof buffer);
        DWORD size = c.given;
        // Starts with a value that no row expects, which shows that the type is written even when
        // the buffer is too small.
        DWORD type = 99;
        EXPECT_EQ(RegQueryValueExW(h, u"Blob", nullptr, &type, c.withBuffer ? buffer : nullptr, &size),
                  c.result);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(type, REG_BINARY);
        if (c.copied) {
            EXPECT_EQ(std::memcmp(buffer, blob, sizeof blob), 0);
        } else {
            // A call that copied as much as fits would have put the blob's first byte, 1, here.
            EXPECT_EQ(buffer[0], 0xAA) << "a buffer too small is left alone";
        }
    }

    // The type alone, without any size.
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"Blob", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    BYTE buffer[8];
    // With a buffer but no size the call cannot know where to stop, so this pairing is refused,
    // unlike the one above where both are null.
    EXPECT_EQ(RegQueryValueExW(h, u"Blob", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

// Two failures are kept apart: a well-formed path that leads nowhere gives ERROR_FILE_NOT_FOUND, a
// malformed one ERROR_BAD_PATHNAME, whether the key is to be opened or created.
TEST_F(Registry, MissingKeysAndValuesAndBadPathsAreTold) {
    HKEY h = Create(u"Present");
    EXPECT_EQ(Open(u"Absent", KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
    EXPECT_EQ(Open(u"Present\\Absent", KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"Nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(h, u"Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(key_, u"Absent"), ERROR_FILE_NOT_FOUND);

    // A leading separator, a doubled one in the middle, a lone one and a doubled one at the end. A
    // single separator at the end is accepted, as the first test shows.
    const char16_t* const badPaths[] = {u"\\Present", u"Present\\\\Child", u"\\", u"Present\\\\"};
    for (std::size_t i = 0; i < std::size(badPaths); ++i) {
        const char16_t* bad = badPaths[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(Open(bad, KEY_READ, ERROR_BAD_PATHNAME), nullptr);
        EXPECT_EQ(Create(bad, KEY_ALL_ACCESS, ERROR_BAD_PATHNAME), nullptr);
    }
    // A bad path creates nothing on its way.
    EXPECT_EQ(Open(u"Present\\Child", KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
}

// Rights belong to the handle, not to the key: the same child is held here by handles with full,
// read and write access, and each is judged by its own rights.
TEST_F(Registry, AHandleRefusesWhatItsRightsDoNotAllow) {
    // One call makes both levels, so Rights exists for the handles opened below.
    HKEY full = Create(u"Rights\\Child");
    ASSERT_EQ(SetDword(full, u"Value", 1), ERROR_SUCCESS);
    HKEY readOnly = Open(u"Rights", KEY_READ);
    HKEY readOnlyChild = Open(u"Rights\\Child", KEY_READ);
    HKEY writeOnly = Open(u"Rights\\Child", KEY_WRITE);
    ASSERT_NE(readOnly, nullptr);
    ASSERT_NE(readOnlyChild, nullptr);
    ASSERT_NE(writeOnly, nullptr);

    const DWORD two = 2;
    HKEY made = nullptr;
    DWORD size = 0;
    EXPECT_EQ(RegSetValueExW(readOnlyChild, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExW(readOnlyChild, u"New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnlyChild, u"Value"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        RegCreateKeyExW(readOnly, u"Grandchild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(made, nullptr);
    // Child has no subkeys, so this refusal comes from the handle's rights and not from the rule
    // that a key with subkeys stays.
    EXPECT_EQ(RegDeleteKeyW(readOnly, u"Child"), ERROR_ACCESS_DENIED);
    // Write access does not include reading, not even asking for a size.
    EXPECT_EQ(RegQueryValueExW(writeOnly, u"Value", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);

    // Nothing changed; opening an existing key through a read-only handle needs no right.
    std::vector<BYTE> value = Bytes(readOnlyChild, u"Value");
    ASSERT_EQ(value.size(), 4u);
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(RegQueryValueExW(readOnlyChild, u"New", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExW(readOnly, u"Child", 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    // Came from a raw call, so it is not in opened_ and has to be closed here.
    RegCloseKey(made);

    // A writable handle does what the others could not.
    EXPECT_EQ(RegSetValueExW(writeOnly, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);
    // The read-only handle was opened before the write and still sees it: handles share the key's
    // values.
    EXPECT_EQ(Bytes(readOnlyChild, u"Value")[0], 2);
}

TEST_F(Registry, TextIsAlwaysStoredTerminatedAndDwordsMustBeFourBytes) {
    HKEY h = Create(u"Types");
    ASSERT_EQ(SetText(h, u"Bare", u"abc", false), ERROR_SUCCESS);
    std::vector<BYTE> bare = Bytes(h, u"Bare");
    // Three units went in as 6 bytes and come back as 8, with a terminator added, so readers can
    // rely on finding one.
    ASSERT_EQ(bare.size(), 8u);
    EXPECT_EQ(bare[6], 0);
    EXPECT_EQ(bare[7], 0);
    ASSERT_EQ(SetText(h, u"Empty", u"", false), ERROR_SUCCESS);
    // Empty text is stored as the terminator alone.
    EXPECT_EQ(Bytes(h, u"Empty").size(), 2u);

    // Three bytes are one and a half UTF-16 units, so this cannot be text.
    const BYTE odd[] = {'a', 0, 'b'};
    EXPECT_EQ(RegSetValueExW(h, u"Odd", 0, REG_SZ, odd, sizeof odd), ERROR_INVALID_PARAMETER);
    const BYTE shortDword[] = {1, 2};
    EXPECT_EQ(RegSetValueExW(h, u"Short", 0, REG_DWORD, shortDword, sizeof shortDword),
              ERROR_INVALID_PARAMETER);
    // Null data is refused when a length says there are bytes to read, and accepted with length
    // zero, which stores an empty value.
    EXPECT_EQ(RegSetValueExW(h, u"Null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(h, u"Nothing", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_TRUE(Bytes(h, u"Nothing").empty());
}

TEST_F(Registry, DeletingKeysLeavesOpenHandlesOnlyToBeClosed) {
    // This handle is on Leaf itself, whatever its name suggests; tree below is the one on the key
    // above it.
    HKEY parent = Create(u"Tree\\Leaf");
    ASSERT_EQ(SetDword(parent, u"V", 5), ERROR_SUCCESS);
    HKEY tree = Open(u"Tree", KEY_ALL_ACCESS);

    EXPECT_EQ(RegDeleteKeyW(key_, u"Tree"), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
    // An empty path would mean the key behind the handle, which this call does not delete.
    EXPECT_EQ(RegDeleteKeyW(key_, u""), ERROR_BAD_PATHNAME);
    // Leaf has to go first, since Tree is refused as long as it has a subkey.
    ASSERT_EQ(RegDeleteKeyW(tree, u"LEAF"), ERROR_SUCCESS);

    DWORD size = 0;
    // The handle is still valid and only its key is gone, hence ERROR_KEY_DELETED and not
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryValueExW(parent, u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(parent, u"V", 6), ERROR_KEY_DELETED);
    EXPECT_EQ(Open(u"Tree\\Leaf", KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
    // Succeeds although the handle tree is still open on the key; only subkeys hold a deletion
    // back.
    EXPECT_EQ(RegDeleteKeyW(key_, u"Tree"), ERROR_SUCCESS);

    // A key made again under the same name starts empty.
    HKEY again = Create(u"Tree\\Leaf");
    EXPECT_EQ(RegQueryValueExW(again, u"V", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandlesAreSmallDistinctNumbersUntilClosed) {
    HKEY a = nullptr;
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_READ, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_READ, &b), ERROR_SUCCESS);
    EXPECT_NE(a, b);
    for (HKEY h : {a, b}) {
        const auto number = reinterpret_cast<uintptr_t>(h);
        EXPECT_GT(number, 0u);
        // The platform's predefined keys are numbered from 0x80000000 up, so a handle below that
        // cannot be mistaken for one of them.
        EXPECT_LT(number, 0x80000000u);
    }
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(a, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    HKEY c = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_READ, &c), ERROR_SUCCESS);
    // If the number were reused at once, code still holding the old handle would silently reach
    // another key instead of getting ERROR_INVALID_HANDLE.
    EXPECT_NE(c, a) << "a closed handle's number is not handed out again at once";
    RegCloseKey(b);
    RegCloseKey(c);

    // The predefined keys stay open whatever is done to them.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    HKEY d = nullptr;
    // A null path opens the key behind the handle again, under a new handle that needs closing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &d), ERROR_SUCCESS);
    RegCloseKey(d);

    // Starts as something other than null, so the check below proves that a failed call clears it.
    HKEY out = reinterpret_cast<HKEY>(1);
    // The key x does not exist, yet the bad options value is reported first.
    EXPECT_EQ(RegOpenKeyExW(key_, u"x", 1, KEY_READ, &out), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegOpenKeyExW(key_, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

// Eight threads do 200 rounds each on one value, and every round opens and closes its own handle,
// so creating keys and giving out handles run in parallel as well.
TEST_F(Registry, ThreadsWorkingOnTheSameKeysSeeWholeValues) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    const WideString base = root_ + u"\\Shared";
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value because the loop goes on changing it. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                HKEY h = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr) != ERROR_SUCCESS) {
                    // A failed call counts like a torn value, so the single check at the end
                    // covers both.
                    ++torn;
                    continue;
                }
                // Every writer writes 16 equal bytes; a reader must never see a mix.
                std::vector<BYTE> mine(16, static_cast<BYTE>(t));
                RegSetValueExW(h, u"Blob", 0, REG_BINARY, mine.data(), 16);
                BYTE got[16];
                DWORD size = sizeof got;
                if (RegQueryValueExW(h, u"Blob", nullptr, nullptr, got, &size) != ERROR_SUCCESS ||
                    size != 16) {
                    ++torn;
                } else {
                    // Another thread may have written since, so any thread's number is fine as
                    // long as all 16 bytes agree with the first.
                    for (BYTE b : got)
                        if (b != got[0]) ++torn;
                }
                RegCloseKey(h);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace win
