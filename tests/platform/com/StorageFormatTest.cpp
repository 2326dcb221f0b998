// The compound file format on its own: the bytes we write are checked with a
// small directory walker of the test's own, and damaged bytes must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/CompoundFile.h"

namespace {

using namespace win;
using cfb::Element;

// Reads little-endian bytes. The top byte is widened to unsigned before the shift, since 0x80 or
// more shifted by 24 would not fit a signed int. The caller must make sure that at + 3 lies inside
// the vector.
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Writes in the byte order that U32 reads; the damage cases use it to patch single fields.
void SetU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// kEnd closes a chain of sectors, and kNone stands for an absent sibling or child in the
// directory.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kNone = 0xFFFFFFFF;

// i * 7 alone repeats every 256 bytes, so two swapped sectors could look the same. The i >> 8 term
// shifts each block: byte 0 is seed and byte 256 is seed + 1.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

std::shared_ptr<Element> Stream(std::u16string name, std::vector<uint8_t> data) {
    auto e = std::make_shared<Element>();
    e->name = std::move(name);
    e->data = std::move(data);
    return e;
}

std::shared_ptr<Element> Storage(std::u16string name, std::vector<std::shared_ptr<Element>> children = {}) {
    auto e = std::make_shared<Element>();
    e->name = std::move(name);
    e->isStorage = true;
    e->children = std::move(children);
    return e;
}

// What the test reads of a version 3 file, independently of the reader
// under test: the FAT (header DIFAT and DIFAT chain) and the directory.
struct Parsed {
    // One directory entry as stored. The sibling and child fields are indexes into entries, start
    // is a sector number, and a color of 0 is red and 1 is black.
    struct Entry {
        std::u16string name;
        uint8_t type, color;
        uint32_t left, right, child, start;
        uint32_t size;
    };
    std::vector<uint32_t> fat;
    std::vector<Entry> entries;
    uint32_t difatSectors = 0;
};

// The header fills the first 512 bytes, so sector 0 begins at 512 and sector 2 at 1536.
const uint8_t* SectorAt(const std::vector<uint8_t>& file, uint32_t s) {
    return file.data() + (s + 1) * 512u;
}

// Collects the numbers of the FAT sectors, joins those sectors into one table, then follows that
// table through the directory. It needs a well-formed file, because it follows each chain until
// its end mark.
Parsed Parse(const std::vector<uint8_t>& file) {
    Parsed p;
    const uint32_t fatCount = U32(file, 44);
    p.difatSectors = U32(file, 72);
    std::vector<uint32_t> fatSectors;
    // The header has room for 109 sector numbers: 76 + 4 * 109 is 512, its very end.
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(U32(file, 76 + 4 * i));
    // A DIFAT sector holds 127 numbers, and its last four bytes, at 508, give the next such
    // sector. The count ends the loop, not an end mark: with 110 FAT sectors, one number is read
    // here; with 109 or fewer, the loop never runs.
    for (uint32_t d = U32(file, 68); fatSectors.size() < fatCount; d = U32(file, (d + 1) * 512 + 508)) {
        for (uint32_t i = 0; i < 127 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(file, (d + 1) * 512 + 4 * i));
    }
    // The sectors are appended in list order, so fat[s] is the sector that follows s in its chain.
    for (uint32_t s : fatSectors)
        for (uint32_t i = 0; i < 128; ++i)
            p.fat.push_back(U32(file, (s + 1) * 512 + 4 * i));
    // A directory sector holds four entries of 128 bytes, and an entry's index is its position
    // along this chain. at() throws if the chain leaves the FAT.
    for (uint32_t s = U32(file, 48); s != kEnd; s = p.fat.at(s)) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* e = SectorAt(file, s) + 128 * i;
            Parsed::Entry entry;
            // The stored length is in bytes and includes the terminator: "Big" has 8, which is 4
            // units and 3 characters. An unused entry has 0, and the test keeps that from going
            // below zero.
            const std::size_t units = e[64] / 2 > 0 ? e[64] / 2 - 1 : 0;
            for (std::size_t k = 0; k < units; ++k)
                entry.name.push_back(static_cast<char16_t>(e[2 * k] | (e[2 * k + 1] << 8)));
            entry.type = e[66];
            entry.color = e[67];
            // Copied because a cast pointer might be misaligned. The bytes are taken in host
            // order, so this counts on a little-endian machine.
            std::memcpy(&entry.left, e + 68, 4);
            std::memcpy(&entry.right, e + 72, 4);
            std::memcpy(&entry.child, e + 76, 4);
            std::memcpy(&entry.start, e + 116, 4);
            std::memcpy(&entry.size, e + 120, 4);
            p.entries.push_back(entry);
        }
    }
    return p;
}

