// The image decoders against hostile files: headers that claim pictures far
// larger than their bytes can hold, or than the decoders' ceiling, are
// refused before the picture is allocated; what the files can really hold
// still decodes (interlaced GIF, TIFF through the banded RGBA reader).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/win32/WinString.h"

namespace win {
namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, the order PNG uses for its lengths, sizes and checksums: 8000 is
// 0x1F40 and goes out as 00 00 1F 40.
void PutBig32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}
// Only the low 16 bits of v are written, low byte first; the casts drop the rest without
// complaint.
void PutLittle16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Two 16-bit halves, low half first, so 20000 (0x4E20) becomes 20 4E 00 00.
void PutLittle32(Bytes& out, uint32_t v) {
    PutLittle16(out, v & 0xFFFF);
    PutLittle16(out, v >> 16);
}

// The checksum PNG readers verify on a chunk, worked out bit by bit from the low end without a
// table; the register starts as all ones and is inverted at the end.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The subtraction gives a mask: all ones when the low bit is set, zero otherwise, so the
        // polynomial is mixed in only when a one is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length field counts the body alone, while the checksum covers the type and the body. The
// type must have at least four characters, since exactly four are copied.
void PngChunk(Bytes& out, const char* type, const Bytes& body) {
    PutBig32(out, static_cast<uint32_t>(body.size()));
    // Marks the first byte after the length, where the checksum has to begin.
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(out.data() + at, out.size() - at));
}

// A PNG whose header claims the size and whose data is one empty deflate stream.
Bytes ClaimingPng(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    PngChunk(out, "IHDR", header);
    // The stream is complete and the chunk's checksum is right, so the file is well formed in all
    // but one respect: there is no data for the rows the header promises.
    PngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

// A GIF with a two-colour table: a 1 x 1 first frame, then (when asked)
// a second frame that claims `nextSize` and stops short.
Bytes ClaimingGif(uint16_t screenW, uint16_t screenH, uint16_t frameW, uint16_t frameH, uint16_t nextSize = 0) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLittle16(out, screenW);
    PutLittle16(out, screenH);
    out.insert(out.end(), {0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF});  // red, blue
    // Only the frame header follows w and h. The pixel data of a complete frame is the same few
    // bytes whatever the size, enough for a 1 x 1 frame, so an 8000 x 8000 frame is far short of
    // its pixels.
    auto frame = [&out](uint16_t w, uint16_t h, bool complete) {
        out.push_back(0x2C);
        PutLittle16(out, 0);
        PutLittle16(out, 0);
        PutLittle16(out, w);
        PutLittle16(out, h);
        out.push_back(0);
        out.push_back(2);  // LZW minimum code size
        if (complete) out.insert(out.end(), {2, 0x44, 0x01, 0});
    };
    frame(frameW, frameH, true);
    if (nextSize != 0) {
        frame(nextSize, nextSize, false);
        // The first byte announces a block of 255 bytes, yet two follow and there is no trailer. A
        // decoder that went on to this frame would run off the end of the file.
        out.insert(out.end(), {0xFF, 0x01, 0x02});
    } else {
        out.push_back(0x3B);
    }
    return out;
}

// A little-endian TIFF of 16-bit grey claiming the size, with one strip of
// ten bytes.
Bytes ClaimingTiff(uint32_t width, uint32_t height) {
    Bytes out = {'I', 'I', 42, 0};
    PutLittle32(out, 8);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // The strip follows the 8-byte header, the 2-byte entry count, nine entries of 12 bytes and
    // the 4-byte link to a next directory: 8 + 2 + 108 + 4 = 122. The nine here and the count
    // written below must change together with the table.
    const uint32_t stripAt = 8 + 2 + 9 * 12 + 4;
    // TIFF wants its entries in ascending tag order. Type 4 is a 32-bit value and type 3 a 16-bit
    // one. Tag 278, the rows per strip, equals the height, so the single strip claims the whole
    // picture while tag 279 admits to ten bytes.
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 16},       {259, 3, 1},       {262, 3, 1},
                             {273, 4, stripAt}, {277, 3, 1},    {278, 4, height}, {279, 4, 10}};
    PutLittle16(out, 9);
    for (const Entry& e : entries) {
        PutLittle16(out, e.tag);
        PutLittle16(out, e.type);
        PutLittle32(out, 1);
        // A 16-bit value sits in the first two bytes of this field; written little-endian as 32
        // bits it lands there with zeros after it, so both types can share this call.
        PutLittle32(out, e.value);
    }
    PutLittle32(out, 0);
    out.insert(out.end(), 10, 0x55);
    return out;
}

