/*
 * Turns the bytes of a compound file into a tree of Elements and back. Reading uses one Reader per
 * call: it checks the header, loads the FAT, then the directory, the mini FAT and the mini stream,
 * and last walks the directory to build the elements; the order matters, since each step looks
 * things up in what was loaded before. Writing lays out the directory, places the streams, settles
 * where the regions start, and then fills one zeroed buffer. Nested storages are handled with
 * explicit work lists, so deep nesting costs heap and not call stack. CompareNames supplies the
 * sibling order the written trees are built on.
 */
#include "platform/com/CompoundFile.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace win::cfb {

namespace {

// Sector numbers with a meaning of their own.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
// As an index this lies above any possible sector count, so the range checks in the reader also
// reject a chain that ends too early.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// The same value as kFreeSector but in another number space: this one stands in for a directory
// entry number, where 0 is the root and so cannot mean "none".
constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Type 0 is an unused slot; WriteFreeEntry gets it from the zeroed buffer.
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

constexpr std::size_t kSectorSize = 512;  // what we write (version 3)
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::size_t kEntrySize = 128;
// The header's list of FAT sectors starts at byte 76 and holds 109 numbers of 4 bytes, which ends
// exactly at byte 512.
constexpr std::size_t kHeaderDifatCount = 109;

// Header fields, by offset.
constexpr std::size_t kOffMinorVersion = 24;
constexpr std::size_t kOffMajorVersion = 26;
constexpr std::size_t kOffByteOrder = 28;
constexpr std::size_t kOffSectorShift = 30;
constexpr std::size_t kOffMiniSectorShift = 32;
constexpr std::size_t kOffFatCount = 44;
constexpr std::size_t kOffFirstDirectory = 48;
constexpr std::size_t kOffMiniCutoff = 56;
constexpr std::size_t kOffFirstMiniFat = 60;
constexpr std::size_t kOffMiniFatCount = 64;
constexpr std::size_t kOffFirstDifat = 68;
constexpr std::size_t kOffDifatCount = 72;
constexpr std::size_t kOffDifat = 76;

// Directory entry fields, by offset.
constexpr std::size_t kOffNameLength = 64;
constexpr std::size_t kOffType = 66;
constexpr std::size_t kOffColor = 67;
constexpr std::size_t kOffLeft = 68;
constexpr std::size_t kOffRight = 72;
constexpr std::size_t kOffChild = 76;
constexpr std::size_t kOffClsid = 80;
constexpr std::size_t kOffStateBits = 96;
constexpr std::size_t kOffCreationTime = 100;
constexpr std::size_t kOffModifiedTime = 108;
constexpr std::size_t kOffStart = 116;
constexpr std::size_t kOffSize = 120;

// Little-endian fields.
uint16_t Get16(const uint8_t* p) {
    // Assembling values byte by byte makes the result independent of the host's byte order and of
    // the pointer's alignment.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(Get16(p)) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}
uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The first three GUID fields are stored little-endian, while Data4 is a plain byte sequence and
// is copied as it stands.
CLSID GetClsid(const uint8_t* p) {
    CLSID id;
    id.Data1 = Get32(p);
    id.Data2 = Get16(p + 4);
    id.Data3 = Get16(p + 6);
    std::memcpy(id.Data4, p + 8, 8);
    return id;
}
void PutClsid(uint8_t* p, const CLSID& id) {
    Put32(p, id.Data1);
    Put16(p + 4, id.Data2);
    Put16(p + 6, id.Data3);
    std::memcpy(p + 8, id.Data4, 8);
}

// The simple upper-case mapping of one code unit; surrogates stand for themselves.
char16_t UpperCodeUnit(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const UChar32 upper = u_toupper(c);
    // Names are compared unit by unit, so an upper-case form that does not fit in one UTF-16 unit
    // is dropped and the character stands for itself.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

// Rounds up: 65 bytes in units of 64 give 2, and 0 bytes give 0, so empty regions take no sectors.
// d must not be 0.
std::size_t CeilDiv(std::size_t n, std::size_t d) {
    return (n + d - 1) / d;
}

// Copies what the file stores about one element. Children are left to the caller, and openCount
// and reverted keep their defaults because no object has the copy open.
std::shared_ptr<Element> CopyFields(const Element& from) {
    auto to = std::make_shared<Element>();
    to->name = from.name;
    to->isStorage = from.isStorage;
    to->clsid = from.clsid;
    to->stateBits = from.stateBits;
    to->creationTime = from.creationTime;
    to->modifiedTime = from.modifiedTime;
    to->data = from.data;
    return to;
}

// ---- Writing ---------------------------------------------------------------

struct DirectoryEntry {
    // Borrowed from the tree being written, which must stay unchanged while the entries are in
    // use.
    const Element* element;
    uint8_t type;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    uint8_t color = kBlack;
    // For a stream in the mini stream this counts mini sectors, for a longer one regular sectors;
    // the size compared with kMiniStreamCutoff tells which. Empty streams and storages keep
    // kEndOfChain here.
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
};

// Links entries [lo, hi), sorted by name, into a balanced tree and answers its
// root. Subtree sizes differ by at most one, so every level but the deepest is
// full: the deepest level red, the others black, makes a red-black tree.
uint32_t LinkTree(std::vector<DirectoryEntry>& entries, uint32_t lo, uint32_t hi, int depth, int deepest) {
    if (lo >= hi) return kNoStream;
    // The middle entry becomes the subtree's root. For five entries 0 to 4 the root is 2, its
    // children are 1 and 4, and 0 and 3 hang below them at depth 2, the red level.
    const uint32_t mid = lo + (hi - lo) / 2;
    entries[mid].left = LinkTree(entries, lo, mid, depth + 1, deepest);
    entries[mid].right = LinkTree(entries, mid + 1, hi, depth + 1, deepest);
    // The depth > 0 test keeps the root black when a storage has a single child and the root is
    // itself the deepest level.
    entries[mid].color = depth == deepest && depth > 0 ? kRed : kBlack;
    return mid;
}

// The directory in the order of its entry numbers: the root first, and the
// children of each storage together, sorted, as one tree.
std::vector<DirectoryEntry> LayOutDirectory(const Element& root) {
    std::vector<DirectoryEntry> entries{{&root, kTypeRoot}};
    // Storages wait here as entry numbers and not as pointers, because entries grows inside the
    // loop and may move its contents.
    std::vector<std::size_t> storages{0};
    while (!storages.empty()) {
        const std::size_t parent = storages.back();
        storages.pop_back();
        std::vector<const Element*> sorted;
        for (const auto& child : entries[parent].element->children)
            sorted.push_back(child.get());
        if (sorted.empty()) continue;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Element* a, const Element* b) {
            return CompareNames(a->name, b->name) < 0;
        });
        // The children take consecutive numbers from here on, so the sorted range can be linked in
        // place and a tree link is simply an index into entries.
        const auto first = static_cast<uint32_t>(entries.size());
        for (const Element* child : sorted) {
            entries.push_back({child, child->isStorage ? kTypeStorage : kTypeStream});
            if (child->isStorage) storages.push_back(entries.size() - 1);
        }
        const auto count = static_cast<uint32_t>(sorted.size());
        // The depth of the lowest level with the root at 0: 5 children have bit width 3, so 2; 1
        // child gives 0. An empty storage was skipped above and keeps kNoStream as its child.
        const int deepest = std::bit_width(count) - 1;
        entries[parent].child = LinkTree(entries, first, first + count, 0, deepest);
    }
    return entries;
}

// Fills one slot and leaves out the fields that are to be zero, so p must point at zeroed bytes.
// That covers the name's terminator and padding as well as a stream's class, state bits and times.
void WriteEntry(uint8_t* p, const DirectoryEntry& entry) {
    const std::u16string_view name = entry.type == kTypeRoot ? std::u16string_view(u"Root Entry")
                                                             : std::u16string_view(entry.element->name);
    const std::size_t units = std::min(name.size(), kMaxNameLength);
    for (std::size_t i = 0; i < units; ++i)
        Put16(p + 2 * i, name[i]);
    // The stored length is in bytes and counts the terminator: "Root Entry" has 10 units and gives
    // 22.
    Put16(p + kOffNameLength, static_cast<uint16_t>((units + 1) * 2));
    p[kOffType] = entry.type;
    p[kOffColor] = entry.color;
    Put32(p + kOffLeft, entry.left);
    Put32(p + kOffRight, entry.right);
    Put32(p + kOffChild, entry.child);
    if (entry.type != kTypeStream) {
        PutClsid(p + kOffClsid, entry.element->clsid);
        Put32(p + kOffStateBits, entry.element->stateBits);
        // The root's creation time must be zero; a stream has no times.
        if (entry.type == kTypeStorage) Put64(p + kOffCreationTime, entry.element->creationTime);
        Put64(p + kOffModifiedTime, entry.element->modifiedTime);
    }
    // A storage has no data of its own, so its start is written as 0 and not as the default
    // end-of-chain mark. The root is different: its start and size describe the mini stream.
    Put32(p + kOffStart, entry.type == kTypeStorage ? 0 : entry.start);
    Put64(p + kOffSize, entry.size);
}

void WriteFreeEntry(uint8_t* p) {
    // The links must be set even in an unused slot, since the zero already in the buffer would
    // name entry 0, the root.
    Put32(p + kOffLeft, kNoStream);
    Put32(p + kOffRight, kNoStream);
    Put32(p + kOffChild, kNoStream);
}

// ---- Reading ---------------------------------------------------------------

// The raw fields of one directory entry.
struct RawEntry {
    std::u16string name;
    uint8_t type = 0;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    CLSID clsid{};
    DWORD stateBits = 0;
    uint64_t creationTime = 0;
    uint64_t modifiedTime = 0;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
};

class Reader {
public:
    // The reader keeps only a view, so the bytes must outlive it. The tables are appended to and
    // not reset, so one Reader serves one Read.
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    HRESULT Read(Element& root);

private:
    static constexpr HRESULT kCorrupt = STG_E_DOCFILECORRUPT;

