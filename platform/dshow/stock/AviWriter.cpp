/*
 * Lays an AVI file down front to back, leaving blank records in the header that are filled in once
 * the totals are known. Begin writes those records and remembers their positions; after that a
 * chunk passes BeforeChunk, which may start a new RIFF, is appended, and is noted by AddEntry.
 * CloseRiff turns the noted entries into indexes and empties the list, so entries_ describes the
 * current RIFF while the stream totals span the whole file. Finish closes the last RIFF, patches
 * the header and flushes. Chunks offered before Begin or after Finish are dropped.
 */
#include "platform/dshow/stock/AviWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace win {

namespace {

// The array reference of five takes exactly four characters and the terminator, so a literal of
// another length does not compile.
constexpr DWORD FourCC(const char (&c)[5]) {
    return MAKEFOURCC(c[0], c[1], c[2], c[3]);
}

constexpr DWORD AVIF_HASINDEX = 0x10;
constexpr DWORD AVIF_ISINTERLEAVED = 0x100;
constexpr DWORD AVIIF_KEYFRAME = 0x10;
constexpr BYTE AVI_INDEX_OF_INDEXES = 0;
constexpr BYTE AVI_INDEX_OF_CHUNKS = 1;
constexpr DWORD kNotKeyFrame = 0x80000000u;  // in a standard index entry's size

// Room for this many ix## chunks a stream: one a RIFF, so 256 GiB at the
// platform's limit.
constexpr std::size_t kSuperEntries = 256;
// 24 bytes of fixed fields and 256 entries of 16 bytes: 4120 bytes a stream, reserved whether used
// or not.
constexpr std::size_t kIndxSize = 24 + 16 * kSuperEntries;
constexpr std::size_t kDmlhSize = 248;
// The chunk's id and size (8) and the fixed fields CloseRiff writes ahead of the entries: 2 + 2 +
// 4 + 4 + 8 + 4 = 24.
constexpr std::size_t kIxHeaderSize = 8 + 24;

#pragma pack(push, 1)
// These packed records go to the file byte for byte, so the order and width of their fields are
// the file's layout.
struct MainHeader {  // avih
    DWORD dwMicroSecPerFrame = 0;
    DWORD dwMaxBytesPerSec = 0;
    DWORD dwPaddingGranularity = 0;
    DWORD dwFlags = 0;
    DWORD dwTotalFrames = 0;
    DWORD dwInitialFrames = 0;
    DWORD dwStreams = 0;
    DWORD dwSuggestedBufferSize = 0;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    DWORD dwReserved[4] = {};
};
struct StreamHeader {  // strh
    DWORD fccType = 0;
    DWORD fccHandler = 0;
    DWORD dwFlags = 0;
    WORD wPriority = 0;
    WORD wLanguage = 0;
    DWORD dwInitialFrames = 0;
    DWORD dwScale = 0;
    DWORD dwRate = 0;
    DWORD dwStart = 0;
    DWORD dwLength = 0;
    DWORD dwSuggestedBufferSize = 0;
    DWORD dwQuality = 0xFFFFFFFFu;
    DWORD dwSampleSize = 0;
    int16_t rcFrame[4] = {};
};
struct VideoProperties {  // vprp with one field
    DWORD VideoFormatToken = 0;
    DWORD VideoStandard = 0;
    DWORD dwVerticalRefreshRate = 0;
    DWORD dwHTotalInT = 0;
    DWORD dwVTotalInLines = 0;
    DWORD dwFrameAspectRatio = 0;
    DWORD dwFrameWidthInPixels = 0;
    DWORD dwFrameHeightInLines = 0;
    DWORD nbFieldPerFrame = 1;
    DWORD CompressedBMHeight = 0;
    DWORD CompressedBMWidth = 0;
    DWORD ValidBMHeight = 0;
    DWORD ValidBMWidth = 0;
    DWORD ValidBMXOffset = 0;
    DWORD ValidBMYOffset = 0;
    DWORD VideoXOffsetInT = 0;
    DWORD VideoYValidStartLine = 0;
};
#pragma pack(pop)
static_assert(sizeof(MainHeader) == 56);
static_assert(sizeof(StreamHeader) == 56);
static_assert(sizeof(VideoProperties) == 68);

// Two decimal digits, then the type: stream 7 with 'w', 'b' gives "07wb".
DWORD StreamId(int n, char a, char b) {
    return MAKEFOURCC(static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10), a, b);
}

