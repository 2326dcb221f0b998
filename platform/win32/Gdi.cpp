/*
 * Draws in software: handles name DCs, bitmaps, brushes and pens in one table, and the drawing
 * calls work directly on surface pixels of three or four bytes. A call looks up its handles under
 * g_gdiMutex, takes a shared reference to the surface, lets go of that mutex and only then locks
 * the surface's own; the two are not held together here. Copies and stretches meet in Blit, which
 * builds an index and weight table for each axis, clips, and then chooses a plain copy, a 32-bit
 * filter or an AVX2 filter. Scratch buffers are per thread and reused between calls.
 */
#include "platform/win32/Gdi.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/win32/Monitor.h"
#include "platform/win32/Surface.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

using detail::Surface;

enum class Kind { DC, Bitmap, Brush, Pen };

// One record serves all four kinds; the fields that do not belong to its kind keep their defaults.
// A surface is held by shared pointer, so it can outlive its handle while a drawing call still
// uses it.
struct Object {
    Kind kind = Kind::Brush;
    bool stock = false;
    // Bitmap
    std::shared_ptr<Surface> surface;  // also a window's or screen's DC's target
    // The header GetObjectW reports. The sign of its biHeight keeps the row order, which the
    // surface's positive height does not show.
    BITMAPINFOHEADER header;
    // The memory DC holding this bitmap, or null. While it is set, DeleteObject refuses the bitmap
    // and SelectObject refuses it to any other DC. Stock bitmaps leave it null, since many DCs
    // share them.
    HDC selectedInto = nullptr;
    // Brush and pen
    COLORREF color = 0;
    bool nullBrush = false;
    // Pen
    bool nullPen = false;
    // At least 1, as CreatePen raises smaller widths.
    int penWidth = 1;
    // DC
    bool memory = false;
    // Used by memory DCs, which draw into this bitmap's surface; other DCs leave it null and draw
    // into their own surface field.
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    HGDIOBJ pen = nullptr;
    // Where the next LineTo starts; both MoveToEx and LineTo update it.
    POINT position;
    int stretchMode = BLACKONWHITE;
    int screenIndex = 0;
};

// Guards the table and every Object field; never held while pixels move.
std::mutex g_gdiMutex;
// Owns every object by handle number. Erasing an entry ends the handle at once.
std::map<uintptr_t, std::shared_ptr<Object>> g_objects;
// Handles are these numbers, counted upward and not reused, so a handle kept after its deletion
// finds nothing rather than a newer object. Starting above zero keeps null out of the table.
uintptr_t g_nextObject = 0x10;

uintptr_t Key(const void* h) {
    return reinterpret_cast<uintptr_t>(h);
}

// Caller holds g_gdiMutex.
Object* Find(const void* h, Kind kind) {
    // An object of another kind counts as not found, so a pen passed as a DC is refused like an
    // unknown handle. The pointer returned is good only while the caller keeps the lock.
    auto it = g_objects.find(Key(h));
    if (it == g_objects.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

// Caller holds g_gdiMutex.
void* Add(std::shared_ptr<Object> obj) {
    uintptr_t key = g_nextObject++;
    g_objects[key] = std::move(obj);
    return reinterpret_cast<void*>(key);
}

// Makes a surface that owns its pixels. A negative height means the rows are stored from the top
// down; the surface then keeps the positive row count and a flag. Null when the size is unusable
// or memory runs out.
std::shared_ptr<Surface> MakeDibSurface(LONG width, LONG height, WORD bpp) {
    auto s = std::make_shared<Surface>();
    s->bitsPerPixel = bpp;
    s->topDown = height < 0;
    // Widened before negating, because the smallest LONG has no positive counterpart in 32 bits.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const int64_t stride = detail::AlignedStride(width, bpp);
    // The division comes first so that the product after it cannot overflow. The whole bitmap may
    // take at most 2^34 bytes.
    if (stride <= 0 || rows > INT64_MAX / stride || stride * rows > (int64_t{1} << 34)) return nullptr;
    try {
        s->owned.resize(static_cast<size_t>(stride * rows));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->width = width;
    s->height = static_cast<LONG>(rows);
    s->stride = static_cast<LONG>(stride);
    // Points into the surface's own buffer, so that buffer must not be resized from here on.
    s->bits = s->owned.data();
    return s;
}

// Caller holds g_gdiMutex.
HGDIOBJ StockObject(int i) {
    // Each stock object is made on first request and its handle kept here. The caller's lock
    // guards this map as well as the table.
    static std::map<int, HGDIOBJ> stock;
    auto it = stock.find(i);
    if (it != stock.end()) return it->second;
    auto obj = std::make_shared<Object>();
    obj->stock = true;
    static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64), RGB(0, 0, 0)};
    // The index doubles as the position in colors, which has no entry for the null brush; that one
    // is handled apart so the array is not read past its end.
    if (i >= WHITE_BRUSH && i <= NULL_BRUSH) {
        obj->kind = Kind::Brush;
        obj->nullBrush = i == NULL_BRUSH;
        obj->color = i == NULL_BRUSH ? 0 : colors[i];
    } else if (i == BLACK_PEN) {
        // The defaults of Object already describe this pen: colour 0, which is black, and width 1.
        obj->kind = Kind::Pen;
    } else if (i == -1) {  // the 1x1 bitmap of a new memory DC
        obj->kind = Kind::Bitmap;
        // All new memory DCs share this one bitmap until another is selected. The key -1 is
        // internal: GetStockObject does not accept it.
        obj->surface = MakeDibSurface(1, -1, 32);
        obj->header.biSize = sizeof(BITMAPINFOHEADER);
        obj->header.biWidth = 1;
        obj->header.biHeight = -1;
        obj->header.biPlanes = 1;
        obj->header.biBitCount = 32;
    } else {
        return nullptr;
    }
    HGDIOBJ h = static_cast<HGDIOBJ>(Add(obj));
    stock[i] = h;
    return h;
}

// The surface a DC draws into, its stretch mode; null for a bad DC.
std::shared_ptr<Surface> Target(HDC hdc, int* mode = nullptr) {
    // Takes g_gdiMutex itself, and that mutex is not recursive, so callers must not hold it. The
    // shared pointer returned keeps the pixels alive after the lock is gone, even if the handle is
    // deleted during drawing.
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) return nullptr;
    if (mode) *mode = dc->stretchMode;
    if (!dc->memory) return dc->surface;
    // Looked up afresh on each call, so a memory DC follows whatever bitmap is selected at that
    // moment.
    Object* bmp = Find(dc->bitmap, Kind::Bitmap);
    return bmp ? bmp->surface : nullptr;
}

// Bytes come out as blue, green, red and a fourth that is 0 for 24-bit surfaces. There is no
// bounds check, so the caller tests x and y and holds the surface's lock.
inline void Read(const Surface& s, LONG x, LONG y, uint8_t out[4]) {
    const uint8_t* p = s.Row(y) + static_cast<std::ptrdiff_t>(x) * (s.bitsPerPixel / 8);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = s.bitsPerPixel == 32 ? p[3] : 0;
}

// The counterpart of Read, under the same conditions; a 24-bit surface drops the fourth byte.
inline void Write(Surface& s, LONG x, LONG y, const uint8_t in[4]) {
    uint8_t* p = s.Row(y) + static_cast<std::ptrdiff_t>(x) * (s.bitsPerPixel / 8);
    p[0] = in[0];
    p[1] = in[1];
    p[2] = in[2];
    if (s.bitsPerPixel == 32) p[3] = in[3];
}

