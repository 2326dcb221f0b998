/*
 * Implements assignment between persistent objects, a growable pointer list with an owning
 * variant, and string lists with an object attached to each string. TList keeps its slots in a
 * vector sized to the capacity, of which the first count_ are in use, and reports non-null items
 * coming and going through Notify; TObjectList hangs its ownership on that hook. TStrings builds
 * its operations on a few primitives such as Get, GetCount, Insert and Delete, which TStringList
 * supplies over a vector of items. Bad indexes raise EListError.
 */
#include "platform/vcl/Classes.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/vcl/Streams.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

[[noreturn]] void IndexError(Integer Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

// ---------------------------------------------------------------------------
// TPersistent
// ---------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source) {
    // The source is asked to write itself into this object. Where it has no AssignTo of its own,
    // the default one comes back to this object's AssignError, so the message names both classes.
    // A null source is reported as "nil".
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

// Reached when the source cannot convert itself. Dest must not be null.
void TPersistent::AssignTo(TPersistent* Dest) {
    Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
    const AnsiString sourceName = Source != nullptr ? Source->ClassName() : AnsiString("nil");
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

// ---------------------------------------------------------------------------
// TList
// ---------------------------------------------------------------------------

TList::~TList() {
    Clear();
}

void TList::Grow() {
    const Integer capacity = Capacity();
    // Small lists grow in fixed steps and larger ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76,
    // 95.
    Integer delta = 4;
    if (capacity > 64) {
        delta = capacity / 4;
    } else if (capacity > 8) {
        delta = 16;
    }
    set_Capacity(capacity + delta);
}

void TList::set_Capacity(Integer NewCapacity) {
    // Capacity never drops below the items in use; this also refuses negative values.
    if (NewCapacity < count_) {
        throw EListError("List capacity out of bounds (" + std::to_string(NewCapacity) + ")");
    }
    if (NewCapacity == Capacity()) return;
    // The new array is filled beside the old one and swapped in last, so running out of memory
    // leaves the list as it was.
    std::vector<void*> slots;
    try {
        slots.resize(static_cast<std::size_t>(NewCapacity));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    std::copy_n(items_.begin(), count_, slots.begin());
    items_.swap(slots);
}

Integer TList::Add(void* Item) {
    const Integer index = count_;
    if (count_ == Capacity()) Grow();
    items_[static_cast<std::size_t>(index)] = Item;
    ++count_;
    // Notify runs once the item is in place and counted. Null items are stored without a
    // notification.
    if (Item != nullptr) Notify(Item, TListNotification::lnAdded);
    return index;
}

void TList::Insert(Integer Index, void* Item) {
    // An index equal to the count is allowed and appends.
    if (Index < 0 || Index > count_) IndexError(Index);
    if (count_ == Capacity()) Grow();
    // Taken after Grow, which replaces the vector and would invalidate an earlier iterator.
    const auto first = items_.begin() + Index;
    // The ranges overlap, so the tail moves one slot up starting from its last item.
    std::move_backward(first, items_.begin() + count_, items_.begin() + count_ + 1);
    *first = Item;
    ++count_;
    if (Item != nullptr) Notify(Item, TListNotification::lnAdded);
}

void TList::Delete(Integer Index) {
    if (Index < 0 || Index >= count_) IndexError(Index);
    void* item = items_[static_cast<std::size_t>(Index)];
    std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
    // The item is out of the list and the count lowered before Notify runs, so a handler that
    // destroys it does not leave it reachable here. The freed slot is nulled so that spare slots
    // hold no stale pointers.
    --count_;
    items_[static_cast<std::size_t>(count_)] = nullptr;
    if (item != nullptr) Notify(item, TListNotification::lnDeleted);
}

// Removes the first occurrence only, and returns the index it had, or -1 when absent.
Integer TList::Remove(void* Item) {
    const Integer index = IndexOf(Item);
    if (index >= 0) Delete(index);
    return index;
}

Integer TList::IndexOf(void* Item) const {
    // The search stops at the count, so looking for null does not hit the spare slots.
    const auto end = items_.begin() + count_;
    const auto found = std::find(items_.begin(), end, Item);
    return found == end ? -1 : static_cast<Integer>(found - items_.begin());
}

// Takes an item out without lnDeleted, so an owning list hands the object over to the caller
// instead of deleting it.
void* TList::Extract(void* Item) {
    const Integer index = IndexOf(Item);
    if (index < 0) return nullptr;
    // Cleared first so that Delete reports nothing.
    items_[static_cast<std::size_t>(index)] = nullptr;
    Delete(index);
    if (Item != nullptr) Notify(Item, TListNotification::lnExtracted);
    return Item;
}

// Both items stay in the list, so nothing is notified.
void TList::Exchange(Integer Index1, Integer Index2) {
    if (Index1 < 0 || Index1 >= count_) IndexError(Index1);
    if (Index2 < 0 || Index2 >= count_) IndexError(Index2);
    std::swap(items_[static_cast<std::size_t>(Index1)], items_[static_cast<std::size_t>(Index2)]);
}

void TList::Move(Integer CurIndex, Integer NewIndex) {
    if (CurIndex == NewIndex) return;
    if (NewIndex < 0 || NewIndex >= count_) IndexError(NewIndex);
    if (CurIndex < 0 || CurIndex >= count_) IndexError(CurIndex);
    const auto cur = items_.begin() + CurIndex;
    const auto dest = items_.begin() + NewIndex;
    if (CurIndex < NewIndex) {
        // The item ends up at NewIndex and those between shift by one. In {a, b, c, d}, moving 0
        // to 2 gives {b, c, a, d}; moving 3 to 1 gives {a, d, b, c}.
        std::rotate(cur, cur + 1, dest + 1);
    } else {
        std::rotate(dest, cur, cur + 1);
    }
}

void TList::Clear() {
    // Deleting from the end shifts no items, and still notifies each non-null one. The count must
    // reach 0 before the capacity can.
    while (count_ > 0)
        Delete(count_ - 1);
    set_Capacity(0);
}

void* TList::Get(Integer Index) const {
    if (Index < 0 || Index >= count_) IndexError(Index);
    return items_[static_cast<std::size_t>(Index)];
}

void TList::Put(Integer Index, void* Item) {
    if (Index < 0 || Index >= count_) IndexError(Index);
    void*& slot = items_[static_cast<std::size_t>(Index)];
    // Storing the same pointer again must do nothing: an owning list would otherwise delete the
    // object it goes on holding.
    if (Item == slot) return;
    void* old = std::exchange(slot, Item);
    if (old != nullptr) Notify(old, TListNotification::lnDeleted);
    if (Item != nullptr) Notify(Item, TListNotification::lnAdded);
}

void TList::Notify(void* /*Ptr*/, TListNotification /*Action*/) {}

// ---------------------------------------------------------------------------
// TObjectList
// ---------------------------------------------------------------------------

// The base destructor's Clear would no longer reach this class's Notify.
TObjectList::~TObjectList() {
    Clear();
}

void TObjectList::Notify(void* Ptr, TListNotification Action) {
    // Only lnDeleted destroys the object; lnExtracted leaves it alive. Items must have been stored
    // as TObject pointers, since the cast from void* cannot adjust them.
    if (ownsObjects_ && Action == TListNotification::lnDeleted) delete static_cast<TObject*>(Ptr);
    TList::Notify(Ptr, Action);
}

// ---------------------------------------------------------------------------
// TStrings
// ---------------------------------------------------------------------------

TObject* TStrings::GetObject(Integer /*Index*/) const {
    // By default a string list has no attached objects: reads give null and PutObject ignores what
    // it is given.
    return nullptr;
}

void TStrings::PutObject(Integer /*Index*/, TObject* /*AObject*/) {}

void TStrings::Put(Integer Index, const AnsiString& S) {
    // Replacing is done by deleting and inserting, which loses the attached object, so it is
    // fetched first and put back afterwards.
    TObject* object = GetObject(Index);
    Delete(Index);
    Insert(Index, S);
    PutObject(Index, object);
}

Integer TStrings::Add(const AnsiString& S) {
    const Integer index = GetCount();
    Insert(index, S);
    return index;
}

Integer TStrings::AddObject(const AnsiString& S, TObject* AObject) {
    const Integer index = Add(S);
    PutObject(index, AObject);
    return index;
}

Integer TStrings::IndexOf(const AnsiString& S) const {
    // Both sides are compared as wide text by SameTextW, which ignores case. The wanted text is
    // converted once, the list's strings one by one until the first match.
    const WideString wanted = AnsiToWide(S);
    const Integer count = GetCount();
    for (Integer i = 0; i < count; ++i)
        if (SameTextW(AnsiToWide(Get(i)), wanted)) return i;
    return -1;
}

void TStrings::SaveToFile(const WideString& FileName) const {
    // The whole text is built before the file is created. Every line gets a CR LF, the last
    // included: {a, b} is written as a, CR LF, b, CR LF. An empty list gives an empty file.
    AnsiString text;
    const Integer count = GetCount();
    for (Integer i = 0; i < count; ++i) {
        text += Get(i);
        text += "\r\n";
    }
    TFileStream file(FileName, fmCreate);
    // WriteBuffer takes its length as an Integer, so long text goes out in pieces of 1 GiB: 2.5
    // GiB takes three writes.
    constexpr std::size_t kChunk = 1u << 30;
    for (std::size_t done = 0; done < text.size(); done += kChunk) {
        const std::size_t n = std::min(kChunk, text.size() - done);
        file.WriteBuffer(text.data() + done, static_cast<Integer>(n));
    }
}

// ---------------------------------------------------------------------------
// TStringList
// ---------------------------------------------------------------------------

TStringList::~TStringList() {
    Clear();
}

void TStringList::CheckIndex(Integer Index) const {
    if (Index < 0 || Index >= GetCount()) IndexError(Index);
}

AnsiString TStringList::Get(Integer Index) const {
    CheckIndex(Index);
    return items_[static_cast<std::size_t>(Index)].String;
}

TObject* TStringList::GetObject(Integer Index) const {
    CheckIndex(Index);
    return items_[static_cast<std::size_t>(Index)].Object;
}

void TStringList::Put(Integer Index, const AnsiString& S) {
    CheckIndex(Index);
    // Changes the string in place, so the attached object stays without the base class's delete
    // and insert.
    items_[static_cast<std::size_t>(Index)].String = S;
}

void TStringList::PutObject(Integer Index, TObject* AObject) {
    CheckIndex(Index);
    items_[static_cast<std::size_t>(Index)].Object = AObject;
}

Integer TStringList::AddObject(const AnsiString& S, TObject* AObject) {
    items_.push_back(Item{S, AObject});
    return GetCount() - 1;
}

void TStringList::Insert(Integer Index, const AnsiString& S) {
    if (Index < 0 || Index > GetCount()) IndexError(Index);
    // A new string starts without an object; the base AddObject and Put attach one afterwards
    // through PutObject.
    items_.insert(items_.begin() + Index, Item{S, nullptr});
}

void TStringList::Delete(Integer Index) {
    CheckIndex(Index);
    items_.erase(items_.begin() + Index);
}

void TStringList::Clear() {
    // Drops the strings and the pointers only. Attached objects are not owned by the list and are
    // not deleted, here or in Delete.
    items_.clear();
}

}  // namespace win