// A JPEG our encoder wrote, with its frame header's size replaced.
Bytes ResizedJpeg(const Bytes& jpeg, uint16_t width, uint16_t height) {
    // Works on a copy, so one encoded file can serve several cases.
    Bytes out = jpeg;
    // The search starts behind the two-byte start marker and stops while nine more bytes remain,
    // which keeps the writes at offsets 5 to 8 inside the buffer.
    for (size_t at = 2; at + 9 < out.size(); ++at)
        if (out[at] == 0xFF && out[at + 1] == 0xC0) {
            // After the marker come two bytes of length and one of precision, then the height and
            // the width, both high byte first: 30000 (0x7530) is stored as 75 30.
            out[at + 5] = static_cast<uint8_t>(height >> 8);
            out[at + 6] = static_cast<uint8_t>(height);
            out[at + 7] = static_cast<uint8_t>(width >> 8);
            out[at + 8] = static_cast<uint8_t>(width);
            return out;
        }
    // The failure is recorded without stopping the test, and the caller gets the bytes unchanged.
    ADD_FAILURE() << "no baseline frame header";
    return out;
}

// The pixel at (x, y) as 0xAARRGGBB.
ARGB PixelAt(GpBitmap* bitmap, int x, int y) {
    // A lock that fails yields 0, which reads the same as a transparent black pixel. Locking a 1 x
    // 1 rectangle makes Scan0 point at the wanted pixel, so the stride plays no part.
    BitmapData data;
    GpRect r{x, y, 1, 1};
    ARGB pixel = 0;
    if (GdipBitmapLockBits(bitmap, &r, ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return pixel;
    // The bytes lie in memory as blue, green, red, alpha; read as a little-endian integer they
    // form 0xAARRGGBB.
    std::memcpy(&pixel, data.Scan0, 4);
    GdipBitmapUnlockBits(bitmap, &data);
    return pixel;
}

// This is the process's high-water mark, in kilobytes on Linux. It never falls, so a difference
// between two readings shows only growth beyond every earlier peak.
long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Starts GDI+ and makes a folder for each test. The process id and the test's name are part of the
// folder's name, so parallel runs do not overwrite each other's files. Tests dispose of their own
// bitmaps, which has to happen before TearDown shuts GDI+ down.
class GdiPlusDecoderLimits : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        dir_ = std::filesystem::temp_directory_path() /
               ("pixhaul-decoders-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ec;
        // The error_code overload reports trouble through ec instead of throwing out of TearDown;
        // a folder that cannot be removed does not fail the test.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& leaf, const Bytes& bytes) const {
        const std::string path = (dir_ / leaf).string();
        // The stream is a temporary that is destroyed at the end of this statement, so the bytes
        // are flushed and the file closed before the path is handed to a decoder.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }
    static Gdiplus::Status Load(const std::string& path, GpBitmap** bitmap) {
        return GdipCreateBitmapFromFile(Utf8ToWide(path).c_str(), bitmap);
    }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Stream-buffer iterators take the bytes raw, without skipping white space. A file that
        // cannot be opened gives an empty vector.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ULONG_PTR token_ = 0;
    std::filesystem::path dir_;
};

TEST_F(GdiPlusDecoderLimits, PicturesTheFileCannotHoldAreRefusedBeforeTheyAreAllocated) {
    // A small JPEG of our own encoder to resize.
    GpBitmap* small = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(16, 16, 0, PixelFormat24bppRGB, nullptr, &small), Gdiplus::Ok);
    const CLSID jpegEncoder = GUID::Parse("{557CF401-1A04-11D3-9A73-0000F81EF32E}");
    ASSERT_EQ(GdipSaveImageToFile(small, Utf8ToWide(Path("small.jpg")).c_str(), &jpegEncoder, nullptr),
              Gdiplus::Ok);
    GdipDisposeImage(small);
    const Bytes jpeg = Read(Path("small.jpg"));

    struct Case {
        const char* leaf;
        Bytes bytes;
    };
    // The claims of 20000 x 20000 and up mean at least 400 million pixels. Those of 8000 x 8000
    // are 64 million, or 192 MB at three bytes each, and fail on the little data behind them. In
    // screen.gif only the screen is large: its one frame is 1 x 1 and complete.
    const Case cases[] = {
        {"ceiling.png", ClaimingPng(25000, 25000)},
        {"deflate.png", ClaimingPng(8000, 8000)},
        {"screen.gif", ClaimingGif(20000, 20000, 1, 1)},
        {"frame.gif", ClaimingGif(8000, 8000, 8000, 8000)},
        {"ceiling.tif", ClaimingTiff(20000, 20000)},
        {"strips.tif", ClaimingTiff(8000, 8000)},
        {"ceiling.jpg", ResizedJpeg(jpeg, 30000, 30000)},
        {"blocks.jpg", ResizedJpeg(jpeg, 8000, 8000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string path = Write(c.leaf, c.bytes);
        // Read after the file has been built and written, so that work is not charged to the
        // decoder.
        const long before = PeakResidentKilobytes();
        // A pointer that is not null to begin with shows that a failing load really writes the
        // output; it is never followed.
        GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(this);  // must be cleared
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Load(path, &bitmap), Gdiplus::UnknownImageFormat);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the libraries tell the host nothing
        EXPECT_EQ(bitmap, nullptr);
        // Each claims 192 MB or more; refused, it costs next to nothing.
        EXPECT_LT(PeakResidentKilobytes() - before, 32 * 1024);
    }
}

TEST_F(GdiPlusDecoderLimits, OnlyTheFirstGifFrameIsRead) {
    // The second frame claims a large picture and breaks off: it is never read.
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Load(Write("two.gif", ClaimingGif(1, 1, 1, 1, 4000)), &bitmap), Gdiplus::Ok);
    // The frame's pixel has colour index 0, the red entry of the table.
    EXPECT_EQ(PixelAt(bitmap, 0, 0), 0xFFFF0000u);
    GdipDisposeImage(bitmap);
}

// The picture's colour index at (x, y): stripes of every fourth row.
int StripeIndex(int /*x*/, int y) {
    return y % 4 == 0 ? 1 : 0;
}

TEST_F(GdiPlusDecoderLimits, InterlacedGifRowsLandWhereTheyBelong) {
    constexpr int kW = 5, kH = 19;
    const std::string path = Path("interlaced.gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = {{0, 0, 255}, {255, 255, 0}};  // blue, yellow
    ColorMapObject* map = GifMakeMapObject(2, colours);
    ASSERT_EQ(EGifPutScreenDesc(gif, kW, kH, 1, 0, map), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, kW, kH, true, nullptr), GIF_OK);
    // The interlace order of GIF. For 19 rows the passes write 0, 8, 16, then 4, 12, then 2, 6,
    // 10, 14, 18, then the nine odd rows. The library stores lines as they come, so the test must
    // supply this order itself. Every yellow row falls in the first two passes: a decoder that
    // ignored interlacing would show yellow in rows 0 to 4 and blue below.
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < kH; y += kStep[pass]) {
            GifPixelType line[kW];
            for (int x = 0; x < kW; ++x)
                line[x] = static_cast<GifPixelType>(StripeIndex(x, y));
            ASSERT_EQ(EGifPutLine(gif, line, kW), GIF_OK);
        }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);

    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Load(path, &bitmap), Gdiplus::Ok);
    // One column is enough, as the pattern does not depend on x.
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(PixelAt(bitmap, 2, y), StripeIndex(2, y) == 1 ? 0xFFFFFF00u : 0xFF0000FFu) << "row " << y;
    }
    GdipDisposeImage(bitmap);
}