// Locks one or two surfaces without deadlocking against a blit the other way.
struct SurfaceLocks {
    SurfaceLocks(Surface& a, Surface* b) {
        // With source and destination on the same surface the mutex is taken once, since locking
        // it twice from one thread would not work.
        if (!b || b == &a) {
            first_ = std::unique_lock(a.mutex);
        } else {
            std::lock(a.mutex, b->mutex);
            // std::lock already holds both mutexes; adopt_lock only hands their release to the
            // members.
            first_ = std::unique_lock(a.mutex, std::adopt_lock);
            second_ = std::unique_lock(b->mutex, std::adopt_lock);
        }
    }
    std::unique_lock<std::mutex> first_, second_;
};

// Fills a rectangle, right and bottom edges excluded, after clipping it to the surface. A reversed
// or fully outside rectangle draws nothing. The caller holds the surface's lock.
void Fill(Surface& s, const RECT& r, COLORREF c) {
    const LONG x0 = std::max<LONG>(r.left, 0), x1 = std::min(r.right, s.width);
    const LONG y0 = std::max<LONG>(r.top, 0), y1 = std::min(r.bottom, s.height);
    // Also needed by the 24-bit loop below, which ends on equality: started past its end it would
    // run on.
    if (x0 >= x1) return;
    // Pixels are stored blue first, the reverse of COLORREF, and the fourth byte becomes 0.
    const uint8_t px[4] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
    for (LONG y = y0; y < y1; ++y) {
        uint8_t* row = s.Row(y);
        if (s.bitsPerPixel == 32) {
            uint32_t v;
            std::memcpy(&v, px, sizeof v);
            std::fill(reinterpret_cast<uint32_t*>(row) + x0, reinterpret_cast<uint32_t*>(row) + x1, v);
        } else {
            for (uint8_t* p = row + 3 * x0; p != row + 3 * x1; p += 3)
                std::memcpy(p, px, 3);
        }
    }
}

// Filter weights are 12-bit fixed point: a pixel's sum of products of two of
// them and an 8-bit channel fits in 32 bits.
constexpr int kWeightBits = 12;
// A weight of 4096 means the whole pixel. The largest sum is 255 * 4096 * 4096 = 4278190080, and
// adding the rounding half of 8388608 gives 4286578688, still below 2^32 = 4294967296.
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// One source pixel or row contributing to a destination index, and how much.
struct Tap {
    LONG index;  // relative to the source rectangle until Resolve, then in the surface
    uint32_t weight;
};

// One axis of a scaling: for each destination index, the source indexes
// and their weights.
struct Axis {
    // The taps of destination index i are those from start[i] up to, not including, start[i + 1];
    // the extra entry closes the last one.
    std::vector<uint32_t> start;  // size n + 1
    std::vector<Tap> taps;
    std::vector<LONG> centre;  // the nearest source index, which decides clipping
    // FilterRows and its AVX2 form take this as the number of rows their ring must hold at once.
    LONG span = 1;             // the most source indexes one destination index reaches

    // Refills the tables from nothing, as Blit reuses the same Axis for every call on a thread.
    // Both lengths must be positive: the code divides by dst and clamps to src - 1.
    void Build(LONG dst, LONG src, bool filter) {
        start.clear();
        taps.clear();
        centre.clear();
        span = 1;
        if (!filter && src == dst) {
            // 1:1, the common case: each index takes its own (no division a pixel).
            centre.resize(static_cast<std::size_t>(dst));
            start.resize(static_cast<std::size_t>(dst) + 1);
            taps.resize(static_cast<std::size_t>(dst));
            for (LONG i = 0; i < dst; ++i) {
                centre[static_cast<std::size_t>(i)] = i;
                start[static_cast<std::size_t>(i)] = static_cast<uint32_t>(i);
                taps[static_cast<std::size_t>(i)] = {i, kWeightOne};
            }
            start[static_cast<std::size_t>(dst)] = static_cast<uint32_t>(dst);
            return;
        }
        const double scale = static_cast<double>(src) / dst;
        thread_local std::vector<double> weights;
        for (LONG i = 0; i < dst; ++i) {
            const std::size_t first = taps.size();
            start.push_back(static_cast<uint32_t>(first));
            // The source index under the centre of destination pixel i, in whole numbers.
            // Shrinking 4 to 2 gives (1 * 4) / 4 = 1 and (3 * 4) / 4 = 3; enlarging 2 to 4 gives
            // 0, 0, 1, 1.
            const LONG nearest =
                static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * src / (2 * static_cast<int64_t>(dst)));
            centre.push_back(std::clamp<LONG>(nearest, 0, src - 1));
            // An unfiltered axis still gets one full-weight tap per index, because the filter
            // passes read both tables even when just one axis is filtered.
            if (!filter) {
                taps.push_back({centre.back(), kWeightOne});
                continue;
            }
            weights.clear();
            LONG lo = 0;
            if (src > dst) {
                // Area average over the destination pixel's footprint.
                const double a = i * scale, b = (i + 1) * scale;
                lo = static_cast<LONG>(std::floor(a));
                // Each source pixel weighs as much as its overlap with the footprint. Shrinking 3
                // to 2, pixel 0 covers 0 to 1.5, so source 0 gets 1 / 1.5 and source 1 gets 0.5 /
                // 1.5: 2731 and 1365 of 4096.
                for (LONG j = lo; j < static_cast<LONG>(std::ceil(b)); ++j)
                    weights.push_back(std::max(0.0, std::min<double>(b, j + 1) - std::max<double>(a, j)) /
                                      scale);
            } else {
                // Bilinear between the two nearest source centres.
                const double u = (i + 0.5) * scale - 0.5;
                // Enlarging 2 to 4, pixel 0 has u = -0.25, so lo is -1 and the weights are 0.25
                // and 0.75. The clamp below turns index -1 into 0, giving two taps on the same
                // source pixel that together weigh 4096.
                lo = static_cast<LONG>(std::floor(u));
                weights.push_back(1.0 - (u - lo));
                weights.push_back(u - lo);
            }
            // Whole weights that add up to one exactly, the rounding left on the largest.
            uint32_t total = 0;
            std::size_t largest = first;
            for (std::size_t t = 0; t < weights.size(); ++t) {
                const auto w = static_cast<uint32_t>(std::lround(weights[t] * kWeightOne));
                // Dropping empty weights keeps span small and spares reading a source row that
                // adds nothing.
                if (w == 0) continue;
                // The first of equal weights stays the largest, since only a strictly greater one
                // replaces it.
                if (taps.size() == first || w > taps[largest].weight) largest = taps.size();
                taps.push_back({std::clamp<LONG>(lo + static_cast<LONG>(t), 0, src - 1), w});
                total += w;
            }
            // In a very steep reduction every weight can round to 0: for 10000 to 1 each is 4096 /
            // 10000 = 0.41. One tap is then added, and the next line gives it the full weight.
            if (taps.size() == first) taps.push_back({std::clamp<LONG>(lo, 0, src - 1), 0});
            // Reducing 3 to 1 gives three weights of 1365, 4095 in all; the missing 1 goes to the
            // first, making it 1366. Without this a flat colour would come out slightly darker.
            taps[largest].weight += kWeightOne - total;
            // Indexes do not decrease within one destination pixel, so the last minus the first
            // gives its reach.
            span = std::max(span, taps.back().index - taps[first].index + 1);
        }
        start.push_back(static_cast<uint32_t>(taps.size()));
    }

    // Turns the taps into indexes of a surface extent long, the rectangle at offset.
    void Resolve(LONG offset, LONG extent) {
        // A tap that falls off the surface takes the nearest edge pixel, so the filter passes can
        // index without checks. This runs once after each Build; a second run would add the offset
        // twice.
        for (Tap& t : taps)
            t.index = std::clamp<LONG>(offset + t.index, 0, extent - 1);
    }
};

