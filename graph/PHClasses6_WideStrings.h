// Lists of UTF-16 strings, each with an optional object reference: the
// abstract TMWWideStrings and the array-backed TMWWideStringList, which every
// list of names the component hands to the application is.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// The settings a string list may have been given a value for.
WIN_PUBLISHED_ENUM(TMWStringsDefinedItem, sdDelimiter, sdQuoteChar, sdNameValueSeparator, sdLineBreak,
                   sdStrictDelimiter)

// A set of TMWStringsDefinedItem in one byte: bit n for the n-th value.
struct TMWStringsDefined {
    uint8_t Bits = 0;

    constexpr bool Contains(TMWStringsDefinedItem Item) const { return (Bits & Bit(Item)) != 0; }
    constexpr void Include(TMWStringsDefinedItem Item) { Bits = static_cast<uint8_t>(Bits | Bit(Item)); }
    friend constexpr bool operator==(TMWStringsDefined, TMWStringsDefined) = default;

    static constexpr uint8_t Bit(TMWStringsDefinedItem Item) {
        return static_cast<uint8_t>(1u << win::Ord(Item));
    }
};
static_assert(sizeof(TMWStringsDefined) == 1);

// A list of UTF-16 strings with objects.
//
// The abstract primitives are Get, GetCount, Insert, Delete and Clear; every
// other operation works through virtual operations only, so a class that
// implements the primitives gets all of them (a class that stores objects
// also overrides GetObject and PutObject, which by default hold none).
//
// Strings are handed out by value, so a string taken from a list stays valid
// whatever later happens to the list, and may be passed back to it.
//
// The text form puts CR LF after every item. SetTextStr ends a line at CR LF,
// a lone CR or a lone LF, and the text at U+0000. Files and streams hold the
// text as UTF-16 little-endian without a byte-order mark; objects are not
// saved. File and stream failures raise the stream layer's exceptions (the
// file is closed on the way out) and a failed allocation EOutOfMemory; the
// list operations themselves never raise for a bad index.
//
// The line-break, quote-character and strict-delimiter settings are stored
// for the host; no operation here reads them.
//
// Thread contract: not thread-safe; one thread at a time (the component uses
// its lists on the GUI thread).
class TMWWideStrings : public win::TPersistent {
public:
    win::AnsiString ClassName() const override { return "TMWWideStrings"; }

    // Case-insensitive comparison of the two whole strings: <0, 0 (equal) or >0.
    virtual win::Integer CompareStrings(const win::WideString& S1, const win::WideString& S2) const;
    virtual win::WideString Get(win::Integer Index) const = 0;
    // The number of item slots; GetCount unless the list keeps spare slots.
    virtual win::Integer GetCapacity() const;
    virtual win::Integer GetCount() const = 0;
    // None by default.
    virtual win::TObject* GetObject(win::Integer Index) const;
    // Every item followed by CR LF; empty for an empty list.
    virtual win::WideString GetTextStr() const;
    // Replaces the string through Delete and InsertObject; the item keeps its object.
    virtual void Put(win::Integer Index, const win::WideString& S);
    // Stores nothing by default.
    virtual void PutObject(win::Integer Index, win::TObject* AObject);
    // Does nothing by default.
    virtual void SetCapacity(win::Integer NewCapacity);
    // Replaces the items with the lines of S.
    virtual void SetTextStr(const win::WideString& S);
    // Appends S; its index.
    virtual win::Integer Add(const win::WideString& S);
    virtual win::Integer AddObject(const win::WideString& S, win::TObject* AObject);
    // Appends every line of Strings (converted from the ANSI code page) with its object.
    virtual void AddStrings(const win::TStrings& Strings);
    // Appends every item of Strings with its object (a list may append itself).
    virtual void AddStrings(const TMWWideStrings& Strings);
    virtual void Clear() = 0;
    virtual void Delete(win::Integer Index) = 0;
    // The first index whose string CompareStrings finds equal to S, or -1.
    virtual win::Integer IndexOf(const win::WideString& S) const;
    virtual void Insert(win::Integer Index, const win::WideString& S) = 0;
    virtual void InsertObject(win::Integer Index, const win::WideString& S, win::TObject* AObject);
    virtual void LoadFromFile(const win::WideString& FileName);
    // Reads from the position to the end; the list changes only once all is read.
    virtual void LoadFromStream(win::TStream& Stream);
    // Creates the file (truncating an existing one) and writes the text.
    virtual void SaveToFile(const win::WideString& FileName);
    virtual void SaveToStream(win::TStream& Stream);

