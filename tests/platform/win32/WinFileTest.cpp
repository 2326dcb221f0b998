/*
 * Exercises the conversion of Windows file names to Linux ones and the file calls built around
 * such names. FileNameToNative turns backslashes into slashes and UTF-16 into UTF-8, and gives an
 * empty string for a name with no exact form. The other tests run in a fresh temporary folder:
 * they pass backslash names to the calls and check the result on disk through std::filesystem, so
 * an error in the conversion cannot hide itself.
 */
#include "platform/win32/WinFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

// An empty result stands both for an empty name and for one that cannot be converted.
TEST(FileNameToNative, SeparatorsAndEncoding) {
    struct Case {
        WideString name;
        std::string native;
    };
    // The name with a NUL is given its length: 5 + 1 + 4 = 10 units. Without it the text would end
    // at a.avi and the row would test nothing.
    for (const Case& c : {
             Case{u"c:\\x", "c:/x"},  // no drive-letter mapping: a relative path
             Case{u"a\\b/c\\", "a/b/c/"}, Case{u"\\\\server\\share", "//server/share"},
             Case{u"/tmp/\u00C4rger\\\u0444\u0430\u0439\u043B \U0001F600.avi",
                  "/tmp/\xC3\x84rger/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xF0\x9F\x98\x80.avi"},
             Case{u"", ""}, Case{WideString(u"a.avi\0.txt", 10), ""},  // a NUL would cut the Linux name short
             Case{u"a\xD800.avi", ""},                                 // no exact UTF-8 form
         }) {
        EXPECT_EQ(FileNameToNative(c.name), c.native) << WideToUtf8(c.name);
    }
}

// A fresh folder, removed with all it holds after each test; Folder() names
// it with backslashes, as the system's callers do.
class Files : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so it needs a string of its own to
        // change.
        std::string pattern = (std::filesystem::temp_directory_path() / "pixhaul-win32-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Turns /tmp/x into \tmp\x, so every name built on it goes through the separator conversion.
    WideString Folder() const {
        WideString wide = Utf8ToWide(root_.string());
        for (char16_t& c : wide) {
            if (c == u'/') c = u'\\';
        }
        return wide;
    }
    WideString Name(std::u16string_view leaf) const { return Folder() + u"\\" + WideString(leaf); }
    // The same file as Name gives for this leaf, but as the real path for std::filesystem. Use
    // both with one leaf to compare a call with the disk.
    std::filesystem::path Native(std::u16string_view leaf) const { return root_ / WideToUtf8(leaf); }

    std::filesystem::path root_;
};

TEST_F(Files, CreateSizeAndDeleteWithBackslashAndNonAsciiNames) {
    for (const WideString& leaf :
         std::vector<WideString>{u"plain.avi", u"K\u00E4mera \u0417\u0430\u043F\u0438\u0441\u044C.wmv",
                                 u"\u6444\u50CF \U0001F3A5.mkv"}) {
        const WideString name = Name(leaf);
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_FALSE(FileExistsW(name));
        // A missing file has no size at all, while the empty one created below has size 0.
        EXPECT_EQ(FileSizeW(name), std::nullopt);

        ASSERT_TRUE(CreateEmptyFileW(name));
        EXPECT_TRUE(std::filesystem::is_regular_file(Native(leaf))) << "the exact UTF-8 name on disk";
        EXPECT_TRUE(FileExistsW(name));
        EXPECT_FALSE(DirectoryExistsW(name));
        EXPECT_EQ(FileSizeW(name), 0);

        // The temporary stream closes at the end of the statement, so all 10 bytes are in the file
        // before its size is asked for.
        std::ofstream(Native(leaf), std::ios::binary) << "0123456789";
        EXPECT_EQ(FileSizeW(name), 10);
        ASSERT_TRUE(CreateEmptyFileW(name));
        EXPECT_EQ(FileSizeW(name), 0) << "an existing file is truncated";

        EXPECT_TRUE(DeleteFileW(name.c_str()));
        EXPECT_FALSE(FileExistsW(name));
        EXPECT_FALSE(std::filesystem::exists(Native(leaf)));
    }
}

TEST_F(Files, FoldersAreNotFiles) {
    const WideString sub = Name(u"\u0412\u0438\u0434\u0435\u043E");
    std::filesystem::create_directory(Native(u"\u0412\u0438\u0434\u0435\u043E"));
    EXPECT_TRUE(DirectoryExistsW(sub));
    // A separator at the end does not change the answer for a folder.
    EXPECT_TRUE(DirectoryExistsW(sub + u"\\"));
    EXPECT_FALSE(FileExistsW(sub));
    EXPECT_EQ(FileSizeW(sub), std::nullopt);
    EXPECT_FALSE(DirectoryExistsW(Name(u"missing")));

    SetLastError(ERROR_SUCCESS);
    // The folder is empty, so a call that removes whatever it can, as C's remove does, would have
    // deleted it.
    EXPECT_FALSE(DeleteFileW(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DirectoryExistsW(sub));
}

TEST_F(Files, FailuresSetTheLastError) {
    // Needed by the last row, where a regular file stands in the place of a folder.
    ASSERT_TRUE(CreateEmptyFileW(Name(u"file")));
    struct Case {
        const char* what;
        WideString name;
        DWORD error;
    };
    // The error depends on which part fails: the last one missing gives ERROR_FILE_NOT_FOUND, an
    // earlier one that is missing or no folder ERROR_PATH_NOT_FOUND.
    for (const Case& c : {Case{"missing file", Name(u"missing.avi"), ERROR_FILE_NOT_FOUND},
                          Case{"missing folder", Name(u"missing\\x.avi"), ERROR_PATH_NOT_FOUND},
                          Case{"a file used as a folder", Name(u"file\\x.avi"), ERROR_PATH_NOT_FOUND}}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(DeleteFileW(c.name.c_str())) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CreateEmptyFileW(Name(u"missing\\x.avi")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileW(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, NamesWithoutAnExactFormReachNoOtherFile) {
    // The lossy forms of the bad names: cut at the NUL, and U+FFFD for the surrogate.
    ASSERT_TRUE(CreateEmptyFileW(Name(u"a.avi")));
    ASSERT_TRUE(CreateEmptyFileW(Name(u"b\uFFFD.avi")));
    // The length 5 keeps the NUL and the four characters after it.
    const WideString cut = Name(u"a.avi") + WideString(u"\0.bak", 5);
    const WideString unpaired = Name(u"b\xD800.avi");
    for (const WideString& bad : {cut, unpaired}) {
        EXPECT_FALSE(FileExistsW(bad));
        EXPECT_EQ(FileSizeW(bad), std::nullopt);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CreateEmptyFileW(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    // Only the unpaired name is tried here. This call takes a C string, so the other would end at
    // its NUL and delete the real a.avi.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileW(unpaired.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_TRUE(FileExistsW(Name(u"a.avi")));
    EXPECT_TRUE(FileExistsW(Name(u"b\uFFFD.avi")));
    // Just the two files made at the start: no refused creation left a file under some other name.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(root_), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace win
