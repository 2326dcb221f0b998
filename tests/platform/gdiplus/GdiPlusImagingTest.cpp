// GDI+ bitmaps and codecs. Saved files are read back with FFmpeg's image
// decoders, an independent reader; loading is checked on files whose pixels
// that reader confirmed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "tests/support/ImageFileDecoder.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

using Gdiplus::Status;

// GDI+ running for the test, and a folder of its own.
class GdiPlusImaging : public ::testing::Test {
protected:
    // If GDI+ does not start, the ASSERT ends the set-up and the test body is not run. The process
    // id and the test's name in the folder's name keep parallel runs and neighbouring tests apart.
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        dir_ = std::filesystem::temp_directory_path() /
               ("pixhaul-gdiplus-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Bitmaps have to be disposed of by the test body, before this shutdown. The error_code
    // overload keeps a failed clean-up from throwing.
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }
    static WideString Wide(const std::string& s) { return Utf8ToWide(s); }

    ULONG_PTR token_ = 0;
    std::filesystem::path dir_;
};

// The field order is the byte order of a 32bppARGB pixel in memory, and the four bytes have no
// padding. Pixels are copied in and out with memcpy, 24-bit ones as the first three bytes, and one
// test walks the fields by index, so the order must not change.
struct Bgra {
    uint8_t b, g, r, a;
};

// Patterns: a smooth one for the lossless codecs, one of the GIF
// colour cube, both with red and blue far apart so that a swap shows.
Bgra Smooth(int x, int y) {
    // Nothing wraps within 13 x 7 pixels: blue reaches 246, green 181 and alpha 232, and red falls
    // from 200 to 38. Alpha starts at 40, so no pixel is fully transparent and its colour always
    // counts.
    return Bgra{static_cast<uint8_t>(x * 19 + y * 3), static_cast<uint8_t>(y * 29 + 7),
                static_cast<uint8_t>(200 - x * 11 - y * 5), static_cast<uint8_t>(40 + x * 15 + y * 2)};
}
// For JPEG, whose colour is subsampled: colour changes slowly.
Bgra Gentle(int x, int y) {
    // Neighbours differ by at most 4 per channel along a row and 10 down a column, so averaging
    // colour over small blocks costs little.
    return Bgra{static_cast<uint8_t>(20 + x * 4), static_cast<uint8_t>(60 + y * 10),
                static_cast<uint8_t>(230 - x * 3 - y * 3), 255};
}
// Each channel is a multiple of 51, one of the six levels from 0 to 255. Red follows from the
// other two, so at most 36 colours occur and a GIF palette can hold them exactly.
Bgra Cube(int x, int y) {
    return Bgra{static_cast<uint8_t>(x % 6 * 51), static_cast<uint8_t>(y % 6 * 51),
                static_cast<uint8_t>((x + y) % 6 * 51), 255};
}

// A row of 13 pixels takes 39 bytes in 24-bit form and is padded to 40, so code that ignores the
// padding slants the picture.
constexpr int kW = 13;  // odd: 24-bit rows carry padding
constexpr int kH = 7;

// Fills a new bitmap from a pattern. The lock is 32bppARGB whatever the bitmap's own format, and
// unlocking converts the pixels, so a 24-bit bitmap simply loses the pattern's alpha. The caller
// disposes of the result.
GpBitmap* MakeBitmap(PixelFormat format, Bgra (*pattern)(int, int)) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(kW, kH, 0, format, nullptr, &bitmap), Gdiplus::Ok);
    BitmapData data;
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Bgra p = pattern(x, y);
            // Rows are found through the lock's stride, not through kW * 4, because the lock
            // decides how its rows are laid out.
            std::memcpy(static_cast<uint8_t*>(data.Scan0) + y * data.Stride + x * 4, &p, 4);
        }
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), Gdiplus::Ok);
    return bitmap;
}

