/*
 * Exercises a program-wide table of resources, filled by RegisterResource and read through the
 * Win32 chain: FindResourceW gives a handle, SizeofResource its length, and LoadResource followed
 * by LockResource the bytes. Locking returns the very address that was registered, so the data has
 * to outlive its entry, which is why the tests register constants with static storage. Lookups
 * report failure through the last error, so tests clear it before a call whose error they check.
 * Mind the argument order: registering takes the type first, finding takes the name first.
 */
#include "platform/win32/Resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {
namespace {

// Each test registers resources under a type of its own, so the tests do not
// see each other's entries (registrations last for the whole program).
constexpr char kBytes[] = "first\0second";  // a NUL inside: the size counts every byte
// Differs from kBytes in address and length, so either one tells which registration a lookup
// reached.
constexpr char kOther[] = "other";

struct LookupCase {
    const char16_t* type;
    const char16_t* name;
};

TEST(ResourcesTest, FindsRegisteredDataWhateverTheCaseOfTypeAndName) {
    // One is taken off for the literal's own terminator: 5 letters, the inner NUL and 6 letters
    // make 12 bytes.
    RegisterResource(u"ResTestCase", u"Device_Table", kBytes, sizeof kBytes - 1);
    const LookupCase cases[] = {{u"ResTestCase", u"Device_Table"},
                                {u"RESTESTCASE", u"DEVICE_TABLE"},
                                {u"restestcase", u"device_table"},
                                {u"rEStESTcASE", u"dEVICE_tABLE"}};
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        HRSRC info = FindResourceW(nullptr, c.name, c.type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(SizeofResource(nullptr, info), sizeof kBytes - 1);
        HGLOBAL data = LoadResource(nullptr, info);
        ASSERT_NE(data, nullptr);
        const void* bytes = LockResource(data);
        // Compares addresses, not contents: the caller gets the registered data itself, not a
        // copy.
        ASSERT_EQ(bytes, static_cast<const void*>(kBytes));
        EXPECT_EQ(std::memcmp(bytes, "first\0second", 12), 0);
        // The next round finds the same entry again, so freeing does not take it out of the table.
        EXPECT_EQ(FreeResource(data), TRUE);
    }
}

TEST(ResourcesTest, MissingTypeAndMissingNameSetTheirOwnErrors) {
    RegisterResource(u"ResTestMissing", u"PRESENT", kOther, sizeof kOther - 1);
    struct Case {
        const char16_t* type;
        const char16_t* name;
        DWORD error;
    };
    // PRESENT_ shows that a longer name does not match by its beginning. Empty and null count as
    // missing and get the same error as an unknown type or name.
    const Case cases[] = {{u"ResTestMissing", u"ABSENT", ERROR_RESOURCE_NAME_NOT_FOUND},
                          {u"ResTestMissing", u"PRESENT_", ERROR_RESOURCE_NAME_NOT_FOUND},
                          {u"ResTestMissing", u"", ERROR_RESOURCE_NAME_NOT_FOUND},
                          {u"ResTestMissing", nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
                          {u"ResTestNoSuchType", u"PRESENT", ERROR_RESOURCE_TYPE_NOT_FOUND},
                          {u"", u"PRESENT", ERROR_RESOURCE_TYPE_NOT_FOUND},
                          {nullptr, u"PRESENT", ERROR_RESOURCE_TYPE_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Otherwise the error left by the row before could make this one pass.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// An integer identifier carries the number in the pointer value itself. A lookup has to treat it
// as the text "#7" and must not follow it as a pointer; the same goes for types.
TEST(ResourcesTest, IntegerIdentifiersAreTheNumberedNames) {
    RegisterResource(u"ResTestIds", u"#7", kOther, sizeof kOther - 1);
    // Registers only the first 5 of the 12 bytes, so the size below has to come from the
    // registration.
    RegisterResource(u"#300", u"Named", kBytes, 5);
    HRSRC byId = FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"ResTestIds");
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(LockResource(LoadResource(nullptr, byId)), static_cast<const void*>(kOther));
    HRSRC byTypeId = FindResourceW(nullptr, u"NAMED", MAKEINTRESOURCEW(300));
    ASSERT_NE(byTypeId, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, byTypeId), 5u);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(8), u"ResTestIds"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(ResourcesTest, HandlesNotGivenByTheTableAreRefused) {
    RegisterResource(u"ResTestHandles", u"ONE", kOther, sizeof kOther - 1);
    // Null, a large number and all bits set. The calls must compare these with what the table gave
    // out, since following them as pointers could crash.
    const std::vector<void*> bogus = {nullptr, reinterpret_cast<void*>(std::uintptr_t{0x7FFFFFFF}),
                                      reinterpret_cast<void*>(~std::uintptr_t{0})};
    for (void* handle : bogus) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadResource(nullptr, static_cast<HRSRC>(handle)), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SizeofResource(nullptr, static_cast<HRSRC>(handle)), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(LockResource(static_cast<HGLOBAL>(handle)), nullptr);
    }
}

// The second spelling differs only in case, so it meets the first entry: the size goes from 5 to
// 12, and a third spelling finds the new data.
TEST(ResourcesTest, ARegistrationOfTheSameTypeAndNameReplacesTheData) {
    RegisterResource(u"ResTestReplace", u"TABLE", kOther, sizeof kOther - 1);
    RegisterResource(u"RESTESTREPLACE", u"table", kBytes, sizeof kBytes - 1);
    HRSRC info = FindResourceW(nullptr, u"Table", u"ResTestReplace");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(LockResource(LoadResource(nullptr, info)), static_cast<const void*>(kBytes));
    EXPECT_EQ(SizeofResource(nullptr, info), sizeof kBytes - 1);
}

TEST(ResourcesTest, EmptyResourceIsFoundWithSizeZero) {
    RegisterResource(u"ResTestEmpty", u"NOTHING", kOther, 0);
    HRSRC info = FindResourceW(nullptr, u"NOTHING", u"ResTestEmpty");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, info), 0u);
    // An empty resource still loads. Its size of 0 is a real answer, unlike the 0 for a bad
    // handle, which comes with ERROR_INVALID_HANDLE.
    EXPECT_NE(LoadResource(nullptr, info), nullptr);
}

// One entry is looked up 8000 times by four threads while a fifth adds 200 others of the same
// type, so the table grows under the readers.
TEST(ResourcesTest, LookupsRunWhileOtherThreadsRegister) {
    RegisterResource(u"ResTestThreads", u"FIXED", kBytes, sizeof kBytes - 1);
    // Static storage lets the writer's lambda use the names without capturing them.
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> v;
        for (int i = 0; i < 200; ++i) {
            std::u16string n = u"N";
            // The digits are ASCII, so widening each char is exact.
            for (char c : std::to_string(i))
                n.push_back(static_cast<char16_t>(c));
            v.push_back(n);
        }
        return v;
    }();
    std::atomic<int> failures{0};
    std::thread writer([] {
        for (const std::u16string& n : names)
            RegisterResource(u"ResTestThreads", n, kOther, sizeof kOther - 1);
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&failures] {
            for (int i = 0; i < 2000; ++i) {
                HRSRC info = FindResourceW(nullptr, u"fixed", u"restestthreads");
                // The first comparison is by address and the next by size, so an entry seen half
                // moved or half written counts as a failure.
                if (info == nullptr || LockResource(LoadResource(nullptr, info)) != kBytes ||
                    SizeofResource(nullptr, info) != sizeof kBytes - 1)
                    ++failures;
            }
        });
    }
    writer.join();
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(failures.load(), 0);
    // Runs after the writer was joined, so all its names have to be there and none may have been
    // lost.
    for (const std::u16string& n : names)
        EXPECT_NE(FindResourceW(nullptr, n.c_str(), u"ResTestThreads"), nullptr);
}

}  // namespace
}  // namespace win
