/*
 * Checks memory and file streams against one set of position rules: transfers start at the
 * position and move it, growth is filled with zeros, and a refused seek changes nothing. The
 * memory tests look straight into the stream's buffer, while the file tests compare with what the
 * standard library's own file streams find on disk, so a stream's reading cannot mask a mistake in
 * its writing. Setup goes through Put, which raises unless every byte is written, and probing goes
 * through Take, which accepts a short read. The file tests share a fixture that gives each test
 * its own folder and removes it afterwards.
 */
#include "platform/vcl/Streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

// Copies the whole buffer wherever the position stands and without moving it. The length comes
// from Size, so zero bytes inside the data survive. Callers have written something first, because
// Memory is null on a fresh stream.
std::string Bytes(TMemoryStream& s) {
    return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

// WriteBuffer raises EWriteError when not all bytes are taken, so a test never goes on with half
// its data.
void Put(TStream& s, const std::string& bytes) {
    s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

// Reserves n bytes, then shrinks to the count that Read reports: asking 10 of a 5-byte file
// returns 5 characters. n must not be negative, since it is converted to an unsigned size.
std::string Take(TStream& s, Integer n) {
    std::string bytes(static_cast<std::size_t>(n), '\0');
    bytes.resize(static_cast<std::size_t>(s.Read(bytes.data(), n)));
    return bytes;
}

// A memory stream that shows how much it has allocated.
class TInspectableMemoryStream : public TMemoryStream {
public:
    using TMemoryStream::Capacity;
};

// ---------------------------------------------------------------------------
// TMemoryStream
// ---------------------------------------------------------------------------

TEST(TMemoryStreamTest, ReadsAndWritesAtThePosition) {
    TMemoryStream s;
    EXPECT_EQ(s.Memory(), nullptr);
    Put(s, "hello world");
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(Take(s, 4), "");  // at the end

    s.set_Position(6);
    // Position 6 is the "w" of "world". Five of the six bytes replace "world" and the last one
    // extends the stream from 11 to 12.
    Put(s, "there!");  // overwrites and extends
    EXPECT_EQ(Bytes(s), "hello there!");
    s.set_Position(2);
    EXPECT_EQ(Take(s, 3), "llo");
    EXPECT_EQ(Take(s, 100), " there!");  // a short read stops at the end
    // Zero and negative counts transfer nothing and raise nothing. The null buffer in the last
    // call shows that the count decides before the pointer is used.
    EXPECT_EQ(s.Write("x", 0), 0);
    EXPECT_EQ(s.Write("x", -1), 0);
    EXPECT_EQ(s.Read(nullptr, -1), 0);

    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
}

TEST(TMemoryStreamTest, GapsLeftByWritingOrSizingPastTheEndAreZero) {
    TMemoryStream s;
    Put(s, "ab");
    // The end is 2, so this moves to 5. The write then fills index 5 and the size becomes 6, with
    // zeros at 2 to 4. The expected literals carry explicit lengths because a plain C string would
    // end at the first zero.
    s.Seek(3, TSeekOrigin::soEnd);
    Put(s, "c");
    EXPECT_EQ(Bytes(s), std::string("ab\0\0\0c", 6));

    s.SetSize(2);
    s.SetSize(5);  // the bytes cut off do not come back
    EXPECT_EQ(Bytes(s), std::string("ab\0\0\0", 5));
}

TEST(TMemoryStreamTest, SeekFromEachOrigin) {
    struct Case {
        TSeekOrigin origin;
        Int64 offset;
        Int64 expected;  // -1: refused, position unchanged
    };
    // Each row starts from size 10 and position 4. Going back 5 from there gives -1 and is
    // refused, as is 11 back from the end. Going 5 past the end is allowed and gives 15. Adding
    // INT64_MAX to 4 does not fit in 64 bits, so the sum has to be refused and not wrap.
    const Case cases[] = {
        {TSeekOrigin::soBeginning, 3, 3},
        {TSeekOrigin::soCurrent, -2, 2},
        {TSeekOrigin::soCurrent, 0, 4},
        {TSeekOrigin::soEnd, -1, 9},
        {TSeekOrigin::soEnd, 5, 15},
        {TSeekOrigin::soBeginning, -1, -1},
        {TSeekOrigin::soCurrent, -5, -1},
        {TSeekOrigin::soEnd, -11, -1},
        {TSeekOrigin::soCurrent, INT64_MAX, -1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(GetEnumName(tc.origin)) + " " + std::to_string(tc.offset));
        TMemoryStream s;
        s.SetSize(10);
        s.set_Position(4);
        EXPECT_EQ(s.Seek(tc.offset, tc.origin), tc.expected);
        EXPECT_EQ(s.Position(), tc.expected >= 0 ? tc.expected : 4);
        // Even the seek to 15 leaves the size at 10; seeking alone does not grow the stream.
        EXPECT_EQ(s.Size(), 10);
    }
}

TEST(TMemoryStreamTest, SetSizeMovesAPositionBeyondTheNewEnd) {
    TMemoryStream s;
    Put(s, "0123456789");
    // The position stood at 10 after the write and is pulled back to the new end. Growing later
    // leaves it at 1, and the refused negative size leaves the earlier size of 8.
    s.SetSize(4);
    EXPECT_EQ(s.Position(), 4);
    s.set_Position(1);
    s.SetSize(8);
    EXPECT_EQ(s.Position(), 1);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    EXPECT_EQ(s.Size(), 8);
}

TEST(TMemoryStreamTest, GrowsGeometrically) {
    TInspectableMemoryStream s;
    int reallocations = 0;
    // About a million single-byte writes. Doubling reaches that size in roughly 20 steps, below
    // the limit of 30, whereas growing by a fixed 4096 bytes would take 256.
    for (int i = 0; i < 1 << 20; ++i) {
        const Int64 before = s.Capacity();
        s.WriteBuffer("x", 1);
        if (s.Capacity() != before) ++reallocations;
    }
    EXPECT_GE(s.Capacity(), s.Size());
    EXPECT_LT(reallocations, 30);
}

TEST(TStreamTest, BufferedTransfersInsistOnTheWholeCount) {
    TMemoryStream s;
    Put(s, "abc");
    s.set_Position(1);
    char buffer[4] = {};
    // Only "bc" is left after position 1, so asking for 4 must raise. The try block is used
    // because the message is checked along with the type.
    try {
        s.ReadBuffer(buffer, 4);
        ADD_FAILURE() << "a short read raised nothing";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    s.set_Position(0);
    s.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    s.ReadBuffer(buffer, 0);  // nothing asked, nothing missing
}

TEST(TStreamTest, CopyFromCopiesCountBytesFromThePositionOrAllWithZero) {
    TMemoryStream source;
    Put(source, "0123456789");

    TMemoryStream whole;
    Put(whole, ">");
    // The source stands at its end, 10, after being filled, so a count of zero has to rewind it to
    // find anything. The target is not rewound: the copy lands after ">".
    EXPECT_EQ(whole.CopyFrom(source, 0), 10);  // from the start, wherever the source stands
    EXPECT_EQ(Bytes(whole), ">0123456789");

    TMemoryStream part;
    source.set_Position(3);
    EXPECT_EQ(part.CopyFrom(source, 4), 4);
    EXPECT_EQ(Bytes(part), "3456");
    EXPECT_EQ(source.Position(), 7);
    EXPECT_THROW(part.CopyFrom(source, 4), EReadError);  // only 3 left

    TMemoryStream big;
    std::string text;
    // The letters repeat every 26 bytes, so a block that is lost, doubled or swapped shifts the
    // pattern and shows in the comparison, unless its size is a multiple of 26.
    for (int i = 0; i < 200000; ++i)
        text += static_cast<char>('a' + i % 26);
    Put(big, text);
    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(big, 0), 200000);  // more than one buffer's worth
    EXPECT_EQ(Bytes(copy), text);
}

// ---------------------------------------------------------------------------
// TFileStream
// ---------------------------------------------------------------------------

class TFileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vcl-streams-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The wide name of a file in the test's folder; '\\' separators are fine.
    WideString Name(std::u16string_view name) const { return AnsiToWide(dir_) + u"/" + WideString(name); }
    std::string Native(const std::string& name) const { return dir_ + "/" + name; }

    // Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
    // string, just as an empty file does.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before a test opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Each count includes the descriptor that the directory iterator itself holds open. Comparing
    // two counts cancels it, so only differences mean anything.
    static int OpenDescriptors() {
        return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                              std::filesystem::directory_iterator()));
    }

    std::string dir_;
};

