/*
 * Implements a string list in two layers: general operations built on a few virtual primitives,
 * and an array-backed list that supplies those primitives. Loading decodes a stream into one text
 * and splits it into items, while saving joins the items and encodes the result. In the array
 * list, additions and insertions all end in InsertItem, which calls Grow when the slots are full,
 * and Grow resizes through SetCapacity. The first FCount slots hold the items and the rest up to
 * FCapacity are spare. Allocation failures caught here are rethrown as EOutOfMemory.
 */
#include "graph/PHClasses6_WideStrings.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::Integer;
using win::TObject;
using win::WideString;

namespace {

// Code units per block when text goes to or comes from a stream.
constexpr std::size_t kBlockUnits = 8192;

}  // namespace

// ---------------------------------------------------------------------------
// TMWWideStrings
// ---------------------------------------------------------------------------

Integer TMWWideStrings::CompareStrings(const WideString& S1, const WideString& S2) const {
    // IndexOf compares through this virtual method, so an override also changes what lookups find.
    return win::CompareTextW(S1, S2);
}

Integer TMWWideStrings::GetCapacity() const {
    return GetCount();
}

TObject* TMWWideStrings::GetObject(Integer /*Index*/) const {
    return nullptr;
}

WideString TMWWideStrings::GetTextStr() const {
    try {
        // Each item is fetched once; the result is measured first and
        // allocated once.
        const Integer count = GetCount();
        std::vector<WideString> items;
        items.reserve(static_cast<std::size_t>(std::max(count, 0)));
        std::size_t size = 0;
        for (Integer i = 0; i < count; ++i) {
            items.push_back(Get(i));
            // The 2 is for CR LF: items "ab" and "c" need 4 + 3 = 7 units.
            size += items.back().size() + 2;
        }
        WideString result;
        result.reserve(size);
        for (const WideString& item : items) {
            result += item;
            result += u"\r\n";
        }
        return result;
    } catch (const std::bad_alloc&) {
        throw win::EOutOfMemory();
    }
}

void TMWWideStrings::Put(Integer Index, const WideString& S) {
    // The object is fetched before Delete, because afterwards Index refers to the next item or to
    // none.
    TObject* object = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, object);
}

void TMWWideStrings::PutObject(Integer /*Index*/, TObject* /*AObject*/) {}

void TMWWideStrings::SetCapacity(Integer /*NewCapacity*/) {}

void TMWWideStrings::SetTextStr(const WideString& S) {
    Clear();
    const char16_t* p = S.data();
    // The text ends at its first U+0000.
    const char16_t* const end = std::find(p, p + S.size(), u'\0');
    try {
        while (p != end) {
            const char16_t* const start = p;
            while (p != end && *p != u'\n' && *p != u'\r')
                ++p;
            Add(WideString(start, p));
            // CR and LF are tested in this order, so CR LF counts as one line end but LF CR as
            // two. The text "a", CR LF, LF, "b" gives "a", an empty item and "b". A line end at
            // the very end adds no empty item. An item that itself contains a line break comes
            // back as several after a save and load.
            if (p != end && *p == u'\r') ++p;
            if (p != end && *p == u'\n') ++p;
        }
    } catch (const std::bad_alloc&) {
        throw win::EOutOfMemory();
    }
}

Integer TMWWideStrings::Add(const WideString& S) {
    // The index is taken before the insertion, when the count is still the position the new item
    // will get.
    const Integer index = GetCount();
    Insert(index, S);
    return index;
}

Integer TMWWideStrings::AddObject(const WideString& S, TObject* AObject) {
    const Integer index = Add(S);
    // The object is attached in a second step, so it is lost in a class that does not override
    // PutObject.
    PutObject(index, AObject);
    return index;
}

void TMWWideStrings::AddStrings(const win::TStrings& Strings) {
    const Integer count = Strings.GetCount();
    for (Integer i = 0; i < count; ++i)
        AddObject(win::AnsiToWide(Strings.Get(i)), Strings.GetObject(i));
}

void TMWWideStrings::AddStrings(const TMWWideStrings& Strings) {
    // Counted once, so that a list appending itself doubles.
    const Integer count = Strings.GetCount();
    for (Integer i = 0; i < count; ++i)
        AddObject(Strings.Get(i), Strings.GetObject(i));
}

Integer TMWWideStrings::IndexOf(const WideString& S) const {
    const Integer count = GetCount();
    for (Integer i = 0; i < count; ++i)
        if (CompareStrings(Get(i), S) == 0) return i;
    return -1;
}

