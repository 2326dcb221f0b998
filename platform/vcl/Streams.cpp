#include "platform/vcl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32/WinFile.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

// The most one Read or Write of a whole-stream operation asks for.
constexpr Integer kChunk = 1 << 30;

// The memory stream's blocks are whole multiples of this.
constexpr Int64 kMemoryDelta = 0x2000;

Int64 RoundUpToDelta(Int64 n) {
    if (n > std::numeric_limits<Int64>::max() - (kMemoryDelta - 1)) return n;
    return (n + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
}

// The new position for a seek, or -1 when it would fall before the start or
// outside the 64-bit range.
Int64 SeekTarget(Int64 Offset, Int64 Base) {
    Int64 target = 0;
    if (__builtin_add_overflow(Base, Offset, &target) || target < 0) return -1;
    return target;
}

std::string Reason(int err) {
    return std::generic_category().message(err);
}

}  // namespace

// ---------------------------------------------------------------------------
// TStream
// ---------------------------------------------------------------------------

Int64 TStream::Size() {
    const Int64 pos = Seek(0, TSeekOrigin::soCurrent);
    const Int64 end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* Buffer, Integer Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, Integer Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

Int64 TStream::CopyFrom(TStream& Source, Int64 Count) {
    constexpr Integer kMaxBufSize = 0xF000;
    if (Count <= 0) {
        Source.set_Position(0);
        Count = Source.Size();
    }
    const Int64 result = Count;
    if (Count <= 0) return 0;
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<Int64>(Count, kMaxBufSize)));
    while (Count != 0) {
        const auto n = static_cast<Integer>(std::min<Int64>(Count, kMaxBufSize));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return result;
}

// ---------------------------------------------------------------------------
// TMemoryStream
// ---------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() {
    std::free(memory_);
}

void TMemoryStream::Reallocate(Int64 NewCapacity) {
    if (NewCapacity == capacity_) return;
    if (NewCapacity == 0) {
        std::free(memory_);
        memory_ = nullptr;
        capacity_ = 0;
        return;
    }
    void* block = nullptr;
    if (static_cast<uint64_t>(NewCapacity) <=
        static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        block = std::realloc(memory_, static_cast<std::size_t>(NewCapacity));
    }
    if (block == nullptr) throw EStreamError("Out of memory while expanding memory stream");
    memory_ = static_cast<std::byte*>(block);
    capacity_ = NewCapacity;
}

Integer TMemoryStream::Read(void* Buffer, Integer Count) {
    if (Count <= 0 || position_ >= size_) return 0;
    const auto n = static_cast<Integer>(std::min<Int64>(Count, size_ - position_));
    std::memmove(Buffer, memory_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

Integer TMemoryStream::Write(const void* Buffer, Integer Count) {
    Int64 end = 0;
    if (Count <= 0 || __builtin_add_overflow(position_, Int64{Count}, &end)) return 0;
    if (end > size_) {
        if (end > capacity_) Reallocate(RoundUpToDelta(std::max(end, capacity_ + capacity_ / 2)));
        if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(position_ - size_));
        size_ = end;
    }
    std::memmove(memory_ + position_, Buffer, static_cast<std::size_t>(Count));
    position_ = end;
    return Count;
}

Int64 TMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
    Int64 base = 0;
    switch (Origin) {
        case TSeekOrigin::soBeginning:
            break;
        case TSeekOrigin::soCurrent:
            base = position_;
            break;
        case TSeekOrigin::soEnd:
            base = size_;
            break;
        default:
            return -1;
    }
    const Int64 target = SeekTarget(Offset, base);
    if (target >= 0) position_ = target;
    return target;
}

void TMemoryStream::SetSize(Int64 NewSize) {
    if (NewSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(NewSize) + ")");
    Reallocate(RoundUpToDelta(NewSize));
    if (NewSize > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(NewSize - size_));
    size_ = NewSize;
    position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
    Reallocate(0);
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.set_Position(0);
    const Int64 count = Stream.Size();
    SetSize(count);
    for (Int64 done = 0; done < count;) {
        const auto n = static_cast<Integer>(std::min<Int64>(count - done, kChunk));
        Stream.ReadBuffer(memory_ + done, n);
        done += n;
    }
}

void TMemoryStream::SaveToStream(TStream& Stream) {
    for (Int64 done = 0; done < size_;) {
        const auto n = static_cast<Integer>(std::min<Int64>(size_ - done, kChunk));
        Stream.WriteBuffer(memory_ + done, n);
        done += n;
    }
}

void TMemoryStream::LoadFromFile(const WideString& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TMemoryStream::SaveToFile(const WideString& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TFileStream
// ---------------------------------------------------------------------------

TFileStream::TFileStream(const WideString& AFileName, WORD Mode) : fileName_(AFileName) {
    const bool create = (Mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    int err = 0;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (Mode & 0x3) {
            case fmOpenRead:
                flags |= O_RDONLY;
                break;
            case fmOpenWrite:
                flags |= O_WRONLY;
                break;
            case fmOpenReadWrite:
                flags |= O_RDWR;
                break;
            default:
                err = EINVAL;
                break;
        }
    }
    const std::string native = FileNameToNative(AFileName);
    if (err == 0 && native.empty()) err = AFileName.empty() ? ENOENT : EINVAL;
    if (err == 0) {
        do {
            fd_ = ::open(native.c_str(), flags, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) err = errno;
    }
    if (err == 0) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    }
    if (err == 0) return;

    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const std::string shown = WideToAnsi(AFileName);
    if (create) throw EFCreateError("Cannot create file \"" + shown + "\". " + Reason(err));
    throw EFOpenError("Cannot open file \"" + shown + "\". " + Reason(err));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

Integer TFileStream::Read(void* Buffer, Integer Count) {
    auto* p = static_cast<char*>(Buffer);
    Integer done = 0;
    while (done < Count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<Integer>(n);
    }
    return done;
}

Integer TFileStream::Write(const void* Buffer, Integer Count) {
    const auto* p = static_cast<const char*>(Buffer);
    Integer done = 0;
    while (done < Count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<Integer>(n);
    }
    return done;
}

Int64 TFileStream::Seek(Int64 Offset, TSeekOrigin Origin) {
    int whence = SEEK_SET;
    switch (Origin) {
        case TSeekOrigin::soBeginning:
            whence = SEEK_SET;
            break;
        case TSeekOrigin::soCurrent:
            whence = SEEK_CUR;
            break;
        case TSeekOrigin::soEnd:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    return ::lseek(fd_, Offset, whence);
}

Int64 TFileStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return TStream::Size();
    return st.st_size;
}

void TFileStream::SetSize(Int64 NewSize) {
    if (NewSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(NewSize) + ")");
    int rc = 0;
    do {
        rc = ::ftruncate(fd_, NewSize);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw EStreamError(Reason(errno));
    if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

}  // namespace win
