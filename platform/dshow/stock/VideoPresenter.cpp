/*
 * Converts incoming RGB24, RGB32 and YUY2 samples to top-down 32-bit frames, deinterlaces them
 * where asked, mixes one or more streams with an optional bitmap into a back buffer, and copies
 * that to a window. A stream is first given a media type, which sizes its buffers; PresentFrame
 * then converts a sample, keeps it and draws, and a later Repaint composes again from the kept
 * frames. DrawLocked is the meeting point: it places the picture, sorts the streams by Z order,
 * and scales and blends each into the back buffer. One mutex guards the streams, placement and GDI
 * handles; the methods ending in Locked expect it to be held already. MixerInputPin feeds one
 * stream of a presenter from a DirectShow connection.
 */
#include "platform/dshow/stock/VideoPresenter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3d9/D3D9.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

// The largest frame, bitmap or scaled picture the presenter takes, in pixels.
constexpr int64_t kMaxPixels = int64_t{64} * 1024 * 1024;

// The technologies from this bit up compare the frame with the one before.
constexpr DWORD kFirstAdaptiveTech = DeinterlaceTech9_FieldAdaptive;

bool IsPresentable(VideoFormat f) {
    return f == VideoFormat::RGB24 || f == VideoFormat::RGB32 || f == VideoFormat::YUY2;
}

// A FORMAT_VideoInfo copy of a FORMAT_VideoInfo or FORMAT_VideoInfo2 video
// type, with the interlace flags of the latter.
bool AsVideoInfo(const AM_MEDIA_TYPE& mt, AmMediaType& out, DWORD& interlaceFlags) {
    // Cleared before the first return, so a caller reads zero flags for a refused type and for
    // plain FORMAT_VideoInfo, which has none.
    interlaceFlags = 0;
    if (mt.majortype != MEDIATYPE_Video || mt.pbFormat == nullptr) return false;
    VIDEOINFOHEADER vih;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        // The size was checked against the header just before, and copying the bytes out avoids
        // assuming that pbFormat is aligned for the structure.
        std::memcpy(&vih, mt.pbFormat, sizeof vih);
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 v2;
        std::memcpy(&v2, mt.pbFormat, sizeof v2);
        // The two headers share these fields, but VIDEOINFOHEADER2 has interlace, copy protection
        // and aspect fields ahead of bmiHeader, so one block copy would put the bitmap header in
        // the wrong place.
        vih.rcSource = v2.rcSource;
        vih.rcTarget = v2.rcTarget;
        vih.dwBitRate = v2.dwBitRate;
        vih.dwBitErrorRate = v2.dwBitErrorRate;
        vih.AvgTimePerFrame = v2.AvgTimePerFrame;
        vih.bmiHeader = v2.bmiHeader;
        interlaceFlags = v2.dwInterlaceFlags;
    } else {
        return false;
    }
    out.Clear();
    out.majortype = mt.majortype;
    out.subtype = mt.subtype;
    out.bFixedSizeSamples = mt.bFixedSizeSamples;
    out.bTemporalCompression = mt.bTemporalCompression;
    out.lSampleSize = mt.lSampleSize;
    out.formattype = FORMAT_VideoInfo;
    // The new format block is exactly one VIDEOINFOHEADER long; bytes that followed the header in
    // the source, such as a palette or colour masks, are not carried over.
    return out.SetFormat(&vih, sizeof vih);
}

// The one gate for types: Accepts, TypeGeometry and PrepareLocked all go through it, so a type
// accepted at negotiation passes the same tests when the buffers are made. `avg` is written on
// success alone, whereas `interlaceFlags` may be set even when nullopt comes back.
std::optional<VideoFrameFormat> DescribePresentable(const AM_MEDIA_TYPE& mt, DWORD& interlaceFlags,
                                                    REFERENCE_TIME& avg) {
    AmMediaType vi;
    if (!AsVideoInfo(mt, vi, interlaceFlags)) return std::nullopt;
    std::optional<VideoFrameFormat> f = DescribeVideoType(vi);
    if (!f || !IsPresentable(f->format)) return std::nullopt;
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass. The limit of
    // 2^26 pixels also keeps a frame at 2^28 bytes or less, so the int byte counts computed later
    // cannot overflow.
    if (int64_t{f->width} * f->height > kMaxPixels) return std::nullopt;
    avg = vi.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
    return f;
}

inline int Channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}
// Weighted 2:5:1 for red, green and blue without dividing, so the range is 0 to 2040, eight times
// that of a channel. Thresholds compared with it are on that scale: a grey that changes by 3
// levels changes this by 24.
inline int Luma(uint32_t p) {
    return Channel(p, 16) * 2 + Channel(p, 8) * 5 + Channel(p, 0);
}
// Averages four bytes at once, rounding down. Halving first and masking with 0x7F keeps a
// channel's low bit out of its neighbour, and the last term puts back the one lost when both
// values are odd: 5 and 7 give 2 + 3 + 1 = 6, 5 and 8 give 2 + 4 + 0 = 6.
inline uint32_t Average(uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F) + (a & b & 0x01010101);
}
// Takes the median of each byte separately, so the result may mix channels from different pixels.
// For 10, 200 and 30: min(10, 200) is 10, min(200, 30) is 30, and the larger of the two, 30, is
// the median.
inline uint32_t Median3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = Channel(a, shift);
        const int y = Channel(b, shift);
        const int z = Channel(c, shift);
        const int m = std::max(std::min(x, y), std::min(std::max(x, y), z));
        out |= static_cast<uint32_t>(m) << shift;
    }
    return out;
}

// The pixel value of a COLORREF (0x00BBGGRR) as the surfaces hold it (0x00RRGGBB).
inline uint32_t PixelOf(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// Rectangles that do not meet give one of zero width or height, never a negative one, so callers
// can test for emptiness and loop over the result without further checks.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The processor is asked once, at the first call; the static keeps the answer for the per-row
// calls from Scale.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// The pass across of the bilinear scaling, two pixels a step in 32-bit
// lanes: the same sums as the plain loop, so the same levels. `down` holds
// four 16-bit channels a source pixel. Returns the pixels done.
__attribute__((target("avx2"))) LONG AcrossAvx2(const uint16_t* down, const int32_t* index,
                                                const int32_t* weight, LONG sw, LONG dw, uint32_t* out) {
    const __m256i half = _mm256_set1_epi32(32768);
    // Zeroes the fourth channel of both pixels, as the plain loop does by stopping after three, so
    // both paths leave the top byte at 0.
    const __m256i rgb = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    // Loads the four 16-bit channels of one source pixel as a single 64-bit value; memcpy keeps
    // this legal for a pointer aligned to two bytes.
    auto pixel = [down](int32_t i) {
        int64_t p;
        std::memcpy(&p, down + 4 * static_cast<std::ptrdiff_t>(i), sizeof p);
        return p;
    };
    LONG x = 0;
    for (; x + 2 <= dw; x += 2) {
        // The right neighbour of the last source pixel is that pixel itself. Without the limit the
        // load would run past the row; with it both weights fall on the same value, which comes
        // out unchanged.
        const int32_t a0 = index[x], a1 = std::min<int32_t>(a0 + 1, sw - 1);
        const int32_t c0 = index[x + 1], c1 = std::min<int32_t>(c0 + 1, sw - 1);
        // The low half of the register holds destination pixel x and the high half x + 1. The
        // weights below are laid out in the same order, and the two must stay in step.
        const __m256i left = _mm256_cvtepu16_epi32(_mm_set_epi64x(pixel(c0), pixel(a0)));
        const __m256i right = _mm256_cvtepu16_epi32(_mm_set_epi64x(pixel(c1), pixel(a1)));
        const __m256i fx = _mm256_setr_epi32(weight[x], weight[x], weight[x], weight[x], weight[x + 1],
                                             weight[x + 1], weight[x + 1], weight[x + 1]);
        const __m256i gx = _mm256_sub_epi32(_mm256_set1_epi32(256), fx);
        __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(left, gx), _mm256_mullo_epi32(right, fx));
        v = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(v, half), 16), rgb);
        // Four 32-bit channels a pixel down to four bytes: pack within each lane.
        const __m256i words = _mm256_packus_epi32(v, v);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        // The packs work inside each 128-bit lane, so the first pixel ends up in 32-bit element 0
        // and the second in element 4, not side by side.
        out[x] = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
        out[x + 1] = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    }
    // An odd width leaves one pixel for the caller: a dw of 5 returns 4, and the plain loop in
    // Scale does the fifth.
    return x;
}