    // Copies sector s into out (sectorSize_ bytes); a last sector cut short
    // by the end of the file reads as zeros past it.
    void CopySector(uint32_t s, uint8_t* out) const {
        // Sector 0 comes right after the header, which fills one sector: with 512-byte sectors,
        // sector 2 starts at 1536. s must be below sectorCount_, otherwise the subtraction in the
        // next line would wrap round.
        const std::size_t offset = (static_cast<std::size_t>(s) + 1) * sectorSize_;
        const std::size_t have = std::min(sectorSize_, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, have);
        std::memset(out + have, 0, sectorSize_ - have);
    }

    // Claims a sector for one structure; false when it is outside the file or
    // another structure has it.
    bool Claim(uint32_t s) {
        if (s >= sectorCount_ || used_[s]) return false;
        // Marks are not taken back. This is what ends a walk over a looping chain: the second
        // visit to a sector fails.
        used_[s] = true;
        return true;
    }

    // The sectors of a chain up to its end, each claimed.
    bool FollowChain(uint32_t start, std::vector<uint32_t>& chain) {
        for (uint32_t s = start; s != kEndOfChain; s = fat_[s]) {
            // The range test has to come first, because the loop step reads fat_[s]. On false,
            // chain holds the sectors found up to then.
            if (s >= fat_.size() || !Claim(s)) return false;
            chain.push_back(s);
        }
        return true;
    }

