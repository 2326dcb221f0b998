#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graph/PHClasses6.h"
#include "platform/win32/WinString.h"

namespace pixhaul {
namespace {

using win::TBitmap;
using win::TPixelFormat;

// A bitmap of the format and size whose pixels are fill(x, y) (blue, green,
// red; the fourth byte of 32-bit pixels is 0).
struct Rgb {
    uint8_t b, g, r;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb Pattern(int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 10 + 1), static_cast<uint8_t>(y * 10 + 2),
               static_cast<uint8_t>(x + y)};
}
std::unique_ptr<TBitmap> MakeBitmap(int w, int h, TPixelFormat format = TPixelFormat::pf24bit,
                                    Rgb (*fill)(int, int) = Pattern) {
    auto b = std::make_unique<TBitmap>();
    b->set_PixelFormat(format);
    b->SetSize(w, h);
    const int bytes = format == TPixelFormat::pf24bit ? 3 : 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb p = fill(x, y);
            std::memcpy(static_cast<uint8_t*>(b->ScanLine(y)) + x * bytes, &p, 3);
        }
    return b;
}
Rgb PixelAt(TBitmap& b, int x, int y) {
    const int bytes = b.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
    Rgb p;
    std::memcpy(&p, static_cast<uint8_t*>(b.ScanLine(y)) + x * bytes, 3);
    return p;
}
void SetPixel(TBitmap& b, int x, int y, Rgb p) {
    const int bytes = b.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
    std::memcpy(static_cast<uint8_t*>(b.ScanLine(y)) + x * bytes, &p, 3);
}

// The out-values of ImageCompare, preset to values no comparison gives.
struct CompareOut {
    win::Integer similarity = -7;
    win::Integer top = -7;
    win::Integer left = -7;
    double percent = -7;
    TBitmap diff;
    bool result = false;
    void Run(TBitmap* a, TBitmap* b, uint8_t threshold, bool getDiff) {
        result = ImageCompare(a, b, threshold, similarity, getDiff, &diff, top, left, percent);
    }
};

// ---- ImageCompare ---------------------------------------------------------------

TEST(ImageCompare, IdenticalFramesAreUnchanged) {
    auto a = MakeBitmap(4, 4), b = MakeBitmap(4, 4);
    CompareOut out;
    out.Run(a.get(), b.get(), 100, true);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.similarity, 100);
    EXPECT_EQ(out.percent, 0);
    EXPECT_EQ(out.top, -7);  // no difference box for unchanged frames
}

TEST(ImageCompare, OneDifferingPixelGivesItsBoxWithAndWithoutTheEarlyStop) {
    auto a = MakeBitmap(10, 10), b = MakeBitmap(10, 10);
    SetPixel(*b, 3, 6, Rgb{200, 201, 202});
    for (bool getDiff : {true, false}) {
        SCOPED_TRACE(getDiff);
        CompareOut out;
        out.Run(a.get(), b.get(), 100, getDiff);
        EXPECT_FALSE(out.result);
        EXPECT_EQ(out.similarity, 99);
        if (getDiff) {
            ASSERT_EQ(out.diff.Width(), 1);
            ASSERT_EQ(out.diff.Height(), 1);
            EXPECT_EQ(out.diff.PixelFormat(), TPixelFormat::pf24bit);
            EXPECT_EQ(PixelAt(out.diff, 0, 0), (Rgb{200, 201, 202}));
            EXPECT_EQ(out.top, 6);
            EXPECT_EQ(out.left, 3);
            EXPECT_DOUBLE_EQ(out.percent, 1.0);
        } else {
            EXPECT_EQ(out.diff.Width(), 0);
            EXPECT_EQ(out.percent, 0);
        }
    }
}

TEST(ImageCompare, TheBoxSpansEveryChangedPixelAndHoldsTheLaterFrame) {
    auto a = MakeBitmap(10, 8, TPixelFormat::pf32bit), b = MakeBitmap(10, 8, TPixelFormat::pf32bit);
    SetPixel(*b, 1, 5, Rgb{9, 9, 9});
    SetPixel(*b, 7, 2, Rgb{8, 8, 8});
    CompareOut out;
    out.Run(a.get(), b.get(), 99, true);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.similarity, 98);
    ASSERT_EQ(out.diff.Width(), 7);
    ASSERT_EQ(out.diff.Height(), 4);
    EXPECT_EQ(out.diff.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(out.top, 2);
    EXPECT_EQ(out.left, 1);
    EXPECT_DOUBLE_EQ(out.percent, 28.0 / 80 * 100);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(PixelAt(out.diff, x, y), PixelAt(*b, x + 1, y + 2)) << x << "," << y;
}

