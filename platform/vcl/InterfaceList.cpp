/*
 * Keeps a vector of counted interface references behind one non-recursive mutex. Methods that
 * store an item wrap it in a ComPtr before locking, and those that drop one move it into a local
 * declared ahead of the lock guard. Locals die in reverse order, so the mutex is free before the
 * reference goes. With the declarations the other way round, an item's destructor that used the
 * list would run under the lock and could deadlock.
 */
#include "platform/vcl/InterfaceList.h"

#include <string>
#include <utility>

namespace win {

namespace {

[[noreturn]] void IndexError(Integer Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

TInterfaceList::~TInterfaceList() {
    Clear();
}

// Relies on the caller's lock and takes none, since one thread must not lock a std::mutex twice.
void TInterfaceList::CheckIndexLocked(Integer Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= items_.size()) IndexError(Index);
}

Integer TInterfaceList::Add(IUnknown* Item) {
    ComPtr<IUnknown> item(Item);
    std::lock_guard lock(lock_);
    items_.push_back(std::move(item));
    return static_cast<Integer>(items_.size() - 1);
}

void TInterfaceList::Insert(Integer Index, IUnknown* Item) {
    ComPtr<IUnknown> item(Item);
    std::lock_guard lock(lock_);
    // Index may equal the size here, which CheckIndexLocked would refuse: with three items, 3
    // appends and 4 throws.
    if (Index < 0 || static_cast<std::size_t>(Index) > items_.size()) IndexError(Index);
    items_.insert(items_.begin() + Index, std::move(item));
}

void TInterfaceList::Delete(Integer Index) {
    ComPtr<IUnknown> gone;  // released after the lock
    std::lock_guard lock(lock_);
    CheckIndexLocked(Index);
    gone = std::move(items_[static_cast<std::size_t>(Index)]);
    items_.erase(items_.begin() + Index);
}

Integer TInterfaceList::Remove(IUnknown* Item) {
    ComPtr<IUnknown> gone;  // released after the lock
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() != Item) continue;
        gone = std::move(items_[i]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return static_cast<Integer>(i);
    }
    return -1;
}

Integer TInterfaceList::IndexOf(IUnknown* Item) const {
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == Item) return static_cast<Integer>(i);
    return -1;
}

void TInterfaceList::Exchange(Integer Index1, Integer Index2) {
    std::lock_guard lock(lock_);
    CheckIndexLocked(Index1);
    // Both indexes are checked before the swap, so a bad second one changes nothing.
    CheckIndexLocked(Index2);
    items_[static_cast<std::size_t>(Index1)].Swap(items_[static_cast<std::size_t>(Index2)]);
}

void TInterfaceList::Clear() {
    std::vector<ComPtr<IUnknown>> gone;  // released after the lock
    std::lock_guard lock(lock_);
    gone.swap(items_);
}

Integer TInterfaceList::Count() const {
    std::lock_guard lock(lock_);
    return static_cast<Integer>(items_.size());
}

ComPtr<IUnknown> TInterfaceList::Items(Integer Index) const {
    std::lock_guard lock(lock_);
    CheckIndexLocked(Index);
    // The copy is made before the guard unlocks, so the caller holds its own reference even if
    // another thread then deletes the item.
    return items_[static_cast<std::size_t>(Index)];
}

void TInterfaceList::set_Items(Integer Index, IUnknown* Item) {
    ComPtr<IUnknown> item(Item);
    std::lock_guard lock(lock_);
    CheckIndexLocked(Index);
    items_[static_cast<std::size_t>(Index)].Swap(item);  // the old one leaves with `item`
}

ComPtr<IUnknown> TInterfaceList::First() const {
    return Items(0);
}

ComPtr<IUnknown> TInterfaceList::Last() const {
    std::lock_guard lock(lock_);
    // Size and item are read under one lock, because the list could shrink between a Count() call
    // and an Items() call. An empty list gives -1, which the check rejects.
    const auto last = static_cast<Integer>(items_.size()) - 1;
    CheckIndexLocked(last);
    return items_[static_cast<std::size_t>(last)];
}

}  // namespace win