// The pixel at (x, y) of a bitmap, read as 32bppARGB.
Bgra PixelOf(GpBitmap* bitmap, int x, int y) {
    // A failed lock gives a pixel of zeros. The lock is released before returning, as a bitmap
    // that is still locked refuses the next one.
    BitmapData data;
    GpRect r{x, y, 1, 1};
    Bgra p{};
    if (GdipBitmapLockBits(bitmap, &r, ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return p;
    std::memcpy(&p, data.Scan0, 4);
    GdipBitmapUnlockBits(bitmap, &data);
    return p;
}

// An image decoded by FFmpeg, as blue-green-red-alpha rows.
struct Decoded : test_support::DecodedImage {
    // Copies the four bytes out, so a decoded pixel can be compared field by field with a pattern
    // or a loaded one.
    Bgra At(int x, int y) const {
        Bgra p;
        std::memcpy(&p, Pixel(x, y), 4);
        return p;
    }
};

bool DecodeWithFfmpeg(const std::string& path, Decoded* out) {
    return test_support::DecodeImageFile(path, out);
}

// ---- Encoder list ---------------------------------------------------------------

TEST_F(GdiPlusImaging, ListsTheFiveEncodersWithThePublishedIdentifiersInOneBlock) {
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
    ASSERT_EQ(count, 5u);
    // The size covers more than the array of structures: the strings and signatures they point to
    // are in the same block.
    ASSERT_GT(size, count * sizeof(ImageCodecInfo));
    // 64-bit elements give the block the alignment the pointers inside the structures need. Adding
    // 7 before dividing rounds up, so a size of 9 takes two elements.
    std::vector<uint64_t> block((size + 7) / 8);
    auto* info = reinterpret_cast<ImageCodecInfo*>(block.data());
    // Both numbers must be the ones just reported; one less of either is refused.
    EXPECT_EQ(GdipGetImageEncoders(count, size - 1, info), Gdiplus::InvalidParameter);
    EXPECT_EQ(GdipGetImageEncoders(count - 1, size, info), Gdiplus::InvalidParameter);
    ASSERT_EQ(GdipGetImageEncoders(count, size, info), Gdiplus::Ok);

    struct Expected {
        const char* mime;
        const char* clsid;
        GUID format;
        std::string signature;
    };
    // The rows are matched to the results by index, so their order is part of what is tested. The
    // TIFF signature contains a zero byte and needs its length given, or it would end after three
    // characters.
    const Expected expected[] = {
        {"image/bmp", "{557CF400-1A04-11D3-9A73-0000F81EF32E}", ImageFormatBMP, "BM"},
        {"image/jpeg", "{557CF401-1A04-11D3-9A73-0000F81EF32E}", ImageFormatJPEG, "\xFF\xD8"},
        {"image/gif", "{557CF402-1A04-11D3-9A73-0000F81EF32E}", ImageFormatGIF, "GIF89a"},
        {"image/tiff", "{557CF405-1A04-11D3-9A73-0000F81EF32E}", ImageFormatTIFF, std::string("II*\0", 4)},
        {"image/png", "{557CF406-1A04-11D3-9A73-0000F81EF32E}", ImageFormatPNG, "\x89PNG\r\n\x1A\n"},
    };
    const auto* begin = reinterpret_cast<const uint8_t*>(block.data());
    // True for an address behind the array and before the end of the block. Pointers that pass
    // need no release of their own, since they go when the block does.
    auto inBlock = [&](const void* p) {
        return p >= begin + count * sizeof(ImageCodecInfo) && p < begin + size;
    };
    for (UINT i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].mime);
        EXPECT_EQ(WideToAnsi(info[i].MimeType), expected[i].mime);
        EXPECT_EQ(info[i].Clsid.ToString(), expected[i].clsid);
        EXPECT_EQ(info[i].FormatID, expected[i].format);
        EXPECT_TRUE(info[i].Flags & ImageCodecFlagsEncoder);
        for (const void* p :
             {static_cast<const void*>(info[i].MimeType), static_cast<const void*>(info[i].CodecName),
              static_cast<const void*>(info[i].FilenameExtension),
              static_cast<const void*>(info[i].SigPattern), static_cast<const void*>(info[i].SigMask)})
            EXPECT_TRUE(inBlock(p));
        // The size is checked first so that the comparison stays inside the pattern. Only the
        // leading bytes are compared, so an encoder may report a longer signature.
        ASSERT_GE(info[i].SigSize, expected[i].signature.size());
        EXPECT_EQ(std::memcmp(info[i].SigPattern, expected[i].signature.data(), expected[i].signature.size()),
                  0);
    }
}

