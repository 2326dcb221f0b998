// The picture of the video renderers: the latest frame of each input stream,
// where it goes in the window, and the drawing of it into the window's pixel
// surface. The classic Video Renderer, the Video Mixing Renderer 9 and the
// Enhanced Video Renderer all draw through it.
//
// Each stream takes RGB32, RGB24 (bottom-up or top-down by the sign of
// biHeight) or YUY2, in a FORMAT_VideoInfo or FORMAT_VideoInfo2 type; every
// frame is converted into a top-down 32-bit frame of the stream's own. A
// FORMAT_VideoInfo2 type flagged interlaced (two fields a frame) is
// deinterlaced by the stream's deinterlace technology, when one is set.
//
// Drawing composes the picture in a back buffer the size of the window's
// client area, then copies it into the window's surface through a device
// context (or into the device context the caller gives):
//   1. the border colour everywhere;
//   2. the picture rectangle P: the destination rectangle (default: the
//      whole client area), or, with letterboxing, the largest rectangle of
//      the source rectangle's aspect centred in it;
//   3. each stream with a frame, from the lowest Z order to the highest
//      (stream 0 has the lowest by default): stream 0's source rectangle
//      (default: the whole frame; other streams show their whole frame),
//      scaled bilinearly into the stream's output rectangle (normalised,
//      relative to P; left > right mirrors left-right, top > bottom
//      top-bottom), blended with the stream's alpha;
//   4. the alpha bitmap, when one is set: its source rectangle scaled into
//      its destination rectangle (normalised, relative to P), blended with
//      its alpha, its colour-key pixels left out.
// In steady state (same window size, same frame size) drawing allocates
// nothing.
//
// Thread contract: any thread. One mutex (`mutex_`) guards all the state;
// it is taken by the streaming threads (PresentFrame) and by the GUI thread
// (settings, Repaint), never while a window message is sent. Drawing locks
// the window's surface through GDI while it copies, as Gdi.h prescribes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Interfaces_Vmr9.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/stock/VideoConversion.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/Window.h"
#include "platform/win32/ZeroedAllocator.h"

namespace win {

// VIDEOINFOHEADER2::dwInterlaceFlags
inline constexpr DWORD AMINTERLACE_IsInterlaced = 0x00000001;
inline constexpr DWORD AMINTERLACE_1FieldPerSample = 0x00000002;
inline constexpr DWORD AMINTERLACE_Field1First = 0x00000004;

// A rectangle in units of the picture rectangle: (0, 0, 1, 1) is all of it.
struct PresenterRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

struct IDirect3DSurface9;

// The alpha bitmap as the presenter keeps it, its pixels copied.
struct PresenterBitmap {
    // Top-down 0x00RRGGBB, or 0xAARRGGBB when perPixelAlpha.
    std::vector<uint32_t> pixels;
    // The alpha of each pixel as a grey picture (0x00AAAAAA), made with the
    // copy when perPixelAlpha, so that scaling it is scaling the colours.
    std::vector<uint32_t> alphaPlane;
    bool perPixelAlpha = false;
    LONG width = 0;
    LONG height = 0;
    RECT source;  // part of the bitmap shown
    PresenterRect destination;
    float alpha = 1;
    bool useColorKey = false;
    COLORREF colorKey = 0;
};

// Lays w x h pixels of src (0xAARRGGBB, rows srcStride pixels apart) over
// dst (0x00RRGGBB), each with its own alpha times alpha256 (0..256): the
// alpha is the low byte of `alphas` (laid out as src), or src's top byte
// when alphas is null. Pixels of the key colour (0x00RRGGBB) are left out
// when useKey. The alpha bitmaps' blend, on the presenter's back buffer.
void BlendPerPixelAlpha(uint32_t* dst, LONG dstStride, const uint32_t* src, const uint32_t* alphas,
                        LONG srcStride, LONG w, LONG h, int alpha256, bool useKey, uint32_t key);

// The picture of one renderer (see the top of this file).
// Thread contract: any thread; every member takes `mutex_`.
class VideoPresenter {
public:
    static constexpr int kMaxStreams = 16;

    VideoPresenter();
    ~VideoPresenter();
    VideoPresenter(const VideoPresenter&) = delete;
    VideoPresenter& operator=(const VideoPresenter&) = delete;