TEST_F(TFileStreamTest, CreateWritesAFileThatOpensForReading) {
    {
        TFileStream s(Name(u"a.bin"), fmCreate);
        EXPECT_EQ(s.FileName(), Name(u"a.bin"));
        Put(s, "hello");
        s.set_Position(0);
        EXPECT_EQ(Take(s, 2), "he");  // fmCreate opens for reading too
    }
    EXPECT_EQ(Contents(Native("a.bin")), "hello");

    TFileStream s(Name(u"a.bin"), fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(Take(s, 10), "hello");
    // Write reports the refusal as a count of 0; WriteBuffer, called by Put, turns that same
    // result into an exception.
    EXPECT_EQ(s.Write("x", 1), 0);  // read-only
    EXPECT_THROW(Put(s, "x"), EWriteError);
}

TEST_F(TFileStreamTest, CreateTruncatesAndOpenKeepsTheContent) {
    Write(Native("f.bin"), "0123456789");
    {
        TFileStream s(Name(u"f.bin"), fmOpenWrite);
        EXPECT_EQ(s.Size(), 10);
        Put(s, "ab");
    }
    EXPECT_EQ(Contents(Native("f.bin")), "ab23456789");
    {
        TFileStream s(Name(u"f.bin"), fmOpenReadWrite);
        // Moves to 8, so the read returns "89" and stops at the end. The write that follows
        // therefore appends at 10.
        s.Seek(-2, TSeekOrigin::soEnd);
        EXPECT_EQ(Take(s, 5), "89");
        Put(s, "!");
    }
    EXPECT_EQ(Contents(Native("f.bin")), "ab23456789!");
    { TFileStream s(Name(u"f.bin"), fmCreate); }
    EXPECT_EQ(Contents(Native("f.bin")), "");
}

TEST_F(TFileStreamTest, SeekAndSetSize) {
    TFileStream s(Name(u"s.bin"), fmCreate);
    Put(s, "0123456789");
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 7);
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    s.set_Position(1);
    // Two zeros are added after "0123". Reading from position 1 then gives three digits and both
    // zeros.
    s.SetSize(6);
    EXPECT_EQ(s.Position(), 1);
    EXPECT_EQ(Take(s, 10), std::string("123\0\0", 5));
}

