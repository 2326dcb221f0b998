// The framework's base classes: TObject and TPersistent, the pointer lists
// TList and TObjectList, and the ANSI string lists TStrings and TStringList.
//
// Objects of these classes are reference objects as in the framework: they
// are created with new (or held by a std::unique_ptr) and are never copied.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace win {

// The root of the framework's classes.
//
// Thread contract: none of its own; see each class.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The name of the object's class, as declared.
    virtual AnsiString ClassName() const { return "TObject"; }
};

// An object that can take the value of another: the framework's assignment
// protocol.
//
// Assign(Source) asks Source->AssignTo(this) when Source is not null; a class
// that knows how to copy from another overrides Assign (and calls the
// inherited one for sources it does not know), a class that knows how to copy
// itself into another overrides AssignTo. When neither knows the pair,
// EConvertError "Cannot assign a <source class> to a <destination class>" is
// raised, with "nil" for a null source.
//
// Thread contract: as the derived class.
class TPersistent : public TObject {
public:
    AnsiString ClassName() const override { return "TPersistent"; }

    virtual void Assign(TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest);

private:
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// What happened to an item of a TList; see TList::Notify.
WIN_PUBLISHED_ENUM(TListNotification, lnAdded, lnExtracted, lnDeleted)

// A list of untyped pointers in the order they were added.
//
// Indexes run from 0 to Count() - 1; an index outside the list raises
// EListError "List index out of bounds (<index>)" and leaves the list as it
// was. The capacity grows by 4 slots up to 8, by 16 up to 64 and by a
// quarter above. Every pointer that enters the list is reported to Notify
// with lnAdded, every one that leaves it through Delete, Remove, Clear or
// Put with lnDeleted, and one that leaves through Extract with lnExtracted;
// null pointers are never reported.
//
// Thread contract: not thread-safe; one thread at a time.
class TList : public TObject {
public:
    TList() = default;
    ~TList() override;

    AnsiString ClassName() const override { return "TList"; }

    Integer Add(void* Item);
    void Insert(Integer Index, void* Item);
    void Delete(Integer Index);
    // Deletes the first occurrence of Item; its former index, or -1.
    Integer Remove(void* Item);
    // The first index of Item, or -1.
    Integer IndexOf(void* Item) const;
    // Takes the first occurrence of Item out of the list without deleting it
    // (reported as lnExtracted); Item, or null when it is not in the list.
    void* Extract(void* Item);
    void Exchange(Integer Index1, Integer Index2);
    // Moves the item at CurIndex so that it ends up at NewIndex.
    void Move(Integer CurIndex, Integer NewIndex);
    // Deletes every item (from the last to the first) and frees the slots.
    virtual void Clear();

    Integer Count() const { return count_; }
    Integer Capacity() const { return static_cast<Integer>(items_.size()); }
    // Raises EListError "List capacity out of bounds (<n>)" below Count().
    void set_Capacity(Integer NewCapacity);

    void* Get(Integer Index) const;
    void Put(Integer Index, void* Item);
    void* Items(Integer Index) const { return Get(Index); }
    void set_Items(Integer Index, void* Item) { Put(Index, Item); }
    void* First() const { return Get(0); }
    void* Last() const { return Get(count_ - 1); }

protected:
    virtual void Notify(void* Ptr, TListNotification Action);

private:
    void Grow();

    std::vector<void*> items_;  // one element a slot; the first count_ are in use
    Integer count_ = 0;
};

// A list of objects that, when OwnsObjects is true (the default), owns them:
// Delete, Remove, Clear, Put and the destructor free the objects that leave
// the list; Extract hands the object back without freeing it.
//
// Thread contract: not thread-safe; one thread at a time.
class TObjectList : public TList {
public:
    TObjectList() = default;
    explicit TObjectList(Boolean AOwnsObjects) : ownsObjects_(AOwnsObjects) {}
    ~TObjectList() override;

    AnsiString ClassName() const override { return "TObjectList"; }

    Integer Add(TObject* AObject) { return TList::Add(AObject); }
    void Insert(Integer Index, TObject* AObject) { TList::Insert(Index, AObject); }
    Integer Remove(TObject* AObject) { return TList::Remove(AObject); }
    Integer IndexOf(TObject* AObject) const { return TList::IndexOf(AObject); }
    TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }

    TObject* Items(Integer Index) const { return static_cast<TObject*>(Get(Index)); }
    void set_Items(Integer Index, TObject* AObject) { Put(Index, AObject); }
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

    Boolean OwnsObjects() const { return ownsObjects_; }
    void set_OwnsObjects(Boolean Value) { ownsObjects_ = Value; }

protected:
    void Notify(void* Ptr, TListNotification Action) override;

private:
    Boolean ownsObjects_ = true;
};

// The framework's list of ANSI strings, each with an object reference.
//
// The abstract primitives are Get, GetCount, Insert, Delete and Clear; a
// class that stores objects also overrides GetObject and PutObject (by
// default there are none). Add and AddObject work through the primitives.
//
// Thread contract: not thread-safe; one thread at a time.
class TStrings : public TPersistent {
public:
    AnsiString ClassName() const override { return "TStrings"; }

    virtual AnsiString Get(Integer Index) const = 0;
    virtual Integer GetCount() const = 0;
    virtual TObject* GetObject(Integer Index) const;
    virtual void Put(Integer Index, const AnsiString& S);
    virtual void PutObject(Integer Index, TObject* AObject);
    virtual Integer Add(const AnsiString& S);
    virtual Integer AddObject(const AnsiString& S, TObject* AObject);
    virtual void Insert(Integer Index, const AnsiString& S) = 0;
    virtual void Delete(Integer Index) = 0;
    virtual void Clear() = 0;
    // The index of the first string equal to S without regard to case (the
    // framework's comparison of list strings), or -1.
    virtual Integer IndexOf(const AnsiString& S) const;
    // Writes the strings to the file in the framework's text form: each one
    // in the ANSI code page followed by CR LF. The file is created anew; its
    // failures raise the stream layer's EFCreateError and EWriteError.
    virtual void SaveToFile(const WideString& FileName) const;

    Integer Count() const { return GetCount(); }
    AnsiString Strings(Integer Index) const { return Get(Index); }
    void set_Strings(Integer Index, const AnsiString& S) { Put(Index, S); }
    TObject* Objects(Integer Index) const { return GetObject(Index); }
    void set_Objects(Integer Index, TObject* AObject) { PutObject(Index, AObject); }
};

// A TStrings kept in insertion order. Objects are stored, never freed. An
// index outside the list raises EListError "List index out of bounds
// (<index>)".
//
// Thread contract: not thread-safe; one thread at a time.
class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;

    AnsiString ClassName() const override { return "TStringList"; }

    AnsiString Get(Integer Index) const override;
    Integer GetCount() const override { return static_cast<Integer>(items_.size()); }
    TObject* GetObject(Integer Index) const override;
    void Put(Integer Index, const AnsiString& S) override;
    void PutObject(Integer Index, TObject* AObject) override;
    Integer AddObject(const AnsiString& S, TObject* AObject) override;
    void Insert(Integer Index, const AnsiString& S) override;
    void Delete(Integer Index) override;
    void Clear() override;

private:
    struct Item {
        AnsiString String;
        TObject* Object = nullptr;  // not owned
    };

    void CheckIndex(Integer Index) const;

    std::vector<Item> items_;
};

}  // namespace win