// Checks one storage's tree of children: in order by CompareNames, root
// black, no red node with a red child, the same number of black nodes on
// every path. Answers the names in order.
std::vector<std::u16string> CheckTree(const Parsed& p, uint32_t root) {
    std::vector<std::u16string> names;
    // Returns the number of black nodes on a path down from id, where an absent child counts as 1:
    // a black leaf gives 2, a red leaf 1. Taking the name between the two subtrees yields the
    // names in tree order. It is a std::function so that the lambda can call itself.
    std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parentRed) -> int {
        if (id == kNone) return 1;
        const Parsed::Entry& e = p.entries.at(id);
        const bool red = e.color == 0;
        EXPECT_FALSE(red && parentRed) << "red node with a red parent";
        const int left = walk(e.left, red);
        names.push_back(e.name);
        const int right = walk(e.right, red);
        EXPECT_EQ(left, right) << "black heights differ below an entry";
        // Either side would do, as a difference has already been reported.
        return left + (red ? 0 : 1);
    };
    if (root != kNone) {
        EXPECT_EQ(p.entries.at(root).color, 1) << "the tree's root must be black";
    }
    walk(root, false);
    // Strictly less, so two names that compare equal fail as well.
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(cfb::CompareNames(names[i - 1], names[i]), 0);
    return names;
}

void ExpectSameTree(const Element& a, const Element& b, const std::string& where = "root") {
    EXPECT_EQ(a.isStorage, b.isStorage) << where;
    EXPECT_TRUE(a.data == b.data) << where << ": " << a.data.size() << " vs " << b.data.size() << " bytes";
    EXPECT_EQ(a.clsid, b.clsid) << where;
    EXPECT_EQ(a.stateBits, b.stateBits) << where;
    ASSERT_EQ(a.children.size(), b.children.size()) << where;
    // The two lists may be in different order, so children are matched by name. As the counts are
    // equal and names in a storage are unique, finding each child of a in b means that none is
    // extra.
    std::map<std::u16string, const Element*> byName;
    for (const auto& c : b.children)
        byName[c->name] = c.get();
    for (const auto& c : a.children) {
        auto it = byName.find(c->name);
        ASSERT_NE(it, byName.end()) << where << ": a child is missing";
        // where grows into a path such as root/Sub/Inner for the messages. This recurses once per
        // level, which suits shallow trees only.
        ExpectSameTree(*c, *it->second, where + "/" + std::string(c->name.begin(), c->name.end()));
    }
}

TEST(StorageFormat, HeaderOfWhatWeWrite) {
    Element root;
    root.isStorage = true;
    root.children.push_back(Stream(u"ActiveMovieGraph", Pattern(100, 1)));
    const std::vector<uint8_t> file = cfb::WriteCompoundFile(root);

    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);
    EXPECT_EQ(U16(file, 24), 0x003E) << "minor version";
    EXPECT_EQ(U16(file, 26), 3) << "major version";
    EXPECT_EQ(U16(file, 28), 0xFFFE) << "byte order";
    // The header stores sizes as powers of two: 9 for 512 and, below, 6 for 64.
    EXPECT_EQ(1u << U16(file, 30), 512u) << "sector size";
    EXPECT_EQ(1u << U16(file, 32), 64u) << "mini sector size";
    EXPECT_EQ(U32(file, 40), 0u) << "directory sector count (version 3)";
    EXPECT_EQ(U32(file, 56), 4096u) << "mini stream cutoff";
    EXPECT_EQ(file.size() % 512, 0u);
    EXPECT_EQ(U32(file, 68), kEnd) << "no DIFAT sector for a small file";
}