// The destination range [first, last) whose nearest source pixel lies in
// [0, extent): the centres are monotonic, so it is one run.
struct Run {
    LONG first = 0, last = 0;
};
// Narrows [lo, hi), which the caller has already clipped to the destination, from both ends. With
// offset -2 at 1:1 the first two pixels have no source, so a run from 0 starts at 2. The result
// may be empty, with first equal to or past last.
Run ValidRun(const std::vector<LONG>& centre, LONG offset, LONG extent, LONG n, bool mirror, LONG lo,
             LONG hi) {
    // Mirroring reads the centres back to front, which leaves them monotonic, so testing the ends
    // is still enough.
    auto inside = [&](LONG i) {
        const LONG c = offset + centre[static_cast<std::size_t>(mirror ? n - 1 - i : i)];
        return c >= 0 && c < extent;
    };
    Run r{lo, hi};
    while (r.first < r.last && !inside(r.first))
        ++r.first;
    while (r.last > r.first && !inside(r.last - 1))
        --r.last;
    return r;
}

// Each destination pixel takes one source pixel: a row copy at 1:1, a
// gather through the column table otherwise.
template <int SrcBytes, int DstBytes>
void CopyRows(const Surface& from, Surface& to, const std::vector<LONG>& rows,
              const std::vector<LONG>& columns, Run x, LONG xTo, LONG yTo, LONG yFirst, bool straight) {
    // rows[k] is the source row for destination row yTo + yFirst + k, and columns[i] the source
    // column for the i-th pixel of the run.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] < 0) continue;
        const uint8_t* in = from.Row(rows[k]);
        uint8_t* out = to.Row(yTo + yFirst + static_cast<LONG>(k)) +
                       static_cast<std::ptrdiff_t>(xTo + x.first) * DstBytes;
        const LONG n = x.last - x.first;
        // When the widths match and nothing is mirrored the columns are consecutive, so the first
        // one places the whole row. The run is not empty here, so columns[0] exists.
        if (SrcBytes == DstBytes && straight) {
            std::memcpy(out, in + static_cast<std::ptrdiff_t>(columns[0]) * SrcBytes,
                        static_cast<std::size_t>(n) * SrcBytes);
        } else if (SrcBytes == 4 && DstBytes == 4) {
            // Four-byte pixels move as one word, which carries the fourth byte along unchanged.
            const auto* src = reinterpret_cast<const uint32_t*>(in);
            for (LONG i = 0; i < n; ++i) {
                uint32_t v = src[columns[static_cast<std::size_t>(i)]];
                std::memcpy(out + 4 * i, &v, 4);
            }
        } else {
            // The general case, in which formats may differ: going from 32 to 24 bits drops the
            // fourth byte, and going from 24 to 32 sets it to 0.
            for (LONG i = 0; i < n; ++i) {
                const uint8_t* p =
                    in + static_cast<std::ptrdiff_t>(columns[static_cast<std::size_t>(i)]) * SrcBytes;
                uint8_t* q = out + static_cast<std::ptrdiff_t>(i) * DstBytes;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                if constexpr (DstBytes == 4) q[3] = SrcBytes == 4 ? p[3] : 0;
            }
        }
    }
}

// The processor is asked once and the answer kept for later calls.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// The filter's inner loops, also built for AVX2 (32-bit multiplies the base
// instruction set lacks); the same sums either way.
// sum = w * h (first) or sum += w * h.
template <bool first>
void Accumulate(uint32_t* sum, const uint32_t* h, uint32_t w, std::size_t n) {
    // With first set, what sum held before is ignored, so the buffer needs no clearing between
    // destination rows.
    for (std::size_t c = 0; c < n; ++c)
        sum[c] = (first ? 0 : sum[c]) + w * h[c];
}
template <bool first>
[[gnu::target("avx2")]] void AccumulateAvx2(uint32_t* sum, const uint32_t* h, uint32_t w, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c)
        sum[c] = (first ? 0 : sum[c]) + w * h[c];
}
// The sums of a destination row, rounded to bytes.
constexpr uint32_t kHalf = 1u << (2 * kWeightBits - 1);
// The two weight factors together scale a channel by 2^24; adding 2^23 before the shift rounds to
// nearest. A flat channel of 200 sums to 200 * 2^24 and comes back as 200.
void Narrow(const uint32_t* sum, uint8_t* out, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c)
        out[c] = static_cast<uint8_t>((sum[c] + kHalf) >> (2 * kWeightBits));
}
[[gnu::target("avx2")]] void NarrowAvx2(const uint32_t* sum, uint8_t* out, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c)
        out[c] = static_cast<uint8_t>((sum[c] + kHalf) >> (2 * kWeightBits));
}
// A 32-bit source row filtered across: four channels of a pixel in one vector a tap.
[[gnu::target("avx2")]] void AcrossAvx2(const uint8_t* in, const Axis& ax, LONG first, std::size_t n,
                                        LONG wDest, bool mirrorX, uint32_t* h) {
    for (std::size_t i = 0; i < n; ++i) {
        const LONG dx = first + static_cast<LONG>(i);
        // The weight tables run in unmirrored order, so a mirrored blit reads them from the far
        // end: in a width of 10, pixel 0 uses entry 9.
        const std::size_t ix = static_cast<std::size_t>(mirrorX ? wDest - 1 - dx : dx);
        __m128i acc = _mm_setzero_si128();
        for (uint32_t t = ax.start[ix]; t < ax.start[ix + 1]; ++t) {
            int32_t px;
            std::memcpy(&px, in + static_cast<std::ptrdiff_t>(ax.taps[t].index) * 4, 4);
            // Widens the pixel's four bytes to 32-bit lanes, so one multiply weighs blue, green,
            // red and the fourth byte together.
            const __m128i v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(px));
            acc = _mm_add_epi32(acc, _mm_mullo_epi32(v, _mm_set1_epi32(static_cast<int>(ax.taps[t].weight))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * i), acc);
    }
}

// The filtered scaling: each source row is filtered across once into a
// small ring of rows, then the rows are weighed down each destination row.
template <int SrcBytes>
void FilterRows(const Surface& from, Surface& to, const Axis& ax, const Axis& ay,
                const std::vector<LONG>& rows, Run x, LONG xTo, LONG yTo, LONG yFirst, LONG wDest, LONG hDest,
                bool mirrorX, bool mirrorY) {
    const auto n = static_cast<std::size_t>(x.last - x.first);
    thread_local std::vector<uint32_t> ring, keys, sum;
    // One slot for each row a destination row can need. Up to span consecutive row numbers give
    // different remainders, so rows needed together never share a slot.
    const auto slots = static_cast<std::size_t>(ay.span);
    ring.resize(slots * n * 4);
    // The scratch outlives the call, so each slot is marked empty here; otherwise rows of an
    // earlier blit could pass for rows of this one. UINT32_MAX cannot be a row number.
    keys.assign(slots, UINT32_MAX);
    sum.resize(n * 4);
    const bool avx2 = HasAvx2();
    // Returns source row sy filtered across, computing it only if its slot holds another row.
    // Neighbouring destination rows often share source rows, and those are then not filtered
    // again.
    auto across = [&](LONG sy) -> const uint32_t* {
        const std::size_t slot = static_cast<std::size_t>(sy) % slots;
        uint32_t* h = ring.data() + slot * n * 4;
        if (keys[slot] == static_cast<uint32_t>(sy)) return h;
        keys[slot] = static_cast<uint32_t>(sy);
        const uint8_t* in = from.Row(sy);
        if (SrcBytes == 4 && avx2) {
            AcrossAvx2(in, ax, x.first, n, wDest, mirrorX, h);
            return h;
        }
        // The same sums without AVX2, and also the path for 24-bit sources, whose fourth channel
        // stays 0.
        for (std::size_t i = 0; i < n; ++i) {
            const LONG dx = x.first + static_cast<LONG>(i);
            const std::size_t ix = static_cast<std::size_t>(mirrorX ? wDest - 1 - dx : dx);
            uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            for (uint32_t t = ax.start[ix]; t < ax.start[ix + 1]; ++t) {
                const uint8_t* p = in + static_cast<std::ptrdiff_t>(ax.taps[t].index) * SrcBytes;
                const uint32_t w = ax.taps[t].weight;
                c0 += w * p[0];
                c1 += w * p[1];
                c2 += w * p[2];
                if constexpr (SrcBytes == 4) c3 += w * p[3];
            }
            h[4 * i] = c0;
            h[4 * i + 1] = c1;
            h[4 * i + 2] = c2;
            h[4 * i + 3] = c3;
        }
        return h;
    };
    const bool to32 = to.bitsPerPixel == 32;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] < 0) continue;
        const LONG dy = yFirst + static_cast<LONG>(k);
        const std::size_t ky = static_cast<std::size_t>(mirrorY ? hDest - 1 - dy : dy);
        for (uint32_t t = ay.start[ky]; t < ay.start[ky + 1]; ++t) {
            const uint32_t* h = across(ay.taps[t].index);
            // The first tap overwrites sum and the later ones add to it.
            const bool first = t == ay.start[ky];
            const auto add = avx2 ? (first ? AccumulateAvx2<true> : AccumulateAvx2<false>)
                                  : (first ? Accumulate<true> : Accumulate<false>);
            add(sum.data(), h, ay.taps[t].weight, n * 4);
        }
        uint8_t* out = to.Row(yTo + dy) + static_cast<std::ptrdiff_t>(xTo + x.first) * (to32 ? 4 : 3);
        if (to32) {
            (avx2 ? NarrowAvx2 : Narrow)(sum.data(), out, n * 4);
        } else {
            // A 24-bit destination takes three of each four sums, so the indexes on the two sides
            // advance at different rates.
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    out[3 * i + c] = static_cast<uint8_t>((sum[4 * i + c] + kHalf) >> (2 * kWeightBits));
        }
    }
}