TEST(ImageCompare, SimilarityRoundsHalvesToEvenAndThresholdZeroNeverChanges) {
    // 4 x 2 frames: each differing pixel takes 12.5 percent.
    struct Case {
        int differing;
        int similarity;
    };
    for (Case c : {Case{1, 88}, Case{3, 62}, Case{5, 38}, Case{8, 0}}) {
        SCOPED_TRACE(c.differing);
        auto a = MakeBitmap(4, 2), b = MakeBitmap(4, 2);
        for (int i = 0; i < c.differing; ++i)
            SetPixel(*b, i % 4, i / 4, Rgb{255, 255, 255});
        CompareOut out;
        out.Run(a.get(), b.get(), 0, false);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(out.similarity, c.similarity);
    }
}

TEST(ImageCompare, ThirtyTwoBitFramesIgnoreTheFourthByte) {
    auto a = MakeBitmap(3, 3, TPixelFormat::pf32bit), b = MakeBitmap(3, 3, TPixelFormat::pf32bit);
    static_cast<uint8_t*>(b->ScanLine(1))[4 + 3] = 0xFF;
    CompareOut out;
    out.Run(a.get(), b.get(), 100, true);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.similarity, 100);
}

TEST(ImageCompare, FramesThatDoNotMatchInSizeOrFormatAreUnchangedWithOutValuesUntouched) {
    struct Case {
        const char* name;
        int w1, h1, w2, h2;
        TPixelFormat f1, f2;
    };
    const Case cases[] = {
        {"widths", 4, 4, 5, 4, TPixelFormat::pf24bit, TPixelFormat::pf24bit},
        {"heights", 4, 4, 4, 3, TPixelFormat::pf24bit, TPixelFormat::pf24bit},
        {"formats", 4, 4, 4, 4, TPixelFormat::pf24bit, TPixelFormat::pf32bit},
        {"device format", 4, 4, 4, 4, TPixelFormat::pfDevice, TPixelFormat::pfDevice},
        {"no pixels", 0, 0, 0, 0, TPixelFormat::pf24bit, TPixelFormat::pf24bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = MakeBitmap(c.w1, c.h1, c.f1), b = MakeBitmap(c.w2, c.h2, c.f2, [](int, int) {
                                                   return Rgb{1, 1, 1};
                                               });
        CompareOut out;
        out.Run(a.get(), b.get(), 100, true);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(out.similarity, -7);
        EXPECT_EQ(out.percent, -7);
        EXPECT_EQ(out.top, -7);
        EXPECT_EQ(out.left, -7);
    }
}

TEST(ImageCompare, AThresholdAbove100WithNoDifferenceGivesAnEmptyBox) {
    auto a = MakeBitmap(6, 5), b = MakeBitmap(6, 5);
    CompareOut out;
    out.diff.SetSize(3, 3);
    out.Run(a.get(), b.get(), 101, true);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.similarity, 100);
    EXPECT_EQ(out.diff.Width(), 0);
    EXPECT_EQ(out.diff.Height(), 0);
    EXPECT_EQ(out.top, 0);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.percent, 0);
}

// ---- GetBitmapFromBuffer --------------------------------------------------------

// A packed bottom-up frame whose bytes all differ.
std::vector<uint8_t> Frame(int w, int h) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 7 + 1);
    return f;
}

TEST(GetBitmapFromBuffer, OddWidthsAreNotShearedAndTheFirstRowIsTheBottom) {
    for (auto [w, h] : {std::pair{5, 3}, std::pair{7, 4}, std::pair{8, 2}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        const auto frame = Frame(w, h);
        TBitmap bitmap;
        ASSERT_TRUE(GetBitmapFromBuffer(&bitmap, frame.data(), static_cast<int>(frame.size()), w, h));
        ASSERT_EQ(bitmap.Width(), w);
        ASSERT_EQ(bitmap.Height(), h);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        for (int k = 0; k < h; ++k)
            EXPECT_EQ(std::memcmp(bitmap.ScanLine(h - 1 - k), frame.data() + k * w * 3, w * 3), 0)
                << "row " << k;
    }
}

TEST(GetBitmapFromBuffer, AShortBufferFillsOnlyItsLengthAndTheRestIsBlack) {
    const auto frame = Frame(5, 4);
    auto bitmap = MakeBitmap(5, 4, TPixelFormat::pf24bit, [](int, int) { return Rgb{9, 9, 9}; });
    const int len = 5 * 3 + 7;  // the bottom row and 7 bytes of the next
    ASSERT_TRUE(GetBitmapFromBuffer(bitmap.get(), frame.data(), len, 5, 4));
    EXPECT_EQ(std::memcmp(bitmap->ScanLine(3), frame.data(), 15), 0);
    const auto* next = static_cast<const uint8_t*>(bitmap->ScanLine(2));
    EXPECT_EQ(std::memcmp(next, frame.data() + 15, 7), 0);
    for (int i = 7; i < 15; ++i)
        EXPECT_EQ(next[i], 0) << i;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelAt(*bitmap, x, y), (Rgb{0, 0, 0}));
}

