// The AVI file writer of the AVI Mux: RIFF 'AVI ' with its header list
// (avih, one strl per stream with strh, strf, vprp for video and an OpenDML
// super index 'indx'), the 'odml' list, the 'movi' list of chunks, the
// OpenDML standard indexes ('ix##') and the AVI 1.0 index (idx1).
//
// Past the RIFF size limit the file goes on in RIFF 'AVIX' lists, each with
// its own 'movi' and 'ix##' chunks; idx1, when written, covers the first
// RIFF only, as AVI 1.0 readers see nothing else. The limit is a parameter
// (the platform's 1 GiB by default) so that a test can cross it with a few
// megabytes.
//
// The writer is handed chunks in the order they go into the file; it knows
// nothing of times: the multiplexer decides what a chunk is (a frame, an
// empty chunk that repeats the previous frame, a block of silence).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/stock/RiffWriter.h"

namespace win {

// One stream of the file as its header describes it.
struct AviStreamInfo {
    enum class Kind : uint8_t { Video, Audio, Interleaved };
    Kind kind = Kind::Video;
    DWORD handler = 0;          // strh fccHandler
    std::vector<BYTE> format;   // strf: BITMAPINFOHEADER, WAVEFORMATEX or DVINFO, with what follows them
    DWORD rate = 0;             // strh dwRate / dwScale: units a second
    DWORD scale = 1;
    DWORD sampleSize = 0;       // 0: a chunk is one unit (a frame); else bytes a unit (audio's block)
    LONG width = 0;             // the picture's, for video and DV
    LONG height = 0;
    DWORD startUnits = 0;       // strh dwStart: units before the stream's first chunk
};

// Thread contract: not thread-safe; the multiplexer calls it under its
// mutex. Nothing is allocated per chunk once the index has grown to the
// size of the file's first RIFF (it grows in large blocks).
class AviWriter {
public:
    static constexpr uint64_t kDefaultRiffLimit = uint64_t{1} << 30;

    explicit AviWriter(RiffOutput& output, uint64_t riffLimit = kDefaultRiffLimit);
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    void SetRiffLimit(uint64_t limit) { riffLimit_ = limit; }
    // An idx1 in the first RIFF (the default), for AVI 1.0 readers.
    void SetCompatibilityIndex(bool on) { compatibilityIndex_ = on; }

    // Starts a new file at offset 0: the header with room for its indexes,
    // then the 'movi' list.
    HRESULT Begin(std::vector<AviStreamInfo> streams);
    bool Begun() const { return begun_; }

    // One chunk of stream `stream`; size 0 is an empty chunk (a repeated
    // frame). `key` is the index's key-frame flag.
    void WriteChunk(int stream, const void* data, uint32_t size, bool key);
    // A chunk of `size` bytes of the value `fill` (silence), a key frame.
    void WriteFillChunk(int stream, BYTE fill, uint32_t size);

    // The header's rate of a stream, for a stream that follows the master
    // stream's duration; takes effect at Finish.
    void SetRate(int stream, DWORD rate, DWORD scale);
    void SetStartUnits(int stream, DWORD units);
    // The picture's size in the header (DV's is known from its first frame).
    void SetPictureSize(int stream, LONG width, LONG height);
    // Units written so far: chunks for a stream of frames, else blocks.
    uint64_t Length(int stream) const;
    const AviStreamInfo& Info(int stream) const { return streams_[static_cast<std::size_t>(stream)].info; }
    int StreamCount() const { return static_cast<int>(streams_.size()); }

    // Ends the file: the last RIFF's indexes, the header's sizes, lengths and
    // rates, then everything to the output. The first failure of the output
    // (or S_OK).
    HRESULT Finish();
    HRESULT Status() const { return out_.Status(); }
    // RIFF lists written so far (the current one counted).
    int RiffCount() const { return riffCount_; }

private:
    struct Entry {
        uint64_t offset;  // of the chunk's header
        uint32_t size;
        uint16_t stream;
        uint16_t key;
    };
    struct SuperEntry {
        uint64_t offset;  // of the ix## chunk
        uint32_t size;
        uint32_t duration;
    };
    struct Stream {
        AviStreamInfo info;
        DWORD chunkId = 0;
        DWORD indexId = 0;  // ix##
        uint64_t strhAt = 0;
        uint64_t indxAt = 0;
        uint64_t units = 0;
        uint64_t bytes = 0;
        uint64_t unitsInRiff = 0;    // since the current RIFF began
        uint64_t unitsFirstRiff = 0;  // of the first RIFF, once it closed
        uint32_t largestChunk = 0;
        std::vector<SuperEntry> super;  // reserved for kSuperEntries
    };

    void BeforeChunk(uint32_t size);
    void AddEntry(int stream, uint64_t at, uint32_t size, bool key);
    void CloseRiff();
    void OpenRiff();
    void PatchHeader();
    uint64_t IndexBytes(std::size_t extraEntries) const;

    RiffWriter out_;
    uint64_t riffLimit_;
    bool compatibilityIndex_ = true;
    bool begun_ = false;
    std::vector<Stream> streams_;
    std::vector<Entry> entries_;  // of the current RIFF
    uint64_t riffAt_ = 0;         // size field of the current RIFF
    uint64_t moviAt_ = 0;         // size field of its movi list
    int riffCount_ = 0;
    uint64_t avihAt_ = 0;
    uint64_t dmlhAt_ = 0;
};

}  // namespace win