// ---- The filtered scaling of 32-bit pixels in 16-bit lanes (AVX2) ---------
//
// The same two passes and the same 12-bit weights as FilterRows. The pass
// across keeps each channel to 1/128 of a level (its 20-bit sum rounded by
// 32), with the half level the pass down rounds by added in, which pmaddwd
// can weigh down the rows; the result stays within 1/128
// of a level of the 32-bit sums before the final rounding, so a channel
// rounds the other way only when that sum lies that close to a half (about
// one channel in 170 enlarging a camera picture), and never by more than one.
// The scratch is per thread, like FilterRows'.

// Each destination pixel reads a window of 2 * pairs source pixels from
// `start`, the taps' weights placed at their offsets in it (zero elsewhere).
// Destination pixels go in groups of four, laid out for the kernel: per
// group and pair of taps, the weights of pixels 0 | 2 then of 1 | 3, each a
// tap pair repeated over the four channels.
struct AcrossTable {
    // Tap pairs in every pixel's window, set by the widest reach found; narrower pixels have zero
    // weights in the rest.
    int pairs = 0;
    // The first source pixel each window reads, chosen so that the window ends inside the row.
    std::vector<int32_t> start;
    std::vector<int16_t> weights;
};

// BuildAcross and the passes down work on widths padded to a multiple of this, so whole vectors
// are computed and StoreGroup trims the last one.
constexpr std::size_t kGroup = 8;  // destination pixels the pass down writes at once

// False when the source row is narrower than the window.
bool BuildAcross(const Axis& ax, LONG first, std::size_t n, std::size_t nPad, LONG wDest, bool mirrorX,
                 LONG width, AcrossTable& t) {
    // Padding pixels past n repeat the last real one, so their windows also lie inside the source
    // row. This maps an index of the run to its entry in ax and needs n to be at least 1.
    auto taps = [&](std::size_t i) {
        const LONG dx = first + static_cast<LONG>(std::min(i, n - 1));
        return static_cast<std::size_t>(mirrorX ? wDest - 1 - dx : dx);
    };
    // The taps must already be resolved to surface indexes; clamping at the edges can make the
    // reach smaller than ax.span.
    LONG reach = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t ix = taps(i);
        reach = std::max(reach, ax.taps[ax.start[ix + 1] - 1].index - ax.taps[ax.start[ix]].index + 1);
    }
    // An odd reach is rounded up to whole pairs: a reach of 3 gives 2 pairs and a window of 4
    // pixels.
    t.pairs = static_cast<int>((reach + 1) / 2);
    const LONG window = 2 * t.pairs;
    // Loads take whole windows, so a narrower row would be read past its end. Blit then falls back
    // to FilterRows.
    if (window > width) return false;
    t.start.resize(nPad);
    t.weights.assign(nPad * static_cast<std::size_t>(window) * 4, 0);
    for (std::size_t i = 0; i < nPad; ++i) {
        const std::size_t ix = taps(i);
        // Near the right edge the window moves left to fit, and the taps sit further along in it:
        // with width 10, a window of 4 and a first tap at 8, it starts at 6 and that tap has
        // offset 2.
        const LONG s = std::min(ax.taps[ax.start[ix]].index, width - window);
        t.start[i] = s;
        // Position in the kernel's layout: pixel 6 is in group 1, in the even vector and the upper
        // lane. With one pair, its tap at offset 1 goes to entries 32 + 8 + 1 = 41, 43, 45 and 47,
        // one for each channel.
        const std::size_t which = i & 1, lane = (i >> 1) & 1, group = i / 4;
        for (uint32_t k = ax.start[ix]; k < ax.start[ix + 1]; ++k) {
            const LONG at = ax.taps[k].index - s;
            const std::size_t pair = static_cast<std::size_t>(at / 2);
            int16_t* w = t.weights.data() +
                         ((group * static_cast<std::size_t>(t.pairs) + pair) * 2 + which) * 16 + lane * 8 +
                         static_cast<std::size_t>(at % 2);
            // Added rather than stored, because taps clamped at an edge may share one index:
            // weights 1024 and 3072 on pixel 0 must become 4096.
            for (std::size_t c = 0; c < 4; ++c)
                w[2 * c] = static_cast<int16_t>(w[2 * c] + static_cast<int16_t>(ax.taps[k].weight));
        }
    }
    return true;
}

