// Structured storage in real files: round trips, transactions, the rules of
// names and modes, and a check of our files by an independent reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Storage.h"
#include "platform/win32/WinString.h"

namespace {

using namespace win;

// Drives the structured storage calls against real files in a per-test temporary folder and
// compares what comes back byte for byte. Most tests take one path: create a root, fill it through
// helpers that open and release each element, commit or release the root, then open the file again
// or let a second reader look at it. Releases are part of the checks, because an element can be
// open once at a time and a direct root reaches its file without a commit. Test data comes from a
// seeded generator, so writer and checker rebuild the same bytes independently. The last test
// hands a file to an external Python parser.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Without STGM_CREATE the same mode serves two purposes: it opens an existing element for writing,
// and it makes a create call fail when the name is taken.
constexpr DWORD kElementWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kElementCreate = STGM_CREATE | kElementWrite;
constexpr DWORD kElementRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// The seed tells streams apart, and the i >> 9 term tells 512-byte blocks apart. The i * 13 part
// repeats every 256 bytes, so without that term each sector of a stream would look the same and
// swapped sectors would go unnoticed. With seed 1, byte 0 is 1 and byte 512 is 1 + 6656 + 1, which
// is 2 modulo 256. The whole pattern repeats after 128 KiB.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return v;
}

// U and L wrap plain 64-bit numbers in the unions that the stream methods take by value, unsigned
// for sizes and counts, signed for seek distances.
ULARGE_INTEGER U(uint64_t v) {
    return ULARGE_INTEGER{v};
}
LARGE_INTEGER L(int64_t v) {
    return LARGE_INTEGER{v};
}

// A folder of its own for each test, removed afterwards.
class StorageTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and folder_ is set only once the directory exists.
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "storage-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // This runs before the fixture's members are destroyed, so a derived fixture may still hold a
    // root and a stream on a file in the folder. POSIX lets an open file be unlinked, and
    // remove_all does not follow symbolic links.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The name may contain a subfolder, as in no-folder/missing.grf; nothing is created here.
    std::string Native(const std::string& name) const { return folder_ + "/" + name; }
    std::u16string Wide(const std::string& name) const { return Utf8ToWide(Native(name)); }

    // A file that cannot be opened yields an empty vector, not an error, so callers check the size
    // before they index into the result.
    std::vector<uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next storage call looks at it.
    void WriteText(const std::string& name, const std::string& text) const {
        std::ofstream(Native(name), std::ios::binary) << text;
    }

    std::string folder_;
};

// Creates or replaces the stream and releases it on return, so that the same name can be opened
// again straight away. A failed ASSERT leaves just this helper; the calling test goes on. An empty
// vector is a valid argument: writing zero bytes must succeed and still leave an element behind.
void WriteStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kElementCreate, 0, 0, stream.put()), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
}

// Takes the size from Stat and expects a single Read to deliver all of it. ASSERT cannot be used
// in a function that returns a value, hence the EXPECT checks and the explicit way out when no
// stream was opened. The element must not be open elsewhere, because this opens it exclusively.
std::vector<uint8_t> ReadStream(IStorage* storage, const char16_t* name) {
    ComPtr<IStream> stream;
    EXPECT_EQ(storage->OpenStream(name, nullptr, kElementRead, 0, stream.put()), S_OK);
    if (!stream) return {};
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free here.
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> bytes(stat.cbSize.QuadPart);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

// Any failure counts as absent, including the refusal for an element that is open elsewhere, so
// release the stream before asking.
bool HasStream(IStorage* storage, const char16_t* name) {
    ComPtr<IStream> stream;
    return storage->OpenStream(name, nullptr, kElementRead, 0, stream.put()) == S_OK;
}

// What a graph file holds: a small stream, a large one, a sub-storage with
// streams of its own and an empty storage.
void WriteSampleContent(IStorage* root) {
    WriteStream(root, u"ActiveMovieGraph", Pattern(100, 1));
    WriteStream(root, u"Large", Pattern(100 * 1024, 2));
    WriteStream(root, u"Empty", {});
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kElementCreate, 0, 0, sub.put()), S_OK);
    // The two sizes sit on either side of the format's 4096-byte cutoff: a 4095-byte stream is
    // stored in 64-byte mini sectors, a 4096-byte one in ordinary sectors. Both storage paths are
    // thereby exercised.
    WriteStream(sub.get(), u"Below", Pattern(4095, 3));
    WriteStream(sub.get(), u"AtCutoff", Pattern(4096, 4));
    ComPtr<IStorage> nested;
    ASSERT_EQ(sub->CreateStorage(u"Nested", kElementCreate, 0, 0, nested.put()), S_OK);
}

