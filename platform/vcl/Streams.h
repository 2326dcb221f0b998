// The framework's streams: the abstract TStream, the growable in-memory
// TMemoryStream and the file-backed TFileStream.
//
// Positions and sizes are 64-bit; one Read or Write moves at most an
// Integer's worth of bytes, as in the framework.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Where a Seek offset counts from.
WIN_PUBLISHED_ENUM(TSeekOrigin, soBeginning, soCurrent, soEnd)

// A sequence of bytes with a current position.
//
// Read and Write transfer up to Count bytes at the position, advance it and
// return the number of bytes moved (0 for a Count of 0 or less, and on
// failure); ReadBuffer and WriteBuffer insist on the whole Count and raise
// EReadError / EWriteError otherwise.
//
// Thread contract: not thread-safe; one thread at a time.
class TStream : public TObject {
public:
    AnsiString ClassName() const override { return "TStream"; }

    virtual Integer Read(void* Buffer, Integer Count) = 0;
    virtual Integer Write(const void* Buffer, Integer Count) = 0;
    // Moves the position; returns the new position, or -1 when the stream
    // cannot go there (the position is then unchanged).
    virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;
    // The size in bytes. The default seeks to the end and back.
    virtual Int64 Size();
    // Cuts or extends the stream to NewSize bytes; a position beyond the new
    // end moves to the end.
    virtual void SetSize(Int64 NewSize) = 0;

    Int64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void set_Position(Int64 Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

    void ReadBuffer(void* Buffer, Integer Count);
    void WriteBuffer(const void* Buffer, Integer Count);

    // Copies Count bytes from Source's position to this stream's position;
    // a Count of 0 (or less) copies the whole of Source from its start.
    // Returns the number of bytes copied. A source that runs out first raises
    // EReadError, a short write EWriteError.
    Int64 CopyFrom(TStream& Source, Int64 Count);
};

// A stream held in one block of memory, which grows geometrically as writes
// run past its end. Writing beyond the end, or extending it with SetSize,
// fills the gap with zero bytes. A seek before the start fails.
//
// Thread contract: not thread-safe; one thread at a time.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    AnsiString ClassName() const override { return "TMemoryStream"; }

    Integer Read(void* Buffer, Integer Count) override;
    Integer Write(const void* Buffer, Integer Count) override;
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    Int64 Size() override { return size_; }
    // Sizes the block to NewSize bytes (a negative size raises EStreamError).
    void SetSize(Int64 NewSize) override;

    // The bytes of the stream; null while it has no memory.
    void* Memory() { return memory_; }
    const void* Memory() const { return memory_; }

    // Frees the memory; size and position become 0.
    void Clear();
    // Replaces the content with the whole of Stream, read from its start.
    void LoadFromStream(TStream& Stream);
    // Writes the whole content to Stream at its position.
    void SaveToStream(TStream& Stream);
    void LoadFromFile(const WideString& FileName);
    void SaveToFile(const WideString& FileName);

protected:
    // Bytes allocated; at least Size().
    Int64 Capacity() const { return capacity_; }

private:
    void Reallocate(Int64 NewCapacity);

    std::byte* memory_ = nullptr;  // owned; malloc'ed
    Int64 capacity_ = 0;
    Int64 size_ = 0;
    Int64 position_ = 0;
};

// TFileStream modes: one access mode, or fmCreate, combined with a share mode.
inline constexpr WORD fmCreate = 0xFF00;  // create the file, or truncate an existing one; read and write
inline constexpr WORD fmOpenRead = 0x0000;
inline constexpr WORD fmOpenWrite = 0x0001;
inline constexpr WORD fmOpenReadWrite = 0x0002;
inline constexpr WORD fmShareCompat = 0x0000;
inline constexpr WORD fmShareExclusive = 0x0010;
inline constexpr WORD fmShareDenyWrite = 0x0020;
inline constexpr WORD fmShareDenyRead = 0x0030;
inline constexpr WORD fmShareDenyNone = 0x0040;

// A stream over a file, open from construction to destruction.
//
// The wide file name reaches the operating system only through
// FileNameToNative ('\\' becomes '/'; a name without an exact UTF-8 form
// opens nothing). A failure raises EFCreateError "Cannot create file
// "<name>". <reason>" for fmCreate and EFOpenError "Cannot open file
// "<name>". <reason>" otherwise, with the system's reason; a folder is not a
// file. The share modes are accepted and not enforced: Linux has no share
// modes, so another stream or process may open the same file in any mode.
//
// Thread contract: not thread-safe; one thread at a time.
class TFileStream : public TStream {
public:
    TFileStream(const WideString& AFileName, WORD Mode);
    ~TFileStream() override;

    AnsiString ClassName() const override { return "TFileStream"; }

    Integer Read(void* Buffer, Integer Count) override;
    Integer Write(const void* Buffer, Integer Count) override;
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    Int64 Size() override;
    // Raises EStreamError with the system's reason when the file cannot be resized.
    void SetSize(Int64 NewSize) override;

    const WideString& FileName() const { return fileName_; }

private:
    WideString fileName_;
    int fd_ = -1;  // owned
};

}  // namespace win
