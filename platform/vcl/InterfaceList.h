// The framework's list of interface references, TInterfaceList.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinTypes.h"

namespace win {

// A list of IUnknown references in the order they were added. The list holds
// one reference to every item (a null item holds none) and releases it when
// the item leaves the list or the list is destroyed.
//
// Items are compared by pointer, as given: IndexOf and Remove find an item
// through the same interface pointer it was added with (no QueryInterface
// for the object's identity is made). Indexes run from 0 to Count() - 1; an
// index outside the list raises EListError "List index out of bounds
// (<index>)" and leaves the list as it was. First and Last of an empty list
// raise it too, for index 0 and -1.
//
// Thread contract: thread-safe. Every operation takes the list's one lock,
// so each is atomic on its own (a sequence of them is not). References that
// leave the list are released after the lock is let go, so an item's
// destructor may use the list.
class TInterfaceList : public TObject {
public:
    TInterfaceList() = default;
    ~TInterfaceList() override;

    AnsiString ClassName() const override { return "TInterfaceList"; }

    // Appends the item; its index.
    Integer Add(IUnknown* Item);
    // Puts the item at Index (0..Count()), moving the items from there up.
    void Insert(Integer Index, IUnknown* Item);
    // Takes the item at Index out and releases it.
    void Delete(Integer Index);
    // Deletes the first occurrence of Item; its former index, or -1.
    Integer Remove(IUnknown* Item);
    // The first index of Item, or -1.
    Integer IndexOf(IUnknown* Item) const;
    void Exchange(Integer Index1, Integer Index2);
    // Releases every item and empties the list.
    void Clear();

    Integer Count() const;
    // A new reference to the item at Index.
    ComPtr<IUnknown> Items(Integer Index) const;
    // Replaces the item at Index, releasing the one it held.
    void set_Items(Integer Index, IUnknown* Item);
    ComPtr<IUnknown> First() const;
    ComPtr<IUnknown> Last() const;

private:
    // Raises the index error unless 0 <= Index < Count(); lock_ held.
    void CheckIndexLocked(Integer Index) const;

    mutable std::mutex lock_;
    std::vector<ComPtr<IUnknown>> items_;  // lock_
};

}  // namespace win