// Must mirror WriteSampleContent exactly, sizes and seeds included; a change to one needs the same
// change in the other.
void ExpectSampleContent(IStorage* root) {
    EXPECT_TRUE(ReadStream(root, u"ActiveMovieGraph") == Pattern(100, 1));
    EXPECT_TRUE(ReadStream(root, u"Large") == Pattern(100 * 1024, 2));
    EXPECT_TRUE(ReadStream(root, u"Empty").empty());
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kElementRead, nullptr, 0, sub.put()), S_OK);
    EXPECT_TRUE(ReadStream(sub.get(), u"Below") == Pattern(4095, 3));
    EXPECT_TRUE(ReadStream(sub.get(), u"AtCutoff") == Pattern(4096, 4));
    ComPtr<IStorage> nested;
    EXPECT_EQ(sub->OpenStorage(u"Nested", nullptr, kElementRead, nullptr, 0, nested.put()), S_OK);
}

// ---- Round trips -------------------------------------------------------------

TEST_F(StorageTest, TransactedRootReachesTheFileOnCommit) {
    const std::u16string name = Wide("graph.grf");
    {
        // The inner scope releases the writing root before the file is opened again, so the second
        // root has to take everything from the file.
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
        WriteSampleContent(root.get());
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                             nullptr, 0, root.put()),
              S_OK);
    ExpectSampleContent(root.get());

    const std::vector<uint8_t> file = FileBytes("graph.grf");
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The size is asserted first because the checks below read header bytes directly, up to index
    // 31.
    ASSERT_GE(file.size(), 512u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), file.begin()));
    // Bytes 30 and 31 hold the sector size as a little-endian power of two: 9 means 1 << 9, which
    // is 512.
    EXPECT_EQ(file[30] | (file[31] << 8), 9) << "512-byte sectors";
    // The header fills one 512-byte block and whole sectors follow it, so the file length must be
    // a multiple of 512.
    EXPECT_EQ(file.size() % 512, 0u);
}

TEST_F(StorageTest, DirectRootReachesTheFileOnRelease) {
    const std::u16string name = Wide("direct.grf");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, root.put()), S_OK);
        // No Commit follows: leaving the scope drops the last reference to the root, and that
        // alone must put the content into the file.
        WriteSampleContent(root.get());
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
              S_OK);
    ExpectSampleContent(root.get());
}