// Saturates where a plain cast would wrap a large total round to a small number.
DWORD Clamp32(uint64_t v) {
    return static_cast<DWORD>(std::min<uint64_t>(v, std::numeric_limits<DWORD>::max()));
}

// Interleaved DV counts as a picture: it has a frame size and a frame rate, though its chunks
// carry sound too.
bool IsPicture(const AviStreamInfo& info) {
    return info.kind != AviStreamInfo::Kind::Audio;
}

}  // namespace

AviWriter::AviWriter(RiffOutput& output, uint64_t riffLimit) : out_(output), riffLimit_(riffLimit) {
    entries_.reserve(std::size_t{1} << 16);
}

// The old state is dropped before the arguments are checked, so a refused call leaves no file
// begun. The RIFF limit and the idx1 choice are kept from one file to the next.
HRESULT AviWriter::Begin(std::vector<AviStreamInfo> streams) {
    out_.Reset();
    entries_.clear();
    streams_.clear();
    riffCount_ = 0;
    begun_ = false;
    // Chunk ids have two digits for the stream, 00 to 99, hence at most 100 streams.
    if (streams.empty() || streams.size() > 100) return E_INVALIDARG;
    streams_.resize(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Stream& s = streams_[i];
        s.info = std::move(streams[i]);
        const int n = static_cast<int>(i);
        s.chunkId = s.info.kind == AviStreamInfo::Kind::Audio ? StreamId(n, 'w', 'b') : StreamId(n, 'd', 'c');
        // Here the digits follow the letters: stream 7 has "ix07".
        s.indexId = MAKEFOURCC('i', 'x', static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10));
        s.super.reserve(kSuperEntries);
    }

    riffAt_ = out_.BeginList(FourCC("RIFF"), FourCC("AVI "));
    riffCount_ = 1;
    const uint64_t hdrl = out_.BeginList(FourCC("LIST"), FourCC("hdrl"));
    const uint64_t avih = out_.BeginChunk(FourCC("avih"));
    avihAt_ = out_.Position();
    // A placeholder of the final size; PatchHeader later overwrites it in place, so nothing behind
    // it moves.
    out_.AppendRecord(MainHeader{});
    out_.EndChunk(avih);
    for (Stream& s : streams_) {
        const uint64_t strl = out_.BeginList(FourCC("LIST"), FourCC("strl"));
        const uint64_t strh = out_.BeginChunk(FourCC("strh"));
        s.strhAt = out_.Position();
        out_.AppendRecord(StreamHeader{});
        out_.EndChunk(strh);
        const uint64_t strf = out_.BeginChunk(FourCC("strf"));
        out_.Append(s.info.format.data(), s.info.format.size());
        out_.EndChunk(strf);
        if (s.info.kind == AviStreamInfo::Kind::Video) {
            VideoProperties p;
            const auto w = static_cast<DWORD>(std::abs(s.info.width));
            const auto h = static_cast<DWORD>(std::abs(s.info.height));
            // At least 1, so that a picture of size 0 x 0 does not divide by zero. 1920 x 1080 has
            // the divisor 120 and is stored as 16 in the high word and 9 in the low one.
            const DWORD g = std::max<DWORD>(std::gcd(w, h), 1);
            // Rounded to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30.
            // PatchHeader does not rewrite this chunk, so it keeps the values given to Begin.
            p.dwVerticalRefreshRate = s.info.scale == 0 ? 0 : (s.info.rate + s.info.scale / 2) / s.info.scale;
            p.dwHTotalInT = p.dwFrameWidthInPixels = p.CompressedBMWidth = p.ValidBMWidth = w;
            p.dwVTotalInLines = p.dwFrameHeightInLines = p.CompressedBMHeight = p.ValidBMHeight = h;
            p.dwFrameAspectRatio = ((w / g) << 16) | (h / g);
            const uint64_t vprp = out_.BeginChunk(FourCC("vprp"));
            out_.AppendRecord(p);
            out_.EndChunk(vprp);
        }
        const uint64_t indx = out_.BeginChunk(FourCC("indx"));
        s.indxAt = out_.Position();
        // Zeros stand for an index with no entries until PatchHeader fills in the ones in use.
        out_.AppendFill(0, kIndxSize);
        out_.EndChunk(indx);
        out_.EndChunk(strl);
    }
    const uint64_t odml = out_.BeginList(FourCC("LIST"), FourCC("odml"));
    const uint64_t dmlh = out_.BeginChunk(FourCC("dmlh"));
    dmlhAt_ = out_.Position();
    out_.AppendFill(0, kDmlhSize);
    out_.EndChunk(dmlh);
    out_.EndChunk(odml);
    out_.EndChunk(hdrl);
    moviAt_ = out_.BeginList(FourCC("LIST"), FourCC("movi"));
    begun_ = true;
    return out_.Status();
}

