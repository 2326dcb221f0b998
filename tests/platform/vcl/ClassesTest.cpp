/*
 * Exercises the object, exception and list classes, from assignment between objects to who frees
 * the items of a list. Failing calls go through MessageOf, which checks both the exception type
 * and its text. Ownership is checked with TCounted objects, whose constructor and destructor keep
 * a live count in an integer of the test. The list tests fill a small list, change it and compare
 * the whole order or the live count after the step.
 */
#include "platform/vcl/Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace win {
namespace {

// The message of the E that f raises; a failure when it raises nothing or
// something else.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
    // The handlers are tried in order, so an E or a class derived from it yields its text and the
    // rest fall through to the failure. Naming a base class as E therefore also tests the
    // hierarchy.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        ADD_FAILURE() << "raised another exception";
        return {};
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned.
    ADD_FAILURE() << "raised nothing";
    return {};
}

// An object that counts how many of its kind are alive.
class TCounted : public TObject {
public:
    // The counter is held by reference and must outlive the object, because the destructor writes
    // to it.
    explicit TCounted(int& live) : live_(live) { ++live_; }
    ~TCounted() override { --live_; }

private:
    int& live_;
};

// ---------------------------------------------------------------------------
// TPersistent and the exceptions
// ---------------------------------------------------------------------------

class TSource : public TPersistent {
public:
    AnsiString ClassName() const override { return "TSource"; }
};

// Has no AssignTo of its own, so a copy into it succeeds only when the source knows how to make
// one.
class TDest : public TPersistent {
public:
    AnsiString ClassName() const override { return "TDest"; }
    int Copies = 0;
};

// Knows how to copy itself into a TDest, and nothing else.
class TCopier : public TPersistent {
public:
    AnsiString ClassName() const override { return "TCopier"; }

protected:
    // Assign on the destination ends up here, on the source. A destination of another class is
    // passed to the base, which raises the convert error.
    void AssignTo(TPersistent* Dest) override {
        if (auto* dest = dynamic_cast<TDest*>(Dest)) {
            ++dest->Copies;
            return;
        }
        TPersistent::AssignTo(Dest);
    }
};

TEST(TPersistentTest, AssignWithoutAWayToCopyRaisesConvertErrorNamingBothClasses) {
    TSource source;
    TCopier copier;
    TDest dest;
    EXPECT_EQ(MessageOf<EConvertError>([&] { dest.Assign(&source); }), "Cannot assign a TSource to a TDest");
    EXPECT_EQ(MessageOf<EConvertError>([&] { dest.Assign(nullptr); }), "Cannot assign a nil to a TDest");
    // TCopier does override AssignTo, but its cast to TDest yields null for a TSource, so the base
    // version raises.
    EXPECT_EQ(MessageOf<EConvertError>([&] { source.Assign(&copier); }),
              "Cannot assign a TCopier to a TSource");
}

TEST(TPersistentTest, AssignAsksTheSourceToCopyItselfIntoTheDestination) {
    TCopier copier;
    TDest dest;
    dest.Assign(&copier);
    EXPECT_EQ(dest.Copies, 1);
}

TEST(ExceptionTest, MessageIsTheUtf16FormOfTheUtf8Text) {
    const EFOpenError e("Cannot open file \"Bücher/日本.txt\". No such file or directory");
    EXPECT_STREQ(e.what(), "Cannot open file \"Bücher/日本.txt\". No such file or directory");
    // Compares UTF-16 code units with the UTF-8 bytes of the line above; ü is two bytes in UTF-8
    // but one unit here, so a bytewise widening would fail.
    EXPECT_EQ(e.Message(), u"Cannot open file \"Bücher/日本.txt\". No such file or directory");
}

TEST(ExceptionTest, FrameworkTextsAndHierarchy) {
    // Caught as the base class, so this fails if EReadError stops deriving from EStreamError.
    EXPECT_EQ(MessageOf<EStreamError>([] { throw EReadError(); }), "Stream read error");
    EXPECT_EQ(MessageOf<EStreamError>([] { throw EWriteError(); }), "Stream write error");
    EXPECT_EQ(MessageOf<EStreamError>([] { throw EFCreateError("x"); }), "x");
    EXPECT_EQ(MessageOf<EStreamError>([] { throw EFOpenError("y"); }), "y");
    EXPECT_EQ(MessageOf<Exception>([] { throw EOutOfMemory(); }), "Out of memory");
    EXPECT_EQ(MessageOf<Exception>([] { throw EListError("z"); }), "z");
}

// ---------------------------------------------------------------------------
// TList
// ---------------------------------------------------------------------------