// Limits the value before rounding because LONG has 32 bits. At one thousand million either way,
// the difference of two results is at most 2,000,000,000 and still fits a LONG, which Place needs
// when it subtracts edges.
LONG RoundToLong(double v) {
    return static_cast<LONG>(std::lround(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

// The same three formats that IsPresentable admits. A format added to one has to be added to the
// other, or the registration would advertise types that the presenter refuses, or leave out ones
// it takes.
std::vector<GUID> VideoRendererSubtypes() {
    return {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2};
}

// Describes the class to the registry as a filter with a single input pin that renders what it
// receives, offering one video media type per subtype.
bool RegisterVideoRendererClass(const CLSID& clsid, ClassFactory factory, const WideString& friendlyName,
                                DWORD merit) {
    RegisteredFilter entry;
    entry.clsid = clsid;
    entry.factory = std::move(factory);
    entry.friendlyName = friendlyName;
    entry.categories = {CLSID_LegacyAmFilterCategory};
    entry.merit = merit;
    RegFilterPin input;
    input.direction = PINDIR_INPUT;
    input.rendered = true;
    for (const GUID& subtype : VideoRendererSubtypes())
        input.mediaTypes.push_back({MEDIATYPE_Video, subtype});
    entry.pins = {input};
    return FilterRegistry::Register(std::move(entry));
}

// Stream 0 exists from the start and SetStreamCount does not shrink the list, which is why
// SourceRectLocked and CurrentImage can index it without a check.
VideoPresenter::VideoPresenter() : streams_(1) {}

VideoPresenter::~VideoPresenter() {
    std::lock_guard lock(mutex_);
    ReleaseBackBufferLocked();
    ReleaseWindowDcLocked();
    if (borderBrush_ != nullptr) DeleteObject(borderBrush_);
}

// A test without side effects on any presenter, so a pin can call it before it has a connection.
bool VideoPresenter::Accepts(const AM_MEDIA_TYPE& mt) {
    DWORD flags = 0;
    REFERENCE_TIME avg = 0;
    return DescribePresentable(mt, flags, avg).has_value();
}

bool VideoPresenter::TypeGeometry(const AM_MEDIA_TYPE& mt, SIZE& size, REFERENCE_TIME& avgTimePerFrame) {
    DWORD flags = 0;
    REFERENCE_TIME avg = 0;
    std::optional<VideoFrameFormat> f = DescribePresentable(mt, flags, avg);
    if (!f) return false;
    size = SIZE{f->width, f->height};
    avgTimePerFrame = avg;
    return true;
}

// Streams can be added but not taken away: a count below the present one fails, and an equal one
// succeeds with nothing done. If memory runs out part way, the streams added up to then stay.
bool VideoPresenter::SetStreamCount(int count) {
    if (count < 1 || count > kMaxStreams) return false;
    std::lock_guard lock(mutex_);
    if (count < static_cast<int>(streams_.size())) return false;
    try {
        while (static_cast<int>(streams_.size()) < count) {
            streams_.emplace_back();
            // A new stream's Z order is its index, so by default later streams are drawn over
            // earlier ones.
            streams_.back().zOrder = static_cast<DWORD>(streams_.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int VideoPresenter::StreamCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

// Makes a stream ready for samples of a type: sets up the converter, sizes the pixel buffers and
// notes the interlacing. The caller holds the lock. Output settings such as alpha, Z order and
// rectangle are left alone, so they survive a change of type.
HRESULT VideoPresenter::PrepareLocked(Stream& s, const AM_MEDIA_TYPE& mt) {
    // Both flags drop first and `prepared` rises again on the last step alone. After any failure
    // PresentFrame therefore refuses samples and DrawLocked passes the stream over, instead of
    // reading buffers of the wrong size.
    s.prepared = false;
    s.hasFrame = false;
    DWORD flags = 0;
    REFERENCE_TIME avg = 0;
    std::optional<VideoFrameFormat> in = DescribePresentable(mt, flags, avg);
    if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
    VideoFrameFormat out;
    out.format = VideoFormat::RGB32;
    out.width = in->width;
    out.height = in->height;
    // Whichever way up the input is, frames are kept top-down with no padding between rows, so row
    // y starts at y * width. The deinterlacer, the scaler and CurrentImage all count on this.
    out.bottomUp = false;
    out.stride = in->width * 4;
    out.frameBytes = in->width * in->height * 4;
    if (!s.converter.Prepare(*in, out)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Only samples that hold both fields woven together count as interlaced. With one field per
    // sample there are no lines of another field to rebuild, so such a type is handled as
    // progressive.
    const bool interlaced =
        (flags & AMINTERLACE_IsInterlaced) != 0 && (flags & AMINTERLACE_1FieldPerSample) == 0;
    try {
        s.type = mt;
        const std::size_t pixels = static_cast<std::size_t>(in->width) * static_cast<std::size_t>(in->height);
        // Each frame is converted over the whole of `frame` before it is shown.
        s.frame.resize(pixels);
        // Only deinterlacing keeps frames besides: a progressive stream of
        // 1080p would otherwise clear 16 MB it never reads at every Start.
        s.previous.assign(interlaced ? pixels : 0, 0);
        s.raw.assign(interlaced ? pixels : 0, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    s.width = in->width;
    s.height = in->height;
    s.avgTimePerFrame = avg;
    s.interlaced = interlaced;
    // A progressive type counts as field one first, so the flag has a defined value there too. For
    // interlaced types it picks the field whose lines DeinterlaceLocked keeps.
    s.fieldOneFirst = (flags & AMINTERLACE_Field1First) != 0 || (flags & AMINTERLACE_IsInterlaced) == 0;
    s.prepared = true;
    return S_OK;
}

HRESULT VideoPresenter::SetInputType(int stream, const AM_MEDIA_TYPE& mt) {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return E_INVALIDARG;
    return PrepareLocked(streams_[static_cast<std::size_t>(stream)], mt);
}

// Forgets the type and the picture on disconnection. The pixel buffers stay allocated, but with
// hasFrame down nothing draws from them, and the stream's mixing settings are kept for the next
// connection.
void VideoPresenter::ClearInput(int stream) {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return;
    Stream& s = streams_[static_cast<std::size_t>(stream)];
    s.prepared = false;
    s.hasFrame = false;
    s.type.Clear();
    s.width = s.height = 0;
}

// Takes one sample through conversion, deinterlacing and drawing, all under the lock, so a repaint
// from another thread never sees a half-written frame. Returns VFW_E_NOT_CONNECTED when no type is
// set, and S_FALSE, without drawing, when the converter returns that.
HRESULT VideoPresenter::PresentFrame(int stream, const BYTE* data, std::size_t bytes,
                                     const AM_MEDIA_TYPE* sampleType) {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return E_INVALIDARG;
    Stream& s = streams_[static_cast<std::size_t>(stream)];
    // A type that comes with the sample describes this very data, so it has to be applied before
    // converting. It replaces the stream's type for later samples as well.
    if (sampleType != nullptr) {
        HRESULT hr = PrepareLocked(s, *sampleType);
        if (FAILED(hr)) return hr;
    }
    if (!s.prepared) return VFW_E_NOT_CONNECTED;
    if (data == nullptr) return E_POINTER;
    HRESULT hr =
        s.converter.Convert(data, bytes, reinterpret_cast<BYTE*>(s.frame.data()), s.frame.size() * 4);
    if (hr != S_OK) return hr == S_FALSE ? S_FALSE : hr;
    // The fourth byte of an RGB32 pixel has no defined content. Zeroing it here lets the later
    // steps compare and combine whole pixels.
    for (uint32_t& p : s.frame)
        p &= 0x00FFFFFF;
    // A technology of 0 means none was chosen, and the frame is shown with both its fields as they
    // came.
    if (s.interlaced && s.deinterlace != 0) {
        const bool adaptive = s.deinterlace >= kFirstAdaptiveTech;
        if (adaptive) {
            // DeinterlaceLocked rewrites `frame` in place, so the untouched picture is saved
            // first: the next frame has to be compared with what arrived, not with interpolated
            // lines.
            std::copy(s.frame.begin(), s.frame.end(), s.raw.begin());
            if (!s.hasFrame)
                std::copy(s.frame.begin(), s.frame.end(), s.previous.begin());  // no motion known
        }
        DeinterlaceLocked(s);
        // The saved copy becomes the frame before for the next call. Swapping the vectors costs no
        // pixel copy, and both have the same size from PrepareLocked.
        if (adaptive) std::swap(s.previous, s.raw);
    }
    // Raised after the deinterlacing, since the test for a first frame above needs the old value,
    // and before the drawing, since DrawLocked skips streams without a frame.
    s.hasFrame = true;
    // The result is not passed on: with no window set, or one of zero size, the frame is still
    // kept for a later Repaint and the call succeeds.
    DrawLocked(nullptr);
    return S_OK;
}

// Rebuilds the lines of the field that is not shown from the field that is.
// Adaptive technologies keep a line of the other field where the picture
// did not move since the frame before (the frame before kept in `previous`
// with both its fields, as it came).
void VideoPresenter::DeinterlaceLocked(Stream& s) {
    const LONG w = s.width;
    const LONG h = s.height;
    // A picture of one line has no neighbouring line to interpolate from.
    if (h < 2 || w < 1) return;
    const LONG kept = s.fieldOneFirst ? 0 : 1;
    uint32_t* f = s.frame.data();
    auto row = [&](auto* base, LONG y) { return base + static_cast<std::ptrdiff_t>(y) * w; };
    const DWORD tech = s.deinterlace;
    const bool adaptive = tech >= kFirstAdaptiveTech;
    const std::vector<uint32_t>& lastFrame = s.previous;  // adaptive: the frame before, as it came
    constexpr int kStill = 24;                            // luma difference under which a pixel has not moved
    for (LONG y = 1 - kept; y < h; y += 2) {
        const LONG ya = y - 1 >= 0 ? y - 1 : y + 1;
        const LONG yb = y + 1 < h ? y + 1 : y - 1;
        const uint32_t* a = row(f, ya);
        const uint32_t* b = row(f, yb);
        uint32_t* out = row(f, y);
        const uint32_t* before = adaptive ? row(lastFrame.data(), y) : nullptr;
        if (tech == DeinterlaceTech9_FieldAdaptive) {
            // One decision for the line: it moved when its pixels changed on average.
            int64_t change = 0;
            for (LONG x = 0; x < w; ++x)
                change += std::abs(Luma(out[x]) - Luma(before[x]));
            // Compares the sum with 24 for each pixel of the line, which avoids a division. At a
            // width of 4 the limit is 96: one pixel that changes by 90 leaves the line as it is,
            // one that changes by 100 has the whole line interpolated.
            if (change <= int64_t{kStill} * w) continue;
        }
        for (LONG x = 0; x < w; ++x) {
            const uint32_t interpolated = Average(a[x], b[x]);
            switch (tech) {
                case DeinterlaceTech9_BOBLineReplicate:
                    out[x] = a[x];
                    break;
                case DeinterlaceTech9_BOBVerticalStretch:
                case DeinterlaceTech9_FieldAdaptive:
                    out[x] = interpolated;
                    break;
                case DeinterlaceTech9_MedianFiltering:
                    // Here out[x] is still the other field's own pixel. It stays when it lies
                    // between its neighbours and is otherwise pulled to the nearer one: between 10
                    // and 20, a 15 stays and a 90 becomes 20.
                    out[x] = Median3(a[x], out[x], b[x]);
                    break;
                case DeinterlaceTech9_EdgeFiltering: {
                    // Interpolates along the direction (left diagonal, vertical,
                    // right diagonal) in which the two lines differ least.
                    int best = std::abs(Luma(a[x]) - Luma(b[x]));
                    // The vertical average is the starting choice. A diagonal replaces it only
                    // when strictly better, so flat areas, where all three differences are equal,
                    // keep plain interpolation.
                    uint32_t value = interpolated;
                    for (int d : {-1, 1}) {
                        const LONG xa = x + d;
                        const LONG xb = x - d;
                        // In the first and last column both diagonals would reach outside the
                        // line, so the vertical direction is the one left there.
                        if (xa < 0 || xa >= w || xb < 0 || xb >= w) continue;
                        const int diff = std::abs(Luma(a[xa]) - Luma(b[xb]));
                        if (diff < best) {
                            best = diff;
                            value = Average(a[xa], b[xb]);
                        }
                    }
                    out[x] = value;
                    break;
                }
                case DeinterlaceTech9_PixelAdaptive:
                    // Decided pixel by pixel: one that has barely changed keeps the full detail of
                    // the other field, and one that moved takes the average of the lines around
                    // it, which hides the combing.
                    if (std::abs(Luma(out[x]) - Luma(before[x])) > kStill) out[x] = interpolated;
                    break;
                case DeinterlaceTech9_MotionVectorSteered: {
                    // Motion looked for in the pixel and its two neighbours.
                    int motion = 0;
                    for (LONG xx = std::max<LONG>(0, x - 1); xx <= std::min<LONG>(w - 1, x + 1); ++xx)
                        motion = std::max(motion, std::abs(Luma(out[xx]) - Luma(before[xx])));
                    if (motion > kStill) out[x] = interpolated;
                    break;
                }
                // Values that match no case, including several technology bits combined, leave the
                // lines as they came.
                default:
                    break;
            }
        }
    }
}

bool VideoPresenter::HasFrame(int stream) const {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return false;
    return streams_[static_cast<std::size_t>(stream)].hasFrame;
}

// Builds a packed DIB, header first and pixels right behind it, from the last frame of stream 0.
// It is the frame after deinterlacing but before scaling and mixing, so other streams and the
// alpha bitmap are not in it.
bool VideoPresenter::CurrentImage(std::vector<BYTE>& dib) const {
    std::lock_guard lock(mutex_);
    const Stream& s = streams_[0];
    if (!s.hasFrame) return false;
    BITMAPINFOHEADER h;
    h.biSize = sizeof h;
    h.biWidth = s.width;
    // A positive height means bottom-up rows, while the frame is kept top-down. The copy below
    // therefore reverses them: row 0 goes to the last place, height - 1.
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(s.frame.size() * 4);
    try {
        dib.resize(sizeof h + h.biSizeImage);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(dib.data(), &h, sizeof h);
    BYTE* out = dib.data() + sizeof h;
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * 4;
    for (LONG y = 0; y < s.height; ++y)
        std::memcpy(out + static_cast<std::size_t>(s.height - 1 - y) * rowBytes,
                    s.frame.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width),
                    rowBytes);
    return true;
}

// ---- Placement --------------------------------------------------------------

void VideoPresenter::SetWindow(HWND window) {
    std::lock_guard lock(mutex_);
    if (window == window_) return;
    // Has to come before window_ changes, because ReleaseDC needs the window that the DC was
    // obtained from. The back buffer can stay, as it depends on the client size alone.
    ReleaseWindowDcLocked();
    window_ = window;
}

HWND VideoPresenter::Window() const {
    std::lock_guard lock(mutex_);
    return window_;
}

// Null goes back to the default, the whole picture of stream 0. The rectangle is stored unchecked;
// drawing cuts it to the frame, whose size may change with a later type.
void VideoPresenter::SetSourceRect(const RECT* rect) {
    std::lock_guard lock(mutex_);
    source_ = rect ? std::optional<RECT>(*rect) : std::nullopt;
}

// The default is worked out on each call, so it follows the size of stream 0 through type changes,
// and is empty while that stream has no type.
RECT VideoPresenter::SourceRectLocked() const {
    if (source_) return *source_;
    return RECT{0, 0, streams_[0].width, streams_[0].height};
}

RECT VideoPresenter::SourceRect() const {
    std::lock_guard lock(mutex_);
    return SourceRectLocked();
}

bool VideoPresenter::IsDefaultSource() const {
    std::lock_guard lock(mutex_);
    return !source_.has_value();
}

void VideoPresenter::SetDestinationRect(const RECT* rect) {
    std::lock_guard lock(mutex_);
    destination_ = rect ? std::optional<RECT>(*rect) : std::nullopt;
}

// Without a rectangle of its own the presenter fills the client area as it is at the moment of the
// call. With no window either, the result is an empty rectangle.
RECT VideoPresenter::DestinationRect() const {
    std::lock_guard lock(mutex_);
    if (destination_) return *destination_;
    RECT client;
    if (window_ == nullptr || !GetClientRect(window_, &client)) return RECT{};
    return client;
}

bool VideoPresenter::IsDefaultDestination() const {
    std::lock_guard lock(mutex_);
    return !destination_.has_value();
}

void VideoPresenter::SetLetterbox(bool letterbox) {
    std::lock_guard lock(mutex_);
    letterbox_ = letterbox;
}

bool VideoPresenter::Letterbox() const {
    std::lock_guard lock(mutex_);
    return letterbox_;
}

void VideoPresenter::SetBorderColor(COLORREF color) {
    std::lock_guard lock(mutex_);
    // Drops the flag byte of a COLORREF, leaving the three colour channels.
    border_ = color & 0x00FFFFFF;
}

COLORREF VideoPresenter::BorderColor() const {
    std::lock_guard lock(mutex_);
    return border_;
}

// Finds where the picture goes in the client area: the destination as given, or, with
// letterboxing, the largest rectangle of the source's shape centred inside it. The shape comes
// from the pixel counts alone, so pixels are taken as square.
RECT VideoPresenter::PictureRectLocked(LONG clientWidth, LONG clientHeight) const {
    const RECT d = destination_ ? *destination_ : RECT{0, 0, clientWidth, clientHeight};
    if (!letterbox_) return d;
    const RECT src = SourceRectLocked();
    const int64_t sw = int64_t{src.right} - src.left;
    const int64_t sh = int64_t{src.bottom} - src.top;
    const int64_t dw = int64_t{d.right} - d.left;
    const int64_t dh = int64_t{d.bottom} - d.top;
    // A source or destination without area has no shape to keep, and dividing by it below would
    // fail, so the destination is returned as it stands.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return d;
    LONG pw = 0;
    LONG ph = 0;
    // Compares the two aspect ratios by cross-multiplying, without division. For 640 x 480 in 1920
    // x 1080, 1920 * 480 is more than 1080 * 640, so the full height is used, the width is 640 *
    // 1080 / 480 = 1440, and the left edge lies at 240. For 1920 x 1080 in 800 x 800 the other
    // branch gives 800 x 450, with the top at 175.
    if (dw * sh >= dh * sw) {
        ph = static_cast<LONG>(dh);
        pw = RoundToLong(static_cast<double>(sw) * static_cast<double>(dh) / static_cast<double>(sh));
    } else {
        pw = static_cast<LONG>(dw);
        ph = RoundToLong(static_cast<double>(sh) * static_cast<double>(dw) / static_cast<double>(sw));
    }
    const LONG left = d.left + static_cast<LONG>((dw - pw) / 2);
    const LONG top = d.top + static_cast<LONG>((dh - ph) / 2);
    return RECT{left, top, left + pw, top + ph};
}

RECT VideoPresenter::PictureRect(LONG clientWidth, LONG clientHeight) const {
    std::lock_guard lock(mutex_);
    return PictureRectLocked(clientWidth, clientHeight);
}

// ---- Mixing -------------------------------------------------------------------

#define WIN_PRESENTER_STREAM(stream)                                                 \
    std::lock_guard lock(mutex_);                                                    \
    if ((stream) < 0 || (stream) >= static_cast<int>(streams_.size())) return false; \
    Stream& s = streams_[static_cast<std::size_t>(stream)]

// The rectangle is in fractions of the picture, 0 to 1 across each side, and may reach outside it.
// Edges in reverse order are accepted and mirror the stream. Like the other setters here it does
// not redraw; the change shows with the next frame or Repaint.
bool VideoPresenter::SetStreamOutputRect(int stream, const PresenterRect& rect) {
    // The macro locks for the rest of the function, returns false for an index out of range, and
    // declares `s` as the stream, so it has to come first and can be used once in a function.
    WIN_PRESENTER_STREAM(stream);
    // Infinite or not-a-number edges are turned away here because Place would round them to pixel
    // positions.
    for (float v : {rect.left, rect.top, rect.right, rect.bottom})
        if (!std::isfinite(v)) return false;
    s.output = rect;
    return true;
}

bool VideoPresenter::StreamOutputRect(int stream, PresenterRect& rect) const {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return false;
    rect = streams_[static_cast<std::size_t>(stream)].output;
    return true;
}

bool VideoPresenter::SetStreamAlpha(int stream, float alpha) {
    WIN_PRESENTER_STREAM(stream);
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(alpha >= 0.0f && alpha <= 1.0f)) return false;
    s.alpha = alpha;
    return true;
}

bool VideoPresenter::StreamAlpha(int stream, float& alpha) const {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return false;
    alpha = streams_[static_cast<std::size_t>(stream)].alpha;
    return true;
}

// Lower values are drawn first and so lie underneath; streams with the same value keep the order
// of their indices.
bool VideoPresenter::SetStreamZOrder(int stream, DWORD z) {
    WIN_PRESENTER_STREAM(stream);
    s.zOrder = z;
    return true;
}

bool VideoPresenter::StreamZOrder(int stream, DWORD& z) const {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return false;
    z = streams_[static_cast<std::size_t>(stream)].zOrder;
    return true;
}

// The value is stored as given and takes effect with the next frame. 0 turns deinterlacing off,
// and on a progressive stream the setting has no effect.
bool VideoPresenter::SetDeinterlaceTechnology(int stream, DWORD technology) {
    WIN_PRESENTER_STREAM(stream);
    s.deinterlace = technology;
    return true;
}

bool VideoPresenter::Interlaced(int stream) const {
    std::lock_guard lock(mutex_);
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return false;
    return streams_[static_cast<std::size_t>(stream)].interlaced;
}

#undef WIN_PRESENTER_STREAM

// ---- Alpha bitmap ---------------------------------------------------------------

bool VideoPresenter::CopyBitmapFromDC(HDC hdc, PresenterBitmap& bitmap) {
    if (hdc == nullptr) return false;
    // The DC's bitmap: swapped out for a moment to learn which it is.
    BITMAPINFO one{};
    // A bitmap of 1 x 1 is enough, since it just has to take the place of the selected one.
    one.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    one.bmiHeader.biWidth = 1;
    one.bmiHeader.biHeight = 1;
    one.bmiHeader.biPlanes = 1;
    one.bmiHeader.biBitCount = 32;
    void* oneBits = nullptr;
    HBITMAP probe = CreateDIBSection(nullptr, &one, DIB_RGB_COLORS, &oneBits, nullptr, 0);
    if (probe == nullptr) return false;
    HGDIOBJ selected = SelectObject(hdc, probe);
    if (selected == nullptr) {
        DeleteObject(probe);
        return false;
    }
    DIBSECTION ds{};
    // For a DIB section GetObject fills the whole structure, and for a device-dependent bitmap
    // just the BITMAP part at its start. The size is read from that part, so either kind works.
    const int got = GetObjectW(selected, sizeof ds, &ds);
    // The caller's bitmap goes back before any further return, and also because the BitBlt below
    // reads from this DC. The probe can be deleted once it is no longer selected.
    SelectObject(hdc, selected);
    DeleteObject(probe);
    if (got == 0) return false;
    const LONG w = ds.dsBm.bmWidth;
    const LONG h = std::abs(ds.dsBm.bmHeight);
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxPixels) return false;

    // A top-down 32-bit copy of it.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows top-down. At 32 bits a pixel the rows have no padding, so
    // the w * h pixels can be copied out as one run.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC copyDc = CreateCompatibleDC(nullptr);
    if (copyDc == nullptr) return false;
    HBITMAP copy = CreateDIBSection(copyDc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (copy != nullptr) {
        HGDIOBJ old = SelectObject(copyDc, copy);
        if (old != nullptr && BitBlt(copyDc, 0, 0, w, h, hdc, 0, 0, SRCCOPY)) {
            try {
                const uint32_t* p = static_cast<const uint32_t*>(bits);
                bitmap.pixels.assign(p, p + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                // GDI drawing does not give the fourth byte a dependable value, so it is cleared;
                // a bitmap taken this way has no alpha of its own for each pixel.
                for (uint32_t& px : bitmap.pixels)
                    px &= 0x00FFFFFF;
                bitmap.width = w;
                bitmap.height = h;
                ok = true;
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        // A bitmap must be out of the DC before DeleteObject can free it, and the pixels were
        // copied to the vector before this point.
        if (old != nullptr) SelectObject(copyDc, old);
        DeleteObject(copy);
    }
    DeleteDC(copyDc);
    return ok;
}

// Copies a lockable 32-bit surface, with or without alpha; other formats are refused. On false the
// vectors may already have been resized, so the caller should not use the bitmap then.
bool VideoPresenter::CopyBitmapFromSurface(IDirect3DSurface9* surface, PresenterBitmap& bitmap) {
    if (surface == nullptr) return false;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc))) return false;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return false;
    const LONG w = static_cast<LONG>(desc.Width);
    const LONG h = static_cast<LONG>(desc.Height);
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxPixels) return false;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)) || locked.pBits == nullptr) return false;
    const bool alpha = desc.Format == D3DFMT_A8R8G8B8;
    bool ok = true;
    // A failed allocation is caught inside the locked stretch, so that UnlockRect runs on this
    // path too.
    try {
        const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        bitmap.pixels.resize(n);
        bitmap.alphaPlane.resize(alpha ? n : 0);
        for (LONG y = 0; y < h; ++y) {
            // Rows are found by the pitch the lock reports, which may be larger than w * 4.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                static_cast<std::ptrdiff_t>(y) * locked.Pitch);
            uint32_t* out = bitmap.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            std::memcpy(out, row, static_cast<std::size_t>(w) * 4);
            if (!alpha) {
                for (LONG x = 0; x < w; ++x)
                    out[x] &= 0x00FFFFFF;
                continue;
            }
            uint32_t* plane =
                bitmap.alphaPlane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            for (LONG x = 0; x < w; ++x) {
                const uint32_t a = out[x] >> 24;
                // Repeats the alpha in the three colour bytes, so 0x80 becomes 0x808080. The plane
                // is then an ordinary grey picture that Scale can resize, while the pixel keeps
                // its own alpha in the top byte for drawing at 1:1.
                plane[x] = a | (a << 8) | (a << 16);
            }
        }
        bitmap.width = w;
        bitmap.height = h;
        bitmap.perPixelAlpha = alpha;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    surface->UnlockRect();
    return ok;
}

// Takes the place of any earlier bitmap. It is drawn over all the streams from the next draw on,
// until ClearAlphaBitmap.
void VideoPresenter::SetAlphaBitmap(PresenterBitmap bitmap) {
    std::lock_guard lock(mutex_);
    bitmap_ = std::move(bitmap);
}

void VideoPresenter::ClearAlphaBitmap() {
    std::lock_guard lock(mutex_);
    bitmap_.reset();
}

bool VideoPresenter::HasAlphaBitmap() const {
    std::lock_guard lock(mutex_);
    return bitmap_.has_value();
}

bool VideoPresenter::AlphaBitmapParameters(PresenterBitmap& parameters) const {
    std::lock_guard lock(mutex_);
    if (!bitmap_) return false;
    // Hands back the size and the settings but no pixels, so asking for the parameters does not
    // copy the picture.
    parameters.pixels.clear();
    parameters.width = bitmap_->width;
    parameters.height = bitmap_->height;
    parameters.source = bitmap_->source;
    parameters.destination = bitmap_->destination;
    parameters.alpha = bitmap_->alpha;
    parameters.useColorKey = bitmap_->useColorKey;
    parameters.colorKey = bitmap_->colorKey;
    return true;
}

// Changes how the present bitmap is placed and blended, while its pixels and size stay. The source
// rectangle is not checked here; DrawBitmapLocked cuts it to the bitmap.
bool VideoPresenter::UpdateAlphaBitmapParameters(const PresenterBitmap& parameters) {
    std::lock_guard lock(mutex_);
    if (!bitmap_) return false;
    bitmap_->source = parameters.source;
    bitmap_->destination = parameters.destination;
    bitmap_->alpha = parameters.alpha;
    bitmap_->useColorKey = parameters.useColorKey;
    bitmap_->colorKey = parameters.colorKey;
    return true;
}

// ---- Drawing --------------------------------------------------------------------

bool VideoPresenter::Repaint(HDC hdc) {
    std::lock_guard lock(mutex_);
    return DrawLocked(hdc);
}

// Asks for a repaint without erasing the background, since DrawLocked paints the whole client area
// itself.
void VideoPresenter::Invalidate() {
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    // Outside the lock: invalidating may reach the window's owner.
    if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

// The DC is kept from frame to frame and given back here, while window_ still names the window it
// belongs to.
void VideoPresenter::ReleaseWindowDcLocked() {
    if (windowDc_ != nullptr) ReleaseDC(window_, windowDc_);
    windowDc_ = nullptr;
}

// Undoes the buffer in the order GDI needs: the old bitmap is selected back, then the DC goes,
// then the bitmap. Each handle is tested, so it also cleans up after a creation that stopped half
// way, and a second call does nothing.
void VideoPresenter::ReleaseBackBufferLocked() {
    if (backDc_ != nullptr) {
        if (backOld_ != nullptr) SelectObject(backDc_, backOld_);
        DeleteDC(backDc_);
    }
    if (backBitmap_ != nullptr) DeleteObject(backBitmap_);
    backDc_ = nullptr;
    backBitmap_ = nullptr;
    backOld_ = nullptr;
    back_ = nullptr;
    backWidth_ = backHeight_ = 0;
}

// Keeps the buffer while the client size stays the same and makes a new one when it changes. The
// caller passes positive sizes. backWidth_ and backHeight_ serve as the row stride and the
// clipping limits of the blending functions, so they are set together with the bitmap.
bool VideoPresenter::EnsureBackBufferLocked(LONG width, LONG height) {
    if (back_ != nullptr && width == backWidth_ && height == backHeight_) return true;
    ReleaseBackBufferLocked();
    if (int64_t{width} * height > kMaxPixels) return false;
    backDc_ = CreateCompatibleDC(nullptr);
    if (backDc_ == nullptr) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    backBitmap_ = CreateDIBSection(backDc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (backBitmap_ == nullptr) {
        ReleaseBackBufferLocked();
        return false;
    }
    backOld_ = SelectObject(backDc_, backBitmap_);
    back_ = static_cast<uint32_t*>(bits);
    backWidth_ = width;
    backHeight_ = height;
    return true;
}

namespace {

// A normalised rectangle inside the picture, in client pixels, and whether it mirrors.
struct Placement {
    LONG x0 = 0;
    LONG y0 = 0;
    LONG w = 0;
    LONG h = 0;
    bool mirrorX = false;
    bool mirrorY = false;
};

// Rounds the edges rather than the size, so two streams that share an edge meet without a gap or
// overlap. In a picture 101 wide, 0 to 0.5 and 0.5 to 1 both put the shared edge at 51, giving
// widths of 51 and 50. Edges in reverse order are swapped and reported as mirroring.
Placement Place(const PresenterRect& r, const RECT& picture) {
    const double pw = static_cast<double>(picture.right) - picture.left;
    const double ph = static_cast<double>(picture.bottom) - picture.top;
    LONG l = RoundToLong(picture.left + r.left * pw);
    LONG rr = RoundToLong(picture.left + r.right * pw);
    LONG t = RoundToLong(picture.top + r.top * ph);
    LONG b = RoundToLong(picture.top + r.bottom * ph);
    Placement p;
    p.mirrorX = l > rr;
    p.mirrorY = t > b;
    if (p.mirrorX) std::swap(l, rr);
    if (p.mirrorY) std::swap(t, b);
    p.x0 = l;
    p.y0 = t;
    p.w = rr - l;
    p.h = b - t;
    return p;
}

// Uses a scale of 256 so that blending can shift instead of divide. 1.0 gives exactly 256, which
// the blending treats as a plain copy; 0.5 gives 128, and values that round to 0 make the layer be
// skipped.
int Alpha256(float alpha) {
    return static_cast<int>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 256.0f));
}

}  // namespace

// Composes the kept frames and the bitmap in the back buffer and copies the result in one go, so
// the window never shows a half-built picture. A null target means the window's own DC. Returns
// false when there is no window, the client area is empty or a GDI step fails.
bool VideoPresenter::DrawLocked(HDC target) {
    if (window_ == nullptr) return false;
    RECT client;
    if (!GetClientRect(window_, &client)) return false;
    const LONG w = client.right - client.left;
    const LONG h = client.bottom - client.top;
    if (w <= 0 || h <= 0) return false;
    try {
        // Collects the streams that have a frame. The list is a member, so its memory is reused
        // from one draw to the next.
        order_.clear();
        for (int i = 0; i < static_cast<int>(streams_.size()); ++i)
            if (streams_[static_cast<std::size_t>(i)].hasFrame) order_.push_back(i);
    } catch (const std::bad_alloc&) {
        return false;
    }
    HDC dc = target;
    if (dc == nullptr) {
        // Fetched at the first draw and then held until the window changes or the presenter goes
        // away.
        if (windowDc_ == nullptr) windowDc_ = GetDC(window_);
        dc = windowDc_;
    }
    if (dc == nullptr) return false;
    if (order_.empty() && !bitmap_) {
        // Only the border colour to show (the repaints of a renderer being
        // set up, before its first frame): filled straight into the window,
        // without composing a back buffer and copying it over.
        if (borderBrush_ == nullptr || brushColour_ != border_) {
            if (borderBrush_ != nullptr) DeleteObject(borderBrush_);
            borderBrush_ = CreateSolidBrush(border_);
            brushColour_ = border_;
        }
        const RECT all{0, 0, w, h};
        return borderBrush_ != nullptr && FillRect(dc, &all, borderBrush_) != 0;
    }
    if (!EnsureBackBufferLocked(w, h)) return false;

    const RECT picture = PictureRectLocked(w, h);
    // An insertion sort keeps streams of equal Z order in stream order, as a
    // stable sort would, without the scratch buffer std::stable_sort takes
    // each frame; there are at most kMaxStreams.
    for (std::size_t i = 1; i < order_.size(); ++i) {
        const int moving = order_[i];
        const DWORD z = streams_[static_cast<std::size_t>(moving)].zOrder;
        std::size_t j = i;
        for (; j > 0 && streams_[static_cast<std::size_t>(order_[j - 1])].zOrder > z; --j)
            order_[j] = order_[j - 1];
        order_[j] = moving;
    }
    // The border colour goes where the first picture, when it is opaque,
    // leaves the back buffer uncovered: filling under it too would write each
    // pixel twice a frame.
    RECT covered{0, 0, 0, 0};
    if (!order_.empty()) {
        const int first = order_.front();
        const Stream& s = streams_[static_cast<std::size_t>(first)];
        const RECT source = Intersect(first == 0 ? SourceRectLocked() : RECT{0, 0, s.width, s.height},
                                      RECT{0, 0, s.width, s.height});
        const Placement p = Place(s.output, picture);
        // These tests mirror the early returns of DrawStreamLocked. The area counts as covered
        // only if that method will overwrite it entirely; were the two to differ, pixels of the
        // frame before would remain there. A translucent first picture also needs the border
        // colour beneath it to blend with.
        if (source.right > source.left && source.bottom > source.top && Alpha256(s.alpha) >= 256 && p.w > 0 &&
            p.h > 0 && int64_t{p.w} * p.h <= kMaxPixels)
            covered = Intersect(RECT{p.x0, p.y0, p.x0 + p.w, p.y0 + p.h}, RECT{0, 0, w, h});
    }
    const uint32_t border = PixelOf(border_);
    for (LONG y = 0; y < h; ++y) {
        uint32_t* row = back_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        // With nothing covered, all rows take this branch. For a covered area from 175 to 625 in
        // an 800 x 800 client, rows 0 to 174 and 625 to 799 are filled whole, and the rows between
        // need no fill when the picture spans the full width.
        if (y < covered.top || y >= covered.bottom || covered.left >= covered.right) {
            std::fill(row, row + w, border);
        } else {
            std::fill(row, row + covered.left, border);
            std::fill(row + covered.right, row + w, border);
        }
    }
    for (int i : order_) {
        const Stream& s = streams_[static_cast<std::size_t>(i)];
        // The source rectangle that callers set applies to stream 0; the others are shown whole.
        const RECT source = i == 0 ? SourceRectLocked() : RECT{0, 0, s.width, s.height};
        DrawStreamLocked(s, source, picture);
    }
    // Last, so the bitmap lies over the streams whatever their Z order. It is placed relative to
    // the picture, not to the window.
    if (bitmap_) DrawBitmapLocked(picture);
    return BitBlt(dc, 0, 0, w, h, backDc_, 0, 0, SRCCOPY) != FALSE;
}

// Bilinear (or nearest) scaling of a sw x sh block of src into scaled_ (dw x dh).
void VideoPresenter::Scale(const uint32_t* src, LONG srcStride, LONG sw, LONG sh, LONG dw, LONG dh,
                           bool nearest) {
    const std::size_t need = static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh);
    // The working buffers grow and do not shrink, so they can be longer than this picture needs.
    // Rows in scaled_ are dw apart, whatever the vector's size.
    if (scaled_.size() < need) scaled_.resize(need);
    if (xIndex_.size() < static_cast<std::size_t>(dw)) {
        xIndex_.resize(static_cast<std::size_t>(dw));
        xWeight_.resize(static_cast<std::size_t>(dw));
    }
    // Source position of a destination pixel's centre, in 1/256 pixels.
    auto position = [](LONG d, LONG dn, LONG sn) {
        // Lines up pixel centres, not corners. Stretching 2 pixels to 4 gives -64, 64, 192 and
        // 320, which the limits turn into 0, 64, 192 and 256: the outer pixels are pure source
        // pixels and the inner ones lie a quarter and three quarters of the way between. The
        // products stay below 2^62 because each side is at most 2^26.
        const int64_t p = ((2 * int64_t{d} + 1) * sn * 256) / (2 * int64_t{dn}) - 128;
        return std::clamp<int64_t>(p, 0, (int64_t{sn} - 1) * 256);
    };
    for (LONG x = 0; x < dw; ++x) {
        const int64_t p =
            nearest ? std::min<int64_t>((int64_t{x} * sw / dw), sw - 1) * 256 : position(x, dw, sw);
        // Splits the position into a whole source pixel and a weight from 0 to 255 for its right
        // neighbour. The nearest mode multiplied by 256 beforehand, so its weight comes out as 0.
        xIndex_[static_cast<std::size_t>(x)] = static_cast<int32_t>(p >> 8);
        xWeight_[static_cast<std::size_t>(x)] = static_cast<int32_t>(p & 0xFF);
    }
    if (!nearest && rows_.size() < static_cast<std::size_t>(sw) * 4)
        rows_.resize(static_cast<std::size_t>(sw) * 4);
    for (LONG y = 0; y < dh; ++y) {
        const int64_t p =
            nearest ? std::min<int64_t>((int64_t{y} * sh / dh), sh - 1) * 256 : position(y, dh, sh);
        const LONG y0 = static_cast<LONG>(p >> 8);
        // The last row is its own lower neighbour, which keeps the reads inside the source block,
        // even when that block is a part of a larger picture.
        const LONG y1 = std::min<LONG>(y0 + 1, sh - 1);
        const uint32_t fy = static_cast<uint32_t>(p & 0xFF);
        const uint32_t* r0 = src + static_cast<std::ptrdiff_t>(y0) * srcStride;
        const uint32_t* r1 = src + static_cast<std::ptrdiff_t>(y1) * srcStride;
        uint32_t* out = scaled_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dw);
        if (nearest) {
            // Copies whole pixels with their top byte, whereas the bilinear path below leaves that
            // byte at 0.
            for (LONG x = 0; x < dw; ++x)
                out[x] = r0[xIndex_[static_cast<std::size_t>(x)]];
            continue;
        }
        // Down first, then across: the sums are exact, so the order gives the
        // same levels, and the pass down is one the compiler vectorises.
        uint16_t* down = rows_.data();
        const auto* b0 = reinterpret_cast<const uint8_t*>(r0);
        const auto* b1 = reinterpret_cast<const uint8_t*>(r1);
        // The weights add up to 256, so a sum is at most 255 * 256 = 65280 and fits 16 bits
        // without losing anything. The division waits until after the pass across, so rounding
        // happens once.
        for (std::size_t i = 0; i < static_cast<std::size_t>(sw) * 4; ++i)
            down[i] = static_cast<uint16_t>(b0[i] * (256 - fy) + b1[i] * fy);
        const LONG done = HasAvx2() ? AcrossAvx2(down, xIndex_.data(), xWeight_.data(), sw, dw, out) : 0;
        for (LONG x = done; x < dw; ++x) {
            const int32_t x0 = xIndex_[static_cast<std::size_t>(x)];
            const int32_t x1 = std::min<int32_t>(x0 + 1, sw - 1);
            const uint32_t fx = static_cast<uint32_t>(xWeight_[static_cast<std::size_t>(x)]);
            uint32_t v = 0;
            for (int c = 0; c < 3; ++c) {
                // The row below was weighted in the first pass; this adds the column and removes
                // both factors of 256, rounding to nearest. The largest case, 65280 * 256 + 32768,
                // shifts down to 255, so no clamp is needed. AcrossAvx2 does the same sum and has
                // to stay equal to it.
                const uint32_t value = (down[4 * x0 + c] * (256 - fx) + down[4 * x1 + c] * fx + 32768) >> 16;
                v |= value << (8 * c);
            }
            out[x] = v;
        }
    }
}

void VideoPresenter::BlendScaled(const uint32_t* scaled, LONG stride, LONG w, LONG h, LONG x0, LONG y0,
                                 bool mirrorX, bool mirrorY, int alpha256, bool useKey, uint32_t key) {
    // Clips to the back buffer, since the rectangle may start at negative positions or end beyond
    // it. With y0 at -10, h at 100 and a buffer 50 high, j runs from 10 up to 59, which lands on
    // rows 0 to 49.
    const LONG jFirst = std::max<LONG>(0, -y0);
    const LONG jLast = std::min<LONG>(h, backHeight_ - y0);
    const LONG iFirst = std::max<LONG>(0, -x0);
    const LONG iLast = std::min<LONG>(w, backWidth_ - x0);
    const uint32_t a = static_cast<uint32_t>(alpha256);
    for (LONG j = jFirst; j < jLast; ++j) {
        // Mirrored positions count from the full height, not the clipped one, so the part that
        // shows stays the same when the picture hangs over an edge. The columns below follow the
        // same rule.
        const LONG sj = mirrorY ? h - 1 - j : j;
        const uint32_t* in = scaled + static_cast<std::size_t>(sj) * static_cast<std::size_t>(stride);
        uint32_t* out = back_ + static_cast<std::size_t>(y0 + j) * static_cast<std::size_t>(backWidth_) + x0;
        if (a >= 256 && !useKey && !mirrorX) {
            // The common case, an opaque picture, as one pass the compiler vectorises.
            for (LONG i = iFirst; i < iLast; ++i)
                out[i] = in[i] & 0x00FFFFFF;
            continue;
        }
        for (LONG i = iFirst; i < iLast; ++i) {
            const uint32_t p = in[mirrorX ? w - 1 - i : i] & 0x00FFFFFF;
            // A keyed pixel leaves what lies beneath it. The match is exact, on the three colour
            // bytes.
            if (useKey && p == key) continue;
            if (a >= 256) {
                out[i] = p;
                continue;
            }
            const uint32_t d = out[i];
            uint32_t v = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t sc = (p >> shift) & 0xFF;
                const uint32_t dc = (d >> shift) & 0xFF;
                // Mixes one channel by a / 256, with 128 added to round: white over black at an
                // alpha of 128 gives (32640 + 128) >> 8 = 128.
                v |= ((sc * a + dc * (256 - a) + 128) >> 8) << shift;
            }
            out[i] = v;
        }
    }
}

void VideoPresenter::DrawStreamLocked(const Stream& s, const RECT& source, const RECT& picture) {
    // Just the part of the source inside the frame is used, and it is stretched over the whole
    // output rectangle; the rectangle itself is not cut down to match.
    const RECT src = Intersect(source, RECT{0, 0, s.width, s.height});
    const LONG sw = src.right - src.left;
    const LONG sh = src.bottom - src.top;
    if (sw <= 0 || sh <= 0) return;
    const Placement p = Place(s.output, picture);
    if (p.w <= 0 || p.h <= 0 || int64_t{p.w} * p.h > kMaxPixels) return;
    const int alpha = Alpha256(s.alpha);
    if (alpha == 0) return;
    // Starts at the first pixel of the cropped part; the full frame width stays the stride, so the
    // crop needs no copy.
    const uint32_t* pixels = s.frame.data() + static_cast<std::ptrdiff_t>(src.top) * s.width + src.left;
    if (sw == p.w && sh == p.h) {
        // At 1:1 the scaling would copy each pixel as it is.
        BlendScaled(pixels, s.width, p.w, p.h, p.x0, p.y0, p.mirrorX, p.mirrorY, alpha, false, 0);
        return;
    }
    try {
        Scale(pixels, s.width, sw, sh, p.w, p.h, false);
    } catch (const std::bad_alloc&) {
        return;
    }
    BlendScaled(scaled_.data(), p.w, p.w, p.h, p.x0, p.y0, p.mirrorX, p.mirrorY, alpha, false, 0);
}

void VideoPresenter::DrawBitmapLocked(const RECT& picture) {
    const PresenterBitmap& b = *bitmap_;
    const RECT src = Intersect(b.source, RECT{0, 0, b.width, b.height});
    const LONG sw = src.right - src.left;
    const LONG sh = src.bottom - src.top;
    if (sw <= 0 || sh <= 0) return;
    const Placement p = Place(b.destination, picture);
    if (p.w <= 0 || p.h <= 0 || int64_t{p.w} * p.h > kMaxPixels) return;
    const int alpha = Alpha256(b.alpha);
    if (alpha == 0) return;
    if (b.perPixelAlpha) {
        DrawPerPixelBitmapLocked(b, src, p.x0, p.y0, p.w, p.h, alpha);
        return;
    }
    try {
        // Keyed pixels are taken as they are: filtering would blend the key
        // colour into its neighbours.
        Scale(b.pixels.data() + static_cast<std::ptrdiff_t>(src.top) * b.width + src.left, b.width, sw, sh,
              p.w, p.h, b.useColorKey);
    } catch (const std::bad_alloc&) {
        return;
    }
    BlendScaled(scaled_.data(), p.w, p.w, p.h, p.x0, p.y0, p.mirrorX, p.mirrorY, alpha, b.useColorKey,
                PixelOf(b.colorKey));
}

// Draws a bitmap that has its own alpha for each pixel, with `alpha` applied on top. When it has
// to be resized, colours and alphas are scaled separately and then joined again in the blending.
void VideoPresenter::DrawPerPixelBitmapLocked(const PresenterBitmap& b, const RECT& src, LONG x0, LONG y0,
                                              LONG w, LONG h, int alpha) {
    struct {
        LONG x0, y0, w, h;
    } p{x0, y0, w, h};
    const LONG sw = src.right - src.left;
    const LONG sh = src.bottom - src.top;
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(src.top) * b.width + src.left;
    const uint32_t key = PixelOf(b.colorKey);
    if (sw == p.w && sh == p.h) {
        // At 1:1 (an overlay as large as the picture) the pixels go as they are.
        // Their alpha is in their top byte.
        BlendScaledPerPixel(b.pixels.data() + first, nullptr, b.width, p.w, p.h, p.x0, p.y0, alpha,
                            b.useColorKey, key);
        return;
    }
    try {
        // The alpha plane scales as a grey picture; the colours after it.
        Scale(b.alphaPlane.data() + first, b.width, sw, sh, p.w, p.h, b.useColorKey);
        // Scale writes to scaled_ alone, so the alphas are swapped out before the second call
        // would overwrite them. Growing the other vector first means the one that comes back
        // already has room.
        if (scaledAlpha_.size() < scaled_.size()) scaledAlpha_.resize(scaled_.size());
        std::swap(scaled_, scaledAlpha_);
        Scale(b.pixels.data() + first, b.width, sw, sh, p.w, p.h, b.useColorKey);
    } catch (const std::bad_alloc&) {
        return;
    }
    BlendScaledPerPixel(scaled_.data(), scaledAlpha_.data(), p.w, p.w, p.h, p.x0, p.y0, alpha, b.useColorKey,
                        key);
}

void VideoPresenter::BlendScaledPerPixel(const uint32_t* scaled, const uint32_t* alphas, LONG stride, LONG w,
                                         LONG h, LONG x0, LONG y0, int alpha256, bool useKey, uint32_t key) {
    const LONG jFirst = std::max<LONG>(0, -y0);
    const LONG jLast = std::min<LONG>(h, backHeight_ - y0);
    const LONG iFirst = std::max<LONG>(0, -x0);
    const LONG iLast = std::min<LONG>(w, backWidth_ - x0);
    if (jFirst >= jLast || iFirst >= iLast) return;
    // Both planes have the same stride and layout, so a single offset to the first visible pixel
    // serves the two.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(jFirst) * stride + iFirst;
    BlendPerPixelAlpha(back_ + static_cast<std::ptrdiff_t>(y0 + jFirst) * backWidth_ + x0 + iFirst, backWidth_,
                       scaled + first, alphas ? alphas + first : nullptr, stride, iLast - iFirst, jLast - jFirst,
                       alpha256, useKey, key);
}

// Blends a layer over dst with the alpha taken from `alphas` (its low byte) or, when that is null,
// from the top byte of src. Strides are in pixels, and the caller has already clipped w and h to
// both buffers.
void BlendPerPixelAlpha(uint32_t* dst, LONG dstStride, const uint32_t* src, const uint32_t* alphas,
                        LONG srcStride, LONG w, LONG h, int alpha256, bool useKey, uint32_t key) {
    const uint32_t g = static_cast<uint32_t>(std::clamp(alpha256, 0, 256));
    // The pixel's alpha (of 255) times the bitmap's (of 256): 0..256. An
    // alpha of 0 leaves the pixel below exactly as it was.
    const auto blend = [g](uint32_t p, uint32_t pixelAlpha, uint32_t d) {
        // Multiplying by 257 and shifting by 16 stands in for a division by 255, with rounding. A
        // pixel alpha of 255 at the full 256 gives exactly 256, so opaque pixels replace what is
        // below; 128 gives 129.
        const uint32_t a = (pixelAlpha * g * 257 + 32768) >> 16;
        // Red and blue go through one multiplication, 16 bits apart. As the weights add up to 256,
        // the blue sum with its rounding is at most 65408 and cannot carry into red, and the red
        // sum stays within 32 bits.
        const uint32_t rb = ((p & 0xFF00FF) * a + (d & 0xFF00FF) * (256 - a) + 0x800080) >> 8;
        const uint32_t gg = ((p & 0x00FF00) * a + (d & 0x00FF00) * (256 - a) + 0x008000) >> 8;
        return (rb & 0xFF00FF) | (gg & 0x00FF00);
    };
    for (LONG j = 0; j < h; ++j) {
        const uint32_t* in = src + static_cast<std::ptrdiff_t>(j) * srcStride;
        const uint32_t* as = alphas ? alphas + static_cast<std::ptrdiff_t>(j) * srcStride : nullptr;
        uint32_t* out = dst + static_cast<std::ptrdiff_t>(j) * dstStride;
        if (useKey) {
            for (LONG i = 0; i < w; ++i) {
                const uint32_t p = in[i] & 0x00FFFFFF;
                // The key is tested before the alpha, so a keyed pixel is left out however opaque
                // it is.
                if (p != key) out[i] = blend(p, as ? as[i] & 0xFF : in[i] >> 24, out[i]);
            }
        } else if (as) {
            for (LONG i = 0; i < w; ++i)
                out[i] = blend(in[i], as[i] & 0xFF, out[i]);
        } else {
            // The common case, a layer as large as the picture: one pass
            // without branches, which the compiler vectorises.
            for (LONG i = 0; i < w; ++i)
                out[i] = blend(in[i], in[i] >> 24, out[i]);
        }
    }
}

// ---- Extra mixer inputs ---------------------------------------------------------

MixerInputPin::MixerInputPin(BaseFilter& filter, std::u16string name, VideoPresenter& presenter, int stream)
    : BaseInputPin(filter, std::move(name)), presenter_(presenter), stream_(stream) {}

HRESULT MixerInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return VideoPresenter::Accepts(mt) ? S_OK : S_FALSE;
}

// The base class goes first, and then the agreed type prepares the presenter's stream. A failure
// there, such as a lack of memory for the buffers, is returned as the result of the connection.
HRESULT MixerInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return presenter_.SetInputType(stream_, CurrentMediaType());
}

// Clears the stream first, so its last picture is left out of draws from then on; the window
// itself is not redrawn here.
HRESULT MixerInputPin::BreakConnect() {
    presenter_.ClearInput(stream_);
    return BaseInputPin::BreakConnect();
}

HRESULT MixerInputPin::Receive(IMediaSample* pSample) {
    // Anything but S_OK from the base class, S_FALSE included, goes back to the upstream filter
    // unchanged, and the sample is not shown.
    HRESULT hr = BaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
    AM_MEDIA_TYPE* changed = nullptr;
    // S_OK means the sample carries a new type, allocated for the caller and freed below with
    // DeleteMediaType. S_FALSE means that the type has not changed.
    if (pSample->GetMediaType(&changed) != S_OK) changed = nullptr;
    const LONG length = pSample->GetActualDataLength();
    // A negative length would turn into a huge size when converted to size_t, so it is passed as
    // 0.
    hr = presenter_.PresentFrame(stream_, data, length > 0 ? static_cast<std::size_t>(length) : 0, changed);
    if (changed != nullptr) DeleteMediaType(changed);
    // A frame that was passed over with S_FALSE is reported as S_OK, because S_FALSE from Receive
    // would tell the upstream filter to stop sending.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace win