    // The bytes of a whole chain.
    bool ReadChain(uint32_t start, std::vector<uint8_t>& out) {
        std::vector<uint32_t> chain;
        if (!FollowChain(start, chain)) return false;
        // The result is whole sectors, so it may be longer than the structure inside; Read trims
        // the mini stream to its stated size afterwards.
        out.resize(chain.size() * sectorSize_);
        for (std::size_t i = 0; i < chain.size(); ++i)
            CopySector(chain[i], out.data() + i * sectorSize_);
        return true;
    }

    HRESULT ReadFat();
    std::optional<RawEntry> Entry(uint32_t id) const;
    bool ReadStream(const RawEntry& entry, std::vector<uint8_t>& data);

    // Borrowed from the caller of ReadCompoundFile.
    std::span<const uint8_t> bytes_;
    uint16_t majorVersion_ = 0;
    std::size_t sectorSize_ = 0;
    // Sectors after the header, counting a last one that is cut short.
    uint32_t sectorCount_ = 0;
    // Read replaces this with the header's value, so a file is split between mini and regular
    // streams by its own limit.
    uint64_t miniCutoff_ = kMiniStreamCutoff;
    // One mark per sector, shared by the FAT, the directory, the mini FAT, the mini stream and the
    // regular streams, so that no two of them can overlap.
    std::vector<bool> used_;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    // The counterpart of used_ for mini sectors, which are numbered separately from 0.
    std::vector<bool> miniUsed_;
    std::vector<uint8_t> miniStream_;
    std::vector<uint8_t> directory_;
};

HRESULT Reader::ReadFat() {
    const uint8_t* header = bytes_.data();
    const uint32_t fatCount = Get32(header + kOffFatCount);
    // There cannot be more FAT sectors than sectors in the file; checking first also bounds the
    // memory taken below.
    if (fatCount > sectorCount_) return kCorrupt;
    std::vector<uint32_t> fatSectors;
    for (std::size_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Get32(header + kOffDifat + 4 * i));
    std::vector<uint8_t> sector(sectorSize_);
    const std::size_t perSector = sectorSize_ / 4;
    // Numbers past the header's 109 come from the DIFAT sectors. With 512-byte sectors each gives
    // 127 numbers, and its 128th is the next DIFAT sector. The loop runs until fatCount numbers
    // are found, so a list that ends early fails in Claim.
    for (uint32_t s = Get32(header + kOffFirstDifat); fatSectors.size() < fatCount;) {
        if (!Claim(s)) return kCorrupt;
        CopySector(s, sector.data());
        for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(sector.data() + 4 * i));
        s = Get32(sector.data() + 4 * (perSector - 1));
    }
    fat_.reserve(fatSectors.size() * perSector);
    // The FAT is joined in list order, not in file order: entry n of the table describes sector n,
    // so swapping two FAT sectors would redirect chains.
    for (uint32_t s : fatSectors) {
        if (!Claim(s)) return kCorrupt;
        CopySector(s, sector.data());
        for (std::size_t i = 0; i < perSector; ++i)
            fat_.push_back(Get32(sector.data() + 4 * i));
    }
    return S_OK;
}