class TListTest : public testing::Test {
protected:
    // The items of a list, in order.
    static std::vector<void*> ItemsOf(const TList& list) {
        std::vector<void*> items;
        for (Integer i = 0; i < list.Count(); ++i)
            items.push_back(list.Get(i));
        return items;
    }

    // Only the addresses of these elements matter: they give distinct non-null pointers for the
    // lists to hold, and the tests never read through them.
    int values_[6] = {};
    void* a = &values_[0];
    void* b = &values_[1];
    void* c = &values_[2];
    void* d = &values_[3];
};

TEST_F(TListTest, IndexesOutsideTheListRaiseListErrorAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(TList&)> call;
        const char* message;
    };
    // With three items the valid indexes are 0 to 2. Insert also takes 3, which appends, so its
    // first bad index is 4, while Move refuses 3 as a target because the count does not grow.
    const std::vector<Case> cases = {
        {"Get(Count)", [](TList& l) { l.Get(3); }, "List index out of bounds (3)"},
        {"Get(-1)", [](TList& l) { l.Get(-1); }, "List index out of bounds (-1)"},
        {"Put(Count)", [&](TList& l) { l.Put(3, d); }, "List index out of bounds (3)"},
        {"Delete(Count)", [](TList& l) { l.Delete(3); }, "List index out of bounds (3)"},
        {"Delete(-1)", [](TList& l) { l.Delete(-1); }, "List index out of bounds (-1)"},
        {"Insert(Count + 1)", [&](TList& l) { l.Insert(4, d); }, "List index out of bounds (4)"},
        {"Insert(-1)", [&](TList& l) { l.Insert(-1, d); }, "List index out of bounds (-1)"},
        {"Exchange second", [](TList& l) { l.Exchange(0, 3); }, "List index out of bounds (3)"},
        {"Exchange first", [](TList& l) { l.Exchange(-2, 0); }, "List index out of bounds (-2)"},
        {"Move to Count", [](TList& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
        {"Move from Count", [](TList& l) { l.Move(3, 0); }, "List index out of bounds (3)"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // A fresh list for each case keeps one that wrongly changed its items from upsetting the
        // next.
        TList list;
        list.Add(a);
        list.Add(b);
        list.Add(c);
        EXPECT_EQ(MessageOf<EListError>([&] { tc.call(list); }), tc.message);
        EXPECT_EQ(ItemsOf(list), (std::vector<void*>{a, b, c}));
    }

    TList empty;
    EXPECT_EQ(MessageOf<EListError>([&] { empty.First(); }), "List index out of bounds (0)");
    // The last index is the count less one, so an empty list reports -1 here where First reports
    // 0.
    EXPECT_EQ(MessageOf<EListError>([&] { empty.Last(); }), "List index out of bounds (-1)");
}

TEST_F(TListTest, ReorderingAndSearching) {
    TList list;
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(b), 1);
    list.Insert(0, c);  // c a b
    list.Insert(3, d);  // c a b d
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{c, a, b, d}));

    // The target index counts after the item is taken out: without c the list is a b d, and
    // putting c at 2 gives a b c d.
    list.Move(0, 2);  // a b c d
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{a, b, c, d}));
    list.Move(3, 1);  // a d b c
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{a, d, b, c}));
    list.Exchange(0, 3);  // c d b a
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{c, d, b, a}));
    EXPECT_EQ(list.First(), c);
    EXPECT_EQ(list.Last(), a);

    list.Add(d);  // c d b a d
    EXPECT_EQ(list.IndexOf(d), 1);
    // Remove returns the index the item had, or -1 when it is absent; Extract returns the item
    // itself, or null.
    EXPECT_EQ(list.Remove(d), 1);   // the first occurrence: c b a d
    EXPECT_EQ(list.Extract(b), b);  // c a d
    EXPECT_EQ(list.Extract(b), nullptr);
    EXPECT_EQ(list.Remove(b), -1);
    EXPECT_EQ(list.IndexOf(b), -1);
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{c, a, d}));

    list.set_Items(1, b);
    EXPECT_EQ(list.Items(1), b);
}

TEST_F(TListTest, CapacityGrowsByTheFrameworkRuleAndClearFreesIt) {
    TList list;
    std::vector<Integer> capacities;
    // 96 additions are needed to see the last step, since the list is full at 95 and the next item
    // makes it grow to 118.
    for (int i = 0; i < 96; ++i) {
        const Integer before = list.Capacity();
        list.Add(a);
        if (list.Capacity() != before) capacities.push_back(list.Capacity());
    }
    // The steps are 4 up to 12, then 16 up to 76, then a quarter of the capacity rounded down: 76
    // + 19 = 95 and 95 + 23 = 118.
    EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));

    list.Delete(0);
    EXPECT_EQ(list.Capacity(), 118);
    // Deleting one of 96 items left 95, so 94 would cut off an item and is refused, while 95 fits
    // exactly.
    EXPECT_EQ(MessageOf<EListError>([&] { list.set_Capacity(94); }), "List capacity out of bounds (94)");
    list.set_Capacity(95);
    EXPECT_EQ(list.Capacity(), 95);
    EXPECT_EQ(list.Count(), 95);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