// What CloseRiff will add to the RIFF if extraEntries more chunks come: 32 bytes a stream and 8 an
// entry, and in the first RIFF 8 + 16 an entry for idx1. Two streams with 100 entries need 64 +
// 800 + 8 + 1600 = 2472 bytes. A change to what CloseRiff writes must be matched here, or RIFFs
// outgrow the limit.
uint64_t AviWriter::IndexBytes(std::size_t extraEntries) const {
    const std::size_t n = entries_.size() + extraEntries;
    uint64_t bytes = kIxHeaderSize * streams_.size() + 8 * n;
    if (riffCount_ == 1 && compatibilityIndex_) bytes += 8 + 16 * n;
    return bytes;
}

// Callers run this before they take the chunk's position, because it can write indexes and a new
// RIFF header ahead of the chunk.
void AviWriter::BeforeChunk(uint32_t size) {
    // The RIFF would grow past the limit with this chunk and its indexes: the
    // file goes on in a new RIFF, unless this one holds nothing yet.
    const uint64_t after = out_.Position() + 8 + size + (size & 1) - (riffAt_ - 4) + IndexBytes(1);
    // riffAt_ is the size field, so the sum above counts from the 'RIFF' tag four bytes earlier. A
    // chunk too big for the limit by itself still goes into an empty RIFF, which then exceeds the
    // limit.
    if (after > riffLimit_ && !entries_.empty()) {
        CloseRiff();
        OpenRiff();
    }
}

void AviWriter::AddEntry(int stream, uint64_t at, uint32_t size, bool key) {
    Stream& s = streams_[static_cast<std::size_t>(stream)];
    entries_.push_back(Entry{at, size, static_cast<uint16_t>(stream), static_cast<uint16_t>(key ? 1 : 0)});
    // A chunk of a frame stream is one unit even when empty, so repeated frames lengthen the
    // stream. Audio counts whole blocks: 4410 bytes in blocks of 4 are 1102 units.
    const uint64_t units = s.info.sampleSize == 0 ? 1 : size / s.info.sampleSize;
    s.units += units;
    s.bytes += size;
    s.unitsInRiff += units;
    s.largestChunk = std::max(s.largestChunk, size);
}

// Returns nothing: a failure of the output is kept and shows in Status and Finish.
void AviWriter::WriteChunk(int stream, const void* data, uint32_t size, bool key) {
    if (!begun_ || stream < 0 || stream >= StreamCount()) return;
    BeforeChunk(size);
    const uint64_t at = out_.Position();
    const DWORD header[2] = {streams_[static_cast<std::size_t>(stream)].chunkId, size};
    out_.Append(header, sizeof header);
    out_.Append(data, size);
    // RIFF chunks start at even offsets. The pad byte is not counted in the size field: 5 bytes of
    // data take 8 + 5 + 1 = 14 in the file.
    if (size % 2 != 0) out_.AppendFill(0, 1);
    AddEntry(stream, at, size, key);
}

void AviWriter::WriteFillChunk(int stream, BYTE fill, uint32_t size) {
    if (!begun_ || stream < 0 || stream >= StreamCount()) return;
    BeforeChunk(size);
    const uint64_t at = out_.Position();
    const DWORD header[2] = {streams_[static_cast<std::size_t>(stream)].chunkId, size};
    out_.Append(header, sizeof header);
    // The pad byte is written together with the data and so has the fill value too.
    out_.AppendFill(fill, size + (size & 1));
    AddEntry(stream, at, size, true);
}

// A zero rate or scale is ignored and the earlier pair stays, which keeps the divisions in
// PatchHeader valid. Call it after Begin, which replaces the stream descriptions.
void AviWriter::SetRate(int stream, DWORD rate, DWORD scale) {
    if (stream < 0 || stream >= StreamCount() || rate == 0 || scale == 0) return;
    streams_[static_cast<std::size_t>(stream)].info.rate = rate;
    streams_[static_cast<std::size_t>(stream)].info.scale = scale;
}

