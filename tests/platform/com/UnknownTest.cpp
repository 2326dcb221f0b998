/*
 * Checks COM identity and reference counting through a test object that implements several
 * interfaces. The cases read the object's own count after each step, so each temporary pointer has
 * to be accounted for. A static tally of destroyed objects shows when the last reference goes; the
 * fixture clears it before each case because it outlives the objects.
 */
#include <gtest/gtest.h>

#include <utility>

#include "tests/platform/com/ComTestSupport.h"

namespace {

using namespace win;
using comtest::ITestBase;
using comtest::ITestDerived;
using comtest::ITestOther;
using comtest::TestObject;

class UnknownTest : public ::testing::Test {
  protected:
    void SetUp() override { TestObject::destroyed = 0; }
};

TEST_F(UnknownTest, QueryInterfaceAnswersListedInterfacesAndTheirBases) {
    ComPtr<TestObject> object = MakeCom<TestObject>();
    ComPtr<ITestDerived> derived = object.As<ITestDerived>();
    ComPtr<ITestBase> base = object.As<ITestBase>();
    ComPtr<ITestOther> other = object.As<ITestOther>();
    ASSERT_TRUE(derived && base && other);
    EXPECT_EQ(base->Base(), 1);
    EXPECT_EQ(derived->Derived(), 2);
    EXPECT_EQ(other->Other(), 3);
    // Four references: object itself, then one added by each successful query for derived, base
    // and other.
    EXPECT_EQ(object->Count(), 4u);

    ComPtr<comtest::ITestMissing> missing;
    EXPECT_EQ(other.As(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    // The slot starts non-null, so the null check after the failed query proves that the call
    // wrote to it.
    void* slot = &slot;
    EXPECT_EQ(object->QueryInterface(comtest::IID_ITestMissing, &slot), E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object->Count(), 4u);
}

TEST_F(UnknownTest, IUnknownIsTheSamePointerFromEveryInterface) {
    ComPtr<TestObject> object = MakeCom<TestObject>();
    ComPtr<IUnknown> fromDerived = object.As<ITestDerived>().As<IUnknown>();
    ComPtr<IUnknown> fromOther = object.As<ITestOther>().As<IUnknown>();
    ASSERT_TRUE(fromDerived);
    EXPECT_EQ(fromDerived, fromOther);
    EXPECT_EQ(fromDerived.get(), object->GetUnknown());
    // ITestOther is a separate sub-object, so its own pointer differs from the identity.
    EXPECT_NE(static_cast<void*>(object.As<ITestOther>().get()), static_cast<void*>(fromDerived.get()));
}

TEST_F(UnknownTest, ComPtrCountsItsReferences) {
    ComPtr<TestObject> a = MakeCom<TestObject>();
    // raw holds no reference; it only reads the count while something else keeps the object alive.
    TestObject* raw = a.get();
    {
        ComPtr<TestObject> copy = a;
        EXPECT_EQ(raw->Count(), 2u);
        ComPtr<TestObject> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(raw->Count(), 2u);
        ComPtr<TestObject> assigned;
        assigned = moved;
        assigned = moved;  // assigning the same object again keeps one reference
        // Held by a, moved and assigned. The move emptied copy, so it no longer counts.
        EXPECT_EQ(raw->Count(), 3u);
        assigned = assigned;  // self-assignment
        EXPECT_EQ(raw->Count(), 3u);
        ComPtr<ITestOther> converted = a;  // the single path to ITestOther
        EXPECT_EQ(raw->Count(), 4u);
    }
    EXPECT_EQ(raw->Count(), 1u);

    // Detach hands the reference out; Attach takes one over without adding.
    TestObject* detached = a.Detach();
    EXPECT_FALSE(a);
    EXPECT_EQ(detached->Count(), 1u);
    ComPtr<TestObject> b;
    b.Attach(detached);
    EXPECT_EQ(raw->Count(), 1u);
    EXPECT_EQ(TestObject::destroyed, 0);

    // put releases what is held before the call fills the slot.
    ComPtr<ITestOther> other;
    ASSERT_EQ(b->QueryInterface(IID_PPV_ARGS(other.put())), S_OK);
    EXPECT_EQ(raw->Count(), 2u);
    ComPtr<TestObject> second = MakeCom<TestObject>();
    ASSERT_EQ(second->QueryInterface(IID_PPV_ARGS(other.put())), S_OK);
    // Refilling other dropped its reference to the first object, which goes from 2 to 1 and is now
    // held by b alone.
    EXPECT_EQ(raw->Count(), 1u);
    b = nullptr;
    EXPECT_EQ(TestObject::destroyed, 1);
    other.Reset();
    // The second object was held by both other and second, so it is destroyed only here, bringing
    // the tally to 2.
    second.Reset();
    EXPECT_EQ(TestObject::destroyed, 2);

    ComPtr<ITestOther> empty;
    EXPECT_EQ(empty.As<IUnknown>(), nullptr);
    EXPECT_EQ(empty.As(other), E_POINTER);
}

}  // namespace