// A plain TEST without the fixture, because the fixture would start GDI+. It can prove something
// only while nothing else in the process has it running, hence the skip.
TEST(GdiPlusImagingNotStarted, EveryCallNeedsGdiPlusStarted) {
    if (Gdiplus::GdiplusRunning()) GTEST_SKIP() << "another test left GDI+ running";
    UINT count = 0, size = 0;
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), Gdiplus::GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat24bppRGB, nullptr, &bitmap),
              Gdiplus::GdiplusNotInitialized);
    EXPECT_EQ(bitmap, nullptr);
}

// ---- Saving and loading -------------------------------------------------------

TEST_F(GdiPlusImaging, SavedFilesDecodeToTheSamePixelsAndLoadBack) {
    // One save to check: the stored format says what goes into the encoder, and the pattern is
    // chosen so that the codec can keep it within the tolerance.
    struct Case {
        const char* name;
        CLSID encoder;
        PixelFormat format;
        Bgra (*pattern)(int, int);
        int tolerance;    // per channel
        bool keepsAlpha;  // the file keeps the alpha channel
    };
    const CLSID bmp = GUID::Parse("{557CF400-1A04-11D3-9A73-0000F81EF32E}");
    const CLSID jpeg = GUID::Parse("{557CF401-1A04-11D3-9A73-0000F81EF32E}");
    const CLSID gif = GUID::Parse("{557CF402-1A04-11D3-9A73-0000F81EF32E}");
    const CLSID tiff = GUID::Parse("{557CF405-1A04-11D3-9A73-0000F81EF32E}");
    const CLSID png = GUID::Parse("{557CF406-1A04-11D3-9A73-0000F81EF32E}");
    // The formats without loss must return every value exactly. GIF can do so because Cube fits
    // its palette; JPEG gets the slowly changing pattern and a margin of 24 per channel.
    const Case cases[] = {
        {"a.bmp", bmp, PixelFormat24bppRGB, Smooth, 0, false},
        {"b.bmp", bmp, PixelFormat32bppRGB, Smooth, 0, false},
        {"c.png", png, PixelFormat24bppRGB, Smooth, 0, false},
        {"d.png", png, PixelFormat32bppARGB, Smooth, 0, true},
        {"e.tif", tiff, PixelFormat24bppRGB, Smooth, 0, false},
        {"f.tif", tiff, PixelFormat32bppARGB, Smooth, 0, true},
        {"g.gif", gif, PixelFormat24bppRGB, Cube, 0, false},
        {"h.jpg", jpeg, PixelFormat24bppRGB, Gentle, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpBitmap* bitmap = MakeBitmap(c.format, c.pattern);
        const std::string path = Path(c.name);
        ASSERT_EQ(GdipSaveImageToFile(bitmap, Wide(path).c_str(), &c.encoder, nullptr), Gdiplus::Ok);
        // The source is gone before anything is read back, so what follows can depend on the file
        // alone.
        GdipDisposeImage(bitmap);

        // The file is read twice, by FFmpeg and by GDI+ itself, and each result is compared with
        // the pattern rather than with the other. An error made the same way in saving and in
        // loading, such as swapped red and blue, therefore cannot cancel out.
        Decoded decoded;
        ASSERT_TRUE(DecodeWithFfmpeg(path, &decoded));
        ASSERT_EQ(decoded.width, kW);
        ASSERT_EQ(decoded.height, kH);
        GpBitmap* loaded = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromFile(Wide(path).c_str(), &loaded), Gdiplus::Ok);
        UINT w = 0, h = 0;
        GdipGetImageWidth(loaded, &w);
        GdipGetImageHeight(loaded, &h);
        ASSERT_EQ(w, static_cast<UINT>(kW));
        ASSERT_EQ(h, static_cast<UINT>(kH));
        // The largest difference is collected over the whole picture and checked once, which gives
        // one message per file instead of one per pixel.
        int worstFile = 0, worstLoad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Bgra want = c.pattern(x, y);
                const Bgra got = decoded.At(x, y);
                const Bgra back = PixelOf(loaded, x, y);
                for (int k = 0; k < 3; ++k) {
                    // Steps through blue, green and red as neighbouring bytes; alpha is left to
                    // the checks below because not every case keeps it.
                    worstFile = std::max(worstFile, std::abs((&want.b)[k] - (&got.b)[k]));
                    worstLoad = std::max(worstLoad, std::abs((&want.b)[k] - (&back.b)[k]));
                }
                if (c.keepsAlpha) {
                    EXPECT_EQ(got.a, want.a) << x << "," << y;
                    EXPECT_EQ(back.a, want.a) << x << "," << y;
                } else {
                    // A picture saved without alpha must load as opaque, although Smooth had other
                    // alpha values.
                    EXPECT_EQ(back.a, 255);
                }
            }
        EXPECT_LE(worstFile, c.tolerance);
        EXPECT_LE(worstLoad, c.tolerance);
        GdipDisposeImage(loaded);
    }
}

