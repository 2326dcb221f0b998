/*
 * Compares video frames, moves pixels between VCL bitmaps, raw buffers, GDI+ bitmaps and Direct3D
 * surfaces, and adds small helpers for scaling, encoder lookup, handles, file size and the FPU.
 * The functions are independent and keep no state between calls, apart from the control word
 * FPUMask loads. The one longer path is ImageCompare, which checks its input, lets ScanFrames
 * count differences and find their bounds, then turns the count into a percentage and crops the
 * changed area. Row order matters throughout: GetBitmapFromBuffer puts the first buffer row at the
 * bottom, whereas DumpTBitmapToBuffer writes the top row first, so a round trip flips the picture.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "graph/PHClasses6_Bitmaps.h"
#include "platform/com/Guard.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::Boolean;
using win::Double;
using win::Int64;
using win::Integer;
using win::TBitmap;
using win::TPixelFormat;

namespace {

// Counts the differing pixels of two frames of the same size and format,
// `pixelBytes` a pixel, comparing the first three bytes of each pixel.
struct CompareScan {
    int64_t count = 0;
    // Inclusive bounds of the differing pixels, meaningful only when count is above 0 and the scan
    // was asked for a difference.
    Integer minX = 0, maxX = 0, minY = 0, maxY = 0;
    // Set when the scan gave up because the threshold could no longer be reached; count then
    // covers only the rows read so far.
    bool stoppedEarly = false;
};

// The caller guarantees equal sizes, equal formats and a non-zero area, since total is a divisor.
CompareScan ScanFrames(TBitmap* a, TBitmap* b, int pixelBytes, win::BYTE threshold, bool getDiff) {
    const Integer width = a->Width();
    const Integer height = a->Height();
    const double total = static_cast<double>(width) * static_cast<double>(height);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    CompareScan s;
    s.minX = width;
    s.minY = height;
    for (Integer y = height - 1; y >= 0; --y) {
        // Tested before each row with the unrounded percentage. In a 10 by 10 frame with threshold
        // 95, 6 differences give 94 and end the scan, while 5 give 95 and let it go on. With
        // getDiff every row is read, because the bounds need them all.
        if (!getDiff && threshold > 100.0 - static_cast<double>(s.count) / total * 100.0) {
            s.stoppedEarly = true;
            break;
        }
        const auto* ra = static_cast<const uint8_t*>(a->ScanLine(y));
        const auto* rb = static_cast<const uint8_t*>(b->ScanLine(y));
        // Equal 24 bit rows are skipped whole. Rows of 32 bit always go through the pixel loop,
        // which ignores the fourth byte.
        if (pixelBytes == 3 && std::memcmp(ra, rb, rowBytes) == 0) continue;
        for (Integer x = width - 1; x >= 0; --x) {
            const size_t at = static_cast<size_t>(x) * static_cast<size_t>(pixelBytes);
            if (ra[at] == rb[at] && ra[at + 1] == rb[at + 1] && ra[at + 2] == rb[at + 2]) continue;
            ++s.count;
            if (getDiff) {
                s.minX = std::min(s.minX, x);
                s.maxX = std::max(s.maxX, x);
                s.minY = std::min(s.minY, y);
                s.maxY = std::max(s.maxY, y);
            }
        }
    }
    return s;
}

// 0 marks a format that ImageCompare does not handle.
int BitsOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf8bit:
            return 8;
        case TPixelFormat::pf16bit:
            return 16;
        case TPixelFormat::pf24bit:
            return 24;
        case TPixelFormat::pf32bit:
            return 32;
        default:
            return 0;
    }
}

// An Integer from a rounded double; false when it does not fit.
bool RoundToInteger(double value, Integer* out) {
    // Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes
    // 4. The range is checked before the cast, which would be undefined for a value that does not
    // fit.
    const double r = std::nearbyint(value);
    if (!std::isfinite(r) || r < std::numeric_limits<Integer>::min() ||
        r > std::numeric_limits<Integer>::max())
        return false;
    *out = static_cast<Integer>(r);
    return true;
}

}  // namespace

// True means unchanged. It is also the answer for a missing bitmap, differing sizes or formats, or
// an empty frame, and the output parameters are then left as the caller had them.
Boolean ImageCompare(TBitmap* Bmp1, TBitmap* Bmp2, win::BYTE Threshold, Integer& Similarity, Boolean GetDiff,
                     TBitmap* DiffBmp, Integer& DiffTop, Integer& DiffLeft, Double& DiffPercent) {
    return win::GuardedOr(true, [&]() -> Boolean {
        if (!Bmp1 || !Bmp2) return true;
        if (Bmp1->Width() != Bmp2->Width() || Bmp1->Height() != Bmp2->Height() ||
            Bmp1->PixelFormat() != Bmp2->PixelFormat())
            return true;
        const int bits = BitsOf(Bmp1->PixelFormat());
        const int64_t total = static_cast<int64_t>(Bmp1->Width()) * Bmp1->Height();
        if (bits == 0 || total == 0) return true;

        // Cleared up front, so it reads 0 when no difference is drawn; DiffTop and DiffLeft are
        // written only together with the difference.
        DiffPercent = 0;
        CompareScan scan;
        scan.minX = Bmp1->Width();
        scan.minY = Bmp1->Height();
        if (bits == 24 || bits == 32) scan = ScanFrames(Bmp1, Bmp2, bits / 8, Threshold, GetDiff);

        Similarity = static_cast<Integer>(
            std::nearbyint(100.0 - static_cast<double>(scan.count) / static_cast<double>(total) * 100.0));
        // The early stop is tested on its own because Similarity is rounded: 4 differences in 1000
        // pixels give 99.6, which rounds to 100 and would pass a Threshold of 100.
        const bool unchanged = !scan.stoppedEarly && Similarity >= Threshold;

        if (GetDiff && !unchanged && DiffBmp) {
            win::SwallowingExceptions([&] {
                // Possible with a Threshold above 100, where even identical frames count as
                // changed; the difference bitmap is then sized 0 by 0.
                const bool empty = scan.count == 0;
                // The bounds are inclusive, hence the 1: columns 10 to 14 are 5 wide. The source
                // rectangle below adds 1 as well, as its right and bottom edges are exclusive.
                const Integer w = empty ? 0 : scan.maxX - scan.minX + 1;
                const Integer h = empty ? 0 : scan.maxY - scan.minY + 1;
                DiffBmp->set_PixelFormat(Bmp2->PixelFormat());
                DiffBmp->SetSize(w, h);
                DiffTop = empty ? 0 : scan.minY;
                DiffLeft = empty ? 0 : scan.minX;
                // This is the share of the bounding box, not of the differing pixels. In a 100 by
                // 100 frame, changes at (10,10) and (19,29) give a box of 10 by 20, thus 2
                // percent.
                DiffPercent =
                    static_cast<double>(w) * static_cast<double>(h) / static_cast<double>(total) * 100.0;
                if (!empty)
                    DiffBmp->Canvas()->CopyRect(
                        win::Rect(0, 0, w, h), Bmp2->Canvas(),
                        win::Rect(scan.minX, scan.minY, scan.maxX + 1, scan.maxY + 1));
            });
        }
        return unchanged;
    });
}

Boolean GetBitmapFromBuffer(TBitmap* Bitmap, const void* Buffer, Integer BufferLen, Integer Width,
                            Integer Height) {
    return win::GuardedOr(false, [&]() -> Boolean {
        if (!Bitmap || !Buffer || Width <= 0 || Height <= 0) return false;
        if (Bitmap->Width() != Width || Bitmap->Height() != Height) Bitmap->SetSize(Width, Height);
        if (Bitmap->PixelFormat() != TPixelFormat::pf24bit) Bitmap->set_PixelFormat(TPixelFormat::pf24bit);
        // Checked again in case the resize did not take effect, because the loop below writes
        // Height rows of Width pixels.
        if (Bitmap->Width() != Width || Bitmap->Height() != Height) return false;

        // The buffer's rows are packed; the bitmap's are aligned to 4 bytes,
        // so they are copied one by one, the buffer's first row to the bottom.
        const uint64_t rowBytes = static_cast<uint64_t>(Width) * 3;
        // A short buffer is allowed and a longer one is cut. For 2 by 2 pixels a row is 6 bytes;
        // with BufferLen 9 the bottom row is filled, and the top row gets 3 bytes and 3 zeros. A
        // BufferLen of 0 or less gives a black picture and still True.
        uint64_t left = std::min<uint64_t>(rowBytes * static_cast<uint64_t>(Height),
                                           BufferLen > 0 ? static_cast<uint64_t>(BufferLen) : 0);
        const auto* src = static_cast<const uint8_t*>(Buffer);
        for (Integer k = 0; k < Height; ++k) {
            auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(Height - 1 - k));
            const uint64_t n = std::min(left, rowBytes);
            if (n > 0) std::memcpy(row, src, static_cast<size_t>(n));
            if (n < rowBytes) std::memset(row + n, 0, static_cast<size_t>(rowBytes - n));
            src += n;
            left -= n;
        }
        return true;
    });
}

Integer GetEncoderClsid(const win::AnsiString& MimeType, win::GUID& Clsid) {
    return win::GuardedOr(-1, [&]() -> Integer {
        win::UINT count = 0, size = 0;
        // GDI+ must have been started by the caller; otherwise this call fails and the result is
        // -1.
        if (win::GdipGetImageEncodersSize(&count, &size) != win::Gdiplus::Ok || size == 0) return -1;
        // 8-byte units keep the codec records aligned.
        std::vector<uint64_t> block((size + 7) / 8);
        // The size GDI+ reports covers the records and the strings they point to, so block has to
        // outlive the loop that reads MimeType.
        auto* info = reinterpret_cast<win::ImageCodecInfo*>(block.data());
        if (win::GdipGetImageEncoders(count, size, info) != win::Gdiplus::Ok) return -1;
        Integer found = -1;
        for (win::UINT i = 0; i < count; ++i) {
            if (!info[i].MimeType) continue;
            if (win::WideToAnsi(info[i].MimeType) == MimeType) {
                // The loop does not stop at a match, so the last matching encoder supplies both
                // Clsid and the index. Without a match Clsid is untouched.
                Clsid = info[i].Clsid;
                found = static_cast<Integer>(i);
            }
        }
        return found;
    });
}

Boolean FillD3DSurfaceFromBitmap(win::IDirect3DSurface9* Surface, win::GpBitmap* Bitmap) {
    return win::GuardedOr(false, [&]() -> Boolean {
        if (!Surface || !Bitmap) return false;
        win::D3DSURFACE_DESC desc;
        if (win::FAILED(Surface->GetDesc(&desc))) return false;
        // Rows are copied as 4 byte pixels without conversion, so only these two layouts are
        // accepted.
        if (desc.Format != win::D3DFMT_A8R8G8B8 && desc.Format != win::D3DFMT_X8R8G8B8) return false;
        win::UINT width = 0, height = 0;
        if (win::GdipGetImageWidth(Bitmap, &width) != win::Gdiplus::Ok ||
            win::GdipGetImageHeight(Bitmap, &height) != win::Gdiplus::Ok)
            return false;
        win::D3DLOCKED_RECT locked;
        if (win::FAILED(Surface->LockRect(&locked, nullptr, 0)) || !locked.pBits) return false;
        win::GpRect rect{0, 0, static_cast<win::INT>(width), static_cast<win::INT>(height)};
        win::BitmapData data;
        // GDI+ converts to 32 bit ARGB whatever the bitmap's own format, which gives the byte
        // order the surface uses.
        if (win::GdipBitmapLockBits(Bitmap, &rect, win::ImageLockModeRead, win::PixelFormat32bppARGB,
                                    &data) != win::Gdiplus::Ok) {
            // The surface is already locked here and must be released before leaving.
            Surface->UnlockRect();
            return false;
        }
        // Only the common top left area is copied, without scaling; the rest of a larger surface
        // keeps its contents.
        const win::UINT rows = std::min(height, desc.Height);
        const size_t rowBytes = static_cast<size_t>(std::min(width, desc.Width)) * 4;
        // Each side advances by its own row distance, which may include padding; the signed
        // arithmetic also allows a negative Stride.
        for (win::UINT y = 0; y < rows; ++y)
            std::memcpy(
                static_cast<uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                static_cast<const uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                rowBytes);
        Surface->UnlockRect();
        win::GdipBitmapUnlockBits(Bitmap, &data);
        return true;
    });
}

void ZoomBitmap(TBitmap* Src, TBitmap* Dst, Double Ratio) {
    try {
        if (!Src || !Dst) return;
        Integer width = 0, height = 0;
        // Both sizes are worked out before Dst is touched, so a ratio whose result does not fit
        // leaves it unchanged.
        if (!RoundToInteger(Src->Width() * Ratio, &width) || !RoundToInteger(Ratio * Src->Height(), &height))
            return;
        Dst->set_PixelFormat(Src->PixelFormat());
        Dst->SetSize(width, height);
        // A small ratio can round a side to 0; Dst has then been resized, but there is nothing to
        // draw.
        if (Dst->Empty() || Src->Empty()) return;
        win::StretchBlt(Dst->Canvas()->Handle(), 0, 0, width, height, Src->Canvas()->Handle(), 0, 0,
                        Src->Width(), Src->Height(), win::SRCCOPY);
    } catch (...) {
    }
}

// Affects the x87 control word of the calling thread only; SSE arithmetic has its own control
// register. On other processors the call does nothing.
void FPUMask(Boolean Mask) {
#if defined(__x86_64__) || defined(__i386__)
    uint16_t word = Mask ? 0x133F : 0x1332;
    // Pending exceptions are cleared first, so that unmasking them does not
    // raise at the next x87 instruction.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
#else
    (void)Mask;
#endif
}

win::HBITMAP IntToHBITMAP(Integer Value) {
    // The step through uint32_t prevents sign extension, so a negative Integer does not fill the
    // upper half of a 64 bit handle.
    return reinterpret_cast<win::HBITMAP>(static_cast<uintptr_t>(static_cast<uint32_t>(Value)));
}

// Keeps the low 32 bits, so the round trip is exact only for handles that fit in them: 0x80000001
// becomes -2147483647 and IntToHBITMAP restores it.
Integer HBITMAPToInt(win::HBITMAP Value) {
    return static_cast<Integer>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Value)));
}

// BufferLen must match exactly: 100 by 50 pixels need 20000 bytes for a 32 bit bitmap and 15000
// for any other format.
Boolean DumpTBitmapToBuffer(TBitmap* Bitmap, void* Buffer, Integer BufferLen, Boolean& /*Flag*/) {
    return win::GuardedOr(false, [&]() -> Boolean {
        if (!Bitmap || !Buffer || Bitmap->Empty()) return false;
        const int64_t pixels = static_cast<int64_t>(Bitmap->Width()) * Bitmap->Height();
        TBitmap* source = Bitmap;
        TBitmap copy;
        int pixelBytes = 3;
        if (Bitmap->PixelFormat() == TPixelFormat::pf32bit) {
            pixelBytes = 4;
        } else if (Bitmap->PixelFormat() != TPixelFormat::pf24bit) {
            // Checked before converting, so a wrong length does not cost a full redraw.
            if (BufferLen != pixels * 3) return false;
            copy.set_PixelFormat(TPixelFormat::pf24bit);
            copy.SetSize(Bitmap->Width(), Bitmap->Height());
            copy.Canvas()->Draw(0, 0, Bitmap);
            source = &copy;
        }
        if (BufferLen != pixels * pixelBytes) return false;
        const size_t rowBytes = static_cast<size_t>(source->Width()) * static_cast<size_t>(pixelBytes);
        auto* out = static_cast<uint8_t*>(Buffer);
        // Writes packed rows and drops the bitmap's alignment padding: a 24 bit row of 3 pixels is
        // 9 bytes here but 12 in the bitmap.
        for (Integer y = 0; y < source->Height(); ++y)
            std::memcpy(out + static_cast<size_t>(y) * rowBytes, source->ScanLine(y), rowBytes);
        return true;
    });
}