// Streams under 4096 bytes go to the mini stream; from 4096 on they take
// sectors of their own.
TEST(StorageFormat, ShortStreamsLiveInTheMiniStream) {
    struct Case {
        std::size_t size;
        bool mini;
    };
    for (const Case c :
         {Case{1, true}, Case{100, true}, Case{4095, true}, Case{4096, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.size);
        Element root;
        root.isStorage = true;
        root.children.push_back(Stream(u"S", Pattern(c.size, 3)));
        const std::vector<uint8_t> file = cfb::WriteCompoundFile(root);
        const Parsed p = Parse(file);
        // Entry 0 is the root. With a single child, its child field leads straight to the stream.
        const Parsed::Entry& stream = p.entries.at(p.entries.at(0).child);
        EXPECT_EQ(stream.size, c.size);
        if (c.mini) {
            // Each stream takes whole mini sectors of 64 bytes: 100 bytes need two, so 128, and
            // 4095 bytes need 64, so 4096.
            EXPECT_EQ(p.entries[0].size, (c.size + 63) / 64 * 64) << "the root's size is the mini stream's";
            EXPECT_NE(U32(file, 60), kEnd) << "a mini FAT exists";
        } else {
            EXPECT_EQ(p.entries[0].size, 0u);
            EXPECT_EQ(U32(file, 60), kEnd);
            // The stream's own chain holds its bytes.
            std::vector<uint8_t> bytes;
            // Gathers whole sectors, so the padding of the last one must be cut off before
            // comparing: 100000 bytes take 196 sectors, or 100352 bytes.
            for (uint32_t s = stream.start; s != kEnd; s = p.fat.at(s))
                bytes.insert(bytes.end(), SectorAt(file, s), SectorAt(file, s) + 512);
            bytes.resize(c.size);
            EXPECT_TRUE(bytes == Pattern(c.size, 3));
        }
    }
}

TEST(StorageFormat, RoundTripKeepsEveryElement) {
    Element root;
    root.isStorage = true;
    // The class id, and the state bits further down, are set so that losing either one on the way
    // would show.
    root.clsid = GUID::Parse("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
    // Sizes on both sides of the two limits, the 64-byte mini sector and the 4096-byte cutoff, as
    // well as an empty stream.
    for (std::size_t size : {0, 1, 63, 64, 65, 4095, 4096, 4097, 100 * 1024}) {
        const std::string digits = std::to_string(size);
        root.children.push_back(Stream(u"Stream" + std::u16string(digits.begin(), digits.end()),
                                       Pattern(size, static_cast<uint8_t>(size))));
    }
    auto inner = Storage(u"Inner", {Stream(u"Deep", Pattern(300, 9))});
    inner->stateBits = 0x1234;
    root.children.push_back(Storage(u"Sub", {Stream(u"ActiveMovieGraph", Pattern(5000, 5)), inner}));
    root.children.push_back(Storage(u"Empty"));
    root.children.push_back(Stream(u"\u0413\u0440\u0430\u0444", Pattern(10, 2)));

    const std::vector<uint8_t> file = cfb::WriteCompoundFile(root);
    Element back;
    // This shows only that writer and reader agree with each other; the tests that use Parse check
    // the layout independently.
    ASSERT_EQ(cfb::ReadCompoundFile(file, back), S_OK);
    ExpectSameTree(root, back);
}

// A file over 109 FAT sectors (about 7 MB) lists the rest in DIFAT sectors.
TEST(StorageFormat, LargeFileUsesDifatSectors) {
    Element root;
    root.isStorage = true;
    // 8 MB is 16384 sectors, and a FAT sector covers 128 of them, so the data alone needs 128 FAT
    // sectors, more than the header's 109.
    root.children.push_back(Stream(u"Big", Pattern(8 * 1024 * 1024, 4)));
    root.children.push_back(Stream(u"Small", Pattern(70, 8)));
    const std::vector<uint8_t> file = cfb::WriteCompoundFile(root);
    const Parsed p = Parse(file);
    EXPECT_GE(p.difatSectors, 1u);
    EXPECT_GT(U32(file, 44), 109u);
    Element back;
    ASSERT_EQ(cfb::ReadCompoundFile(file, back), S_OK);
    ExpectSameTree(root, back);
}

// Every count of children makes a valid red-black tree in name order.
TEST(StorageFormat, DirectoryTreesAreRedBlackInNameOrder) {
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        Element root;
        root.isStorage = true;
        for (int k = n - 1; k >= 0; --k) {
            // Names of several lengths and cases, added out of order.
            std::u16string name(1 + k % 5, static_cast<char16_t>((k % 2 ? u'a' : u'A') + k % 26));
            // Two digits keep the names unique, since k stays below 40: k = 27 gives "bbb27".
            name += static_cast<char16_t>(u'0' + k / 10);
            name += static_cast<char16_t>(u'0' + k % 10);
            root.children.push_back(Stream(name, {}));
        }
        const Parsed p = Parse(cfb::WriteCompoundFile(root));
        EXPECT_EQ(p.entries.at(0).name, u"Root Entry");
        EXPECT_EQ(p.entries.at(0).type, 5);
        // The size check catches entries that the tree doesn't reach, which the balance checks
        // alone would not notice.
        EXPECT_EQ(CheckTree(p, p.entries.at(0).child).size(), static_cast<std::size_t>(n));
    }
}

TEST(StorageFormat, NameOrderAndValidity) {
    struct Order {
        std::u16string a, b;
        int sign;
    };
    for (const Order& o : {
             Order{u"b", u"aa", -1},                        // the shorter first
             Order{u"abc", u"ABC", 0},                      // case does not count
             Order{u"a", u"_", -1},                         // by upper case: 'A' (0x41) < '_' (0x5F)
             Order{u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},  // beyond ASCII
             Order{u"\u0433\u0440\u0430\u0444", u"\u0413\u0420\u0410\u0424", 0},
             Order{u"ActiveMovieGraph", u"ActiveMovieGrapi", -1},
         }) {
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1.
        const int r = cfb::CompareNames(o.a, o.b);
        EXPECT_EQ((r > 0) - (r < 0), o.sign) << std::string(o.a.begin(), o.a.end());
    }
    // 31 characters and a terminator fill the 64-byte name field exactly, so 32 is one too many.
    EXPECT_TRUE(cfb::IsValidName(std::u16string(31, u'x')));
    // A leading control character is allowed, unlike the separators in the list below.
    EXPECT_TRUE(cfb::IsValidName(u"\u0005SummaryInformation"));
    for (const std::u16string& bad :
         {std::u16string(), std::u16string(32, u'x'), std::u16string(u"a/b"), std::u16string(u"a\\b"),
          std::u16string(u"a:b"), std::u16string(u"a!b")})
        EXPECT_FALSE(cfb::IsValidName(bad)) << std::string(bad.begin(), bad.end());
}

// Damaged files are refused, never followed into a loop or past the end.
TEST(StorageFormat, DamagedFilesAreRefused) {
    Element root;
    root.isStorage = true;
    root.children.push_back(Stream(u"Big", Pattern(20000, 6)));
    root.children.push_back(Stream(u"Small", Pattern(300, 7)));
    root.children.push_back(Storage(u"Sub", {Stream(u"X", Pattern(10, 1))}));
    const std::vector<uint8_t> good = cfb::WriteCompoundFile(root);
    const Parsed p = Parse(good);
    // The file is small enough for its first FAT sector to cover it, so the chain of any sector n
    // can be patched at 4 * n inside this one.
    const uint32_t fatSector = U32(good, 76);
    const uint32_t directory = U32(good, 48);
    // Treats the directory's sectors as adjacent: entry 4 is taken to lie right after the first
    // sector's four entries.
    auto entryAt = [&](uint32_t id) { return (directory + 1) * 512 + 128 * id; };
    // Looked up by name, because the writer decides which index a stream gets.
    uint32_t big = 0;
    for (uint32_t i = 0; i < p.entries.size(); ++i)
        if (p.entries[i].name == u"Big") big = i;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"cut after the header", [](std::vector<uint8_t>& f) { f.resize(512); }},
        {"cut inside the header", [](std::vector<uint8_t>& f) { f.resize(300); }},
        {"wrong byte order", [](std::vector<uint8_t>& f) { f[28] = 0xFF; }},
        {"sector size of version 4 in version 3", [](std::vector<uint8_t>& f) { f[30] = 12; }},
        {"FAT sector outside the file", [](std::vector<uint8_t>& f) { SetU32(f, 76, 100000); }},
        {"directory chain loops",
         [&](std::vector<uint8_t>& f) { SetU32(f, (fatSector + 1) * 512 + 4 * directory, directory); }},
        {"directory chain runs into the FAT",
         [&](std::vector<uint8_t>& f) { SetU32(f, (fatSector + 1) * 512 + 4 * directory, fatSector); }},
        {"first entry is no root", [&](std::vector<uint8_t>& f) { f[entryAt(0) + 66] = 1; }},
        {"sibling points at itself", [&](std::vector<uint8_t>& f) { SetU32(f, entryAt(big) + 68, big); }},
        {"sibling points back at the root",
         [&](std::vector<uint8_t>& f) { SetU32(f, entryAt(big) + 72, 0); }},
        {"sibling outside the directory",
         [&](std::vector<uint8_t>& f) { SetU32(f, entryAt(big) + 72, 5000); }},
        {"stream larger than its chain",
         [&](std::vector<uint8_t>& f) { SetU32(f, entryAt(big) + 120, 40000); }},
        {"stream larger than the file",
         [&](std::vector<uint8_t>& f) { SetU32(f, entryAt(big) + 120, 0x7FFFFFFF); }},
        {"stream chain loops",
         [&](std::vector<uint8_t>& f) {
             // Taking the stream's sectors to lie in a row, its second one now points back to the
             // first. 20000 bytes need 40 sectors, so a reader must notice that the chain repeats.
             const uint32_t start = p.entries[big].start;
             SetU32(f, (fatSector + 1) * 512 + 4 * (start + 1), start);
         }},
        {"two streams share a chain",
         [&](std::vector<uint8_t>& f) {
             for (uint32_t i = 0; i < p.entries.size(); ++i) {
                 if (p.entries[i].name == u"Small") {
                     // The new size also lifts Small over the 4096-byte cutoff, so its start is
                     // read as an ordinary sector number and both streams claim Big's sectors.
                     SetU32(f, entryAt(i) + 120, 20000);
                     SetU32(f, entryAt(i) + 116, p.entries[big].start);
                 }
             }
         }},
        {"name length beyond the field", [&](std::vector<uint8_t>& f) { f[entryAt(big) + 64] = 200; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so a refusal can only come from that one change.
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        Element back;
        EXPECT_EQ(cfb::ReadCompoundFile(bad, back), STG_E_DOCFILECORRUPT) << c.what;
    }

    Element back;
    // Without the signature the data is not a compound file at all, which gets another code than a
    // damaged one. Empty input is treated the same way.
    EXPECT_EQ(cfb::ReadCompoundFile(std::vector<uint8_t>(1024, 'x'), back), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(cfb::ReadCompoundFile({}, back), STG_E_FILEALREADYEXISTS);
}

// Deep nesting is written, read, copied and freed without recursion, so a
// hostile file cannot exhaust the stack.
TEST(StorageFormat, DeeplyNestedStoragesNeedNoDeepStack) {
    // With one stack frame or more per level, a recursive version would need 50000 nested calls.
    constexpr int kDepth = 50000;
    auto root = std::make_shared<Element>();
    root->isStorage = true;
    Element* at = root.get();
    for (int i = 0; i < kDepth; ++i) {
        at->children.push_back(Storage(u"S"));
        at = at->children.back().get();
    }
    at->children.push_back(Stream(u"Leaf", Pattern(10, 1)));

    const std::vector<uint8_t> file = cfb::WriteCompoundFile(*root);
    // Frees the whole chain at this point, so destroying nested elements is tested apart from
    // reading them.
    root.reset();
    Element back;
    ASSERT_EQ(cfb::ReadCompoundFile(file, back), S_OK);
    std::shared_ptr<Element> copy = cfb::CopyElement(back);
    int depth = 0;
    // Walks down in a loop for the same reason. It stops at the innermost storage, whose only
    // child is the stream.
    for (const Element* e = copy.get(); !e->children.empty() && e->children[0]->isStorage;
         e = e->children[0].get())
        ++depth;
    EXPECT_EQ(depth, kDepth);
}

}  // namespace