TEST(GetBitmapFromBuffer, RefusesWhatCannotBeMade) {
    const auto frame = Frame(2, 2);
    auto kept = MakeBitmap(3, 2);
    EXPECT_FALSE(GetBitmapFromBuffer(nullptr, frame.data(), 12, 2, 2));
    EXPECT_FALSE(GetBitmapFromBuffer(kept.get(), nullptr, 12, 2, 2));
    EXPECT_FALSE(GetBitmapFromBuffer(kept.get(), frame.data(), 12, 0, 2));
    EXPECT_FALSE(GetBitmapFromBuffer(kept.get(), frame.data(), 12, 2, -2));
    // 60 GB: the section cannot be made, and the bitmap keeps its picture.
    EXPECT_FALSE(GetBitmapFromBuffer(kept.get(), frame.data(), 12, 200000, 100000));
    EXPECT_EQ(kept->Width(), 3);
    EXPECT_EQ(PixelAt(*kept, 2, 1), Pattern(2, 1));
}

// ---- GetEncoderClsid and FillD3DSurfaceFromBitmap ---------------------------------

class WithGdiPlus : public ::testing::Test {
protected:
    void SetUp() override {
        win::Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(win::Gdiplus::GdiplusStartup(&token_, &input, nullptr), win::Gdiplus::Ok);
    }
    void TearDown() override { win::Gdiplus::GdiplusShutdown(token_); }
    win::ULONG_PTR token_ = 0;
};

TEST_F(WithGdiPlus, GetEncoderClsidFindsExactMimeTypesOnly) {
    const win::GUID sentinel = win::GUID::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    struct Case {
        const char* mime;
        int index;
        const char* clsid;
    };
    for (const Case& c :
         {Case{"image/png", 4, "{557CF406-1A04-11D3-9A73-0000F81EF32E}"},
          Case{"image/jpeg", 1, "{557CF401-1A04-11D3-9A73-0000F81EF32E}"},
          Case{"image/bmp", 0, "{557CF400-1A04-11D3-9A73-0000F81EF32E}"}, Case{"image/PNG", -1, nullptr},
          Case{"image/png ", -1, nullptr}, Case{"image/x-unknown", -1, nullptr}, Case{"", -1, nullptr}}) {
        SCOPED_TRACE(c.mime);
        win::GUID clsid = sentinel;
        EXPECT_EQ(GetEncoderClsid(c.mime, clsid), c.index);
        EXPECT_EQ(clsid.ToString(), c.clsid ? c.clsid : sentinel.ToString());
    }
}