TEST_F(TFileStreamTest, FailuresNameTheFileAndTheReason) {
    ASSERT_EQ(mkdir(Native("folder").c_str(), 0755), 0);
    struct Case {
        const char* what;
        WideString name;
        WORD mode;
        bool create;  // EFCreateError rather than EFOpenError
        std::string message;
    };
    const std::string dir = dir_;
    // The row without an access mode names a missing file, yet expects "Invalid argument": the
    // mode is judged before the file is looked for. In the last row an unpaired surrogate has no
    // UTF-8 form, so the name is refused, and the message shows the replacement character in its
    // place.
    const std::vector<Case> cases = {
        {"missing file", Name(u"missing.bin"), fmOpenRead, false,
         "Cannot open file \"" + dir + "/missing.bin\". No such file or directory"},
        {"missing folder", Name(u"nowhere/x.bin"), fmCreate, true,
         "Cannot create file \"" + dir + "/nowhere/x.bin\". No such file or directory"},
        {"folder for reading", Name(u"folder"), fmOpenRead, false,
         "Cannot open file \"" + dir + "/folder\". Is a directory"},
        {"folder for writing", Name(u"folder"), fmOpenReadWrite, false,
         "Cannot open file \"" + dir + "/folder\". Is a directory"},
        {"folder created", Name(u"folder"), fmCreate | fmShareExclusive, true,
         "Cannot create file \"" + dir + "/folder\". Is a directory"},
        {"no access mode", Name(u"missing.bin"), 3, false,
         "Cannot open file \"" + dir + "/missing.bin\". Invalid argument"},
        {"no exact Linux name", Name(u"bad\xD800name"), fmCreate, true,
         "Cannot create file \"" + dir + "/bad\xEF\xBF\xBDname\". Invalid argument"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        try {
            TFileStream s(tc.name, tc.mode);
            ADD_FAILURE() << "opened";
        } catch (const EFCreateError& e) {
            EXPECT_TRUE(tc.create);
            EXPECT_EQ(e.what(), tc.message);
        } catch (const EFOpenError& e) {
            EXPECT_FALSE(tc.create);
            EXPECT_EQ(e.what(), tc.message);
        }
    }
    // The one entry is "folder", made at the top of the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
              1)
        << "a failed create left something behind";
}

