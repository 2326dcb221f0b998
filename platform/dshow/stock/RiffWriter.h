// Writing RIFF files (AVI, WAVE) front to back through a seekable output,
// with their sizes patched in place once known.
//
// RiffWriter gathers small writes (chunk headers, short audio buffers) in a
// buffer of its own and hands large ones straight to the output, so a big
// video frame costs one write for the header (with whatever was gathered)
// and one for its bytes. Patches go to the buffer while their bytes are
// still in it and to the output otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/Storage.h"
#include "platform/dshow/Uuids.h"

namespace win {

// Where the bytes go: written at an offset.
// Thread contract: as its owner's.
class RiffOutput {
public:
    virtual ~RiffOutput() = default;
    virtual HRESULT WriteAt(uint64_t offset, const void* data, std::size_t size) = 0;
};

// A RiffOutput over an IStream (the File writer's input pin): it seeks only
// when a write is not where the last one ended, so sequential writes are one
// IStream::Write each.
// Thread contract: as its owner's; holds a reference to the stream.
class StreamRiffOutput final : public RiffOutput {
public:
    StreamRiffOutput() = default;
    explicit StreamRiffOutput(ComPtr<IStream> stream) : stream_(std::move(stream)) {}
    // A new stream (or none), for a new file.
    void SetStream(ComPtr<IStream> stream) {
        stream_ = std::move(stream);
        positionKnown_ = false;
    }
    HRESULT WriteAt(uint64_t offset, const void* data, std::size_t size) override;

private:
    ComPtr<IStream> stream_;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
};

// Thread contract: not thread-safe; its owner guards it. The first failure
// of the output is kept (Status) and every later write is skipped, so a
// writer whose disk filled up stops at once and says why.
class RiffWriter {
public:
    explicit RiffWriter(RiffOutput& output, std::size_t bufferSize = 256 * 1024);
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;

    // Starts again at offset 0 (a new file); the buffer is kept.
    void Reset();

    // The offset the next byte goes to.
    uint64_t Position() const { return flushed_ + buffer_.size(); }
    HRESULT Status() const { return status_; }

    void Append(const void* data, std::size_t size);
    void Append(std::span<const BYTE> bytes) { Append(bytes.data(), bytes.size()); }
    // `size` bytes of the value `fill`.
    void AppendFill(BYTE fill, std::size_t size);
    void AppendU16(uint16_t v);
    void AppendU32(uint32_t v);
    void AppendU64(uint64_t v);
    template <class T>
    void AppendRecord(const T& record) {
        Append(&record, sizeof record);
    }

    // Starts a chunk (or, with a list type, a LIST or RIFF) and returns the
    // offset of its size field, for EndChunk.
    uint64_t BeginChunk(DWORD fourcc);
    uint64_t BeginList(DWORD fourcc, DWORD listType);
    // Patches the size of the chunk begun at `sizeAt` to end here, and pads
    // it to an even length.
    void EndChunk(uint64_t sizeAt);

    // Rewrites bytes written before (in the buffer or in the output).
    void Patch(uint64_t offset, const void* data, std::size_t size);
    void PatchU32(uint64_t offset, uint32_t v) { Patch(offset, &v, sizeof v); }

    // Hands the buffer to the output.
    HRESULT Flush();

private:
    void Fail(HRESULT hr) {
        if (SUCCEEDED(status_)) status_ = hr;
    }

    RiffOutput& output_;
    std::vector<BYTE> buffer_;  // capacity reserved once
    std::size_t bufferSize_;
    uint64_t flushed_ = 0;  // offset of the buffer's first byte
    HRESULT status_ = S_OK;
};

}  // namespace win