TEST_F(StorageTest, DirectCommitWritesWhileStillOpen) {
    const std::u16string name = Wide("direct.grf");
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, root.put()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(u"S", kElementCreate, 0, 0, stream.put()), S_OK);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // The commit is made on the stream, not on the root, and both stay open. The three bytes must
    // be in the file at this point, since the next open reads it independently.
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);

    ComPtr<IStorage> reader;
    // The writer still holds the file with STGM_SHARE_EXCLUSIVE, and this second open is expected
    // to succeed regardless. Other tests rely on the same behaviour to look at a file while it is
    // being changed.
    ASSERT_EQ(
        StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, reader.put()),
        S_OK);
    EXPECT_EQ(ReadStream(reader.get(), u"S"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// Names are wide and reach the file system exactly: non-ASCII text, and
// backslashes as separators.
TEST_F(StorageTest, FileNamesAreWideAndExact) {
    const std::u16string name =
        Utf8ToWide(folder_) + u"\\Graph \u00E9\u00E8 \u0413\u0440\u0430\u0444 \u2713.grf";
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    WriteStream(root.get(), u"ActiveMovieGraph", Pattern(10, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The same name spelled as UTF-8 bytes, with a slash where the wide name has a backslash. For
    // example U+00E9 becomes C3 A9. A hex escape swallows every hex digit after it, so take care
    // when adding letters behind one.
    EXPECT_TRUE(std::filesystem::exists(
        folder_ + "/Graph \xC3\xA9\xC3\xA8 \xD0\x93\xD1\x80\xD0\xB0\xD1\x84 \xE2\x9C\x93.grf"));

    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), name) << "the root's name is the file name given";
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    // Stat without STATFLAG_NONAME hands over a string that the caller must free with
    // CoTaskMemFree; the comparison above copies it first.
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(StorageTest, SymbolicLinkIsWrittenThrough) {
    WriteText("target.grf", "old");
    ASSERT_EQ(::symlink(Native("target.grf").c_str(), Native("link.grf").c_str()), 0);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("link.grf").c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    WriteStream(root.get(), u"S", Pattern(10, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Replacing the file by renaming a new one over the path would turn the link into a regular
    // file. The link must survive, and the target, which held plain text before, must now be a
    // compound file.
    EXPECT_TRUE(std::filesystem::is_symlink(Native("link.grf")));
    EXPECT_EQ(StgIsStorageFile(Wide("target.grf").c_str()), S_OK);
}

// ---- Files that are not, or not yet, compound files ------------------------------

TEST_F(StorageTest, StgIsStorageFileTellsFilesApart) {
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(Wide("graph.grf").c_str(), kCreate, 0, root.put()), S_OK);
    }
    WriteText("text.txt", "This is plain text, long enough to hold a header of 512 bytes? No.");
    WriteText("empty.txt", "");
    ASSERT_EQ(::mkdir(Native("folder").c_str(), 0755), 0);
    // A plain blocking open of a FIFO without a writer would hang, so the call has to turn it down
    // without waiting for data.
    ASSERT_EQ(::mkfifo(Native("fifo").c_str(), 0644), 0);

    struct Case {
        const char* name;
        HRESULT expected;
    };
    // The table separates three kinds of answer: S_FALSE for a readable file with other content,
    // even an empty one, distinct errors for an absent file and an absent folder, and access
    // denied for things that are not regular files.
    for (const Case& c :
         {Case{"graph.grf", S_OK}, Case{"text.txt", S_FALSE}, Case{"empty.txt", S_FALSE},
          Case{"missing.grf", STG_E_FILENOTFOUND}, Case{"no-folder/missing.grf", STG_E_PATHNOTFOUND},
          Case{"folder", STG_E_ACCESSDENIED}, Case{"fifo", STG_E_ACCESSDENIED}}) {
        EXPECT_EQ(StgIsStorageFile(Wide(c.name).c_str()), c.expected)
            << c.name << ": " << HResultName(c.expected);
    }
    EXPECT_EQ(StgIsStorageFile(nullptr), STG_E_INVALIDNAME);
}

TEST_F(StorageTest, OpeningWhatIsNoCompoundFileFails) {
    // At 2000 bytes the text is longer than a header, so it is refused for its content and not for
    // being short.
    WriteText("text.txt", std::string(2000, 't'));
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(Wide("cut.grf").c_str(), kCreate, 0, root.put()), S_OK);
        WriteStream(root.get(), u"Large", Pattern(10000, 1));
    }
    // What remains is the header and three sectors, while the 10000-byte stream alone needs
    // twenty. The signature is still intact, so the file must be reported as corrupt and not as
    // some other kind of file.
    std::filesystem::resize_file(Native("cut.grf"), 2048);

    struct Case {
        const char* name;
        HRESULT expected;
    };
    for (const Case& c : {Case{"missing.grf", STG_E_FILENOTFOUND}, Case{"text.txt", STG_E_FILEALREADYEXISTS},
                          Case{"cut.grf", STG_E_DOCFILECORRUPT}}) {
        // Starts as a non-null dummy value that is not dereferenced, so the check below proves
        // that a failing open writes null to the output pointer.
        IStorage* root = reinterpret_cast<IStorage*>(1);
        EXPECT_EQ(StgOpenStorage(Wide(c.name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 &root),
                  c.expected)
            << c.name;
        EXPECT_EQ(root, nullptr) << c.name;
    }
}

TEST_F(StorageTest, CreatingOverAnExistingFileNeedsStgmCreate) {
    WriteText("old.grf", "keep me");
    ComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(Wide("old.grf").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.put()),
              STG_E_FILEALREADYEXISTS);
    // The text is seven bytes long, so an unchanged size shows that the refused create did not
    // truncate the file.
    EXPECT_EQ(FileBytes("old.grf").size(), 7u) << "the file is left alone";
    EXPECT_EQ(StgCreateDocfile(Wide("old.grf").c_str(), kCreate, 0, root.put()), S_OK);
    // The root is still open and nothing was committed, so creation itself must have written a
    // valid empty file.
    EXPECT_EQ(StgIsStorageFile(Wide("old.grf").c_str()), S_OK) << "the empty compound file is there at once";
    EXPECT_EQ(StgCreateDocfile(Wide("no-folder/new.grf").c_str(), kCreate, 0, root.put()),
              STG_E_PATHNOTFOUND);
}

TEST_F(StorageTest, RootModesAndArgumentsAreChecked) {
    struct Case {
        DWORD mode;
        HRESULT expected;
    };
    // Creating needs write access, so STGM_READ is refused, as is 3, which combines STGM_WRITE and
    // STGM_READWRITE and is no access mode of its own. Delete-on-release and simple mode are
    // refused too, while STGM_NOSCRATCH is accepted together with STGM_TRANSACTED.
    for (const Case& c :
         {Case{STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
          Case{STGM_CREATE | 3 | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
          Case{kCreate | STGM_DELETEONRELEASE, STG_E_INVALIDFLAG},
          Case{kCreate | STGM_SIMPLE, STG_E_INVALIDFLAG}, Case{kCreate | 0x80000000u, STG_E_INVALIDFLAG},
          Case{kCreate | STGM_TRANSACTED | STGM_NOSCRATCH, S_OK}}) {
        // A fresh pointer for each case releases the root of a successful create before the next
        // case uses the same file name.
        ComPtr<IStorage> root;
        EXPECT_EQ(StgCreateDocfile(Wide("f.grf").c_str(), c.mode, 0, root.put()), c.expected)
            << std::hex << c.mode;
    }
    ComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(nullptr, kCreate, 0, root.put()), STG_E_INVALIDNAME);
    EXPECT_EQ(StgCreateDocfile(Wide("f.grf").c_str(), kCreate, 1, root.put()), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(StgCreateDocfile(Wide("f.grf").c_str(), kCreate, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgOpenStorage(Wide("f.grf").c_str(), nullptr, STGM_READ | STGM_CREATE, nullptr, 0, root.put()),
              STG_E_INVALIDFLAG);
    // A high surrogate with no low surrogate after it has no UTF-8 form, so the name cannot be
    // turned into a path and must be refused, not altered.
    const std::u16string unpaired = Wide("f") + u'\xD800';
    EXPECT_EQ(StgCreateDocfile(unpaired.c_str(), kCreate, 0, root.put()), STG_E_INVALIDNAME);
}

// ---- Transactions ----------------------------------------------------------------

TEST_F(StorageTest, TransactedChangesStayOutOfTheFileUntilCommit) {
    const std::u16string name = Wide("t.grf");
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    WriteStream(root.get(), u"First", Pattern(50, 1));
    // Opens the file anew on each call and closes it on return, so each answer reflects the file
    // at that moment and not the state held by the writing root. The open must succeed even before
    // the first commit, when the file is still an empty storage.
    auto fileHas = [&](const char16_t* stream) {
        ComPtr<IStorage> reader;
        EXPECT_EQ(
            StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, reader.put()),
            S_OK);
        // EXPECT does not stop the lambda, so the null check keeps a failed open from being
        // dereferenced.
        return reader && HasStream(reader.get(), stream);
    };
    EXPECT_FALSE(fileHas(u"First"));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_TRUE(fileHas(u"First"));

    WriteStream(root.get(), u"Second", Pattern(50, 2));
    root.Reset();  // released without Commit
    EXPECT_TRUE(fileHas(u"First"));
    EXPECT_FALSE(fileHas(u"Second"));
}

TEST_F(StorageTest, RevertDropsChangesAndRevertsOpenElements) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("t.grf").c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    WriteStream(root.get(), u"Kept", Pattern(50, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

    ComPtr<IStream> kept;
    ASSERT_EQ(root->OpenStream(u"Kept", nullptr, kElementWrite, 0, kept.put()), S_OK);
    // Overwrites the first 7 of the 50 committed bytes, so the revert has a modified element to
    // restore as well as a new one to drop.
    ASSERT_EQ(kept->Write("changed", 7, nullptr), S_OK);
    WriteStream(root.get(), u"Dropped", Pattern(50, 2));

    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_FALSE(HasStream(root.get(), u"Dropped"));
    // The old stream object is still held here, yet opening the element by name succeeds. A
    // reverted object therefore no longer counts as an open one, and the name leads to the
    // committed bytes.
    EXPECT_TRUE(ReadStream(root.get(), u"Kept") == Pattern(50, 1));
    char byte = 0;
    // The object does not fall back to the restored data: each further call on it reports
    // STG_E_REVERTED, and the client has to open the element again.
    EXPECT_EQ(kept->Read(&byte, 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(kept->Write(&byte, 1, nullptr), STG_E_REVERTED);
}

TEST_F(StorageTest, TransactedSubStorageKeepsChangesFromItsParentUntilCommit) {
    const std::u16string name = Wide("t.grf");
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, root.put()), S_OK);  // direct
    ComPtr<IStorage> sub;
    // Only the sub-storage is transacted, so its changes are buffered at that level while the root
    // passes on whatever it receives.
    ASSERT_EQ(root->CreateStorage(u"Sub", kElementCreate | STGM_TRANSACTED, 0, 0, sub.put()), S_OK);
    WriteStream(sub.get(), u"Reverted", Pattern(10, 1));
    ASSERT_EQ(sub->Revert(), S_OK);
    EXPECT_FALSE(HasStream(sub.get(), u"Reverted"));

    WriteStream(sub.get(), u"Committed", Pattern(10, 2));
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);  // into a direct root: on to the file
    WriteStream(sub.get(), u"Pending", Pattern(10, 3));

    // Three streams were written and each met a different fate: one reverted, one committed, one
    // left pending. The file must show the committed one and not the pending one.
    ComPtr<IStorage> reader;
    ASSERT_EQ(
        StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, reader.put()),
        S_OK);
    ComPtr<IStorage> readSub;
    ASSERT_EQ(reader->OpenStorage(u"Sub", nullptr, kElementRead, nullptr, 0, readSub.put()), S_OK);
    EXPECT_TRUE(HasStream(readSub.get(), u"Committed"));
    EXPECT_FALSE(HasStream(readSub.get(), u"Pending"));
}

// ---- Elements ----------------------------------------------------------------------

TEST_F(StorageTest, NamesAreComparedWithoutCase) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("n.grf").c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    WriteStream(root.get(), u"ActiveMovieGraph", Pattern(10, 1));
    // The Cyrillic name checks that case folding goes beyond ASCII: it is read back below with
    // U+0433, the small form of U+0413, as its first letter.
    WriteStream(root.get(), u"\u0413\u0440\u0430\u0444", Pattern(10, 2));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

    EXPECT_TRUE(ReadStream(root.get(), u"ACTIVEMOVIEGRAPH") == Pattern(10, 1));
    EXPECT_TRUE(ReadStream(root.get(), u"\u0433\u0440\u0430\u0444") == Pattern(10, 2));
    ComPtr<IStream> stream;
    // The mode lacks STGM_CREATE, so a name that differs only in case has to collide with the
    // existing stream instead of adding a second one.
    EXPECT_EQ(root->CreateStream(u"activemoviegraph", kElementWrite, 0, 0, stream.put()),
              STG_E_FILEALREADYEXISTS);

    STATSTG stat{};
    ASSERT_EQ(root->OpenStream(u"activemoviegraph", nullptr, kElementRead, 0, stream.put()), S_OK);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"ActiveMovieGraph") << "the stored name keeps its case";
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(StorageTest, ElementNamesAndModesAreChecked) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("n.grf").c_str(), kCreate, 0, root.put()), S_OK);
    struct Case {
        std::u16string name;
        DWORD mode;
        HRESULT expected;
    };
    // A directory entry has room for 32 UTF-16 units including the terminator, so 31 characters
    // pass and 32 fail. The last two cases use valid names so that the mode alone is at fault: an
    // element must be opened exclusively, and a stream cannot be transacted, although a
    // sub-storage can.
    for (const Case& c :
         {Case{std::u16string(31, u'x'), kElementCreate, S_OK},
          Case{std::u16string(32, u'x'), kElementCreate, STG_E_INVALIDNAME},
          Case{u"", kElementCreate, STG_E_INVALIDNAME}, Case{u"a/b", kElementCreate, STG_E_INVALIDNAME},
          Case{u"a\\b", kElementCreate, STG_E_INVALIDNAME}, Case{u"a:b", kElementCreate, STG_E_INVALIDNAME},
          Case{u"a!b", kElementCreate, STG_E_INVALIDNAME},
          Case{u"shared", STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
          Case{u"transacted", kElementCreate | STGM_TRANSACTED, STG_E_INVALIDFLAG}}) {
        ComPtr<IStream> stream;
        EXPECT_EQ(root->CreateStream(c.name.c_str(), c.mode, 0, 0, stream.put()), c.expected)
            << std::string(c.name.begin(), c.name.end());
    }
}