TEST_F(GdiPlusImaging, JpegQualityReachesTheEncoderAndIsChecked) {
    GpBitmap* bitmap = MakeBitmap(PixelFormat24bppRGB, Cube);
    const CLSID jpeg = GUID::Parse("{557CF401-1A04-11D3-9A73-0000F81EF32E}");
    // The parameter block holds a pointer to the quality, not the number. It points at the
    // lambda's own argument, which lives until the save has returned.
    auto save = [&](const std::string& leaf, ULONG quality) {
        EncoderParameters params;
        params.Count = 1;
        params.Parameter[0].Guid = EncoderQuality;
        params.Parameter[0].NumberOfValues = 1;
        params.Parameter[0].Type = EncoderParameterValueTypeLong;
        params.Parameter[0].Value = &quality;
        return GdipSaveImageToFile(bitmap, Wide(Path(leaf)).c_str(), &jpeg, &params);
    };
    ASSERT_EQ(save("low.jpg", 5), Gdiplus::Ok);
    ASSERT_EQ(save("high.jpg", 100), Gdiplus::Ok);
    // Cube jumps between strong colours from pixel to pixel, detail that costs many bytes at
    // quality 100 and is mostly thrown away at 5. Equal sizes would mean the setting was ignored.
    EXPECT_LT(std::filesystem::file_size(Path("low.jpg")), std::filesystem::file_size(Path("high.jpg")));
    // One above the highest quality is refused, and refused without leaving a file behind.
    EXPECT_EQ(save("bad.jpg", 101), Gdiplus::InvalidParameter);
    EXPECT_FALSE(std::filesystem::exists(Path("bad.jpg")));
    GdipDisposeImage(bitmap);
}

TEST_F(GdiPlusImaging, SaveAndLoadFailuresLeaveNoFileAndNoBitmap) {
    GpBitmap* bitmap = MakeBitmap(PixelFormat24bppRGB, Smooth);
    const CLSID unknown = GUID::Parse("{557CF4FF-1A04-11D3-9A73-0000F81EF32E}");
    const CLSID png = GUID::Parse("{557CF406-1A04-11D3-9A73-0000F81EF32E}");
    // The two failures have different codes: an encoder id that is not in the list gives
    // FileNotFound, a path that cannot be created gives Win32Error.
    EXPECT_EQ(GdipSaveImageToFile(bitmap, Wide(Path("x.png")).c_str(), &unknown, nullptr),
              Gdiplus::FileNotFound);
    EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
    EXPECT_EQ(GdipSaveImageToFile(bitmap, Wide(Path("no/such/dir/x.png")).c_str(), &png, nullptr),
              Gdiplus::Win32Error);
    GdipDisposeImage(bitmap);

    {
        // The block ends the life of both streams, so their bytes are on disk before the loads
        // below.
        std::ofstream(Path("text.png")) << "not a picture at all";
        std::ofstream truncated(Path("short.bmp"), std::ios::binary);
        truncated.write("BM", 2);
        // The file has the right first two letters and 62 bytes in all, but every header field is
        // made of 0x01 bytes. It gets past a check of the signature and must fail on what the
        // header says.
        truncated << std::string(60, '\x01');
    }
    struct Case {
        const char* leaf;
        Status status;
    };
    for (const Case& c :
         {Case{"missing.png", Gdiplus::Win32Error}, Case{"text.png", Gdiplus::UnknownImageFormat},
          Case{"short.bmp", Gdiplus::UnknownImageFormat}}) {
        SCOPED_TRACE(c.leaf);
        // Starts as something other than null so that the check after the call shows the output
        // was written; the pointer is never followed.
        GpBitmap* loaded = reinterpret_cast<GpBitmap*>(this);  // must be cleared
        EXPECT_EQ(GdipCreateBitmapFromFile(Wide(Path(c.leaf)).c_str(), &loaded), c.status);
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST_F(GdiPlusImaging, LoadsABottomUpBmpOfTheFrameworkWithItsTopRowFirst) {
    TBitmap source;
    source.set_PixelFormat(TPixelFormat::pf24bit);
    source.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Bgra p = Smooth(x, y);
            // Copies blue, green and red and leaves alpha behind, since a 24-bit row has three
            // bytes per pixel.
            std::memcpy(static_cast<uint8_t*>(source.ScanLine(y)) + x * 3, &p, 3);
        }
    source.SaveToFile(Wide(Path("vcl.bmp")));
    GpBitmap* loaded = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(Wide(Path("vcl.bmp")).c_str(), &loaded), Gdiplus::Ok);
    PixelFormat format = 0;
    GdipGetImagePixelFormat(loaded, &format);
    EXPECT_EQ(format, PixelFormat24bppRGB);
    // Both ends of the top row and a pixel of the bottom row. With the rows upside down, (0, 0)
    // would show green 6 * 29 + 7 = 181 instead of 7.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{kW - 1, 0}, std::pair{3, kH - 1}}) {
        const Bgra want = Smooth(x, y), got = PixelOf(loaded, x, y);
        EXPECT_EQ((std::array{got.b, got.g, got.r}), (std::array{want.b, want.g, want.r})) << x << "," << y;
    }
    GdipDisposeImage(loaded);
}

