/*
 * Checks a list of interface references for order, lookup, reference counting, errors and use from
 * several threads. Its items are Tagged objects, which count themselves in a shared counter and
 * can call back as they are destroyed. The fixture resets that counter before a test and expects
 * zero after it, so a leaked reference fails the test that leaked it. Tags turns a list into plain
 * numbers for comparison.
 */
#include "platform/vcl/InterfaceList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/vcl/SysUtils.h"

namespace win {
namespace {

// This id is what lets As<ITagged> get from the stored IUnknown back to the tag.
inline constexpr IID IID_ITagged = GUID::Parse("{3F0D2A61-8C1B-4E7A-9B35-6E2C71D04A11}");
struct ITagged : IUnknown {
    WIN_INTERFACE_ID(ITagged, IUnknown)
    virtual int Tag() = 0;
};

// An object with a tag that counts the live objects of its kind and may run
// something as it is destroyed.
class Tagged : public ComObject<ITagged> {
public:
    // Atomic because the concurrent test creates and destroys objects on several threads.
    static inline std::atomic<int> live{0};

    explicit Tagged(int tag, std::function<void()> onDestroy = {})
        : tag_(tag), onDestroy_(std::move(onDestroy)) {
        ++live;
    }
    int Tag() override { return tag_; }

protected:
    ~Tagged() override {
        // The object is counted as gone before the callback runs.
        --live;
        if (onDestroy_) onDestroy_();
    }

private:
    int tag_;
    std::function<void()> onDestroy_;
};

// A new object and its one reference, as IUnknown.
ComPtr<IUnknown> Make(int tag, std::function<void()> onDestroy = {}) {
    return MakeCom<Tagged>(tag, std::move(onDestroy))->GetUnknown();
}

// Reads the items in list order and shows a null item as 0. Tests that compare null items
// therefore use tags other than 0.
std::vector<int> Tags(const TInterfaceList& list) {
    std::vector<int> tags;
    for (Integer i = 0; i < list.Count(); ++i) {
        ComPtr<IUnknown> item = list.Items(i);
        tags.push_back(item ? item.As<ITagged>()->Tag() : 0);
    }
    return tags;
}

class InterfaceListTest : public ::testing::Test {
protected:
    void SetUp() override { Tagged::live = 0; }
    // The test body's lists and pointers are destroyed before TearDown, so whatever is still alive
    // here was leaked.
    void TearDown() override { EXPECT_EQ(Tagged::live, 0) << "an item was not released"; }
};

TEST_F(InterfaceListTest, KeepsOrderAndFindsItemsByPointer) {
    TInterfaceList list;
    ComPtr<IUnknown> a = Make(1), b = Make(2), c = Make(3);
    EXPECT_EQ(list.Add(a.get()), 0);
    EXPECT_EQ(list.Add(c.get()), 1);
    // Pushes c from index 1 to 2, giving 1, 2, 3.
    list.Insert(1, b.get());
    list.Insert(3, nullptr);  // at the end; a null item is kept as one
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(list.Last(), nullptr);

    EXPECT_EQ(list.IndexOf(b.get()), 1);
    // A null item can be searched for like any other; -1 means not found, for IndexOf and Remove
    // alike.
    EXPECT_EQ(list.IndexOf(nullptr), 3);
    ComPtr<IUnknown> stranger = Make(9);
    EXPECT_EQ(list.IndexOf(stranger.get()), -1);
    EXPECT_EQ(list.Remove(stranger.get()), -1);

    list.Exchange(0, 2);
    EXPECT_EQ(Tags(list), (std::vector<int>{3, 2, 1, 0}));
    // Remove returns the index at which the item stood. That leaves 3, 1, 0, and Delete(2) then
    // drops the null item.
    EXPECT_EQ(list.Remove(b.get()), 1);
    list.Delete(2);
    EXPECT_EQ(Tags(list), (std::vector<int>{3, 1}));
}

TEST_F(InterfaceListTest, HoldsOneReferenceAnItemUntilItLeaves) {
    // Held by pointer so that the test can destroy the list at a chosen moment and count
    // afterwards.
    auto list = std::make_unique<TInterfaceList>();
    {
        // These references end with the block; from then on the list's are the only ones.
        ComPtr<IUnknown> a = Make(1), b = Make(2), c = Make(3), d = Make(4);
        list->Add(a.get());
        list->Add(b.get());
        list->Add(c.get());
        list->Add(d.get());
    }
    EXPECT_EQ(Tagged::live, 4) << "the list keeps its items alive";

    list->Delete(0);
    EXPECT_EQ(Tagged::live, 3);
    // The temporary from Items keeps the object alive during Remove, and the object goes at the
    // end of the statement. The list is then 3, 4.
    list->Remove(list->Items(0).get());
    EXPECT_EQ(Tagged::live, 2);
    {
        ComPtr<IUnknown> e = Make(5);
        // Tag 5 replaces tag 3: one object arrives and one leaves, so the count is still 2 once e
        // has gone.
        list->set_Items(0, e.get());
    }
    EXPECT_EQ(Tagged::live, 2) << "set_Items releases the item it replaces";
    EXPECT_EQ(Tags(*list), (std::vector<int>{5, 4}));

    list->Clear();
    EXPECT_EQ(Tagged::live, 0);
    EXPECT_EQ(list->Count(), 0);

    // The temporary reference ends with this statement, leaving the object to the list.
    list->Add(Make(6).get());
    list.reset();  // the destructor releases what is left
    EXPECT_EQ(Tagged::live, 0);
}

TEST_F(InterfaceListTest, BadIndexRaisesAndChangesNothing) {
    TInterfaceList list;
    ComPtr<IUnknown> a = Make(1), b = Make(2);
    list.Add(a.get());
    list.Add(b.get());

    struct Case {
        const char* what;
        std::function<void(TInterfaceList&)> call;
        const char* message;
    };
    // With two items, 0 and 1 are valid for access, and Insert also takes 2, the end; hence
    // Insert(3) is its first bad index. Exchange names whichever of its two indexes is out of
    // range.
    const Case cases[] = {
        {"Items(-1)", [](TInterfaceList& l) { l.Items(-1); }, "List index out of bounds (-1)"},
        {"Items(2)", [](TInterfaceList& l) { l.Items(2); }, "List index out of bounds (2)"},
        {"set_Items(2)", [&](TInterfaceList& l) { l.set_Items(2, a.get()); }, "List index out of bounds (2)"},
        {"Delete(2)", [](TInterfaceList& l) { l.Delete(2); }, "List index out of bounds (2)"},
        {"Insert(3)", [&](TInterfaceList& l) { l.Insert(3, a.get()); }, "List index out of bounds (3)"},
        {"Insert(-1)", [&](TInterfaceList& l) { l.Insert(-1, a.get()); }, "List index out of bounds (-1)"},
        {"Exchange(0, 5)", [](TInterfaceList& l) { l.Exchange(0, 5); }, "List index out of bounds (5)"},
        {"Exchange(-2, 0)", [](TInterfaceList& l) { l.Exchange(-2, 0); }, "List index out of bounds (-2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call(list);
            ADD_FAILURE() << "raised nothing";
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Checked after each call, so a half-done change shows up under the case that made it.
        EXPECT_EQ(Tags(list), (std::vector<int>{1, 2}));
    }

    TInterfaceList empty;
    EXPECT_THROW(empty.First(), EListError);
    try {
        empty.Last();
        ADD_FAILURE() << "raised nothing";
    } catch (const EListError& e) {
        // The message shows that Last asks for index Count - 1, which is -1 in an empty list.
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
}

// An item's destructor may use the list that releases it: references are
// released after the list's lock is let go.
TEST_F(InterfaceListTest, ReleasesItemsOutsideItsLock) {
    TInterfaceList list;
    Integer seen = -1;
    for (int round = 0; round < 4; ++round) {
        {
            // As the object is destroyed, it records how many items the list has at that moment.
            ComPtr<IUnknown> item = Make(round, [&] { seen = list.Count(); });
            list.Add(item.get());
        }
        // Reset to a value Count cannot give, so that a destructor that does not run is noticed.
        seen = -1;
        switch (round) {
            case 0:
                list.Delete(0);
                break;
            case 1:
                list.Remove(list.Items(0).get());
                break;
            case 2:
                // Storing null releases the object but keeps its place, so the destructor sees a
                // count of 1 in this round. The Delete that follows clears the place for the next
                // round.
                list.set_Items(0, nullptr);
                list.Delete(0);
                break;
            default:
                list.Clear();
                break;
        }
        EXPECT_EQ(seen, round == 2 ? 1 : 0) << "round " << round;
    }
}

TEST_F(InterfaceListTest, ConcurrentAddsAndRemovesKeepTheListWhole) {
    TInterfaceList list;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Thread t uses the tags from t * 500 to t * 500 + 499, so no two objects share
                // one.
                ComPtr<IUnknown> item = Make(t * kRounds + i);
                list.Add(item.get());
                if (i % 2 == 1) {
                    // Other threads shift the positions meanwhile, so the exact index is unknown;
                    // it just must be found.
                    EXPECT_GE(list.Remove(item.get()), 0);
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Each thread removes its 250 odd items and leaves 250, so 1000 remain. The same number of
    // live objects shows that none was leaked or released too early.
    EXPECT_EQ(list.Count(), kThreads * kRounds / 2);
    EXPECT_EQ(Tagged::live, kThreads * kRounds / 2);
    list.Clear();
}

}  // namespace
}  // namespace win
