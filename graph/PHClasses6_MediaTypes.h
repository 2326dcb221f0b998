// Media types: TMWMediaType, which owns one AM_MEDIA_TYPE record with its
// format block; TMWEnumMediaType, an owned list of them filled from an
// enumerator, a pin or a media file; and the texts that name a media type
// (GetMediaTypeDescription and its name tables, GetFOURCC).
//
// The description texts are the names under which capture formats are
// listed and selected, and they appear in the graph dumps: their exact forms
// are part of the component's interface.
#pragma once

#include <memory>

#include "platform/com/Guid.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

using PAMMediaType = win::AM_MEDIA_TYPE*;

// A failed precondition of this unit. The message is the failure's text
// followed by the unit's name: "IPin not assigned (PHClasses6)".
// Thread contract: immutable once made; any thread may read it.
class EAssertionFailed : public win::Exception {
public:
    explicit EAssertionFailed(const win::AnsiString& Text);
};

// ---- Routines on raw records ------------------------------------------------

// Frees the format block (COM task memory) and releases pUnk; the record
// stays, with cbFormat 0 and both pointers nil. The platform's routine.
using win::FreeMediaType;
// The same for a pointer; nil does nothing.
void FreeMediaType(win::AM_MEDIA_TYPE* pmt);
// FreeMediaType, then frees the record itself (COM task memory, as
// IEnumMediaTypes::Next hands records out); nil does nothing. The platform's
// routine.
using win::DeleteMediaType;

// The name of a bitmap compression code: 0 "RGB", 1 "RLE8", 2 "RLE4",
// 3 "BITFIELDS"; any other code gives its four bytes as characters, lowest
// byte first, ending before the first zero byte (0x32595559 gives "YUY2").
win::AnsiString GetFOURCC(win::DWORD Code);

// The name tables the description is made of. Each searches its rows in
// order and the first match wins; a GUID found in none gives "UnKnown: "
// followed by the braced upper-case GUID, a wave-format tag found in none
// gives "Unknown".
win::WideString MajorTypeName(const win::GUID& MajorType);
win::WideString SubTypeName(const win::GUID& SubType);
win::WideString FormatTypeName(const win::GUID& FormatType);
win::WideString WaveFormatTagName(win::WORD Tag);

// One text per media type, chosen by its format type: "640x480 YUY2, 16 bits"
// for video, "PCM, 44100 Hz, 16 Bits, 2 Channels" for audio, "MPEG1 ...",
// "MPEG2 ...", "DV" and the like, and for any other format type
// "MajorType: Video, SubType: YUY2, FormatType: None". A format block shorter
// than the structure it should hold counts as no block. Nil gives the empty text.
win::WideString GetMediaTypeDescription(const win::AM_MEDIA_TYPE* pmt);

// ---- TMWMediaType -------------------------------------------------------------

// One media type, owned: the record, its format block and its pUnk reference
// all belong to the object from construction to destruction. Replacing the
// content (Assign, Read, ReadData) releases the old block and reference.
//
// A new record is all zero except bFixedSizeSamples = -1 (true) and
// lSampleSize = 1: not valid, partially specified, fixed-size samples of 1.
//
// Precondition failures raise EAssertionFailed "Assertion failure": copying
// a record onto itself, copying a record that has cbFormat set and no block,
// asking for a format block of size 0.
//
// Thread contract: not thread-safe; one thread at a time (the GUI thread, or
// the graph-building code that made it).
class TMWMediaType : public win::TPersistent {
public:
    // The name of the binary property the form-streaming layer keeps the
    // type in (see DefinesData, WriteData and ReadData).
    static constexpr const char* DataPropertyName = "data";

    TMWMediaType();
    // A deep copy of the record, which must not be nil.
    explicit TMWMediaType(const win::AM_MEDIA_TYPE* MediaType);
    // A new record with that major type.
    explicit TMWMediaType(const win::GUID& MajorType);
    // A deep copy of Other's record.
    explicit TMWMediaType(const TMWMediaType& Other);
    TMWMediaType& operator=(const TMWMediaType&) = delete;
    ~TMWMediaType() override;

    win::AnsiString ClassName() const override { return "TMWMediaType"; }

    // Another TMWMediaType: its deep copy replaces the own type; itself:
    // nothing; any other class (or nil): the framework's EConvertError.
    void Assign(win::TPersistent* Source) override;
    // A deep copy of the record replaces the own type; the own record
    // (or nil) changes nothing.
    void Read(const win::AM_MEDIA_TYPE* MediaType);

    // The record itself, for calls that take one (it stays owned here).
    const win::AM_MEDIA_TYPE* AMMediaType() const { return &FMediaType; }
    win::AM_MEDIA_TYPE* AMMediaType() { return &FMediaType; }

    win::GUID GetMajorType() const { return FMediaType.majortype; }
    win::GUID GetSubType() const { return FMediaType.subtype; }
    win::GUID GetFormatType() const { return FMediaType.formattype; }
    void SetMajorType(const win::GUID& Value) { FMediaType.majortype = Value; }
    void SetSubType(const win::GUID& Value) { FMediaType.subtype = Value; }
    void SetFormatType(const win::GUID& Value) { FMediaType.formattype = Value; }