// ---- Locking ---------------------------------------------------------------------

TEST_F(GdiPlusImaging, LockBitsConvertsBetweenFormatsBothWays) {
    // One pairing of the format in memory with the format asked of the lock, and the same pixel as
    // it looks in each.
    struct Case {
        PixelFormat stored;
        PixelFormat locked;
        std::vector<uint8_t> storedPixel;  // what the bitmap holds
        std::vector<uint8_t> lockedPixel;  // what the lock shows
    };
    const Case cases[] = {
        {PixelFormat24bppRGB, PixelFormat32bppARGB, {1, 2, 3}, {1, 2, 3, 255}},
        {PixelFormat32bppRGB, PixelFormat32bppARGB, {1, 2, 3, 9}, {1, 2, 3, 255}},  // unused byte
        {PixelFormat32bppARGB, PixelFormat24bppRGB, {1, 2, 3, 9}, {1, 2, 3}},
        {PixelFormat32bppARGB, PixelFormat32bppARGB, {1, 2, 3, 9}, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.stored << " as " << c.locked);
        // Two rows of 16 bytes, 32 in all, for either pixel size: three pixels fill 12 bytes of a
        // row in 32-bit form and 9 in 24-bit form, and the rest is padding.
        std::vector<uint8_t> memory(3 * 2 * 4 + 8, 0);  // 3 x 2 pixels, stride 16
        for (int i = 0; i < 6; ++i)
            std::memcpy(memory.data() + (i / 3) * 16 + (i % 3) * c.storedPixel.size(), c.storedPixel.data(),
                        c.storedPixel.size());
        GpBitmap* bitmap = nullptr;
        // The bitmap works on the caller's memory instead of a copy, so the vector must outlive
        // it, and changes made through the lock can be looked up there.
        ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 16, c.stored, memory.data(), &bitmap), Gdiplus::Ok);
        BitmapData data;
        // The second and third pixels of the lower row. Starting away from the origin in both
        // directions shows whether the offset is applied.
        GpRect rect{1, 1, 2, 1};
        ASSERT_EQ(GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead | ImageLockModeWrite, c.locked, &data),
                  Gdiplus::Ok);
        EXPECT_EQ(data.Width, 2u);
        EXPECT_EQ(data.Height, 1u);
        EXPECT_EQ(data.PixelFormat, c.locked);
        auto* p = static_cast<uint8_t*>(data.Scan0);
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.lockedPixel.size()), c.lockedPixel);
        // While one lock is held a second is refused, even one that only reads.
        BitmapData again;
        EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, c.locked, &again),
                  Gdiplus::WrongState);
        // The step is the pixel size of the locked format, 4 or 3 bytes, not that of the bitmap.
        p[GetPixelFormatSize(c.locked) / 8] = 200;  // blue of the second locked pixel
        ASSERT_EQ(GdipBitmapUnlockBits(bitmap, &data), Gdiplus::Ok);
        // Written back, converted, into the caller's memory at (2, 1) only.
        const size_t px = c.storedPixel.size();
        // Pixel (2, 1) lies at 16 + 2 * 3 = 22 with three bytes per pixel and at 24 with four. Its
        // left neighbour and the pixel above must keep their old blue.
        EXPECT_EQ(memory[16 + 2 * px], 200);
        EXPECT_EQ(memory[16 + 1 * px], 1);
        EXPECT_EQ(memory[2 * px], 1);
        // The first unlock ended the lock, so a second has nothing to release and is refused.
        EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), Gdiplus::WrongState);
        GdipDisposeImage(bitmap);
    }
}