TEST_F(StorageTest, AnElementIsOpenOnceAndCreateReplacesIt) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("o.grf").c_str(), kCreate, 0, root.put()), S_OK);
    WriteStream(root.get(), u"S", Pattern(10, 1));

    ComPtr<IStream> first, second;
    ASSERT_EQ(root->OpenStream(u"S", nullptr, kElementWrite, 0, first.put()), S_OK);
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kElementWrite, 0, second.put()), STG_E_ACCESSDENIED);
    // STGM_CREATE does not override an open element: replacing it would pull the data from under
    // the first stream. The same call succeeds below once that stream is released.
    EXPECT_EQ(root->CreateStream(u"S", kElementCreate, 0, 0, second.put()), STG_E_ACCESSDENIED);
    first.Reset();

    ASSERT_EQ(root->CreateStream(u"S", kElementCreate, 0, 0, second.put()), S_OK);
    STATSTG stat{};
    ASSERT_EQ(second->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u) << "STGM_CREATE replaced the old stream";
    EXPECT_EQ(stat.pwcsName, nullptr);
    // Released so that the next check meets a closed element; its failure then comes from the
    // element's kind and not from its being open.
    second.Reset();

    ComPtr<IStorage> storage;
    EXPECT_EQ(root->OpenStorage(u"S", nullptr, kElementRead, nullptr, 0, storage.put()), STG_E_FILENOTFOUND)
        << "a stream is no storage";
    EXPECT_EQ(root->OpenStream(u"Missing", nullptr, kElementRead, 0, second.put()), STG_E_FILENOTFOUND);
}