TEST_F(WithGdiPlus, FillD3DSurfaceFromBitmapCopiesRowsOpaqueAndClipsToTheSurface) {
    win::WNDCLASSEXW wc;
    wc.lpfnWndProc = win::DefWindowProcW;
    wc.lpszClassName = u"PixhaulBitmapsTestWindow";
    win::RegisterClassExW(&wc);
    win::HWND hwnd = win::CreateWindowExW(0, u"PixhaulBitmapsTestWindow", u"", 0, 0, 0, 32, 32, nullptr,
                                          nullptr, nullptr, nullptr);
    win::ComPtr<win::IDirect3D9> d3d;
    d3d.Attach(win::Direct3DCreate9(0x80000020));
    win::D3DPRESENT_PARAMETERS pp;
    pp.Windowed = win::TRUE;
    pp.SwapEffect = win::D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    win::ComPtr<win::IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(win::D3DADAPTER_DEFAULT, win::D3DDEVTYPE_HAL, nullptr,
                                win::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.put()),
              win::S_OK);

    // A 24-bit 5 x 3 picture: each pixel's blue is 10 x + y.
    win::GpBitmap* bitmap = nullptr;
    ASSERT_EQ(win::GdipCreateBitmapFromScan0(5, 3, 0, win::PixelFormat24bppRGB, nullptr, &bitmap),
              win::Gdiplus::Ok);
    win::BitmapData data;
    ASSERT_EQ(
        win::GdipBitmapLockBits(bitmap, nullptr, win::ImageLockModeWrite, win::PixelFormat24bppRGB, &data),
        win::Gdiplus::Ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            static_cast<uint8_t*>(data.Scan0)[y * data.Stride + x * 3] = static_cast<uint8_t>(10 * x + y);
    win::GdipBitmapUnlockBits(bitmap, &data);

    struct Case {
        win::UINT w, h;
    };
    for (Case c : {Case{8, 4}, Case{3, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        win::ComPtr<win::IDirect3DSurface9> surface;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(c.w, c.h, win::D3DFMT_A8R8G8B8, win::D3DPOOL_SYSTEMMEM,
                                                      surface.put(), nullptr),
                  win::S_OK);
        ASSERT_TRUE(FillD3DSurfaceFromBitmap(surface.get(), bitmap));
        win::D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), win::S_OK);  // the fill unlocked it
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        for (win::UINT y = 0; y < c.h; ++y)
            for (win::UINT x = 0; x < c.w; ++x) {
                const uint8_t* p = bits + y * locked.Pitch + x * 4;
                const bool inside = x < 5 && y < 3;
                EXPECT_EQ(static_cast<win::UINT>(p[0]), inside ? 10 * x + y : 0u) << x << "," << y;
                EXPECT_EQ(static_cast<win::UINT>(p[3]), inside ? 255u : 0u) << x << "," << y;
            }
        // A surface that cannot be locked is reported, not written.
        EXPECT_FALSE(FillD3DSurfaceFromBitmap(surface.get(), bitmap));
        surface->UnlockRect();
    }
    EXPECT_FALSE(FillD3DSurfaceFromBitmap(nullptr, bitmap));
    win::GdipDisposeImage(bitmap);
    win::DestroyWindow(hwnd);
}

// ---- ZoomBitmap -----------------------------------------------------------------

TEST(ZoomBitmap, TheCopyTakesTheFormatAndTheRoundedScaledSize) {
    struct Case {
        int w, h;
        double ratio;
        int zw, zh;
    };
    for (Case c : {Case{4, 2, 2.5, 10, 5}, Case{3, 5, 0.5, 2, 2}, Case{7, 4, 1.0, 7, 4}}) {
        SCOPED_TRACE(c.ratio);
        auto src = MakeBitmap(c.w, c.h, TPixelFormat::pf32bit);
        TBitmap dst;
        ZoomBitmap(src.get(), &dst, c.ratio);
        EXPECT_EQ(dst.PixelFormat(), TPixelFormat::pf32bit);
        ASSERT_EQ(dst.Width(), c.zw);
        ASSERT_EQ(dst.Height(), c.zh);
        if (c.ratio >= 1) {  // the corners of an enlargement are the source's corners
            EXPECT_EQ(PixelAt(dst, 0, 0), Pattern(0, 0));
            EXPECT_EQ(PixelAt(dst, c.zw - 1, c.zh - 1), Pattern(c.w - 1, c.h - 1));
        }
    }
}