TEST_F(GdiPlusImaging, LockBitsRefusesRectanglesOutsideTheBitmap) {
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(4, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), Gdiplus::Ok);
    // For a 4 x 3 bitmap: a negative start, a right edge at 3 + 2 = 5, a lower edge at 2 + 2 = 4,
    // an empty width, and a width so large that multiplying it by four bytes per pixel overflows
    // 32 bits.
    for (GpRect r : {GpRect{-1, 0, 2, 2}, GpRect{3, 0, 2, 1}, GpRect{0, 2, 1, 2}, GpRect{0, 0, 0, 1},
                     GpRect{0, 0, 0x7FFFFFFF, 1}}) {
        BitmapData data;
        EXPECT_EQ(GdipBitmapLockBits(bitmap, &r, ImageLockModeRead, PixelFormat32bppARGB, &data),
                  Gdiplus::InvalidParameter)
            << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
    }
    GdipDisposeImage(bitmap);
}

// ---- GDI bitmaps -----------------------------------------------------------------

TEST_F(GdiPlusImaging, CopiesABottomUpDibSectionAndMakesOneOverTheBackground) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 3;  // 9 bytes a row, padded to 12
    // A positive height means the rows are stored bottom first, so the bits begin with the lowest
    // row.
    bmi.bmiHeader.biHeight = 2;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* b = static_cast<uint8_t*>(bits);
    b[0] = 10;       // bottom-left blue
    // The second stored row, at byte 12, is the top one. Its third pixel starts 6 bytes in and red
    // is that pixel's last byte, hence 8.
    b[12 + 8] = 77;  // top-right red
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromHBITMAP(dib, nullptr, &bitmap), Gdiplus::Ok);
    // Deleted before the pixels are read, so the checks below hold only if the bitmap has its own
    // copy.
    DeleteObject(dib);
    // The first stored byte must turn up in row 1 and the top row's red in row 0, which shows that
    // the rows were turned over.
    EXPECT_EQ(PixelOf(bitmap, 0, 1).b, 10);
    EXPECT_EQ(PixelOf(bitmap, 2, 0).r, 77);
    GdipDisposeImage(bitmap);

    // Opaque, half and fully transparent pixels over an opaque background.
    GpBitmap* argb = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 1, 0, PixelFormat32bppARGB, nullptr, &argb), Gdiplus::Ok);
    BitmapData data;
    ASSERT_EQ(GdipBitmapLockBits(argb, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    // The same colour three times, with alpha 255, 0 and 128 in that order.
    const uint8_t pixels[12] = {200, 100, 50, 255, 200, 100, 50, 0, 200, 100, 50, 128};
    std::memcpy(data.Scan0, pixels, sizeof pixels);
    GdipBitmapUnlockBits(argb, &data);
    HBITMAP made = nullptr;
    // The background is given as alpha, red, green, blue, so in memory it reads 30 20 10, which is
    // what the transparent pixel must become.
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(argb, &made, 0xFF000000 | 0x102030), Gdiplus::Ok);
    DIBSECTION ds{};
    // GetObject returns the full DIBSECTION size only for a DIB section, so this also proves that
    // the pixels can be read through bmBits. The picture has a single row, so its row order does
    // not matter here.
    ASSERT_EQ(GetObjectW(made, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    const auto* out = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 8)),
              (std::vector<uint8_t>{200, 100, 50, 255, 0x30, 0x20, 0x10, 255}));
    // Bytes 8 and 10 are blue and red of the half-transparent pixel, about the mean of picture and
    // background: (200 + 48) / 2 = 124 and (50 + 16) / 2 = 33. Alpha 128 is slightly more than
    // half, hence the margin of 1.
    EXPECT_NEAR(out[8], (200 + 0x30) / 2, 1);
    EXPECT_NEAR(out[10], (50 + 0x10) / 2, 1);
    DeleteObject(made);
    GdipDisposeImage(argb);
}

}  // namespace
}  // namespace win