TEST_F(StorageTest, ReadOnlyStorageRefusesChanges) {
    const std::u16string name = Wide("r.grf");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, root.put()), S_OK);
        WriteStream(root.get(), u"S", Pattern(10, 1));
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
              S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(root->CreateStream(u"New", kElementCreate, 0, 0, stream.put()), STG_E_ACCESSDENIED);
    // The refusal comes at open time, because an element cannot be given more access than its
    // parent has. The read-only stream opened further down then refuses Write and SetSize itself.
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kElementWrite, 0, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(u"S"), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStream(u"S", nullptr, kElementRead, 0, stream.put()), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(U(0)), STG_E_ACCESSDENIED);
}

TEST_F(StorageTest, DestroyElementRemovesItAndRevertsItsObjects) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("d.grf").c_str(), kCreate, 0, root.put()), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kElementCreate, 0, 0, sub.put()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(sub->CreateStream(u"Inner", kElementCreate, 0, 0, inner.put()), S_OK);

    // Destroys the storage while it and a stream inside it are open, using a spelling in another
    // case. The objects stay valid to call, but they and everything below them are cut off from
    // the file.
    ASSERT_EQ(root->DestroyElement(u"SUB"), S_OK);
    EXPECT_EQ(root->DestroyElement(u"Sub"), STG_E_FILENOTFOUND);
    EXPECT_EQ(inner->Write("x", 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(sub->CreateStream(u"More", kElementCreate, 0, 0, inner.put()), STG_E_REVERTED);
    ComPtr<IStorage> again;
    EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, kElementRead, nullptr, 0, again.put()), STG_E_FILENOTFOUND);
}