// ---------------------------------------------------------------------------
// TObjectList
// ---------------------------------------------------------------------------

class TObjectListTest : public testing::Test {
protected:
    // The objects are handed over as raw pointers. Whether the list or the test must delete them
    // depends on how the list was constructed.
    void Fill(TObjectList& list, int n) {
        for (int i = 0; i < n; ++i)
            list.Add(new TCounted(live_));
    }

    int live_ = 0;
};

TEST_F(TObjectListTest, OwnedObjectsAreFreedWhenTheyLeaveTheList) {
    {
        TObjectList list;
        EXPECT_TRUE(list.OwnsObjects());
        Fill(list, 6);
        ASSERT_EQ(live_, 6);

        list.Delete(0);
        EXPECT_EQ(live_, 5);
        EXPECT_EQ(list.Remove(list.Items(2)), 2);
        EXPECT_EQ(live_, 4);
        // The new object raises the count to 5 and freeing the replaced one brings it back to 4.
        list.set_Items(0, new TCounted(live_));  // the replaced object goes
        EXPECT_EQ(live_, 4);
        list.Add(nullptr);  // null items are fine
        list.Delete(list.Count() - 1);

        // Extract gives the object up without freeing it, so the count of items drops while the
        // live count stays, and the test has to delete it.
        TObject* extracted = list.Extract(list.First());
        EXPECT_EQ(live_, 4);
        EXPECT_EQ(list.Count(), 3);
        delete extracted;
        EXPECT_EQ(live_, 3);

        list.Clear();
        EXPECT_EQ(live_, 0);
        // Leaves two objects in the list so that the end of the block tests the destructor.
        Fill(list, 2);
    }
    EXPECT_EQ(live_, 0);  // the destructor frees what is left
}

TEST_F(TObjectListTest, ListNotOwningItsObjectsFreesNone) {
    // Keeps the pointers outside the block, because the list will not free the objects and the
    // test must do it afterwards.
    std::vector<TObject*> objects;
    {
        TObjectList list(false);
        Fill(list, 3);
        for (Integer i = 0; i < list.Count(); ++i)
            objects.push_back(list.Items(i));
        list.Delete(0);
        list.Clear();
        // Puts one object back so that the destructor runs on a list that is not empty.
        list.Add(objects[0]);
    }
    EXPECT_EQ(live_, 3);
    for (TObject* object : objects)
        delete object;
    EXPECT_EQ(live_, 0);
}

// ---------------------------------------------------------------------------
// TStringList
// ---------------------------------------------------------------------------

TEST(TStringListTest, StoresStringsWithObjectsItNeverFrees) {
    int live = 0;
    // These live on the stack, so a list that deleted them would be freeing memory that never came
    // from new.
    TCounted one(live);
    TCounted two(live);
    {
        TStringList list;
        EXPECT_EQ(list.Add("b"), 0);
        EXPECT_EQ(list.AddObject("Bücher", &two), 1);
        // Inserting at the front shifts the others up, giving a, b, Bücher. The object two moves
        // along with its string to index 2, where the text is then replaced.
        list.Insert(0, "a");
        list.set_Objects(0, &one);
        list.set_Strings(2, "c");
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Strings(0), "a");
        EXPECT_EQ(list.Objects(0), &one);
        EXPECT_EQ(list.Strings(1), "b");
        EXPECT_EQ(list.Objects(1), nullptr);
        EXPECT_EQ(list.Strings(2), "c");
        EXPECT_EQ(list.Objects(2), &two);  // Put keeps the object

        list.Delete(1);
        EXPECT_EQ(list.Strings(1), "c");
        // Two strings remain after the deletion, so 2 is past the end for Get and Delete but would
        // still append with Insert, whose first bad index is 3.
        EXPECT_EQ(MessageOf<EListError>([&] { list.Get(2); }), "List index out of bounds (2)");
        EXPECT_EQ(MessageOf<EListError>([&] { list.Objects(-1); }), "List index out of bounds (-1)");
        EXPECT_EQ(MessageOf<EListError>([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
        EXPECT_EQ(MessageOf<EListError>([&] { list.Delete(2); }), "List index out of bounds (2)");
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        // Leaves a string with an object behind, so that the live count after the block covers the
        // destructor as well as Clear.
        list.AddObject("d", &one);
    }
    EXPECT_EQ(live, 2);
}

}  // namespace
}  // namespace win