    // ---- Streams ----------------------------------------------------------
    // Whether a stream can take the type (a video type of RGB32, RGB24 or
    // YUY2 with a sane size).
    static bool Accepts(const AM_MEDIA_TYPE& mt);
    // Grows the number of streams (1 to kMaxStreams); never shrinks.
    bool SetStreamCount(int count);
    int StreamCount() const;
    // Prepares a stream for frames of the type: S_OK, or VFW_E_TYPE_NOT_ACCEPTED.
    HRESULT SetInputType(int stream, const AM_MEDIA_TYPE& mt);
    // Forgets a stream's type and frame (its pin disconnected).
    void ClearInput(int stream);
    // Converts one frame into the stream's latest frame and draws. A sample
    // that announces a new type (sampleType) prepares the stream for it
    // first. S_OK; S_FALSE when the data was not a whole frame (dropped).
    HRESULT PresentFrame(int stream, const BYTE* data, std::size_t bytes, const AM_MEDIA_TYPE* sampleType);
    // The frame size and average time per frame of a type Accepts takes;
    // false for any other.
    static bool TypeGeometry(const AM_MEDIA_TYPE& mt, SIZE& size, REFERENCE_TIME& avgTimePerFrame);
    bool HasFrame(int stream) const;
    // Stream 0's latest frame as a packed DIB: a BITMAPINFOHEADER, then
    // bottom-up 32-bit pixels. False without a frame.
    bool CurrentImage(std::vector<BYTE>& dib) const;

    // ---- Placement -------------------------------------------------------
    // The window drawn into; null stops drawing.
    void SetWindow(HWND window);
    HWND Window() const;
    // Stream 0's source rectangle in frame pixels; null: the whole frame.
    void SetSourceRect(const RECT* rect);
    RECT SourceRect() const;  // the whole frame when none is set
    bool IsDefaultSource() const;
    // The destination rectangle in client pixels; null: the client area.
    void SetDestinationRect(const RECT* rect);
    RECT DestinationRect() const;  // the client area when none is set
    bool IsDefaultDestination() const;
    void SetLetterbox(bool letterbox);
    bool Letterbox() const;
    void SetBorderColor(COLORREF color);
    COLORREF BorderColor() const;
    // The picture rectangle for a client area of the given size.
    RECT PictureRect(LONG clientWidth, LONG clientHeight) const;

    // ---- Mixing ------------------------------------------------------------
    bool SetStreamOutputRect(int stream, const PresenterRect& rect);
    bool StreamOutputRect(int stream, PresenterRect& rect) const;
    bool SetStreamAlpha(int stream, float alpha);
    bool StreamAlpha(int stream, float& alpha) const;
    bool SetStreamZOrder(int stream, DWORD z);
    bool StreamZOrder(int stream, DWORD& z) const;
    // The deinterlace technology (DeinterlaceTech9_... bit) of a stream, 0 for none.
    bool SetDeinterlaceTechnology(int stream, DWORD technology);
    bool Interlaced(int stream) const;

    // ---- Alpha bitmap -----------------------------------------------------
    // Copies the bitmap selected into the DC (the whole bitmap; `bitmap`
    // gives the rest). False when the DC has no readable bitmap.
    static bool CopyBitmapFromDC(HDC hdc, PresenterBitmap& bitmap);
    // Copies a Direct3D surface's pixels (the whole surface); a
    // D3DFMT_A8R8G8B8 surface keeps its alpha per pixel. False for a surface
    // that cannot be locked or is too large.
    static bool CopyBitmapFromSurface(IDirect3DSurface9* surface, PresenterBitmap& bitmap);
    void SetAlphaBitmap(PresenterBitmap bitmap);
    void ClearAlphaBitmap();
    bool HasAlphaBitmap() const;
    // The parameters of the alpha bitmap held (pixels not copied); false without one.
    bool AlphaBitmapParameters(PresenterBitmap& parameters) const;
    // Changes the placement of the bitmap held, keeping its pixels; false without one.
    bool UpdateAlphaBitmapParameters(const PresenterBitmap& parameters);

    // ---- Drawing ------------------------------------------------------------
    // Draws into the DC (null: the window's). False when there is no window
    // or it has no area.
    bool Repaint(HDC hdc = nullptr);
    // Marks the window's picture out of date, to be drawn by the next
    // repaint its owner makes (its WM_PAINT) or by the next frame: settings
    // changed one after another then cost one drawing, not one each.
    void Invalidate();

private:
    struct Stream {
        AmMediaType type;
        VideoConverter converter;
        bool prepared = false;
        bool interlaced = false;
        bool fieldOneFirst = true;
        LONG width = 0;
        LONG height = 0;
        REFERENCE_TIME avgTimePerFrame = 0;
        // Top-down ARGB, width * height; its pages are first touched by the
        // first frame's conversion on the streaming thread, not by Start.
        ZeroedVector<uint32_t> frame;
        // Interlaced streams only: the frame before, for motion-adaptive
        // deinterlacing, and this frame as it came while it is deinterlaced.
        std::vector<uint32_t> previous;
        std::vector<uint32_t> raw;
        bool hasFrame = false;
        PresenterRect output;
        float alpha = 1;
        DWORD zOrder = 0;
        DWORD deinterlace = 0;
    };

