/*
 * Calls OleCreatePropertyFrame and reads back the requests it records. The record is shared by the
 * whole process and limited in size, so the tests also cover use from several threads and which
 * entries are dropped when it is full.
 */
#include "platform/dshow/PropertyFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Unknown.h"

namespace win {
namespace {

// The class that Persisted reports. The two page ids below are just values to be recorded, and no
// class is registered for them here.
constexpr CLSID kObjectClass = GUID::Parse("{3A9D51C2-0B7E-4E11-9C4A-5F2E8D6B7A01}");
constexpr CLSID kPageOne = GUID::Parse("{3A9D51C2-0B7E-4E11-9C4A-5F2E8D6B7A02}");
constexpr CLSID kPageTwo = GUID::Parse("{3A9D51C2-0B7E-4E11-9C4A-5F2E8D6B7A03}");

class Persisted : public ComObject<IPersist> {
public:
    HRESULT GetClassID(CLSID* pClassID) override {
        *pClassID = kObjectClass;
        return S_OK;
    }
};

// An object without a class to name: it has no IPersist.
class Plain : public ComObject<ISpecifyPropertyPages> {
public:
    // Never meant to supply pages. The object serves as one whose class cannot be asked for.
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
};

// The record outlives a test, so it is emptied before and after each one. Otherwise the sizes
// checked here would depend on which tests ran earlier.
class PropertyFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPropertyFrameRequests(); }
    void TearDown() override { ResetPropertyFrameRequests(); }
};

TEST_F(PropertyFrameTest, ARequestIsRecordedWithTheObjectsClassesAndThePages) {
    ComPtr<Persisted> persisted = MakeCom<Persisted>();
    ComPtr<Plain> plain = MakeCom<Plain>();
    IUnknown* objects[] = {persisted.get(), plain.get()};
    CLSID pages[] = {kPageOne, kPageTwo};
    // An invented handle that is only compared with the recorded one.
    const HWND owner = reinterpret_cast<HWND>(std::uintptr_t{0x77});
    EXPECT_EQ(OleCreatePropertyFrame(owner, 3, 4, u"Caption", 2, objects, 2, pages, 0, 0, nullptr), S_OK);
    // No caption and no pages is a frame too.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, objects, 0, nullptr, 0, 0, nullptr), S_OK);

    const std::vector<PropertyFrameRequest> shown = PropertyFrameRequests();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].x, 3u);
    EXPECT_EQ(shown[0].y, 4u);
    EXPECT_EQ(shown[0].caption, u"Caption");
    // An object without IPersist is recorded as GUID_NULL and not left out, so positions still
    // agree with the array passed in.
    EXPECT_EQ(shown[0].objects, (std::vector<CLSID>{kObjectClass, GUID_NULL}));
    EXPECT_EQ(shown[0].pages, (std::vector<CLSID>{kPageOne, kPageTwo}));
    // A null caption is recorded as an empty string.
    EXPECT_EQ(shown[1].caption, u"");
    EXPECT_TRUE(shown[1].pages.empty());
    ResetPropertyFrameRequests();
    EXPECT_TRUE(PropertyFrameRequests().empty());
}

TEST_F(PropertyFrameTest, MissingArraysOrObjectsAreRefusedAndNotRecorded) {
    ComPtr<Persisted> persisted = MakeCom<Persisted>();
    // A count of 2 reaches the null entry, while a count of 1 covers just the good object. The
    // third call below therefore fails because of its missing page array and nothing else.
    IUnknown* withNull[] = {persisted.get(), nullptr};
    CLSID pages[] = {kPageOne};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"x", 1, nullptr, 1, pages, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"x", 2, withNull, 1, pages, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"x", 1, withNull, 1, nullptr, 0, 0, nullptr), E_POINTER);
    EXPECT_TRUE(PropertyFrameRequests().empty());
}

TEST_F(PropertyFrameTest, TheRecordKeepsTheLatestRequestsFromEveryThread) {
    ComPtr<Persisted> persisted = MakeCom<Persisted>();
    // Together the threads send 4 * 10 = 40 requests, which must be at least
    // kPropertyFrameRecordSize for the size check after the joins to hold.
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                IUnknown* object = persisted.get();
                const std::u16string caption = std::u16string(1, static_cast<char16_t>(u'a' + t));
                OleCreatePropertyFrame(nullptr, 0, 0, caption.c_str(), 1, &object, 0, nullptr, 0, 0, nullptr);
                // The result is dropped. The call is there so that reading the record overlaps
                // with the other threads' writing.
                PropertyFrameRequests();
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Which requests remain depends on how the threads were scheduled, so only their number is
    // checked.
    EXPECT_EQ(PropertyFrameRequests().size(), kPropertyFrameRecordSize);

    // One thread: the oldest go first.
    ResetPropertyFrameRequests();
    IUnknown* object = persisted.get();
    // Three more than fit, each with the next letter as its caption. A, B and C are pushed out, so
    // D comes first and the letter for kPropertyFrameRecordSize + 2 comes last.
    for (std::size_t i = 0; i < kPropertyFrameRecordSize + 3; ++i) {
        const std::u16string caption = std::u16string(1, static_cast<char16_t>(u'A' + i));
        OleCreatePropertyFrame(nullptr, 0, 0, caption.c_str(), 1, &object, 0, nullptr, 0, 0, nullptr);
    }
    const std::vector<PropertyFrameRequest> shown = PropertyFrameRequests();
    ASSERT_EQ(shown.size(), kPropertyFrameRecordSize);
    EXPECT_EQ(shown.front().caption, u"D");
    EXPECT_EQ(shown.back().caption,
              std::u16string(1, static_cast<char16_t>(u'A' + kPropertyFrameRecordSize + 2)));
}

}  // namespace
}  // namespace win