std::optional<RawEntry> Reader::Entry(uint32_t id) const {
    // Covers an empty directory too, in which even entry 0 does not exist.
    if (static_cast<std::size_t>(id) >= directory_.size() / kEntrySize) return std::nullopt;
    const uint8_t* p = directory_.data() + static_cast<std::size_t>(id) * kEntrySize;
    RawEntry e;
    const uint16_t nameBytes = Get16(p + kOffNameLength);
    if (nameBytes > 64 || nameBytes % 2 != 0) return std::nullopt;
    // The last unit is the terminator and is left out: 22 bytes are 11 units and give 10
    // characters. A length of 0 gives an empty name.
    for (std::size_t i = 0; i + 1 < nameBytes / 2u; ++i)
        e.name.push_back(static_cast<char16_t>(Get16(p + 2 * i)));
    e.type = p[kOffType];
    e.left = Get32(p + kOffLeft);
    e.right = Get32(p + kOffRight);
    e.child = Get32(p + kOffChild);
    e.clsid = GetClsid(p + kOffClsid);
    e.stateBits = Get32(p + kOffStateBits);
    e.creationTime = Get64(p + kOffCreationTime);
    e.modifiedTime = Get64(p + kOffModifiedTime);
    e.start = Get32(p + kOffStart);
    // A version 3 file keeps only 32 bits of size; the upper half may hold junk.
    e.size = majorVersion_ == 3 ? Get32(p + kOffSize) : Get64(p + kOffSize);
    return e;
}