    HRESULT PrepareLocked(Stream& s, const AM_MEDIA_TYPE& mt);
    void DeinterlaceLocked(Stream& s);
    bool DrawLocked(HDC target);
    bool EnsureBackBufferLocked(LONG width, LONG height);
    void ReleaseBackBufferLocked();
    void ReleaseWindowDcLocked();
    void DrawStreamLocked(const Stream& s, const RECT& source, const RECT& picture);
    void DrawBitmapLocked(const RECT& picture);
    // A bitmap with alpha per pixel, its source rectangle into w x h at x0, y0.
    void DrawPerPixelBitmapLocked(const PresenterBitmap& b, const RECT& src, LONG x0, LONG y0, LONG w, LONG h,
                                  int alpha);
    void Scale(const uint32_t* src, LONG srcStride, LONG sw, LONG sh, LONG dw, LONG dh, bool nearest);
    // Lays a w x h picture (rows stride pixels apart) over the back buffer at x0, y0.
    void BlendScaled(const uint32_t* scaled, LONG stride, LONG w, LONG h, LONG x0, LONG y0, bool mirrorX,
                     bool mirrorY, int alpha256, bool useKey, uint32_t key);
    // The same with each pixel's own alpha (BlendPerPixelAlpha's `alphas`)
    // times alpha256.
    void BlendScaledPerPixel(const uint32_t* scaled, const uint32_t* alphas, LONG stride, LONG w, LONG h,
                             LONG x0, LONG y0, int alpha256, bool useKey, uint32_t key);
    RECT SourceRectLocked() const;
    RECT PictureRectLocked(LONG clientWidth, LONG clientHeight) const;

    mutable std::mutex mutex_;
    std::deque<Stream> streams_;  // guarded by mutex_; only grows
    HWND window_ = nullptr;
    HDC windowDc_ = nullptr;  // a DC on window_'s surface, kept while window_ is
    std::optional<RECT> source_;
    std::optional<RECT> destination_;
    bool letterbox_ = false;
    COLORREF border_ = 0;
    std::optional<PresenterBitmap> bitmap_;
    // The back buffer: a top-down 32-bit DIB section in a memory DC.
    HDC backDc_ = nullptr;
    HBITMAP backBitmap_ = nullptr;
    HGDIOBJ backOld_ = nullptr;
    uint32_t* back_ = nullptr;
    LONG backWidth_ = 0;
    LONG backHeight_ = 0;
    HBRUSH borderBrush_ = nullptr;  // border_'s brush, for a picture with nothing to show
    COLORREF brushColour_ = 0;      // the colour borderBrush_ was made with
    std::vector<uint32_t> scaled_;  // scaling scratch, only grows
    std::vector<uint32_t> scaledAlpha_;  // the alpha plane scaled, only grows
    std::vector<int> order_;        // drawing order scratch
    std::vector<int32_t> xIndex_;   // scaling tables, only grow
    std::vector<int32_t> xWeight_;
    std::vector<uint16_t> rows_;  // a source row weighed down, four channels a pixel; only grows
};

// An extra input of a mixing renderer (streams 1 and up): frames are drawn
// as they come, without waiting for the clock; end of stream is taken.
// Thread contract: as BaseInputPin; Receive on the upstream streaming thread.
class MixerInputPin final : public BaseInputPin {
public:
    MixerInputPin(BaseFilter& filter, std::u16string name, VideoPresenter& presenter, int stream);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;

protected:
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;

private:
    VideoPresenter& presenter_;  // the filter's, which outlives its pins
    const int stream_;
};

// The media types the renderers register for their inputs.
std::vector<GUID> VideoRendererSubtypes();

// Puts a video renderer class in the filter table: a legacy filter with one
// rendered input of VideoRendererSubtypes(). True when the entry was added.
bool RegisterVideoRendererClass(const CLSID& clsid, ClassFactory factory, const WideString& friendlyName,
                                DWORD merit);

}  // namespace win