TEST_F(TFileStreamTest, WideNamesReachTheSystemAsExactUtf8WithSlashes) {
    ASSERT_EQ(mkdir(Native("Bücher – 日本").c_str(), 0755), 0);
    const WideString name = AnsiToWide(dir_) + u"\\Bücher – 日本\\δοκιμή 😀.bin";
    {
        TFileStream s(name, fmCreate);
        Put(s, "data");
    }
    EXPECT_EQ(Contents(Native("Bücher – 日本/δοκιμή 😀.bin")), "data");
    TFileStream s(name, fmOpenRead);
    EXPECT_EQ(Take(s, 10), "data");

    try {
        TFileStream missing(AnsiToWide(dir_) + u"\\Bücher – 日本\\ß.bin", fmOpenRead);
        ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
        // The message repeats the name as the caller wrote it, backslashes included, although the
        // system is given slashes.
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + AnsiToWide(dir_) +
                                   u"\\Bücher – 日本\\ß.bin\". No such file or directory");
    }
}

TEST_F(TFileStreamTest, ShareModesAreAcceptedNotEnforced) {
    Write(Native("shared.bin"), "x");
    // Stays open while the next two open the same file, so a share mode that was enforced would
    // make their constructors raise.
    TFileStream first(Name(u"shared.bin"), fmOpenReadWrite | fmShareExclusive);
    TFileStream second(Name(u"shared.bin"), fmOpenRead | fmShareDenyWrite);
    TFileStream third(Name(u"shared.bin"), fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(Take(second, 1), "x");
}

TEST_F(TFileStreamTest, DestructionClosesTheFile) {
    const int before = OpenDescriptors();
    {
        TFileStream s(Name(u"c.bin"), fmCreate);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // A constructor that throws gets no destructor call, so the count shows that the failed open
    // itself left no descriptor behind.
    EXPECT_THROW(TFileStream(Name(u"none.bin"), fmOpenRead), EFOpenError);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(TFileStreamTest, MemoryStreamLoadsAndSavesWholeFiles) {
    TMemoryStream s;
    Put(s, std::string("a\0b", 3));
    // The position is at the end here, yet all three bytes are saved, the zero among them.
    s.SaveToFile(Name(u"m.bin"));
    EXPECT_EQ(Contents(Native("m.bin")), std::string("a\0b", 3));

    Write(Native("m.bin"), "loaded");
    s.set_Position(1);
    s.LoadFromFile(Name(u"m.bin"));
    EXPECT_EQ(Bytes(s), "loaded");
    EXPECT_EQ(s.Position(), 1);  // the stream's own position stays

    TFileStream file(Name(u"m.bin"), fmOpenRead);
    file.set_Position(3);
    TMemoryStream copy;
    copy.LoadFromStream(file);  // the whole source, from its start
    EXPECT_EQ(Bytes(copy), "loaded");
    EXPECT_THROW(copy.LoadFromFile(Name(u"none.bin")), EFOpenError);
    // The failed load leaves the earlier content in place.
    EXPECT_EQ(Bytes(copy), "loaded");
}

}  // namespace
}  // namespace win