TEST_F(StorageTest, EnumElementsListsInNameOrder) {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(Wide("e.grf").c_str(), kCreate, 0, root.put()), S_OK);
    WriteSampleContent(root.get());
    ComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, elements.put()), S_OK);

    std::vector<std::u16string> names;
    std::vector<DWORD> types;
    STATSTG stats[2];
    ULONG fetched = 0;
    HRESULT hr;
    do {
        hr = elements->Next(2, stats, &fetched);
        // The batch is handled before the result is tested, because a last call may return S_FALSE
        // together with some elements. With four elements and batches of two, the calls deliver 2,
        // 2 and 0, and the third ends the loop.
        for (ULONG i = 0; i < fetched; ++i) {
            names.emplace_back(stats[i].pwcsName);
            types.push_back(stats[i].type);
            // Each name returned by Next belongs to the caller and is freed once it has been
            // copied.
            CoTaskMemFree(stats[i].pwcsName);
        }
    } while (hr == S_OK);
    EXPECT_EQ(hr, S_FALSE);
    // Shorter names first, then by upper-cased letters.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Sub", u"Empty", u"Large", u"ActiveMovieGraph"}));
    EXPECT_EQ(types, (std::vector<DWORD>{STGTY_STORAGE, STGTY_STREAM, STGTY_STREAM, STGTY_STREAM}));
    EXPECT_EQ(elements->Reset(), S_OK);
    // Skipping three of the four leaves one, so a further skip of two cannot be completed and
    // reports S_FALSE.
    EXPECT_EQ(elements->Skip(3), S_OK);
    EXPECT_EQ(elements->Skip(2), S_FALSE);
}

// ---- Streams -------------------------------------------------------------------------

class StreamTest : public StorageTest {
protected:
    // The base set-up comes first because it makes the folder that the file goes into. Each test
    // then starts with ten bytes in the stream, its position at 10 and nothing committed.
    void SetUp() override {
        StorageTest::SetUp();
        ASSERT_EQ(StgCreateDocfile(Wide("s.grf").c_str(), kCreate | STGM_TRANSACTED, 0, root_.put()), S_OK);
        ASSERT_EQ(root_->CreateStream(u"S", kElementCreate, 0, 0, stream_.put()), S_OK);
        ASSERT_EQ(stream_->Write("0123456789", 10, nullptr), S_OK);
    }

    // Reads from the start and leaves the position at the end of what was read, which later calls
    // in a test may build on. Texts longer than 64 bytes would be cut, so it suits the short
    // streams used here.
    std::string ReadAll(IStream* stream) {
        EXPECT_EQ(stream->Seek(L(0), STREAM_SEEK_SET, nullptr), S_OK);
        std::string text(64, '\0');
        ULONG read = 0;
        EXPECT_EQ(stream->Read(text.data(), static_cast<ULONG>(text.size()), &read), S_OK);
        text.resize(read);
        return text;
    }

    ComPtr<IStorage> root_;
    ComPtr<IStream> stream_;
};