    // The settings; reading one that was never given a value sets its default
    // (CR LF, U+0022, false).
    win::WideString GetLineBreak();
    void SetLineBreak(const win::WideString& S);
    char16_t GetQuoteChar();
    void SetQuoteChar(char16_t C);
    bool GetStrictDelimiter();
    void SetStrictDelimiter(bool B);
    // Which settings have been given a value.
    TMWStringsDefined Defined() const { return FDefined; }

private:
    TMWStringsDefined FDefined;
    win::WideString FLineBreak;
    char16_t FQuoteChar = 0;
    bool FStrictDelimiter = false;
};

// One item of a TMWWideStringList: the string, owned by the list, and an
// object reference the list stores and never frees.
struct TMWWideStringItem {
    win::WideString FString;
    win::TObject* FObject = nullptr;  // not owned
};

// The items of a TMWWideStringList, one slot each.
using TWideStringItemList = TMWWideStringItem[];

// A TMWWideStrings held in a growable array, in insertion order (never
// sorted; duplicates allowed).
//
// Indexes outside the list are ignored: Get gives the empty string, GetObject
// null, Put, PutObject and Delete do nothing, and InsertObject accepts 0 to
// GetCount() (appending at GetCount()). The array grows by 4 slots up to 8,
// by 16 up to 64 and by a quarter above (4, 8, 12, 28, 44, 60, 76, 95, 118,
// ...); Delete never shrinks it, Clear of a non-empty list frees it, and
// SetCapacity below GetCount() sizes it to GetCount(). Items are moved, never
// copied, when the array grows or items shift.
//
// Thread contract: not thread-safe; one thread at a time.
class TMWWideStringList : public TMWWideStrings {
public:
    TMWWideStringList() = default;
    // Frees the strings and the array; the objects are left alone.
    ~TMWWideStringList() override;

    win::AnsiString ClassName() const override { return "TMWWideStringList"; }

    win::WideString Get(win::Integer Index) const override;
    win::Integer GetCapacity() const override { return FCapacity; }
    win::Integer GetCount() const override { return FCount; }
    win::TObject* GetObject(win::Integer Index) const override;
    // Replaces the string in place; the item keeps its object.
    void Put(win::Integer Index, const win::WideString& S) override;
    void PutObject(win::Integer Index, win::TObject* AObject) override;
    void SetCapacity(win::Integer NewCapacity) override;
    win::Integer Add(const win::WideString& S) override;
    win::Integer AddObject(const win::WideString& S, win::TObject* AObject) override;
    void Clear() override;
    void Delete(win::Integer Index) override;
    void Insert(win::Integer Index, const win::WideString& S) override;
    void InsertObject(win::Integer Index, const win::WideString& S, win::TObject* AObject) override;

protected:
    // Writes a new item at Index (0 to GetCount(), which the caller checks),
    // moving the items from Index on up one slot.
    virtual void InsertItem(win::Integer Index, const win::WideString& S, win::TObject* AObject);

    void Grow();

private:
    win::Integer FCapacity = 0;
    win::Integer FCount = 0;
    std::unique_ptr<TWideStringItemList> FList;  // FCapacity slots; none while FCapacity is 0
};

}  // namespace pixhaul