// Two source pixels at each of two indexes, one in each 128-bit lane.
[[gnu::target("avx2")]] inline __m256i PixelPairs(const uint8_t* in, int32_t a, int32_t b) {
    // Reads exactly eight bytes at each index, so the two pixels starting at a and at b must lie
    // in the row; BuildAcross places its windows accordingly.
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(a) * 4));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(b) * 4));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Four source pixels at each of two indexes, one in each 128-bit lane.
[[gnu::target("avx2")]] inline __m256i Window4(const uint8_t* in, int32_t a, int32_t b) {
    // Reads sixteen bytes at each index, which the four-pixel window of a two-pair table keeps
    // inside the row.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(a) * 4));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(b) * 4));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// One source row across, nPad (a multiple of 4) destination pixels of four
// 16-bit channels each. Pairs > 0 fixes the window at compile time.
template <int Pairs>
[[gnu::target("avx2")]] void Across16(const uint8_t* in, const AcrossTable& t, std::size_t nPad,
                                      uint16_t* out) {
    // Two pixels' bytes as words channel by channel: B0 B1 G0 G1 R0 R1 A0 A1.
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                            -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    // Rounds by 32, and adds the half level the pass down rounds by (64, a
    // level being 128): 16 + 64 * 32.
    const __m256i half = _mm256_set1_epi32(16 + 2048);
    const int pairs = Pairs > 0 ? Pairs : t.pairs;
    const int16_t* w = t.weights.data();
    for (std::size_t g = 0; g < nPad; g += 4) {
        const int32_t* s = t.start.data() + g;
        // The 32-bit channel sums of pixels 0 | 2 of the group go to a, and those of pixels 1 | 3
        // to b.
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        if constexpr (Pairs == 2) {
            // The window is four pixels: one load a pixel's window, spread in two halves.
            // The same for the window's pixels 2 and 3: 8 more on each index byte.
            const __m256i spreadHigh = _mm256_add_epi8(spread, _mm256_set1_epi16(8));
            const __m256i wa0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
            const __m256i wb0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16));
            const __m256i wa1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
            const __m256i wb1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 48));
            w += 64;
            // Pixels 0 and 2 share a register because the packing at the end works within lanes
            // and needs them in a and 1 and 3 in b.
            const __m256i pa = Window4(in, s[0], s[2]), pb = Window4(in, s[1], s[3]);
            a = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pa, spread), wa0),
                                 _mm256_madd_epi16(_mm256_shuffle_epi8(pa, spreadHigh), wa1));
            b = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pb, spread), wb0),
                                 _mm256_madd_epi16(_mm256_shuffle_epi8(pb, spreadHigh), wb1));
        } else
        for (int p = 0; p < pairs; ++p, w += 32) {
            // After the shuffle each channel of two neighbouring pixels lies side by side, so the
            // multiply-add gives B0 * w0 + B1 * w1 in one step, and likewise for the other
            // channels.
            const __m256i pa = _mm256_shuffle_epi8(PixelPairs(in, s[0] + 2 * p, s[2] + 2 * p), spread);
            const __m256i pb = _mm256_shuffle_epi8(PixelPairs(in, s[1] + 2 * p, s[3] + 2 * p), spread);
            a = _mm256_add_epi32(a, _mm256_madd_epi16(pa, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
            b = _mm256_add_epi32(b,
                                 _mm256_madd_epi16(pb, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16))));
        }
        // The largest sum, 255 * 4096 = 1044480, becomes (1044480 + 2064) >> 5 = 32704. That is
        // below 32768, which the passes down depend on because their multiplies take the words as
        // signed.
        a = _mm256_srli_epi32(_mm256_add_epi32(a, half), 5);
        b = _mm256_srli_epi32(_mm256_add_epi32(b, half), 5);
        // Lanes [0 | 2] and [1 | 3] pack to pixels 0 1 | 2 3.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g), _mm256_packus_epi32(a, b));
    }
}

// Pixels i to i + kGroup of a destination row n pixels long.
[[gnu::target("avx2")]] inline void StoreGroup(__m256i bytes, uint8_t* out, std::size_t i, std::size_t n) {
    // A full group is written directly. A shorter last group goes through a buffer, so that pixels
    // to the right of the blit are not overwritten.
    if (i + kGroup <= n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), bytes);
        return;
    }
    alignas(32) uint8_t tail[4 * kGroup];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tail), bytes);
    std::memcpy(out + 4 * i, tail, 4 * (n - i));
}

// One destination row down from the rows across: rows[k] weighed by the
// 16-bit weight pairs packed in pairWeights[k / 2]; n pixels written of
// nPad (a multiple of kGroup) computed.
[[gnu::target("avx2")]] void Down16(const uint16_t* const* rows, const int32_t* pairWeights, std::size_t pairs,
                                    std::size_t n, std::size_t nPad, uint8_t* out) {
    for (std::size_t i = 0; i < nPad; i += kGroup) {
        // The rows hold the rounding half already: 64 times the weights' 4096.
        __m256i s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256()};
        for (std::size_t p = 0; p < pairs; ++p) {
            // The low half weighs the pair's first row and the high half its second, matching the
            // order in which the unpacks below interleave them.
            const __m256i w = _mm256_set1_epi32(pairWeights[p]);
            const uint16_t* r0 = rows[2 * p] + 4 * i;
            const uint16_t* r1 = rows[2 * p + 1] + 4 * i;
            // Each round handles four pixels: the low unpack takes pixels 0 | 2 and the high one 1
            // | 3, so packing puts them back in order.
            for (std::size_t h = 0; h < 2; ++h) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 16 * h));
                const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 16 * h));
                s[2 * h] = _mm256_add_epi32(s[2 * h], _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w));
                s[2 * h + 1] = _mm256_add_epi32(s[2 * h + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w));
            }
        }
        // The shift of 19 removes 12 weight bits and the 7 bits below a level. A full channel
        // gives 32704 * 4096 >> 19 = 255.
        const __m256i v0 = _mm256_packus_epi32(_mm256_srai_epi32(s[0], 19), _mm256_srai_epi32(s[1], 19));
        const __m256i v1 = _mm256_packus_epi32(_mm256_srai_epi32(s[2], 19), _mm256_srai_epi32(s[3], 19));
        // Packing within lanes leaves pixels 0 1 4 5 | 2 3 6 7; the permutation swaps the middle
        // quarters to restore 0 to 7.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
        StoreGroup(bytes, out, i, n);
    }
}

// Down16 for two rows, as r1 + (r0 - r1) * w0: a rounding multiply in
// 16-bit lanes, to 1/256 of a level like the pass across. w0 < 4096.
[[gnu::target("avx2")]] void Down16Pair(const uint16_t* r0, const uint16_t* r1, uint32_t w0, std::size_t n,
                                        std::size_t nPad, uint8_t* out) {
    // The rounding multiply divides by 2^15, so a 12-bit weight is shifted up by 3: 1024 becomes
    // 8192, a quarter. A weight of 4096 would become 32768 and turn negative, hence the limit on
    // w0.
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(w0 << 3));
    for (std::size_t i = 0; i < nPad; i += kGroup) {
        __m256i v[2];
        for (std::size_t h = 0; h < 2; ++h) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 4 * i + 16 * h));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 4 * i + 16 * h));
            // The difference fits a signed word, as both rows hold values of at most 32704.
            const __m256i mixed = _mm256_add_epi16(y, _mm256_mulhrs_epi16(_mm256_sub_epi16(x, y), w));
            v[h] = _mm256_srli_epi16(mixed, 7);  // the rows hold the rounding half
        }
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xD8);
        StoreGroup(bytes, out, i, n);
    }
}

// FilterRows for 32-bit source and destination with AVX2; false (nothing
// drawn) when the source is too narrow for the window.
bool FilterRows32Avx2(const Surface& from, Surface& to, const Axis& ax, const Axis& ay,
                      const std::vector<LONG>& rows, Run x, LONG xTo, LONG yTo, LONG yFirst, LONG wDest,
                      LONG hDest, bool mirrorX, bool mirrorY) {
    const auto n = static_cast<std::size_t>(x.last - x.first);
    // Rounded up to whole groups: 13 pixels are computed as 16, and StoreGroup writes 13.
    const std::size_t nPad = (n + kGroup - 1) / kGroup * kGroup;
    thread_local AcrossTable table;
    // Checked before any row is written, so after a false answer FilterRows can draw the whole
    // blit.
    if (!BuildAcross(ax, x.first, n, nPad, wDest, mirrorX, from.width, table)) return false;
    thread_local std::vector<uint16_t> ring;
    thread_local std::vector<uint32_t> keys;
    thread_local std::vector<const uint16_t*> taps;
    thread_local std::vector<int32_t> weights;
    const auto slots = static_cast<std::size_t>(ay.span);
    ring.resize(slots * nPad * 4);
    // Forgets rows left in the ring by an earlier blit, as in FilterRows.
    keys.assign(slots, UINT32_MAX);
    using AcrossFn = void (*)(const uint8_t*, const AcrossTable&, std::size_t, uint16_t*);
    // One and two pairs have kernels with the count built in; any other count reads it from the
    // table.
    const AcrossFn across = table.pairs == 1 ? Across16<1> : table.pairs == 2 ? Across16<2> : Across16<0>;
    // Returns source row sy after the pass across, from the ring when it is already there. Down16
    // uses several of these pointers at once, which works because the ring has a slot for each row
    // within the span.
    auto row = [&](LONG sy) -> const uint16_t* {
        const std::size_t slot = static_cast<std::size_t>(sy) % slots;
        uint16_t* h = ring.data() + slot * nPad * 4;
        if (keys[slot] != static_cast<uint32_t>(sy)) {
            keys[slot] = static_cast<uint32_t>(sy);
            across(from.Row(sy), table, nPad, h);
        }
        return h;
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] < 0) continue;
        const LONG dy = yFirst + static_cast<LONG>(k);
        const std::size_t ky = static_cast<std::size_t>(mirrorY ? hDest - 1 - dy : dy);
        const uint32_t t0 = ay.start[ky], count = ay.start[ky + 1] - t0;
        uint8_t* out = to.Row(yTo + dy) + static_cast<std::ptrdiff_t>(xTo + x.first) * 4;
        if (count <= 2) {
            // Bilinear, or one row as it is (no difference to weigh).
            const uint16_t* r0 = row(ay.taps[t0].index);
            // A single row is paired with itself at weight 0, because its full weight of 4096 does
            // not fit Down16Pair. Of two taps both are above 0, so the first weighs less than
            // 4096.
            const uint16_t* r1 = count == 2 ? row(ay.taps[t0 + 1].index) : r0;
            Down16Pair(r0, r1, count == 2 ? ay.taps[t0].weight : 0, n, nPad, out);
            continue;
        }
        taps.clear();
        weights.clear();
        // Three or more rows, as when shrinking, are weighed in pairs. An odd last row is paired
        // with itself at weight 0, so Down16 always gets two row pointers for each weight pair.
        for (uint32_t t = ay.start[ky]; t < ay.start[ky + 1]; t += 2) {
            const bool single = t + 1 == ay.start[ky + 1];
            const uint32_t w0 = ay.taps[t].weight, w1 = single ? 0 : ay.taps[t + 1].weight;
            taps.push_back(row(ay.taps[t].index));
            taps.push_back(single ? taps.back() : row(ay.taps[t + 1].index));
            weights.push_back(static_cast<int32_t>(w0 | (w1 << 16)));
        }
        Down16(taps.data(), weights.data(), weights.size(), n, nPad, out);
    }
    return true;
}