void AviWriter::SetStartUnits(int stream, DWORD units) {
    if (stream >= 0 && stream < StreamCount()) streams_[static_cast<std::size_t>(stream)].info.startUnits = units;
}

void AviWriter::SetPictureSize(int stream, LONG width, LONG height) {
    if (stream < 0 || stream >= StreamCount()) return;
    streams_[static_cast<std::size_t>(stream)].info.width = width;
    streams_[static_cast<std::size_t>(stream)].info.height = height;
}

uint64_t AviWriter::Length(int stream) const {
    if (stream < 0 || stream >= StreamCount()) return 0;
    return streams_[static_cast<std::size_t>(stream)].units;
}

// The order is fixed by the nesting: the ix## chunks lie inside the movi list, idx1 follows that
// list, and the RIFF's size is settled last so that it covers them all.
void AviWriter::CloseRiff() {
    // The standard index of each stream, at the end of the movi list; its
    // offsets count from the movi list's 'movi'.
    const uint64_t base = moviAt_ + 4;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        const uint64_t at = out_.Position();
        const uint64_t ix = out_.BeginChunk(s.indexId);
        std::size_t count = 0;
        // The count stands ahead of the entries in the chunk, so the list is walked once to count
        // and once to write.
        for (const Entry& e : entries_)
            count += e.stream == i ? 1 : 0;
        // The entry's length in DWORDs: offset and size.
        out_.AppendU16(2);
        const BYTE types[2] = {0, AVI_INDEX_OF_CHUNKS};
        out_.Append(types, sizeof types);
        out_.AppendU32(static_cast<uint32_t>(count));
        out_.AppendU32(s.chunkId);
        out_.AppendU64(base);
        out_.AppendU32(0);
        for (const Entry& e : entries_) {
            if (e.stream != i) continue;
            // Points at the data, past the 8-byte chunk header. With the list's size field at
            // 5000, 'movi' is at 5004 and the first chunk at 5008, so its entry is 5008 + 8 - 5004
            // = 12.
            out_.AppendU32(static_cast<uint32_t>(e.offset + 8 - base));
            // The top bit marks a chunk that is not a key frame, which leaves 31 bits for the
            // size.
            out_.AppendU32(e.size | (e.key != 0 ? 0 : kNotKeyFrame));
        }
        out_.EndChunk(ix);
        // Keeps the super index within the room reserved in the header; an entry more would be
        // patched over whatever follows it.
        if (s.super.size() < kSuperEntries)
            s.super.push_back(SuperEntry{at, static_cast<uint32_t>(out_.Position() - at), Clamp32(s.unitsInRiff)});
        // Saved because avih counts the frames of the first RIFF alone.
        if (riffCount_ == 1) s.unitsFirstRiff = s.unitsInRiff;
        s.unitsInRiff = 0;
    }
    out_.EndChunk(moviAt_);
    if (riffCount_ == 1 && compatibilityIndex_) {
        const uint64_t idx1 = out_.BeginChunk(FourCC("idx1"));
        for (const Entry& e : entries_) {
            // Unlike the ix## chunks, idx1 lists all streams together in file order, and its
            // offsets point at the chunk's header: the chunk at 5008 in the example above gets 4.
            const DWORD entry[4] = {streams_[e.stream].chunkId, e.key != 0 ? AVIIF_KEYFRAME : 0,
                                    static_cast<DWORD>(e.offset - (moviAt_ + 4)), e.size};
            out_.Append(entry, sizeof entry);
        }
        out_.EndChunk(idx1);
    }
    out_.EndChunk(riffAt_);
    // Keeps the capacity, so the next RIFF fills the list without allocating until it outgrows
    // this one.
    entries_.clear();
}

// Runs after CloseRiff, which still needs the old riffAt_ and moviAt_ to settle the sizes of the
// lists it ends.
void AviWriter::OpenRiff() {
    riffAt_ = out_.BeginList(FourCC("RIFF"), FourCC("AVIX"));
    moviAt_ = out_.BeginList(FourCC("LIST"), FourCC("movi"));
    ++riffCount_;
}

