// The framework's component, TComponent: an object with a name that may own
// other components and is freed with its owner.
//
// This is the part of the class that the object layer needs: ownership, the
// name and the component state. The visual parts (the panel) build on it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace win {

// The flags of a component's state, in the framework's order.
WIN_PUBLISHED_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning)

// A set of TComponentStateItem: bit n for the n-th value. A plain value:
// one thread at a time.
struct TComponentState {
    uint16_t Bits = 0;

    constexpr bool Contains(TComponentStateItem Item) const { return (Bits & Bit(Item)) != 0; }
    constexpr void Include(TComponentStateItem Item) { Bits = static_cast<uint16_t>(Bits | Bit(Item)); }
    constexpr void Exclude(TComponentStateItem Item) { Bits = static_cast<uint16_t>(Bits & ~Bit(Item)); }
    friend constexpr bool operator==(TComponentState, TComponentState) = default;

    static constexpr uint16_t Bit(TComponentStateItem Item) { return static_cast<uint16_t>(1u << Ord(Item)); }
};

// A component, created with new and an owner (or none). The owner keeps a
// list of the components it owns and deletes them, the last first, when it
// is destroyed; a component destroyed before its owner takes itself out of
// the owner's list first, so it is never freed twice. A component without an
// owner belongs to whoever created it (a std::unique_ptr, for example).
//
// Names are stored as given; they are not checked for form or uniqueness.
//
// Thread contract: not thread-safe; components are made, changed and
// destroyed on the GUI thread.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    AnsiString ClassName() const override { return "TComponent"; }

    // The owner, or null.
    TComponent* Owner() const { return owner_; }
    Integer ComponentCount() const { return static_cast<Integer>(components_.size()); }
    // The owned component at Index; EListError "List index out of bounds
    // (<index>)" outside 0..ComponentCount()-1.
    TComponent* Components(Integer Index) const;
    // Makes this component the owner of AComponent, taking it from its former
    // owner; a designing owner makes it designing too. Null is ignored.
    void InsertComponent(TComponent* AComponent);
    // Gives up the ownership of AComponent, which then has no owner; a
    // component this one does not own is ignored.
    void RemoveComponent(TComponent* AComponent);

    const AnsiString& Name() const { return name_; }
    void set_Name(const AnsiString& NewName) { name_ = NewName; }

    TComponentState ComponentState() const { return state_; }

protected:
    // Sets or clears csDesigning, on the owned components too when SetChildren.
    void SetDesigning(bool Value, bool SetChildren = true);

private:
    TComponent* owner_ = nullptr;          // not owned; it owns this one
    std::vector<TComponent*> components_;  // owned, in the order inserted
    AnsiString name_;
    TComponentState state_;
};

}  // namespace win