// The shared body of BitBlt and StretchBlt. Negative extents mirror, pixels without a source stay
// as they are, and a blit that is clipped away entirely still succeeds. The destination's stretch
// mode decides whether to filter.
BOOL Blit(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
          int hSrc, DWORD rop) {
    int mode = BLACKONWHITE;
    auto dst = Target(hdcDest, &mode);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // These two codes use no source, so they are handled before the source DC is looked at and
    // work with a null one.
    if (rop == BLACKNESS || rop == WHITENESS) {
        std::lock_guard lock(dst->mutex);
        // A negative extent reaches to the left or upward: x 10 with width -4 fills columns 6 to
        // 9.
        const LONG x0 = std::min(xDest, xDest + wDest), y0 = std::min(yDest, yDest + hDest);
        Fill(*dst, RECT{x0, y0, x0 + std::abs(wDest), y0 + std::abs(hDest)},
             rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
        return TRUE;
    }
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto src = Target(hdcSrc);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Must come before the tables are built, as Axis::Build divides by the destination length.
    if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    // Each negative extent moves its origin and becomes positive: x 10 with width -4 becomes x 6
    // with width 4, mirrored. Negative on both source and destination cancels out.
    bool mirrorX = false, mirrorY = false;
    if (wDest < 0) {
        xDest += wDest;
        wDest = -wDest;
        mirrorX = !mirrorX;
    }
    if (hDest < 0) {
        yDest += hDest;
        hDest = -hDest;
        mirrorY = !mirrorY;
    }
    if (wSrc < 0) {
        xSrc += wSrc;
        wSrc = -wSrc;
        mirrorX = !mirrorX;
    }
    if (hSrc < 0) {
        ySrc += hSrc;
        hSrc = -hSrc;
        mirrorY = !mirrorY;
    }
    // Kept per thread so that repeated blits reuse the memory. Each is refilled before use, so
    // nothing carries over between calls.
    thread_local Axis ax, ay;
    thread_local std::vector<uint8_t> copy;
    thread_local std::vector<LONG> rows, columns;
    // Decided for each axis, so a stretch in one direction alone filters that direction and takes
    // the other 1:1.
    const bool filterX = mode == HALFTONE && wSrc != wDest;
    const bool filterY = mode == HALFTONE && hSrc != hDest;
    // Built before the surfaces are locked, as the tables depend on the sizes alone; other threads
    // wait only while pixels move.
    ax.Build(wDest, wSrc, filterX);
    ay.Build(hDest, hSrc, filterY);

    SurfaceLocks locks(*dst, src.get());
    // With no source pixels there is nothing to copy, and Resolve could not clamp to an empty
    // extent.
    if (src->width == 0 || src->height == 0) return TRUE;
    // A blit within one surface reads a copy of the source.
    const Surface* from = src.get();
    Surface snapshot;
    // Without the copy, overlapping rows would be read after they had been written. The snapshot
    // keeps the stride and row order, so Row finds the same pixels in the copied memory.
    if (src == dst) {
        copy.assign(src->owned.empty() ? src->bits : src->owned.data(),
                    (src->owned.empty() ? src->bits : src->owned.data()) +
                        static_cast<size_t>(src->stride) * static_cast<size_t>(src->height));
        snapshot.width = src->width;
        snapshot.height = src->height;
        snapshot.bitsPerPixel = src->bitsPerPixel;
        snapshot.stride = src->stride;
        snapshot.topDown = src->topDown;
        snapshot.bits = copy.data();
        from = &snapshot;
    }
    // Destination pixels whose nearest source pixel lies outside the source surface stay.
    const Run x = ValidRun(ax.centre, xSrc, from->width, wDest, mirrorX, std::max(0, -xDest),
                           std::min<LONG>(wDest, dst->width - xDest));
    // The bounds passed in clip to the destination first: with yDest -3 the run starts no earlier
    // than 3.
    const Run y = ValidRun(ay.centre, ySrc, from->height, hDest, mirrorY, std::max(0, -yDest),
                           std::min<LONG>(hDest, dst->height - yDest));
    if (x.first >= x.last || y.first >= y.last) return TRUE;
    rows.clear();
    // One entry for each destination row of the run. The filter passes take their source rows from
    // ay instead and use this list for its length and its sign test.
    for (LONG k = y.first; k < y.last; ++k)
        rows.push_back(ySrc + ay.centre[static_cast<std::size_t>(mirrorY ? hDest - 1 - k : k)]);
    const int srcBytes = from->bitsPerPixel / 8, dstBytes = dst->bitsPerPixel / 8;
    if (filterX || filterY) {
        // ValidRun has already settled the clipping from the centres, so the taps may now be moved
        // to surface positions and clamped.
        ax.Resolve(xSrc, from->width);
        ay.Resolve(ySrc, from->height);
        // The vector path is for four-byte pixels on both sides; if it declines a narrow source,
        // the 32-bit filter below draws the blit.
        if (srcBytes == 4 && dstBytes == 4 && HasAvx2() &&
            FilterRows32Avx2(*from, *dst, ax, ay, rows, x, xDest, yDest, y.first, wDest, hDest, mirrorX,
                             mirrorY))
            return TRUE;
        if (srcBytes == 4)
            FilterRows<4>(*from, *dst, ax, ay, rows, x, xDest, yDest, y.first, wDest, hDest, mirrorX,
                          mirrorY);
        else
            FilterRows<3>(*from, *dst, ax, ay, rows, x, xDest, yDest, y.first, wDest, hDest, mirrorX,
                          mirrorY);
        return TRUE;
    }
    columns.clear();
    // The source column of each pixel in the run, worked out once and used for every row.
    for (LONG i = x.first; i < x.last; ++i)
        columns.push_back(xSrc + ax.centre[static_cast<std::size_t>(mirrorX ? wDest - 1 - i : i)]);
    const bool straight = wSrc == wDest && !mirrorX;
    using Copy = void (*)(const Surface&, Surface&, const std::vector<LONG>&, const std::vector<LONG>&, Run,
                          LONG, LONG, LONG, bool);
    // Indexed by whether the source and then the destination has four bytes a pixel, so the format
    // is chosen once per blit rather than per pixel.
    static constexpr Copy copies[2][2] = {{CopyRows<3, 3>, CopyRows<3, 4>}, {CopyRows<4, 3>, CopyRows<4, 4>}};
    copies[srcBytes == 4][dstBytes == 4](*from, *dst, rows, columns, x, xDest, yDest, y.first, straight);
    return TRUE;
}

}  // namespace