    bool IsFixedSize() const { return FMediaType.bFixedSizeSamples != 0; }
    bool IsTemporalCompressed() const { return FMediaType.bTemporalCompression != 0; }
    // lSampleSize for fixed-size samples, else 0.
    win::ULONG GetSampleSize() const { return IsFixedSize() ? FMediaType.lSampleSize : 0; }
    // 0 makes the samples variable-size; any other size fixes them at it.
    void SetSampleSize(win::ULONG Size);
    void SetVariableSize() { FMediaType.bFixedSizeSamples = 0; }
    void SetTemporalCompression(bool Compressed) { FMediaType.bTemporalCompression = Compressed ? -1 : 0; }
    // The major type is set.
    bool IsValid() const { return FMediaType.majortype != win::GUID_NULL; }
    // The major type or the format type is not set.
    bool IsPartiallySpecified() const {
        return FMediaType.majortype == win::GUID_NULL || FMediaType.formattype == win::GUID_NULL;
    }

    // The format block and its length.
    win::BYTE* format() const { return FMediaType.pbFormat; }
    win::ULONG FormatLength() const { return FMediaType.cbFormat; }

    // A format block of Length bytes (Length must not be 0): the present one
    // when it has that length, else a new zero-filled one that replaces it.
    // When memory runs out the old block is kept and returned if it is at
    // least Length long (its length unchanged), else nil is returned.
    win::BYTE* AllocFormatBuffer(win::ULONG Length);
    // As AllocFormatBuffer, but a new block starts with the old block's bytes
    // (as many as fit).
    win::BYTE* ReallocFormatBuffer(win::ULONG Length);
    // Frees the format block: no block, length 0.
    void ResetFormatBuffer();
    // Copies Length bytes from Data into a block of that length
    // (AllocFormatBuffer); False when there is no block for them or Data is
    // nil. Data may point into the present block.
    bool SetFormat(const void* Data, win::ULONG Length);

    // Same major, sub and format types and byte-for-byte the same format block.
    bool Equal(const TMWMediaType& Other) const;
    bool NotEqual(const TMWMediaType& Other) const { return !Equal(Other); }
    // Whether this type fits Partial, in which GUID_NULL means "any": the set
    // major and sub types must be equal; an unset format type matches any
    // format, a set one needs the same format type and format block.
    bool MatchesPartial(const TMWMediaType& Partial) const;

    // Form streaming. Whether "data" is written when the form being written
    // has Ancestor (nil when it has none): always, unless Ancestor is a
    // TMWMediaType Equal to this one.
    bool DefinesData(const win::TPersistent* Ancestor) const;
    // Writes "data": the 72-byte record as the 32-bit platform lays it out
    // (little-endian; pUnk and pbFormat written as 0), then the format block.
    // A failed write raises the stream's EWriteError.
    void WriteData(win::TStream& Stream) const;
    // Reads "data" back. A stream that ends before the record, or whose
    // cbFormat is more than the bytes that remain, raises EReadError and
    // leaves the type as it was; otherwise the read type (with no pUnk)
    // replaces the own one.
    void ReadData(win::TStream& Stream);

private:
    // AllocFormatBuffer (Keep false) and ReallocFormatBuffer (Keep true).
    win::BYTE* ResizeFormatBuffer(win::ULONG Length, bool Keep);

    win::AM_MEDIA_TYPE FMediaType;  // owned: its block and its pUnk reference
};

// ---- TMWEnumMediaType -----------------------------------------------------------

// A list of media types that owns its items: deleting an item, clearing the
// list, refilling it or destroying it frees the items. Callers that keep an
// item beyond that copy it.
//
// Filling from an enumerator takes every type Next hands out from the
// enumerator's position (it is not reset) until Next answers anything but
// S_OK. Filling from a pin takes its enumerator (a pin that cannot give one
// leaves the list empty). Filling from a file asks the media detector for
// the type of each of the file's streams (a file it cannot open leaves the
// list empty). A nil enumerator raises EAssertionFailed "IEnumMediaType not
// assigned", a nil pin "IPin not assigned", a missing media detector "Media
// Detector not available". GetItem, SetItem and Delete with an index outside
// 0..GetCount()-1 raise EListError "List index out of bounds (<index>)".
//
// Thread contract: not thread-safe; one thread at a time.
class TMWEnumMediaType : public win::TObject {
public:
    TMWEnumMediaType();
    explicit TMWEnumMediaType(win::IEnumMediaTypes* EnumMediaTypes);
    explicit TMWEnumMediaType(win::IPin* Pin);
    // The name is ANSI text; it is widened for the media detector.
    explicit TMWEnumMediaType(const win::AnsiString& FileName);
    ~TMWEnumMediaType() override;

    win::AnsiString ClassName() const override { return "TMWEnumMediaType"; }

    // Clear, then fill as the matching constructor.
    void Assign(win::IEnumMediaTypes* EnumMediaTypes);
    void Assign(win::IPin* Pin);
    void Assign(const win::AnsiString& FileName);

    // Appends the item, which the list then owns; its index. Nil adds
    // nothing and gives -1.
    win::Integer Add(TMWMediaType* Item);
    // Frees the item and removes it.
    void Delete(win::Integer Index);
    // Frees every item.
    void Clear();
    win::Integer GetCount() const;
    // The owned item itself, not a copy.
    TMWMediaType* GetItem(win::Integer Index) const;
    // Assigns Item (which stays the caller's) into the owned item at Index.
    void SetItem(win::Integer Index, TMWMediaType* Item);
    // The description of the item; the empty text for an index outside the list.
    win::WideString GetMediaDescription(win::Integer Index) const;

private:
    win::TObjectList& List() const;
    void FillFrom(win::IEnumMediaTypes* EnumMediaTypes);
    void FillFrom(win::IPin* Pin);
    void FillFrom(const win::AnsiString& FileName);

    std::unique_ptr<win::TObjectList> FList;  // owns the TMWMediaType items
};

}  // namespace pixhaul