bool Reader::ReadStream(const RawEntry& entry, std::vector<uint8_t>& data) {
    // A stream cannot be larger than the file, so a damaged size is turned down before memory is
    // allocated for it.
    if (entry.size > bytes_.size()) return false;
    const auto size = static_cast<std::size_t>(entry.size);
    data.resize(size);
    if (size == 0) return true;
    // Short streams are followed through the mini FAT, with offsets into miniStream_ and not into
    // the file.
    if (entry.size < miniCutoff_) {
        const std::size_t miniCount = miniStream_.size() / kMiniSectorSize;
        uint32_t s = entry.start;
        for (std::size_t done = 0; done < size; done += kMiniSectorSize) {
            // Both limits are needed: the mini stream bounds the copy, the mini FAT bounds the
            // lookup of the next link, and the two may differ in length.
            if (s >= miniCount || s >= miniFat_.size() || miniUsed_[s]) return false;
            miniUsed_[s] = true;
            // The last piece is cut to the stream's size: 100 bytes take 64 from the first mini
            // sector and 36 from the second.
            std::memcpy(data.data() + done, miniStream_.data() + s * kMiniSectorSize,
                        std::min(kMiniSectorSize, size - done));
            s = miniFat_[s];
        }
        return true;
    }
    std::vector<uint8_t> sector(sectorSize_);
    uint32_t s = entry.start;
    // The size decides how many sectors are read. A chain that stops early fails the range check,
    // while links past the last needed sector are not followed.
    for (std::size_t done = 0; done < size; done += sectorSize_) {
        if (s >= fat_.size() || !Claim(s)) return false;
        CopySector(s, sector.data());
        std::memcpy(data.data() + done, sector.data(), std::min(sectorSize_, size - done));
        s = fat_[s];
    }
    return true;
}

HRESULT Reader::Read(Element& root) {
    // Tested before the length, so a short file that is something else gets the "no storage"
    // answer and one that starts with the signature counts as damaged.
    if (!HasSignature(bytes_)) return STG_E_FILEALREADYEXISTS;
    if (bytes_.size() < kSectorSize) return kCorrupt;
    const uint8_t* header = bytes_.data();
    majorVersion_ = Get16(header + kOffMajorVersion);
    const uint16_t shift = Get16(header + kOffSectorShift);
    if (Get16(header + kOffByteOrder) != 0xFFFE || Get16(header + kOffMiniSectorShift) != 6) return kCorrupt;
    // The version fixes the sector size: version 3 goes with shift 9 (512 bytes), version 4 with
    // shift 12 (4096 bytes).
    if (!(majorVersion_ == 3 && shift == 9) && !(majorVersion_ == 4 && shift == 12)) return kCorrupt;
    sectorSize_ = std::size_t{1} << shift;
    if (bytes_.size() < sectorSize_) return kCorrupt;
    // The header takes a full sector in both versions. With 512-byte sectors a file of 1600 bytes
    // has 1088 left, which makes 3 sectors, the last with 64 bytes.
    const std::size_t sectors = CeilDiv(bytes_.size() - sectorSize_, sectorSize_);
    // The cap keeps the special sector numbers out of range for Claim, and the count within 32
    // bits.
    sectorCount_ = static_cast<uint32_t>(std::min<std::size_t>(sectors, kMaxRegularSector + std::size_t{1}));
    used_.assign(sectorCount_, false);
    miniCutoff_ = Get32(header + kOffMiniCutoff);

    if (HRESULT hr = ReadFat(); FAILED(hr)) return hr;
    if (!ReadChain(Get32(header + kOffFirstDirectory), directory_)) return kCorrupt;
    const uint32_t firstMiniFat = Get32(header + kOffFirstMiniFat);
    if (Get32(header + kOffMiniFatCount) != 0 && firstMiniFat != kEndOfChain) {
        std::vector<uint8_t> bytes;
        if (!ReadChain(firstMiniFat, bytes)) return kCorrupt;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
            miniFat_.push_back(Get32(bytes.data() + i));
    }

    const std::optional<RawEntry> rootEntry = Entry(0);
    if (!rootEntry || rootEntry->type != kTypeRoot) return kCorrupt;
    // The root entry's start and size describe the mini stream. It must be loaded before the tree
    // is walked, because ReadStream copies short streams out of it.
    if (rootEntry->size > 0) {
        if (rootEntry->size > bytes_.size() || !ReadChain(rootEntry->start, miniStream_)) return kCorrupt;
        if (miniStream_.size() < rootEntry->size) return kCorrupt;
        // Cut to the stated size rounded up to whole mini sectors, so 100 becomes 128. This never
        // grows the buffer, since a sector is a multiple of 64 bytes.
        miniStream_.resize(CeilDiv(static_cast<std::size_t>(rootEntry->size), kMiniSectorSize) *
                           kMiniSectorSize);
    }
    miniUsed_.assign(miniStream_.size() / kMiniSectorSize, false);

    // Nothing in root changes before this point. A failure in the walk below leaves it with the
    // part read so far.
    root.name = rootEntry->name;
    root.isStorage = true;
    root.clsid = rootEntry->clsid;
    root.stateBits = rootEntry->stateBits;
    root.creationTime = rootEntry->creationTime;
    root.modifiedTime = rootEntry->modifiedTime;
    root.data.clear();
    root.children.clear();

    // Each storage's tree of children, walked in order with a stack of our
    // own; an entry met twice means a loop or a shared child.
    std::vector<bool> seen(directory_.size() / kEntrySize, false);
    seen[0] = true;
    // The raw parent pointers stay valid because every new element is held by its parent's
    // children, and moving a shared_ptr does not move the element.
    std::vector<std::pair<uint32_t, Element*>> storages{{rootEntry->child, &root}};
    while (!storages.empty()) {
        auto [current, parent] = storages.back();
        storages.pop_back();
        // Holds the entries whose left subtree is being visited. The walk goes left, then the
        // entry, then right, so children arrive in the order the tree gives them; neither that
        // order nor the colours are checked.
        std::vector<RawEntry> path;
        while (current != kNoStream || !path.empty()) {
            while (current != kNoStream) {
                std::optional<RawEntry> entry = Entry(current);
                // Entry fails for a number outside the directory, so testing it first keeps the
                // index into seen in range.
                if (!entry || seen[current]) return kCorrupt;
                seen[current] = true;
                current = entry->left;
                path.push_back(std::move(*entry));
            }
            RawEntry entry = std::move(path.back());
            path.pop_back();
            current = entry.right;
            if (entry.type != kTypeStorage && entry.type != kTypeStream) return kCorrupt;
            auto element = std::make_shared<Element>();
            element->name = std::move(entry.name);
            element->isStorage = entry.type == kTypeStorage;
            element->clsid = entry.clsid;
            element->stateBits = entry.stateBits;
            element->creationTime = entry.creationTime;
            element->modifiedTime = entry.modifiedTime;
            if (element->isStorage) {
                // A storage's own children are read later, from this list; its data stays empty.
                storages.emplace_back(entry.child, element.get());
            } else if (!ReadStream(entry, element->data)) {
                return kCorrupt;
            }
            parent->children.push_back(std::move(element));
        }
    }
    return S_OK;
}

}  // namespace