TEST_F(GdiPlusDecoderLimits, SixteenBitTiffIsReadInBandsOfRows) {
    // More rows than one band of the RGBA reader holds at this width.
    constexpr uint32_t kW = 1200, kH = 1000;
    const std::string path = Path("deep.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint16_t> row(kW * 3);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // The factors spread the values over nearly all 16 bits without overflow: 999 * 65 =
            // 64935 and 1199 * 54 = 64746.
            row[x * 3] = static_cast<uint16_t>(y * 65);      // red follows the row
            row[x * 3 + 1] = static_cast<uint16_t>(x * 54);  // green the column
            row[x * 3 + 2] = 0x8000;
        }
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    // Closing writes the directory, so the file cannot be loaded before this.
    TIFFClose(tif);

    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Load(path, &bitmap), Gdiplus::Ok);
    for (const uint32_t y : {0u, 1u, 873u, 874u, 999u})
        for (const uint32_t x : {0u, 600u, 1199u}) {
            const ARGB pixel = PixelAt(bitmap, static_cast<int>(x), static_cast<int>(y));
            // The 8-bit channel must be the high byte of the 16-bit sample: row 873 has red 56745,
            // which gives 221, and column 600 has green 32400, which gives 126. Red depends on the
            // row alone, so a band placed at the wrong height shows here.
            EXPECT_EQ((pixel >> 16) & 0xFF, (y * 65) >> 8) << x << "," << y;
            EXPECT_EQ((pixel >> 8) & 0xFF, (x * 54) >> 8) << x << "," << y;
            EXPECT_EQ(pixel & 0xFF, 0x80u) << x << "," << y;
        }
    GdipDisposeImage(bitmap);
}

}  // namespace
}  // namespace win