Int64 MW_GetFileSize(const win::WideString& FileName) {
    return win::GuardedOr(-1, [&]() -> Int64 {
        const std::string path = win::FileNameToNative(FileName);
        if (path.empty()) return -1;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -1;
        // A directory counts as 0 bytes, which keeps it apart from the -1 of a path that cannot be
        // queried.
        return S_ISDIR(st.st_mode) ? 0 : static_cast<Int64>(st.st_size);
    });
}

// Replaces pixels without blending, taking the leftmost DestWidth pixels of each Src row. SrcWidth
// serves only as the row distance and must be at least DestWidth; Src must hold Rows rows. With
// widths 2 and 4, row 1 moves 6 bytes from offset 12 to offset 6.
void AddImageOverlay(void* Dest, Integer DestWidth, Integer Rows, const void* Src, Integer SrcWidth,
                     Integer /*SrcHeight*/) {
    if (!Dest || !Src || DestWidth <= 0 || Rows <= 0 || SrcWidth <= 0) return;
    const size_t destRow = static_cast<size_t>(DestWidth) * 3;
    const size_t srcRow = static_cast<size_t>(SrcWidth) * 3;
    auto* dst = static_cast<uint8_t*>(Dest);
    const auto* src = static_cast<const uint8_t*>(Src);
    for (Integer r = 0; r < Rows; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * destRow, src + static_cast<size_t>(r) * srcRow, destRow);
}

}  // namespace pixhaul