Element::~Element() {
    // Takes apart the children that nobody else holds without recursing, so
    // that a deeply nested tree cannot exhaust the stack.
    std::vector<std::shared_ptr<Element>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<Element> element = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that pending held the last reference. Its children move up into the
        // list, and the element then dies at the end of this pass with none left, so its own
        // destructor has nothing to walk. An element held elsewhere keeps its subtree.
        if (element && element.use_count() == 1) {
            for (auto& child : element->children)
                pending.push_back(std::move(child));
            element->children.clear();
        }
    }
}

std::shared_ptr<Element> CopyElement(const Element& element) {
    std::shared_ptr<Element> top = CopyFields(element);
    // Pairs of an original and its copy whose children are still to be made. The copies are owned
    // through top, so the raw pointers hold while the loop runs.
    std::vector<std::pair<const Element*, Element*>> work{{&element, top.get()}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        to->children.reserve(from->children.size());
        for (const auto& child : from->children) {
            std::shared_ptr<Element> copy = CopyFields(*child);
            work.emplace_back(child.get(), copy.get());
            to->children.push_back(std::move(copy));
        }
    }
    return top;
}

bool HasSignature(std::span<const uint8_t> bytes) {
    // The length test must come first, since memcmp reads the full signature.
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

HRESULT ReadCompoundFile(std::span<const uint8_t> bytes, Element& root) {
    Reader reader(bytes);
    return reader.Read(root);
}

std::vector<uint8_t> WriteCompoundFile(const Element& root) {
    std::vector<DirectoryEntry> entries = LayOutDirectory(root);

    // Streams: the short ones into the mini stream, the others into sectors
    // of their own, each stream's sectors consecutive.
    std::vector<uint32_t> miniFat;
    std::size_t miniSectors = 0;
    std::size_t streamSectors = 0;
    for (DirectoryEntry& entry : entries) {
        if (entry.type != kTypeStream) continue;
        entry.size = entry.element->data.size();
        if (entry.size == 0) continue;
        if (entry.size < kMiniStreamCutoff) {
            const std::size_t count = CeilDiv(entry.element->data.size(), kMiniSectorSize);
            entry.start = static_cast<uint32_t>(miniSectors);
            // Mini sectors are handed out in sequence, so each link is the next number. A first
            // stream of 100 bytes takes mini sectors 0 and 1, with the entries 1 and kEndOfChain.
            for (std::size_t i = 1; i <= count; ++i)
                miniFat.push_back(i < count ? static_cast<uint32_t>(miniSectors + i) : kEndOfChain);
            miniSectors += count;
        } else {
            // Regular streams come first in the file, so this running count is already the final
            // sector number. A stream of 4096 bytes takes 8 sectors.
            entry.start = static_cast<uint32_t>(streamSectors);
            streamSectors += CeilDiv(entry.element->data.size(), kSectorSize);
        }
    }

    // The sectors in file order: streams, the mini stream, the mini FAT, the
    // directory, the FAT, the DIFAT.
    const std::size_t perSector = kSectorSize / 4;
    const std::size_t miniStreamStart = streamSectors;
    const std::size_t miniStreamCount = CeilDiv(miniSectors * kMiniSectorSize, kSectorSize);
    const std::size_t miniFatStart = miniStreamStart + miniStreamCount;
    const std::size_t miniFatCount = CeilDiv(miniFat.size(), perSector);
    const std::size_t directoryStart = miniFatStart + miniFatCount;
    const std::size_t directoryCount = CeilDiv(entries.size(), kSectorSize / kEntrySize);
    const std::size_t fatStart = directoryStart + directoryCount;
    std::size_t fatCount = 0;
    std::size_t difatCount = 0;
    // The FAT must also describe its own sectors and those of the DIFAT, so the counts are
    // repeated until they hold. With 128 sectors before it, one FAT sector makes 129 in total,
    // which needs two; 130 still needs two, and the loop stops. The counts only grow, by ever
    // smaller steps.
    for (;;) {
        const std::size_t total = fatStart + fatCount + difatCount;
        const std::size_t needFat = CeilDiv(total, perSector);
        const std::size_t needDifat =
            needFat > kHeaderDifatCount ? CeilDiv(needFat - kHeaderDifatCount, perSector - 1) : 0;
        if (needFat == fatCount && needDifat == difatCount) break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    const std::size_t difatStart = fatStart + fatCount;
    const std::size_t total = difatStart + difatCount;

    std::vector<uint32_t> fat(fatCount * perSector, kFreeSector);
    // Links count consecutive sectors and closes the chain; a count of 0 writes nothing, which
    // suits empty regions.
    auto chain = [&fat](std::size_t start, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            fat[start + i] = i + 1 < count ? static_cast<uint32_t>(start + i + 1) : kEndOfChain;
    };
    for (const DirectoryEntry& entry : entries) {
        if (entry.type == kTypeStream && entry.size >= kMiniStreamCutoff)
            chain(entry.start, CeilDiv(entry.element->data.size(), kSectorSize));
    }
    chain(miniStreamStart, miniStreamCount);
    chain(miniFatStart, miniFatCount);
    chain(directoryStart, directoryCount);
    // FAT and DIFAT sectors are marked with their own values and not chained, since readers find
    // them through the DIFAT.
    std::fill_n(fat.begin() + static_cast<std::ptrdiff_t>(fatStart), fatCount, kFatSector);
    std::fill_n(fat.begin() + static_cast<std::ptrdiff_t>(difatStart), difatCount, kDifatSector);
    if (miniSectors > 0) {
        // Without short streams the root keeps its defaults, an end-of-chain start and size 0, and
        // Read then loads no mini stream.
        entries[0].start = static_cast<uint32_t>(miniStreamStart);
        entries[0].size = miniSectors * kMiniSectorSize;
    }

    // One sector more than total, for the header. The zero fill is relied on later: for the tails
    // of last sectors and for the entry fields that WriteEntry and WriteFreeEntry skip.
    std::vector<uint8_t> file((total + 1) * kSectorSize, 0);
    auto sector = [&file](std::size_t s) { return file.data() + (s + 1) * kSectorSize; };

    uint8_t* header = file.data();
    std::memcpy(header, kSignature, sizeof kSignature);
    Put16(header + kOffMinorVersion, 0x003E);
    Put16(header + kOffMajorVersion, 3);
    Put16(header + kOffByteOrder, 0xFFFE);
    Put16(header + kOffSectorShift, 9);
    Put16(header + kOffMiniSectorShift, 6);
    Put32(header + kOffFatCount, static_cast<uint32_t>(fatCount));
    Put32(header + kOffFirstDirectory, static_cast<uint32_t>(directoryStart));
    Put32(header + kOffMiniCutoff, static_cast<uint32_t>(kMiniStreamCutoff));
    Put32(header + kOffFirstMiniFat, miniFatCount > 0 ? static_cast<uint32_t>(miniFatStart) : kEndOfChain);
    Put32(header + kOffMiniFatCount, static_cast<uint32_t>(miniFatCount));
    Put32(header + kOffFirstDifat, difatCount > 0 ? static_cast<uint32_t>(difatStart) : kEndOfChain);
    Put32(header + kOffDifatCount, static_cast<uint32_t>(difatCount));
    for (std::size_t i = 0; i < kHeaderDifatCount; ++i)
        Put32(header + kOffDifat + 4 * i, i < fatCount ? static_cast<uint32_t>(fatStart + i) : kFreeSector);

    // The DIFAT sectors list the FAT sectors past the header's 109, the last
    // entry of each pointing at the next.
    for (std::size_t d = 0; d < difatCount; ++d) {
        uint8_t* p = sector(difatStart + d);
        for (std::size_t i = 0; i + 1 < perSector; ++i) {
            // Continues the numbering after the header's list: the first slot of DIFAT sector 0 is
            // FAT sector 109, that of sector 1 is 236.
            const std::size_t index = kHeaderDifatCount + d * (perSector - 1) + i;
            Put32(p + 4 * i, index < fatCount ? static_cast<uint32_t>(fatStart + index) : kFreeSector);
        }
        Put32(p + 4 * (perSector - 1),
              d + 1 < difatCount ? static_cast<uint32_t>(difatStart + d + 1) : kEndOfChain);
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
        Put32(sector(fatStart) + 4 * i, fat[i]);

    // The rest of the last mini FAT sector is marked free, as a zero there would read as a link to
    // mini sector 0.
    for (std::size_t i = 0; i < miniFatCount * perSector; ++i)
        Put32(sector(miniFatStart) + 4 * i, i < miniFat.size() ? miniFat[i] : kFreeSector);

    // The directory fills whole sectors of 4 slots: five entries take two sectors, and the three
    // slots left over are written as free.
    for (std::size_t i = 0; i < directoryCount * (kSectorSize / kEntrySize); ++i) {
        uint8_t* p = sector(directoryStart) + i * kEntrySize;
        if (i < entries.size()) {
            WriteEntry(p, entries[i]);
        } else {
            WriteFreeEntry(p);
        }
    }

    for (const DirectoryEntry& entry : entries) {
        if (entry.type != kTypeStream || entry.size == 0) continue;
        const std::vector<uint8_t>& data = entry.element->data;
        // The mini stream's sectors are consecutive here, so a mini sector number becomes a plain
        // byte offset: start 9 is 576 bytes in, 64 bytes into its second sector.
        uint8_t* to = entry.size < kMiniStreamCutoff ? sector(miniStreamStart) + entry.start * kMiniSectorSize
                                                     : sector(entry.start);
        std::memcpy(to, data.data(), data.size());
    }
    return file;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
    // Length outranks spelling, so "z" sorts before "aa". Changing this order would make the
    // written trees unsearchable for readers that expect it.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Both sides are upper-cased, so "Data" and "DATA" compare as 0.
        const char16_t x = UpperCodeUnit(a[i]);
        const char16_t y = UpperCodeUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool IsValidName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           name.find_first_of(u"/\\:!") == std::u16string_view::npos;
}

}  // namespace win::cfb