TEST_F(StreamTest, SeekMovesFromEachOrigin) {
    struct Case {
        int64_t start;
        int64_t move;
        DWORD origin;
        HRESULT expected;
        uint64_t position;  // after a success
    };
    // The stream is 10 bytes long. Moving 20 beyond the end gives 30 and is allowed, while 11
    // before the end would give -1 and is refused. The two extreme moves check that adding the
    // size neither wraps round nor turns into a valid position.
    for (const Case& c :
         {Case{4, 3, STREAM_SEEK_SET, S_OK, 3}, Case{4, 3, STREAM_SEEK_CUR, S_OK, 7},
          Case{4, -4, STREAM_SEEK_CUR, S_OK, 0}, Case{4, -2, STREAM_SEEK_END, S_OK, 8},
          Case{4, 20, STREAM_SEEK_END, S_OK, 30}, Case{4, -1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
          Case{4, -5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
          Case{4, -11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
          Case{4, INT64_MIN, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
          Case{4, INT64_MAX, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
          Case{4, 0, 3, STG_E_INVALIDFUNCTION, 0}}) {
        ASSERT_EQ(stream_->Seek(L(c.start), STREAM_SEEK_SET, nullptr), S_OK);
        // None of the expected positions is 99, so a successful Seek that fails to store its
        // result is noticed.
        ULARGE_INTEGER position{99};
        EXPECT_EQ(stream_->Seek(L(c.move), c.origin, &position), c.expected)
            << c.move << " from " << c.origin;
        if (c.expected == S_OK) {
            EXPECT_EQ(position.QuadPart, c.position) << c.move << " from " << c.origin;
        }
    }
}

TEST_F(StreamTest, ReadingAndWritingAroundTheEnd) {
    char buffer[8];
    ULONG read = 99;
    ASSERT_EQ(stream_->Seek(L(8), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream_->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 2u) << "a short read at the end";
    // Reading at the very end is no error: the call succeeds with a count of zero, so a caller has
    // to look at the count and not at the result code.
    EXPECT_EQ(stream_->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);

    // Position 12 is two bytes past the end, and the seek alone adds nothing. The write then makes
    // the size 13, with bytes 10 and 11 as the gap. The expected string is given its length
    // because it contains zero bytes.
    ASSERT_EQ(stream_->Seek(L(12), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream_->Write("X", 1, nullptr), S_OK);
    EXPECT_EQ(ReadAll(stream_.get()), std::string("0123456789\0\0X", 13)) << "a gap is zero-filled";

    ASSERT_EQ(stream_->SetSize(U(4)), S_OK);
    EXPECT_EQ(ReadAll(stream_.get()), "0123");
    // Growing again after the cut to four bytes must yield zeros, not the old 4 and 5 that used to
    // be there.
    ASSERT_EQ(stream_->SetSize(U(6)), S_OK);
    EXPECT_EQ(ReadAll(stream_.get()), std::string("0123\0\0", 6));
    // One byte more than 2 GiB, which SetSize refuses.
    EXPECT_EQ(stream_->SetSize(U(0x80000001ull)), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream_->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, CloneHasItsOwnPositionOnTheSameBytes) {
    ASSERT_EQ(stream_->Seek(L(3), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> clone;
    ASSERT_EQ(stream_->Clone(clone.put()), S_OK);
    ULARGE_INTEGER position{};
    ASSERT_EQ(clone->Seek(L(0), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 3u) << "the clone starts where the original is";

    // Written through the clone at position 3 and read back below through the original: the bytes
    // are shared, the positions are not.
    ASSERT_EQ(clone->Write("abc", 3, nullptr), S_OK);
    ASSERT_EQ(stream_->Seek(L(0), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 3u) << "the original's position did not move";
    EXPECT_EQ(ReadAll(stream_.get()), "012abc6789");

    // The element stays open while a clone is.
    stream_.Reset();
    ComPtr<IStream> again;
    // The clone is still in scope and holds the element, so releasing the original alone does not
    // free the name.
    EXPECT_EQ(root_->OpenStream(u"S", nullptr, kElementRead, 0, again.put()), STG_E_ACCESSDENIED);
}

TEST_F(StreamTest, CopyToCopiesFromThePosition) {
    ComPtr<IStream> target;
    ASSERT_EQ(root_->CreateStream(u"T", kElementCreate, 0, 0, target.put()), S_OK);
    ASSERT_EQ(stream_->Seek(L(2), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    ASSERT_EQ(stream_->CopyTo(target.get(), U(5), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    EXPECT_EQ(ReadAll(target.get()), "23456");
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream_->Seek(L(0), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 7u);

    // More than is left copies what is left; a large stream goes in chunks.
    ASSERT_EQ(stream_->CopyTo(target.get(), U(1000), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(ReadAll(target.get()), "23456789");

    const std::vector<uint8_t> large = Pattern(300000, 5);
    ComPtr<IStream> big, copy;
    ASSERT_EQ(root_->CreateStream(u"Big", kElementCreate, 0, 0, big.put()), S_OK);
    ASSERT_EQ(big->Write(large.data(), static_cast<ULONG>(large.size()), nullptr), S_OK);
    ASSERT_EQ(big->Seek(L(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(root_->CreateStream(u"Copy", kElementCreate, 0, 0, copy.put()), S_OK);
    // The largest possible count simply means copy to the end; it must not overflow or be taken as
    // a size to allocate.
    ASSERT_EQ(big->CopyTo(copy.get(), U(UINT64_MAX), &read, &written), S_OK);
    EXPECT_EQ(written.QuadPart, large.size());
    // Both are released because ReadStream opens the copy exclusively. The data is read through
    // the same root, so no commit is needed.
    big.Reset();
    copy.Reset();
    EXPECT_TRUE(ReadStream(root_.get(), u"Copy") == large);
    EXPECT_EQ(stream_->CopyTo(nullptr, U(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, RegionLocksAreNotSupported) {
    EXPECT_EQ(stream_->LockRegion(U(0), U(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream_->UnlockRegion(U(0), U(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

// The objects of one file share one lock: streams written from several
// threads at once all arrive whole.
TEST_F(StorageTest, StreamsOfOneFileMayBeWrittenFromSeveralThreads) {
    const std::u16string name = Wide("threads.grf");
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    constexpr int kThreads = 4;
    // Sized once and not changed afterwards, so each thread can work on its own slot without the
    // vector moving underneath it.
    std::vector<ComPtr<IStream>> streams(kThreads);
    const char16_t* names[kThreads] = {u"A", u"B", u"C", u"D"};
    for (int i = 0; i < kThreads; ++i)
        ASSERT_EQ(root->CreateStream(names[i], kElementCreate, 0, 0, streams[i].put()), S_OK);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable changes while the threads run.
        // The rest is captured by reference and outlives them, since they are joined in this
        // function.
        threads.emplace_back([&, i] {
            const std::vector<uint8_t> chunk = Pattern(100, static_cast<uint8_t>(i));
            for (int k = 0; k < 200; ++k)
                streams[i]->Write(chunk.data(), static_cast<ULONG>(chunk.size()), nullptr);
            // Releasing inside the thread puts the closing of streams under the same concurrency
            // as the writing, and leaves the elements closed before the commit.
            streams[i].Reset();
        });
    }
    // All threads must have finished before the commit, or it could save a stream that is half
    // written.
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();

    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
              S_OK);
    // Each stream must hold its own chunk 200 times over, 20000 bytes. The results of the threads'
    // writes are not checked where they are made, so a failed or misplaced write shows up here.
    for (int i = 0; i < kThreads; ++i) {
        std::vector<uint8_t> expected;
        for (int k = 0; k < 200; ++k) {
            const std::vector<uint8_t> chunk = Pattern(100, static_cast<uint8_t>(i));
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        EXPECT_TRUE(ReadStream(root.get(), names[i]) == expected) << i;
    }
}

// ---- An independent reader -------------------------------------------------------------

// Debian's python3-olefile reads our file, treating every defect it knows as
// an error, and lists each stream with its size and CRC-32.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        // One step per bit: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Runs the command through the shell and returns its standard output; error output is included
// only if the command redirects it. The status is the raw value from pclose, or -1 when no pipe
// could be opened, so compare it with 0 and do not read it as an exit code.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    // Reads until the end of the output before pclose, so that the child can write everything and
    // finish normally.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    status = ::pclose(pipe);
    return output;
}

TEST_F(StorageTest, OlefileReadsWhatWeWrite) {
    const std::string python = "/usr/bin/python3";
    int status = 0;
    // Importing the module is the probe: an absent interpreter and an absent module both give a
    // non-zero status, and the test is then skipped instead of failing.
    RunCommand(python + " -c 'import olefile' 2>/dev/null", status);
    if (status != 0)
        GTEST_SKIP() << "python3-olefile is not installed (scripts/packages.txt lists it): skipped";

    const std::vector<uint8_t> graph = Pattern(100, 1), large = Pattern(100 * 1024, 2),
                               huge = Pattern(8 << 20, 3), cutoff = Pattern(4096, 4),
                               below = Pattern(4095, 5);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(Wide("ole.grf").c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
        WriteStream(root.get(), u"ActiveMovieGraph", graph);
        WriteStream(root.get(), u"Large", large);
        // 8 MiB are 16384 sectors of 512 bytes. One FAT sector describes 128 of them, so this
        // stream alone needs 128 FAT sectors, more than the header can list.
        WriteStream(root.get(), u"Huge", huge);  // past 109 FAT sectors: DIFAT
        ComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage(u"Sub", kElementCreate, 0, 0, sub.put()), S_OK);
        WriteStream(sub.get(), u"AtCutoff", cutoff);
        WriteStream(sub.get(), u"Below", below);
        // Twenty streams of 0 to 19 bytes fill the directory over several sectors and add many
        // tiny entries, an empty one among them.
        for (int i = 0; i < 20; ++i) {
            const std::string n = "Many" + std::to_string(i);
            // The name is plain ASCII, so widening it character by character is enough. The
            // temporary string lives until the call returns.
            WriteStream(sub.get(), std::u16string(n.begin(), n.end()).c_str(),
                        Pattern(static_cast<std::size_t>(i), 6));
        }
        // The sub-storage is not transacted itself, so its streams belong to the root's
        // transaction and are saved by the commit below.
        sub.Reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    const std::string script =
        "import sys, zlib, olefile\n"
        "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for path in sorted(ole.listdir(streams=True, storages=False)):\n"
        "    data = ole.openstream(path).read()\n"
        "    print('/'.join(path), len(data), '%08x' % (zlib.crc32(data) & 0xffffffff))\n";
    std::ofstream(Native("list.py")) << script;
    // Error output is merged in so that a Python traceback appears in the failure message. It also
    // means that a warning printed on success would make the listings differ.
    const std::string output =
        RunCommand(python + " " + Native("list.py") + " " + Native("ole.grf") + " 2>&1", status);
    ASSERT_EQ(status, 0) << output;

    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> expected = {
        {"ActiveMovieGraph", &graph}, {"Huge", &huge},       {"Large", &large},
        {"Sub/AtCutoff", &cutoff},    {"Sub/Below", &below},
    };
    std::vector<std::vector<uint8_t>> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(Pattern(static_cast<std::size_t>(i), 6));
    // A second loop, because push_back may move the vectors while the list is being filled;
    // addresses are taken once it has its final size.
    for (int i = 0; i < 20; ++i)
        expected.emplace_back("Sub/Many" + std::to_string(i), &many[i]);
    // Python sorts lists of path parts and this sorts joined strings. The orders agree for these
    // names, with Many10 between Many1 and Many2 in both.
    std::sort(expected.begin(), expected.end());
    std::string listing;
    char line[128];
    for (const auto& [path, bytes] : expected) {
        // Must match the script's print format exactly: path, decimal length and eight lower-case
        // hex digits, separated by single spaces.
        std::snprintf(line, sizeof line, "%s %zu %08x\n", path.c_str(), bytes->size(), Crc32(*bytes));
        listing += line;
    }
    EXPECT_EQ(output, listing);
}

}  // namespace