// Relies on CloseRiff having run for the last RIFF, which completes the super index entries and
// unitsFirstRiff.
void AviWriter::PatchHeader() {
    const Stream* video = nullptr;
    for (const Stream& s : streams_)
        if (video == nullptr && IsPicture(s.info)) video = &s;

    MainHeader main;
    uint64_t totalBytes = 0;
    double seconds = 0;
    for (const Stream& s : streams_) {
        totalBytes += s.bytes;
        // The longest stream sets the duration: 250 frames at 30000/1001 last 250 * 1001 / 30000 =
        // 8.34 seconds.
        if (s.info.rate != 0) seconds = std::max(seconds, static_cast<double>(s.units) * s.info.scale / s.info.rate);
        // The file's figure includes the 8-byte chunk header; the one in strh below does not.
        main.dwSuggestedBufferSize = std::max<DWORD>(main.dwSuggestedBufferSize, s.largestChunk + 8);
    }
    if (video != nullptr) {
        // Rounded to the nearest microsecond: 30000/1001 gives 33367.
        if (video->info.rate != 0)
            main.dwMicroSecPerFrame =
                static_cast<DWORD>(std::llround(1e6 * video->info.scale / static_cast<double>(video->info.rate)));
        // AVI 1.0 readers see the first RIFF only, so its frames are counted here; the count for
        // the whole file goes into dmlh.
        main.dwTotalFrames = Clamp32(riffCount_ == 1 ? video->units : video->unitsFirstRiff);
        main.dwWidth = static_cast<DWORD>(std::abs(video->info.width));
        main.dwHeight = static_cast<DWORD>(std::abs(video->info.height));
    }
    if (seconds > 0) main.dwMaxBytesPerSec = Clamp32(static_cast<uint64_t>(static_cast<double>(totalBytes) / seconds));
    main.dwFlags = AVIF_HASINDEX | (streams_.size() > 1 ? AVIF_ISINTERLEAVED : 0);
    main.dwStreams = static_cast<DWORD>(streams_.size());
    out_.Patch(avihAt_, &main, sizeof main);

    for (const Stream& s : streams_) {
        StreamHeader h;
        h.fccType = s.info.kind == AviStreamInfo::Kind::Video   ? FourCC("vids")
                    : s.info.kind == AviStreamInfo::Kind::Audio ? FourCC("auds")
                                                                : FourCC("iavs");
        h.fccHandler = s.info.handler;
        h.dwScale = s.info.scale;
        h.dwRate = s.info.rate;
        h.dwStart = s.info.startUnits;
        h.dwLength = Clamp32(s.units);
        h.dwSuggestedBufferSize = s.largestChunk;
        h.dwSampleSize = s.info.sampleSize;
        if (IsPicture(s.info)) {
            // Right and bottom of the rectangle, limited to what a signed 16-bit field holds; left
            // and top stay 0.
            h.rcFrame[2] = static_cast<int16_t>(std::min(std::abs(s.info.width), 32767));
            h.rcFrame[3] = static_cast<int16_t>(std::min(std::abs(s.info.height), 32767));
        }
        out_.Patch(s.strhAt, &h, sizeof h);

        BYTE indx[24] = {};
        // Four DWORDs an entry: a 64-bit offset, a size and a duration.
        const WORD longsPerEntry = 4;
        std::memcpy(indx, &longsPerEntry, 2);
        indx[2] = 0;
        indx[3] = AVI_INDEX_OF_INDEXES;
        const auto inUse = static_cast<DWORD>(s.super.size());
        std::memcpy(indx + 4, &inUse, 4);
        std::memcpy(indx + 8, &s.chunkId, 4);
        out_.Patch(s.indxAt, indx, sizeof indx);
        // The entries are patched where they were reserved, 16 bytes each.
        for (std::size_t k = 0; k < s.super.size(); ++k) {
            BYTE e[16];
            std::memcpy(e, &s.super[k].offset, 8);
            std::memcpy(e + 8, &s.super[k].size, 4);
            std::memcpy(e + 12, &s.super[k].duration, 4);
            // Behind the 24 fixed bytes; the entry with k = 2 lands at indxAt + 56.
            out_.Patch(s.indxAt + sizeof indx + 16 * k, e, sizeof e);
        }
    }
    const DWORD totalFrames = video != nullptr ? Clamp32(video->units) : 0;
    out_.PatchU32(dmlhAt_, totalFrames);
}

// Closing comes before patching, as it produces the last index entries and may write more to the
// file. Without a file begun, or when called twice, it does nothing and returns S_OK. The stream
// totals stay readable until the next Begin.
HRESULT AviWriter::Finish() {
    if (!begun_) return S_OK;
    CloseRiff();
    PatchHeader();
    begun_ = false;
    return out_.Flush();
}

}  // namespace win
