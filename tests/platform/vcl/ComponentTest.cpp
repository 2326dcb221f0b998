/*
 * Tests how components own one another: who frees whom, in what order, and how the design state
 * spreads. TLogged appends its name to a vector as it dies, so the order of destruction can be
 * compared as a list. Each log is declared before the components that write to it and so outlives
 * them.
 */
#include "platform/vcl/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace win {
namespace {

// A component that writes its name into a log as it is destroyed.
class TLogged : public TComponent {
public:
    TLogged(TComponent* AOwner, const AnsiString& AName, std::vector<AnsiString>& log)
        : TComponent(AOwner), log_(log) {
        set_Name(AName);
    }
    // Runs before the base destructor, so a component logs itself before the components it owns
    // are freed.
    ~TLogged() override { log_.push_back(Name()); }

    using TComponent::SetDesigning;

private:
    std::vector<AnsiString>& log_;
};

TEST(ComponentTest, OwnerFreesItsComponentsLastFirst) {
    std::vector<AnsiString> log;
    auto owner = std::make_unique<TLogged>(nullptr, "Owner", log);
    auto* a = new TLogged(owner.get(), "A", log);
    // The pointer is not kept, because the owner passed to the constructor frees the component.
    new TLogged(owner.get(), "B", log);
    new TLogged(a, "A1", log);  // owned by an owned component
    ASSERT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(a->Owner(), owner.get());
    EXPECT_EQ(owner->Owner(), nullptr);

    owner.reset();
    // Owner logs first, then its components go from last to first, B and A. A logs before its base
    // part frees A1, which therefore comes last.
    EXPECT_EQ(log, (std::vector<AnsiString>{"Owner", "B", "A", "A1"}));
}

TEST(ComponentTest, ComponentFreedFirstLeavesItsOwner) {
    std::vector<AnsiString> log;
    auto owner = std::make_unique<TLogged>(nullptr, "Owner", log);
    auto* a = new TLogged(owner.get(), "A", log);
    auto* b = new TLogged(owner.get(), "B", log);
    delete a;
    ASSERT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), b);
    owner.reset();  // frees B only; A is not freed a second time
    // A appears once, which shows that its own destruction took it off the owner's list.
    EXPECT_EQ(log, (std::vector<AnsiString>{"A", "Owner", "B"}));
}

TEST(ComponentTest, InsertTakesAComponentFromItsFormerOwner) {
    std::vector<AnsiString> log;
    TLogged first(nullptr, "First", log);
    auto second = std::make_unique<TLogged>(nullptr, "Second", log);
    auto* child = new TLogged(&first, "Child", log);

    second->InsertComponent(child);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(second->ComponentCount(), 1);
    EXPECT_EQ(child->Owner(), second.get());
    second->InsertComponent(child);  // already its owner: nothing changes
    second->InsertComponent(nullptr);
    EXPECT_EQ(second->ComponentCount(), 1);

    // From here the child has no owner, so the test must delete it itself.
    second->RemoveComponent(child);
    EXPECT_EQ(child->Owner(), nullptr);
    EXPECT_EQ(second->ComponentCount(), 0);
    second.reset();
    EXPECT_EQ(log, (std::vector<AnsiString>{"Second"}))
        << "a removed component is not freed by its old owner";
    delete child;
}

TEST(ComponentTest, DesigningReachesOwnedAndInsertedComponents) {
    std::vector<AnsiString> log;
    TLogged owner(nullptr, "Owner", log);
    auto* a = new TLogged(&owner, "A", log);
    EXPECT_FALSE(owner.ComponentState().Contains(TComponentStateItem::csDesigning));

    owner.SetDesigning(true);
    EXPECT_TRUE(a->ComponentState().Contains(TComponentStateItem::csDesigning));
    // Created after the owner entered the design state, so it must pick the state up on insertion.
    auto* b = new TLogged(&owner, "B", log);
    EXPECT_TRUE(b->ComponentState().Contains(TComponentStateItem::csDesigning));

    // The second argument keeps the change from spreading: the owner leaves the design state and A
    // stays in it.
    owner.SetDesigning(false, false);
    EXPECT_FALSE(owner.ComponentState().Contains(TComponentStateItem::csDesigning));
    EXPECT_TRUE(a->ComponentState().Contains(TComponentStateItem::csDesigning));
}

TEST(ComponentTest, ComponentsOutsideTheListRaise) {
    TComponent owner(nullptr);
    new TComponent(&owner);
    // One component is owned, so 0 is the valid index and these are its two neighbours outside the
    // range.
    for (Integer index : {-1, 1}) {
        try {
            owner.Components(index);
            ADD_FAILURE() << "raised nothing for " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

}  // namespace
}  // namespace win