// ---- FPUMask --------------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
// The defined bits of the x87 control word: some processors read reserved
// bit 6 back as 1 whatever was loaded.
uint16_t ControlWord() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return static_cast<uint16_t>(word & 0x1F3F);
}
void LoadControlWord(uint16_t word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

TEST(FPUMask, MaskThenUnmaskLeaves0x1332WhateverWasBeforeAndSseIsUnaffected) {
    const uint16_t saved = ControlWord();
    for (uint16_t before : {uint16_t{0x037F}, uint16_t{0x1332}, uint16_t{0x0272}}) {
        SCOPED_TRACE(before);
        LoadControlWord(before);
        FPUMask(true);
        EXPECT_EQ(ControlWord(), 0x133F);
        FPUMask(false);
        EXPECT_EQ(ControlWord(), 0x1332);
        // Double arithmetic runs on SSE: a zero divide still gives infinity.
        volatile double zero = 0.0;
        EXPECT_TRUE(std::isinf(1.0 / zero));
    }
    LoadControlWord(saved);
}
#endif

// ---- Handles, dumps, file sizes, overlays ----------------------------------------

TEST(HBITMAPToInt, ABitmapHandleGoesThroughAnIntegerUnchanged) {
    auto bitmap = MakeBitmap(2, 2);
    const win::HBITMAP h = bitmap->Handle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(IntToHBITMAP(HBITMAPToInt(h)), h);
    win::BITMAP info{};
    EXPECT_EQ(win::GetObjectW(IntToHBITMAP(HBITMAPToInt(h)), sizeof info, &info),
              static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 2);
}

TEST(DumpTBitmapToBuffer, CopiesRowsTopFirstPackedForTheExactLengthOnly) {
    struct Case {
        TPixelFormat format;
        int pixelBytes;  // in the buffer
    };
    for (Case c :
         {Case{TPixelFormat::pf24bit, 3}, Case{TPixelFormat::pf32bit, 4}, Case{TPixelFormat::pfDevice, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto bitmap = MakeBitmap(5, 3, c.format);
        const int len = 5 * 3 * c.pixelBytes;
        std::vector<uint8_t> buffer(static_cast<size_t>(len) + 1, 0xEE);
        for (bool flag : {true, false}) {
            bool f = flag;
            EXPECT_FALSE(DumpTBitmapToBuffer(bitmap.get(), buffer.data(), len - 1, f));
            EXPECT_FALSE(DumpTBitmapToBuffer(bitmap.get(), buffer.data(), len + 1, f));
            ASSERT_TRUE(DumpTBitmapToBuffer(bitmap.get(), buffer.data(), len, f));
            EXPECT_EQ(f, flag);
        }
        EXPECT_EQ(buffer[static_cast<size_t>(len)], 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                Rgb p;
                std::memcpy(&p, buffer.data() + (y * 5 + x) * c.pixelBytes, 3);
                EXPECT_EQ(p, Pattern(x, y)) << x << "," << y;
            }
    }
    bool flag = true;
    TBitmap empty;
    std::vector<uint8_t> buffer(16);
    EXPECT_FALSE(DumpTBitmapToBuffer(&empty, buffer.data(), 0, flag));
    EXPECT_FALSE(DumpTBitmapToBuffer(nullptr, buffer.data(), 0, flag));
}

class MWGetFileSize : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("pixhaul-bitmaps-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    win::WideString Name(const std::string& leaf) const { return win::Utf8ToWide((dir_ / leaf).string()); }
    void Write(const std::string& leaf, size_t bytes) const {
        std::ofstream((dir_ / leaf).string(), std::ios::binary) << std::string(bytes, 'x');
    }
    std::filesystem::path dir_;
};

TEST_F(MWGetFileSize, ASparseFileOfFiveGibibytesHasExactlyThatSize) {
    const std::string path = (dir_ / "big.bin").string();
    Write("big.bin", 0);
    const int64_t size = int64_t{5} << 30;
    ASSERT_EQ(::truncate(path.c_str(), size), 0);  // sparse: no blocks are written
    EXPECT_EQ(MW_GetFileSize(Name("big.bin")), size);
}

TEST_F(MWGetFileSize, WildcardsInTheNameAreLookedUpLiterally) {
    Write("ab.txt", 10);
    EXPECT_EQ(MW_GetFileSize(Name("a*.txt")), -1);
    EXPECT_EQ(MW_GetFileSize(Name("a?.txt")), -1);
    Write("a*.txt", 7);
    EXPECT_EQ(MW_GetFileSize(Name("a*.txt")), 7);
    EXPECT_EQ(MW_GetFileSize(Name("ab.txt")), 10);
    EXPECT_EQ(MW_GetFileSize(Name("missing.txt")), -1);
    EXPECT_EQ(MW_GetFileSize(win::WideString(u"bad\0name", 8)), -1);
}

TEST(AddImageOverlay, PacksTheTopLeftBlockOfTheSource) {
    std::vector<uint8_t> src(6 * 4 * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> dest(4 * 3 * 3 + 1, 0xEE);
    AddImageOverlay(dest.data(), 4, 3, src.data(), 6, 4);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(std::memcmp(dest.data() + r * 12, src.data() + r * 18, 12), 0) << r;
    EXPECT_EQ(dest.back(), 0xEE);
    std::vector<uint8_t> untouched(8, 0xEE);
    AddImageOverlay(untouched.data(), 2, 1, nullptr, 6, 4);
    AddImageOverlay(untouched.data(), -2, 1, src.data(), 6, 4);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xEE));
}

}  // namespace
}  // namespace pixhaul
