// The string lists' search without case and their text file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

// Binary mode keeps CR and LF as they are on disk, which the line-end checks depend on.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StringsTest, IndexOfComparesWholeStringsWithoutCase) {
    TStringList list;
    list.Add("Video Renderer");
    list.Add("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
    list.Add("\xC3\x84rger");  // "Ärger"
    list.Add("video renderer");

    struct Case {
        const char* wanted;
        Integer index;
    };
    // Index 3 differs from index 0 only in case, and the lowest index wins. A prefix or a trailing
    // space is no match, so "Video" gives -1.
    const Case cases[] = {
        {"Video Renderer", 0},
        {"VIDEO RENDERER", 0},  // the first of the two equal ones
        {"{e436ebb3-524f-11ce-9f53-0020af0ba770}", 1},
        {"\xC3\xA4RGER", 2},  // "äRGER": case folding beyond ASCII
        {"Video", -1},
        {"Video Renderer ", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.IndexOf(c.wanted), c.index) << c.wanted;
}

TEST(StringsTest, SaveToFileWritesAnsiLinesEachEndedByCrLf) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pixhaul-strings-file-test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "list.txt";
    const WideString name = Utf8ToWide(path.string());

    TStringList list;
    list.Add("Filters count: 2");
    list.Add("");
    list.Add("Caf\xC3\xA9");
    // Each entry gets its own CR LF, the last one too, and the empty entry becomes a bare CR LF
    // between its neighbours.
    list.SaveToFile(name);
    EXPECT_EQ(ReadBytes(path), "Filters count: 2\r\n\r\nCaf\xC3\xA9\r\n");

    list.Clear();
    // No entries means no bytes at all, not a single line end.
    list.SaveToFile(name);  // replaces the file
    EXPECT_EQ(ReadBytes(path), "");

    // The folder "missing" was not created, and saving does not create it but raises.
    EXPECT_THROW(list.SaveToFile(Utf8ToWide((dir / "missing" / "list.txt").string())), EFCreateError);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace win