void TMWWideStrings::InsertObject(Integer Index, const WideString& S, TObject* AObject) {
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TMWWideStrings::LoadFromFile(const WideString& FileName) {
    // Other readers may share the file, but writers are kept out while it is being read.
    win::TFileStream stream(FileName, win::fmOpenRead | win::fmShareDenyWrite);
    LoadFromStream(stream);
}

void TMWWideStrings::LoadFromStream(win::TStream& Stream) {
    const win::Int64 bytes = Stream.Size() - Stream.Position();
    WideString text;
    // With 0 or 1 bytes left the text stays empty, and SetTextStr below still clears the list.
    // Otherwise 5 bytes give 2 units.
    if (bytes > 1) {
        const auto units = static_cast<uint64_t>(bytes / 2);
        // Past max_size, resize would throw std::length_error, which the handler below does not
        // catch.
        if (units > text.max_size()) throw win::EOutOfMemory();
        try {
            text.resize(static_cast<std::size_t>(units));
        } catch (const std::bad_alloc&) {
            throw win::EOutOfMemory();
        }
        // Little-endian code units, read block by block; an odd last byte
        // stays unread.
        unsigned char block[kBlockUnits * 2];
        for (std::size_t done = 0; done < text.size();) {
            // For 10000 units the passes take 8192 and then 1808, so the buffer keeps a fixed size
            // however long the text is.
            const std::size_t n = std::min(kBlockUnits, text.size() - done);
            Stream.ReadBuffer(block, static_cast<Integer>(n * 2));
            for (std::size_t k = 0; k < n; ++k)
                text[done + k] = static_cast<char16_t>(block[2 * k] | (block[2 * k + 1] << 8));
            done += n;
        }
    }
    SetTextStr(text);
}

void TMWWideStrings::SaveToFile(const WideString& FileName) {
    win::TFileStream stream(FileName, win::fmCreate);
    SaveToStream(stream);
}

void TMWWideStrings::SaveToStream(win::TStream& Stream) {
    const WideString text = GetTextStr();
    unsigned char block[kBlockUnits * 2];
    for (std::size_t done = 0; done < text.size();) {
        const std::size_t n = std::min(kBlockUnits, text.size() - done);
        for (std::size_t k = 0; k < n; ++k) {
            const char16_t unit = text[done + k];
            block[2 * k] = static_cast<unsigned char>(unit & 0xFF);
            block[2 * k + 1] = static_cast<unsigned char>(unit >> 8);
        }
        Stream.WriteBuffer(block, static_cast<Integer>(n * 2));
        done += n;
    }
}

WideString TMWWideStrings::GetLineBreak() {
    // Reading stores the default and marks it as defined, which is why this getter is not const
    // and why Defined() can change after a mere read.
    if (!FDefined.Contains(TMWStringsDefinedItem::sdLineBreak)) SetLineBreak(u"\r\n");
    return FLineBreak;
}

void TMWWideStrings::SetLineBreak(const WideString& S) {
    // The flag is tested as well as the value. Setting an empty line break on a new list changes
    // no text, but it must be recorded, or the next read would replace it with CR LF.
    if (S != FLineBreak || !FDefined.Contains(TMWStringsDefinedItem::sdLineBreak)) {
        FDefined.Include(TMWStringsDefinedItem::sdLineBreak);
        FLineBreak = S;
    }
}

char16_t TMWWideStrings::GetQuoteChar() {
    if (!FDefined.Contains(TMWStringsDefinedItem::sdQuoteChar)) SetQuoteChar(u'"');
    return FQuoteChar;
}

void TMWWideStrings::SetQuoteChar(char16_t C) {
    // Here too the flag matters: U+0000 equals the initial value, yet once set explicitly it must
    // not give way to the default quote.
    if (C != FQuoteChar || !FDefined.Contains(TMWStringsDefinedItem::sdQuoteChar)) {
        FDefined.Include(TMWStringsDefinedItem::sdQuoteChar);
        FQuoteChar = C;
    }
}

bool TMWWideStrings::GetStrictDelimiter() {
    if (!FDefined.Contains(TMWStringsDefinedItem::sdStrictDelimiter)) SetStrictDelimiter(false);
    return FStrictDelimiter;
}

void TMWWideStrings::SetStrictDelimiter(bool B) {
    // False is both the initial value and the default, so a first call with false changes only the
    // flag.
    if (B != FStrictDelimiter || !FDefined.Contains(TMWStringsDefinedItem::sdStrictDelimiter)) {
        FDefined.Include(TMWStringsDefinedItem::sdStrictDelimiter);
        FStrictDelimiter = B;
    }
}

// ---------------------------------------------------------------------------
// TMWWideStringList
// ---------------------------------------------------------------------------

TMWWideStringList::~TMWWideStringList() {
    // Clear returns early for an empty list, and any spare slots are then freed by FList's own
    // destructor.
    Clear();
}

WideString TMWWideStringList::Get(Integer Index) const {
    if (Index < 0 || Index >= FCount) return WideString();
    return FList[static_cast<std::size_t>(Index)].FString;
}

TObject* TMWWideStringList::GetObject(Integer Index) const {
    if (Index < 0 || Index >= FCount) return nullptr;
    return FList[static_cast<std::size_t>(Index)].FObject;
}

void TMWWideStringList::Put(Integer Index, const WideString& S) {
    if (Index < 0 || Index >= FCount) return;
    try {
        // Assigning in place avoids the shifting of items that the inherited delete and insert
        // would cause.
        FList[static_cast<std::size_t>(Index)].FString = S;
    } catch (const std::bad_alloc&) {
        throw win::EOutOfMemory();
    }
}

void TMWWideStringList::PutObject(Integer Index, TObject* AObject) {
    if (Index < 0 || Index >= FCount) return;
    FList[static_cast<std::size_t>(Index)].FObject = AObject;
}

void TMWWideStringList::SetCapacity(Integer NewCapacity) {
    // Never fewer slots than items.
    NewCapacity = std::max(NewCapacity, FCount);
    if (NewCapacity == FCapacity) return;
    std::unique_ptr<TWideStringItemList> slots;
    if (NewCapacity > 0) {
        try {
            // The new array is complete before the old one is touched, so a failed allocation
            // leaves the items and the capacity as they were. A capacity of 0 is reached only with
            // no items and leaves FList null.
            slots = std::make_unique<TWideStringItemList>(static_cast<std::size_t>(NewCapacity));
        } catch (const std::bad_alloc&) {
            throw win::EOutOfMemory();
        }
        std::move(FList.get(), FList.get() + FCount, slots.get());
    }
    FList = std::move(slots);
    FCapacity = NewCapacity;
}

void TMWWideStringList::Grow() {
    Integer delta = 4;
    // Both limits are exclusive: 8 grows to 12, but 9, possible through SetCapacity, grows to 25;
    // 64 grows to 80 and 100 to 125.
    if (FCapacity > 64) {
        delta = FCapacity / 4;
    } else if (FCapacity > 8) {
        delta = 16;
    }
    constexpr Integer kMax = std::numeric_limits<Integer>::max();
    if (FCapacity == kMax) throw win::EOutOfMemory();
    // Comparing with kMax - delta avoids the signed overflow that adding first could cause.
    SetCapacity(FCapacity > kMax - delta ? kMax : FCapacity + delta);
}

Integer TMWWideStringList::Add(const WideString& S) {
    return AddObject(S, nullptr);
}

Integer TMWWideStringList::AddObject(const WideString& S, TObject* AObject) {
    const Integer index = FCount;
    InsertItem(index, S, AObject);
    return index;
}

void TMWWideStringList::Clear() {
    // An empty list keeps slots reserved beforehand, so SetCapacity followed by SetTextStr, which
    // clears first, still profits from them.
    if (FCount == 0) return;
    FList.reset();
    FCount = 0;
    FCapacity = 0;
}

void TMWWideStringList::Delete(Integer Index) {
    if (Index < 0 || Index >= FCount) return;
    TMWWideStringItem* const items = FList.get();
    // Moving the followers down releases the item's string; the last slot,
    // now vacated, gives up whatever it still holds.
    std::move(items + Index + 1, items + FCount, items + Index);
    --FCount;
    // After the decrement FCount is the index of the vacated slot. Deleting index 0 of three items
    // moves two down and resets slot 2, so no old object reference stays behind.
    items[FCount] = TMWWideStringItem{};
}

void TMWWideStringList::Insert(Integer Index, const WideString& S) {
    InsertObject(Index, S, nullptr);
}

void TMWWideStringList::InsertObject(Integer Index, const WideString& S, TObject* AObject) {
    // Index equal to FCount is allowed and appends. InsertItem does not check again, and AddObject
    // calls it directly with FCount.
    if (Index < 0 || Index > FCount) return;
    InsertItem(Index, S, AObject);
}

void TMWWideStringList::InsertItem(Integer Index, const WideString& S, TObject* AObject) {
    // The copy is made before anything moves, so a failure leaves the list
    // as it was.
    WideString value;
    try {
        value = S;
    } catch (const std::bad_alloc&) {
        throw win::EOutOfMemory();
    }
    if (FCount == FCapacity) Grow();
    // The pointer is taken after Grow, which may have replaced the array.
    TMWWideStringItem* const items = FList.get();
    // The ranges overlap, so the move runs from the end: inserting at 1 in a, b, c moves c to slot
    // 3, then b to slot 2. Moving forwards would overwrite c with b. An append moves nothing.
    if (Index < FCount) std::move_backward(items + Index, items + FCount, items + FCount + 1);
    items[Index].FString = std::move(value);
    items[Index].FObject = AObject;
    ++FCount;
}

}  // namespace pixhaul