namespace detail {
// Wraps a surface in a DC that shares ownership of it; deleting the DC gives up only its own
// reference. Takes g_gdiMutex itself, so the caller must not hold it.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, HWND, int screenIndex) {
    if (!surface) return nullptr;
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::DC;
    obj->surface = std::move(surface);
    obj->screenIndex = screenIndex;
    std::lock_guard lock(g_gdiMutex);
    obj->brush = static_cast<HBRUSH>(static_cast<void*>(StockObject(WHITE_BRUSH)));
    obj->pen = StockObject(BLACK_PEN);
    return static_cast<HDC>(Add(obj));
}
}  // namespace detail

// Makes a memory DC, which draws into its selected bitmap. A null hdc stands for screen 0;
// otherwise the new DC takes over the given DC's screen index, which GetDeviceCaps uses.
HDC CreateCompatibleDC(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    int screen = 0;
    if (hdc) {
        Object* base = Find(hdc, Kind::DC);
        if (!base) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        screen = base->screenIndex;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::DC;
    obj->memory = true;
    obj->screenIndex = screen;
    // A memory DC starts with the shared 1x1 bitmap, so it has a target before the caller selects
    // one.
    obj->bitmap = static_cast<HBITMAP>(static_cast<void*>(StockObject(-1)));
    obj->brush = static_cast<HBRUSH>(static_cast<void*>(StockObject(WHITE_BRUSH)));
    obj->pen = StockObject(BLACK_PEN);
    return static_cast<HDC>(Add(obj));
}

// Accepts "DISPLAY" as driver with an optional device name, or a device name as driver with a null
// device. Any other combination leaves surface null and fails.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    int index = 0;
    std::shared_ptr<Surface> surface;
    if (driver && std::u16string_view(driver) == u"DISPLAY")
        surface = detail::ScreenSurface(device, &index);
    else if (driver && !device)
        surface = detail::ScreenSurface(driver, &index);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return detail::CreateSurfaceDC(surface, nullptr, index);
}

BOOL DeleteDC(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Frees the bitmap for deletion or for another DC. For a DC that is not a memory DC the field
    // is null, which finds nothing.
    if (Object* bmp = Find(dc->bitmap, Kind::Bitmap); bmp && bmp->selectedInto == hdc)
        bmp->selectedInto = nullptr;
    g_objects.erase(Key(hdc));
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before any check, so a failing call leaves a null pointer rather than an old value.
    if (bits) *bits = nullptr;
    if (!bmi || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    // Takes uncompressed 24- and 32-bit bitmaps of positive width. A longer header is accepted,
    // but only its BITMAPINFOHEADER part is used. INT32_MIN is refused as a height because it
    // cannot be negated.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || (h.biBitCount != 24 && h.biBitCount != 32) ||
        h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto surface = MakeDibSurface(h.biWidth, h.biHeight, h.biBitCount);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Bitmap;
    obj->surface = surface;
    obj->header = h;
    // The copy holds just the basic header, so its size field is set to match even if the caller
    // passed a longer one.
    obj->header.biSize = sizeof(BITMAPINFOHEADER);
    obj->header.biPlanes = 1;
    obj->header.biSizeImage = static_cast<DWORD>(surface->owned.size());
    // The caller draws through this pointer without any lock of this unit. It stays valid while
    // something owns the surface, as the bitmap does until it is deleted.
    if (bits) *bits = surface->bits;
    std::lock_guard lock(g_gdiMutex);
    return static_cast<HBITMAP>(Add(obj));
}

// The kind of h decides which slot of the DC is replaced; the former occupant is returned so the
// caller can put it back.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (Object* bmp = Find(h, Kind::Bitmap)) {
        // Only a memory DC takes a bitmap, and a bitmap that is not stock can be in one DC at a
        // time. This refusal sets no last error.
        if (!dc->memory || (!bmp->stock && bmp->selectedInto && bmp->selectedInto != hdc)) return nullptr;
        HGDIOBJ old = static_cast<HGDIOBJ>(static_cast<void*>(dc->bitmap));
        // Released before the new owner is recorded; when the same bitmap is selected again, the
        // opposite order would leave it marked as free.
        if (Object* prev = Find(dc->bitmap, Kind::Bitmap); prev && prev->selectedInto == hdc)
            prev->selectedInto = nullptr;
        dc->bitmap = static_cast<HBITMAP>(static_cast<void*>(h));
        if (!bmp->stock) bmp->selectedInto = hdc;
        return old;
    }
    // Brushes and pens are not marked as selected, so several DCs may hold one and it can be
    // deleted while in use.
    if (Find(h, Kind::Brush)) {
        HGDIOBJ old = static_cast<HGDIOBJ>(static_cast<void*>(dc->brush));
        dc->brush = static_cast<HBRUSH>(static_cast<void*>(h));
        return old;
    }
    if (Find(h, Kind::Pen)) {
        HGDIOBJ old = dc->pen;
        dc->pen = h;
        return old;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// DCs are refused here and go through DeleteDC, which also releases their bitmap.
BOOL DeleteObject(HGDIOBJ h) {
    std::lock_guard lock(g_gdiMutex);
    auto it = g_objects.find(Key(h));
    if (it == g_objects.end() || it->second->kind == Kind::DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Stock objects are shared by the whole process, so deleting one succeeds without doing
    // anything.
    if (it->second->stock) return TRUE;
    // A selected bitmap stays until another is selected in its place or its DC is deleted; the
    // refusal sets no last error.
    if (it->second->kind == Kind::Bitmap && it->second->selectedInto) return FALSE;
    g_objects.erase(it);
    return TRUE;
}

// Accepts the stock brushes and the black pen; other indexes answer null without a last error. The
// range test also keeps the internal index -1 from callers.
HGDIOBJ GetStockObject(int i) {
    if ((i < WHITE_BRUSH || i > NULL_BRUSH) && i != BLACK_PEN) return nullptr;
    std::lock_guard lock(g_gdiMutex);
    return StockObject(i);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Brush;
    // The top byte is not part of the colour and is cleared, so GetObjectW reports a plain RGB
    // value.
    obj->color = color & 0x00FFFFFF;
    std::lock_guard lock(g_gdiMutex);
    return static_cast<HBRUSH>(Add(obj));
}

// Solid and null pens are the supported styles. A width of 0 or less becomes 1, the thinnest line
// LineTo draws.
HGDIOBJ CreatePen(int iStyle, int cWidth, COLORREF color) {
    if (iStyle != PS_SOLID && iStyle != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Pen;
    obj->color = color & 0x00FFFFFF;
    obj->nullPen = iStyle == PS_NULL;
    obj->penWidth = std::max(cWidth, 1);
    std::lock_guard lock(g_gdiMutex);
    return static_cast<HGDIOBJ>(Add(obj));
}

// Sets the start of the next line and gives back the old position when lppt is not null; nothing
// is drawn.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* lppt) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lppt) *lppt = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

// Draws from the current position up to but not including (x, y), so joined lines do not paint
// their shared point twice. The position moves to (x, y) even when the pen is null.
BOOL LineTo(HDC hdc, int x, int y) {
    POINT from;
    COLORREF color = 0;
    int width = 1;
    bool visible = true;
    {
        std::lock_guard lock(g_gdiMutex);
        Object* dc = Find(hdc, Kind::DC);
        if (!dc) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        from = dc->position;
        dc->position = POINT{x, y};
        // If the pen was deleted after being selected, the defaults above remain: black and one
        // pixel wide.
        if (const Object* pen = Find(dc->pen, Kind::Pen)) {
            color = pen->color;
            width = pen->penWidth;
            visible = !pen->nullPen;
        }
    }
    // Called once the block above has released g_gdiMutex, because Target locks it again.
    auto s = Target(hdc);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!visible) return TRUE;
    std::lock_guard lock(s->mutex);
    // How far the line reaches to the left of and above its path: width 3 covers -1 to +1, width 4
    // covers -1 to +2.
    const LONG half = (width - 1) / 2;
    if (from.x == x || from.y == y) {
        // Upright and level lines are a rectangle, clipped before a pixel is
        // visited: a line reaching far outside costs nothing.
        const int64_t x0 = std::min<int64_t>(from.x, x), y0 = std::min<int64_t>(from.y, y);
        int64_t x1 = std::max<int64_t>(from.x, x), y1 = std::max<int64_t>(from.y, y);
        // The end point is excluded, at whichever end it lies.
        const int64_t startX = from.x == x ? x0 : (from.x < x ? x0 : x0 + 1);
        const int64_t startY = from.y == y ? y0 : (from.y < y ? y0 : y0 + 1);
        // From (2, 5) to (6, 5) columns 2 to 5 are drawn; going back from 6 to 2 it is 3 to 6.
        // Each way the start is in and the end is out.
        x1 = from.x == x ? x1 + 1 : (from.x < x ? x1 : x1 + 1);
        y1 = from.y == y ? y1 + 1 : (from.y < y ? y1 : y1 + 1);
        // A line of no length has only its excluded end point, so nothing is drawn.
        if (from.x == x && from.y == y) return TRUE;
        // Brings 64-bit edges into the range of LONG without changing what is visible; Fill then
        // clips to the surface.
        const auto clip = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, -1, INT32_MAX / 2)); };
        Fill(*s, RECT{clip(startX - half), clip(startY - half), clip(x1 - half + width - 1), clip(y1 - half + width - 1)},
             color);
        return TRUE;
    }
    // Bresenham from the start point up to, not including, the end point.
    const int64_t dx = std::abs(int64_t{x} - from.x), dy = -std::abs(int64_t{y} - from.y);
    const int sx = from.x < x ? 1 : -1, sy = from.y < y ? 1 : -1;
    // From (0, 0) to (3, 1) dx is 3, dy is -1 and err starts at 2; the pixels drawn are (0, 0),
    // (1, 0) and (2, 1). The 64-bit values keep distances between far-apart points from
    // overflowing.
    int64_t err = dx + dy;
    int64_t px = from.x, py = from.y;
    while (px != x || py != y) {
        if (width == 1) {
            // Write checks no bounds, so pixels outside the surface are skipped here while the
            // walk goes on.
            if (px >= 0 && py >= 0 && px < s->width && py < s->height) {
                const uint8_t rgb[4] = {GetBValue(color), GetGValue(color), GetRValue(color), 0};
                Write(*s, static_cast<LONG>(px), static_cast<LONG>(py), rgb);
            }
        } else {
            // A wide line stamps a square of the pen's width at every step. The clamp leaves room
            // for adding width without overflowing LONG.
            const auto left = static_cast<LONG>(std::clamp<int64_t>(px - half, INT32_MIN, INT32_MAX - width));
            const auto top = static_cast<LONG>(std::clamp<int64_t>(py - half, INT32_MIN, INT32_MAX - width));
            Fill(*s, RECT{left, top, left + width, top + width}, color);
        }
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    }
    return TRUE;
}

