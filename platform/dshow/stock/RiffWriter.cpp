/*
 * Builds nested chunks as one run of bytes, gathered in memory and written at explicit offsets.
 * BeginChunk leaves a zero size and returns its offset; EndChunk measures from there and patches
 * it, so inner chunks must end before outer ones. A patch of bytes already written moves the
 * stream back, and the next sequential write then seeks forward again. The owner calls Flush at
 * the end, since nothing here does so on destruction.
 */
#include "platform/dshow/stock/RiffWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace win {

// ---- StreamRiffOutput ----------------------------------------------------------

HRESULT StreamRiffOutput::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    if (!stream_) return E_POINTER;
    if (!positionKnown_ || position_ != offset) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (HRESULT hr = stream_->Seek(to, STREAM_SEEK_SET, nullptr); FAILED(hr)) {
            positionKnown_ = false;
            return hr;
        }
        position_ = offset;
        positionKnown_ = true;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    while (size > 0) {
        const auto part = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        ULONG written = 0;
        HRESULT hr = stream_->Write(bytes, part, &written);
        // Counted before the result is checked, so after a partial write the next call still
        // compares its offset with where the stream stopped.
        position_ += written;
        if (FAILED(hr)) return hr;
        if (written != part) return STG_E_MEDIUMFULL;
        bytes += part;
        size -= part;
    }
    return S_OK;
}

// ---- RiffWriter ---------------------------------------------------------------

RiffWriter::RiffWriter(RiffOutput& output, std::size_t bufferSize)
    : output_(output), bufferSize_(std::max<std::size_t>(bufferSize, 64)) {
    buffer_.reserve(bufferSize_);
}

// Gathered bytes are dropped, not written; call Flush first to keep them.
void RiffWriter::Reset() {
    buffer_.clear();
    flushed_ = 0;
    status_ = S_OK;
}

HRESULT RiffWriter::Flush() {
    if (!buffer_.empty() && SUCCEEDED(status_)) Fail(output_.WriteAt(flushed_, buffer_.data(), buffer_.size()));
    // Advances even when the write failed or was skipped, so Position and the chunk sizes stay
    // consistent.
    flushed_ += buffer_.size();
    buffer_.clear();
    return status_;
}

void RiffWriter::Append(const void* data, std::size_t size) {
    if (size == 0) return;
    if (buffer_.size() + size <= bufferSize_) {
        const auto* bytes = static_cast<const BYTE*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return;
    }
    // Too big to gather: what was gathered goes first, then these bytes as
    // they are, or into the emptied buffer when they fit it.
    Flush();
    // With a 256 KiB buffer holding 200 KiB, a further 100 KiB is gathered after the flush, while
    // 150 KiB goes straight out.
    if (size <= bufferSize_ / 2) {
        const auto* bytes = static_cast<const BYTE*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return;
    }
    if (SUCCEEDED(status_)) Fail(output_.WriteAt(flushed_, data, size));
    flushed_ += size;
}

void RiffWriter::AppendFill(BYTE fill, std::size_t size) {
    while (size > 0) {
        if (buffer_.size() == bufferSize_) Flush();
        const std::size_t part = std::min(size, bufferSize_ - buffer_.size());
        buffer_.insert(buffer_.end(), part, fill);
        size -= part;
    }
}

void RiffWriter::AppendU16(uint16_t v) {
    Append(&v, sizeof v);
}
void RiffWriter::AppendU32(uint32_t v) {
    Append(&v, sizeof v);
}
void RiffWriter::AppendU64(uint64_t v) {
    Append(&v, sizeof v);
}

uint64_t RiffWriter::BeginChunk(DWORD fourcc) {
    AppendU32(fourcc);
    const uint64_t sizeAt = Position();
    AppendU32(0);
    return sizeAt;
}

uint64_t RiffWriter::BeginList(DWORD fourcc, DWORD listType) {
    const uint64_t sizeAt = BeginChunk(fourcc);
    AppendU32(listType);
    return sizeAt;
}

void RiffWriter::EndChunk(uint64_t sizeAt) {
    // With sizeAt 4 and five payload bytes, Position is 13 and the size 5. The pad byte follows
    // the measurement, so this chunk's size excludes it but an enclosing list's includes it.
    const uint64_t size = Position() - sizeAt - 4;
    PatchU32(sizeAt, static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max())));
    if (size % 2 != 0) AppendFill(0, 1);
}

void RiffWriter::Patch(uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    // The part before the buffer is in the output already.
    if (offset < flushed_) {
        // With flushed_ 100, four bytes at 98 split into two for the output and two for the
        // buffer's start.
        const std::size_t before = static_cast<std::size_t>(std::min<uint64_t>(size, flushed_ - offset));
        if (SUCCEEDED(status_)) Fail(output_.WriteAt(offset, bytes, before));
        offset += before;
        bytes += before;
        size -= before;
    }
    if (size == 0) return;
    const auto at = static_cast<std::size_t>(offset - flushed_);
    if (at + size <= buffer_.size()) std::memcpy(buffer_.data() + at, bytes, size);
    else Fail(E_INVALIDARG);  // past what was written: a fault of the caller
}

}  // namespace win