// Answers the number of bytes written, or the size needed when pv is null. Bitmaps and brushes are
// described; other kinds count as invalid handles.
int GetObjectW(HANDLE h, int c, LPVOID pv) {
    std::lock_guard lock(g_gdiMutex);
    if (Object* bmp = Find(h, Kind::Bitmap)) {
        if (!pv) return static_cast<int>(sizeof(DIBSECTION));
        if (c < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm;
        bm.bmWidth = bmp->surface->width;
        bm.bmHeight = bmp->surface->height;
        bm.bmWidthBytes = bmp->surface->stride;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = bmp->surface->bitsPerPixel;
        bm.bmBits = bmp->surface->bits;
        // A buffer with room for a DIBSECTION gets the header too, and a smaller one just the
        // BITMAP. Heights in the BITMAP are positive; the sign in the header tells top-down rows
        // apart.
        if (c >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds;
            ds.dsBm = bm;
            ds.dsBmih = bmp->header;
            std::memcpy(pv, &ds, sizeof ds);
            return static_cast<int>(sizeof(DIBSECTION));
        }
        std::memcpy(pv, &bm, sizeof bm);
        return static_cast<int>(sizeof(BITMAP));
    }
    if (Object* brush = Find(h, Kind::Brush)) {
        if (!pv) return static_cast<int>(sizeof(LOGBRUSH));
        if (c < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb;
        lb.lbStyle = brush->nullBrush ? 1u : BS_SOLID;
        lb.lbColor = brush->color;
        std::memcpy(pv, &lb, sizeof lb);
        return static_cast<int>(sizeof(LOGBRUSH));
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

int FillRect(HDC hdc, const RECT* r, HBRUSH hbr) {
    COLORREF color = 0;
    {
        std::lock_guard lock(g_gdiMutex);
        Object* brush = Find(hbr, Kind::Brush);
        if (!brush || !r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // A null brush paints nothing, which counts as success.
        if (brush->nullBrush) return 1;
        color = brush->color;
    }
    auto s = Target(hdc);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(s->mutex);
    Fill(*s, *r, color);
    return 1;
}

// Negative sizes are refused here, without a last error; StretchBlt takes them as mirroring.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    if (cx < 0 || cy < 0) return FALSE;
    // A plain copy is a stretch at 1:1, which takes each pixel as it is.
    return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

// Filtering needs HALFTONE set on hdcDest; in the other modes each pixel takes its nearest source
// pixel.
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    return Blit(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
}

// Answers the previous mode, or 0 for an unknown mode or a bad DC. Accepted modes are never 0, so
// the two cannot be confused.
int SetStretchBltMode(HDC hdc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) return 0;
    int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    return dc ? dc->stretchMode : 0;
}

// Describes the screen whose index the DC carries, so a memory DC reports that screen's size and
// not its bitmap's. Unknown indexes answer 0, as a bad DC does.
int GetDeviceCaps(HDC hdc, int index) {
    int screen = 0;
    {
        std::lock_guard lock(g_gdiMutex);
        Object* dc = Find(hdc, Kind::DC);
        if (!dc) return 0;
        // Copied out so that the screen size is asked for after g_gdiMutex has been released.
        screen = dc->screenIndex;
    }
    switch (index) {
        case HORZRES:
            return detail::ScreenSize(screen).cx;
        case VERTRES:
            return detail::ScreenSize(screen).cy;
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        default:
            return 0;
    }
}

// CLR_INVALID covers both a bad DC and a point outside the surface, which has to be caught here
// because Read does not check.
COLORREF GetPixel(HDC hdc, int x, int y) {
    auto s = Target(hdc);
    if (!s) return CLR_INVALID;
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
    uint8_t px[4];
    Read(*s, x, y, px);
    return RGB(px[2], px[1], px[0]);
}

// Answers the colour stored, without its top byte, or CLR_INVALID when nothing was written. On a
// 32-bit surface the pixel's fourth byte becomes 0.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto s = Target(hdc);
    if (!s) return CLR_INVALID;
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
    const uint8_t px[4] = {GetBValue(color), GetGValue(color), GetRValue(color), 0};
    Write(*s, x, y, px);
    return color & 0x00FFFFFF;
}

}  // namespace win
