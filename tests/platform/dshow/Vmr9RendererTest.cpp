// The Video Mixing Renderer 9 in windowless mode: frames through a real
// graph into the clipping window's surface, placed, letterboxed, zoomed,
// flipped and mixed; the alpha bitmap; repainting; deinterlacing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/stock/Vmr9Renderer.h"
#include "tests/platform/dshow/VideoRendererTestSupport.h"

namespace win {
namespace {

using namespace render_test;
using stock_test::CreateFilter;
using stock_test::PinNames;

// The probes below read the frame as four quadrants of 32 x 16: red and green on top, blue and
// white beneath. Stretched over the 160 x 120 window each quadrant covers 80 x 60, so (40, 30) is
// the middle of the red one.
constexpr LONG kW = 64;  // the frame: 2:1
constexpr LONG kH = 32;
constexpr COLORREF kBorder = RGB(10, 20, 30);
// The same colour in the order the probes read, red in the high byte. A COLORREF keeps red in the
// low byte, so the two constants differ as numbers and have to be changed together.
constexpr uint32_t kBorderPixel = 0x0A141E;

// A VMR-9 set up as the component sets it up: windowless, clipping into a
// 160 x 120 window.
class Vmr9Test : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use the interface
    // pointers without checking them again. All five interfaces are asked for before the rendering
    // mode is set, so the filter has to offer the windowless control from the start.
    void SetUp() override {
        vmr = CreateFilter(CLSID_VideoMixingRenderer9);
        ASSERT_TRUE(vmr);
        config = vmr.As<IVMRFilterConfig9>();
        windowless = vmr.As<IVMRWindowlessControl9>();
        mixer = vmr.As<IVMRMixerControl9>();
        bitmap = vmr.As<IVMRMixerBitmap9>();
        deinterlace = vmr.As<IVMRDeinterlaceControl9>();
        ASSERT_TRUE(config && windowless && mixer && bitmap && deinterlace);
        ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), S_OK);
        ASSERT_EQ(windowless->SetVideoClippingWindow(window.get()), S_OK);
        ASSERT_EQ(windowless->SetBorderColor(kBorder), S_OK);
        // With the whole window as destination, the probes can be worked out in window coordinates
        // with no offset.
        RECT whole{0, 0, 160, 120};
        ASSERT_EQ(windowless->SetVideoPosition(nullptr, &whole), S_OK);
    }
    // Defined next to the tests that use it. It answers a count instead of asserting on each
    // pixel, so a scaling error gives one failure and not thousands.
    int PixelsOffTheBilinearDefinition(LONG fw, LONG fh);
    // Settings only mark the picture out of date: the window's owner
    // repaints, as a windowless renderer's owner does on WM_PAINT, before the
    // pixels are read.
    void ExpectPainted(const std::vector<Probe>& probes, int tolerance = 0) {
        // The DC is given back before the window's pixels are read.
        HDC dc = GetDC(window.get());
        EXPECT_EQ(windowless->RepaintVideo(window.get(), dc), S_OK);
        ReleaseDC(window.get(), dc);
        ExpectProbes(window.get(), probes, tolerance);
    }
    // Feeds the first input through the fixture's own graph. Settings may be made before or after
    // it: the bilinear check sets its aspect mode first, so a setting has to survive the
    // connection.
    void Play(const std::vector<Bytes>& frames = {FrameOf(Layout::Rgb32BottomUp, kW, kH)},
              const AmMediaType& type = TypeOf(Layout::Rgb32BottomUp, kW, kH)) {
        RunFeeds(graph, vmr.get(), {Feed{type, frames, u"VMR Input0"}});
    }

    // Members are destroyed in reverse order: the interface pointers go first, then the filter and
    // the graph, and the window last, so the window outlives the renderer that draws into it.
    TestWindow window{160, 120};
    TestGraph graph;
    ComPtr<IBaseFilter> vmr;
    ComPtr<IVMRFilterConfig9> config;
    ComPtr<IVMRWindowlessControl9> windowless;
    ComPtr<IVMRMixerControl9> mixer;
    ComPtr<IVMRMixerBitmap9> bitmap;
    ComPtr<IVMRDeinterlaceControl9> deinterlace;
};

TEST(Vmr9Renderer, IsRegisteredForRgbAndYuy2Video) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_VideoMixingRenderer9);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Video Mixing Renderer 9");
    // Graph building tries filters of higher merit first, so the lower merit leaves the plain
    // Video Renderer as the default choice and the VMR-9 to those who ask for it by class.
    EXPECT_LT(entry->merit, FilterRegistry::Find(CLSID_VideoRenderer)->merit);
    ASSERT_EQ(entry->pins.size(), 1u);
    for (const GUID& subtype : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2})
        EXPECT_TRUE(RegPinAccepts(entry->pins[0], MEDIATYPE_Video, subtype));
}

TEST_F(Vmr9Test, NativeSizeAndPositionComeBackAsSet) {
    Play();
    LONG w = 0, h = 0, ax = 0, ay = 0;
    ASSERT_EQ(windowless->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // Cross-multiplied, so the ratio is compared and not its terms: 64:32 and 2:1 both pass.
    EXPECT_EQ(ax * kH, ay * kW);

    RECT src{8, 4, 40, 20};
    RECT dst{5, 6, 150, 110};
    ASSERT_EQ(windowless->SetVideoPosition(&src, &dst), S_OK);
    RECT gotSrc, gotDst;
    ASSERT_EQ(windowless->GetVideoPosition(&gotSrc, &gotDst), S_OK);
    EXPECT_EQ(gotSrc.left, 8);
    EXPECT_EQ(gotSrc.bottom, 20);
    EXPECT_EQ(gotDst.left, 5);
    EXPECT_EQ(gotDst.bottom, 110);

    // A nil source is the whole frame again; a source outside the frame is refused.
    ASSERT_EQ(windowless->SetVideoPosition(nullptr, &dst), S_OK);
    // Either rectangle may be left out of the query; gotDst keeps its earlier value here.
    ASSERT_EQ(windowless->GetVideoPosition(&gotSrc, nullptr), S_OK);
    EXPECT_EQ(gotSrc.right, kW);
    EXPECT_EQ(gotSrc.bottom, kH);
    // Only the right edge is beyond the frame, 80 against a width of 64. One edge outside is
    // enough for a refusal; the rectangle is not clipped to fit.
    RECT outside{40, 0, 80, 16};
    EXPECT_EQ(windowless->SetVideoPosition(&outside, &dst), E_INVALIDARG);

    // This is the value given in SetUp, so playing a frame in between must not reset it.
    COLORREF border = 0;
    ASSERT_EQ(windowless->GetBorderColor(&border), S_OK);
    EXPECT_EQ(border, kBorder);
}

// Where the picture lands in the 160 x 120 window for each placement.
struct PlacementCase {
    const char* name;
    DWORD aspectMode;
    // Empty means the whole frame, handed to SetVideoPosition as a null source.
    std::optional<RECT> source;
    // Stream 0's place as fractions of the destination. A left edge greater than the right mirrors
    // the picture left to right, and a top greater than the bottom turns it upside down.
    VMR9NormalizedRect output;
    std::vector<Probe> probes;
};

TEST_F(Vmr9Test, ShowsTheBorderColourBeforeTheFirstFrame) {
    // Nothing has been connected or played yet, so RepaintVideo must succeed without a frame and
    // fill the window to its last corner pixel.
    ExpectPainted({{0, 0, kBorderPixel}, {80, 60, kBorderPixel}, {159, 119, kBorderPixel}});
    ASSERT_EQ(windowless->SetBorderColor(RGB(200, 100, 50)), S_OK);
    ExpectPainted({{0, 0, 0xC86432}, {159, 119, 0xC86432}});
}

TEST_F(Vmr9Test, PlacesThePictureInTheClippingWindow) {
    Play();
    // The probes compare exactly, so they stay clear of the lines where quadrants meet, because
    // filtering mixes the colours there. The letterbox numbers: 160 / 64 is a scale of 2.5, 32
    // rows become 80, and (120 - 80) / 2 leaves 20 rows of border on each side.
    const std::vector<PlacementCase> cases = {
        // 2:1 in 4:3: a 160 x 80 picture from row 20, bars above and below.
        {"letterbox",
         VMR9ARMode_LetterBox,
         std::nullopt,
         {0, 0, 1, 1},
         {{80, 5, kBorderPixel},
          {80, 114, kBorderPixel},
          {40, 40, kRed},
          {120, 40, kGreen},
          {40, 80, kBlue},
          {120, 80, kWhite},
          {1, 21, kRed},
          {158, 98, kWhite}}},
        {"stretch",
         VMR9ARMode_None,
         std::nullopt,
         {0, 0, 1, 1},
         {{2, 2, kRed}, {157, 2, kGreen}, {2, 117, kBlue}, {157, 117, kWhite}}},
        // The top-left quarter of the frame fills the window.
        {"zoom",
         VMR9ARMode_None,
         RECT{0, 0, kW / 2, kH / 2},
         {0, 0, 1, 1},
         {{2, 2, kRed}, {157, 117, kRed}, {80, 60, kRed}}},
        {"zoom on the right",
         VMR9ARMode_None,
         RECT{kW / 2, kH / 2, kW, kH},
         {0, 0, 1, 1},
         {{2, 2, kWhite}, {157, 117, kWhite}}},
        {"mirror left-right",
         VMR9ARMode_None,
         std::nullopt,
         {1, 0, 0, 1},
         {{2, 2, kGreen}, {157, 2, kRed}, {2, 117, kWhite}, {157, 117, kBlue}}},
        {"mirror top-bottom",
         VMR9ARMode_None,
         std::nullopt,
         {0, 1, 1, 0},
         {{2, 2, kBlue}, {157, 2, kWhite}, {2, 117, kRed}, {157, 117, kGreen}}},
        {"mirror both", VMR9ARMode_None, std::nullopt, {1, 1, 0, 0}, {{2, 2, kWhite}, {157, 117, kRed}}},
        // Part of the picture: the rest is border.
        {"right half",
         VMR9ARMode_None,
         std::nullopt,
         {0.5f, 0, 1, 1},
         {{40, 60, kBorderPixel}, {82, 2, kRed}, {157, 117, kWhite}}},
    };
    // The cases run one after another on the same renderer and the same kept frame. Each therefore
    // sets aspect mode, source and output rectangle anew; one left out would carry over from the
    // case before.
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(windowless->SetAspectRatioMode(c.aspectMode), S_OK);
        RECT whole{0, 0, 160, 120};
        ASSERT_EQ(windowless->SetVideoPosition(c.source ? &*c.source : nullptr, &whole), S_OK);
        ASSERT_EQ(mixer->SetOutputRect(0, &c.output), S_OK);
        ExpectPainted(c.probes);
        // The rectangle has to come back as given, with swapped edges still swapped: {1, 0, 0, 1}
        // must not be put in order, or the mirroring would be lost to a caller that reads it and
        // sets it again.
        VMR9NormalizedRect back;
        ASSERT_EQ(mixer->GetOutputRect(0, &back), S_OK);
        EXPECT_EQ(back.left, c.output.left);
        EXPECT_EQ(back.bottom, c.output.bottom);
    }
}

TEST_F(Vmr9Test, LetterboxesInsideTheDestinationOnly) {
    Play();
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
    // Starts at a value that is none of the modes tested here, so a call that succeeds without
    // writing the mode is caught.
    DWORD mode = 99;
    ASSERT_EQ(windowless->GetAspectRatioMode(&mode), S_OK);
    EXPECT_EQ(mode, VMR9ARMode_LetterBox);
    // A 40 x 40 destination at (100, 60): the 2:1 picture is 40 x 20 from row 70.
    RECT dst{100, 60, 140, 100};
    ASSERT_EQ(windowless->SetVideoPosition(nullptr, &dst), S_OK);
    // The picture covers rows 70 to 89, with quadrants of 20 x 10. (50, 50) lies outside the
    // destination, while (120, 65) and (120, 95) lie inside it but in the bars; all three show
    // border.
    ExpectPainted({{50, 50, kBorderPixel},
                                {120, 65, kBorderPixel},
                                {105, 72, kRed},
                                {135, 72, kGreen},
                                {105, 87, kBlue},
                                {135, 87, kWhite},
                                {120, 95, kBorderPixel}});
    EXPECT_EQ(windowless->SetAspectRatioMode(7), E_INVALIDARG);
}

TEST_F(Vmr9Test, ScalesWithFilteringNotByPickingPixels) {
    // A frame of two columns, black and white: enlarged, the middle of the
    // window shows grey steps between them.
    const Picture columns = [](LONG x, LONG, LONG w, LONG) { return x < w / 2 ? 0u : kWhite; };
    // Two columns over 160 pixels make each frame pixel 80 wide, which leaves a long ramp to
    // examine.
    Play({FrameOf(Layout::Rgb32BottomUp, 2, 2, columns)}, TypeOf(Layout::Rgb32BottomUp, 2, 2));
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_None), S_OK);
    const SurfaceImage image = Pixels(window.get());
    EXPECT_EQ(At(image, 0, 60), 0u);
    EXPECT_EQ(At(image, 159, 60), kWhite);
    // Pixel 80 maps to 129/256 of the way from the black column to the white one, which gives a
    // grey of 128. Pixels up to 39 are clamped to black and those from 120 on to white, so the
    // loop below covers just the ramp between.
    const uint32_t middle = At(image, 80, 60);
    EXPECT_TRUE(Near(middle, kGrey, 8)) << Hex(middle);
    // Monotonic across the ramp.
    for (LONG x = 41; x < 120; ++x)
        EXPECT_GE(At(image, x, 60) & 0xFF, At(image, x - 1, 60) & 0xFF) << x;
}

// The scaling by its definition: each window pixel's centre mapped into the
// frame in 1/256 pixels, the four pixels around it weighed in 8-bit steps,
// rounded once. Answers the window pixels that differ.
int Vmr9Test::PixelsOffTheBilinearDefinition(LONG fw, LONG fh) {
    // A fixed function of the coordinates, so the expected value of a frame pixel is computed
    // again where needed instead of being read back. Neighbouring pixels differ strongly, which
    // makes a wrong neighbour or weight show. The multiplication is unsigned and may wrap.
    const Picture noise = [](LONG x, LONG y, LONG, LONG) {
        uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
        v ^= v >> 13;
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_None), S_OK);
    Play({FrameOf(Layout::Rgb32TopDown, fw, fh, noise)}, TypeOf(Layout::Rgb32TopDown, fw, fh));
    const SurfaceImage image = Pixels(window.get());
    // Maps the centre of destination pixel d to (d + 1/2) * sn / dn - 1/2, in 1/256 pixels. For d
    // = 80, dn = 160, sn = 37: 161 * 37 * 256 / 320 is 4765, less 128 is 4637, so frame pixel 18
    // and 29/256. The division comes before the subtraction so that it rounds down on a number
    // that is not negative.
    auto position = [](LONG d, LONG dn, LONG sn) {
        const int64_t p = ((2 * int64_t{d} + 1) * sn * 256) / (2 * int64_t{dn}) - 128;
        // Centres beyond the outermost frame pixels take the edge pixel: for d = 0 in the same
        // example, 29 - 128 = -99 becomes 0. The shift and mask that split the position rely on it
        // not being negative.
        return std::clamp<int64_t>(p, 0, (int64_t{sn} - 1) * 256);
    };
    int wrong = 0;
    for (LONG y = 0; y < image.Height; ++y)
        for (LONG x = 0; x < image.Width; ++x) {
            const int64_t px = position(x, image.Width, fw), py = position(y, image.Height, fh);
            const LONG x0 = static_cast<LONG>(px >> 8), y0 = static_cast<LONG>(py >> 8);
            // On the last column or row the position is clamped to a fraction of 0, so the second
            // neighbour has no weight; the minimum only keeps its coordinate inside the frame.
            const LONG x1 = std::min<LONG>(x0 + 1, fw - 1), y1 = std::min<LONG>(y0 + 1, fh - 1);
            const uint32_t fx = static_cast<uint32_t>(px & 0xFF), fy = static_cast<uint32_t>(py & 0xFF);
            uint32_t expected = 0;
            // The three colour channels are weighed separately; the top byte of the pixel takes no
            // part.
            for (int shift = 0; shift < 24; shift += 8) {
                auto c = [&](LONG sx, LONG sy) { return (noise(sx, sy, fw, fh) >> shift) & 0xFF; };
                // The horizontal sums keep all their bits, at most 255 * 256, and are not rounded
                // here. Rounding at this point as well as after the vertical step could move a
                // result by one.
                const uint32_t top = c(x0, y0) * (256 - fx) + c(x1, y0) * fx;
                const uint32_t bottom = c(x0, y1) * (256 - fx) + c(x1, y1) * fx;
                // Both weights together scale by 65536, so 32768 is the half that rounds to
                // nearest. The largest sum is 255 * 65536 + 32768, which fits 32 bits and still
                // shifts down to 255.
                expected |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << shift;
            }
            wrong += (At(image, x, y) & 0xFFFFFF) != expected;
        }
    return wrong;
}

TEST_F(Vmr9Test, EnlargesEveryPixelByTheBilinearDefinition) {
    // Neither 37 nor 23 divides the window's size evenly, so the fractions vary from pixel to
    // pixel instead of repeating a few easy values.
    EXPECT_EQ(PixelsOffTheBilinearDefinition(37, 23), 0);
}

TEST_F(Vmr9Test, ShrinksEveryPixelByTheBilinearDefinition) {
    // At about two frame pixels to one window pixel the definition still weighs only four
    // neighbours. A renderer that averaged the whole covered area when shrinking would fail here.
    EXPECT_EQ(PixelsOffTheBilinearDefinition(331, 243), 0);
}

TEST_F(Vmr9Test, AlphaBitmapBlendsOverThePictureAndItsKeyIsTransparent) {
    Play();
    // Stretched, the quadrants meet at x = 80 and y = 60, and so do the bitmap's two pixels meet
    // at x = 80. The left probes thus see yellow over red and blue, the right ones the keyed pixel
    // over green and white.
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_None), S_OK);
    // Left pixel yellow, right pixel the key colour: over the whole picture.
    BitmapDC dc(2, 1, {kYellow, kMagenta});
    VMR9AlphaBitmap ab;
    ab.dwFlags = VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcColorKey;
    ab.hdc = dc.get();
    ab.rSrc = RECT{0, 0, 2, 1};
    ab.rDest = VMR9NormalizedRect{0, 0, 1, 1};
    ab.fAlpha = 0.5f;
    ab.clrSrcKey = RGB(0xFF, 0x00, 0xFF);
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    // Where the key matches, the picture shows through whole, not at half strength. The tolerance
    // of 2 allows for rounding in the blend.
    ExpectPainted(
        {{40, 30, Half(kYellow, kRed)}, {40, 90, Half(kYellow, kBlue)}, {120, 30, kGreen}, {120, 90, kWhite}},
        2);

    VMR9AlphaBitmap got;
    ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&got), S_OK);
    EXPECT_EQ(got.dwFlags, ab.dwFlags);
    EXPECT_EQ(got.fAlpha, 0.5f);
    EXPECT_EQ(got.clrSrcKey, ab.clrSrcKey);
    EXPECT_EQ(got.rSrc.right, 2);

    // The bitmap was copied at the call: painting the DC over changes nothing.
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc.get(), &ab.rSrc, black);
    DeleteObject(black);
    // The blended bitmap must also outlast a display mode change: the renderer has to draw from
    // its own copy, since the DC is black by now.
    windowless->DisplayModeChanged();
    ExpectPainted({{40, 30, Half(kYellow, kRed)}}, 2);

    // Opaque, in the lower right quarter only.
    ab.fAlpha = 1.0f;
    ab.rDest = VMR9NormalizedRect{0.5f, 0.5f, 1, 1};
    // Only the parameters change and the stored pixels stay: the DC is black, yet yellow is
    // expected. The bitmap now covers x from 80 and y from 60, with yellow up to x = 120 and the
    // keyed pixel beyond it, so (150, 110) shows the white of the picture.
    ASSERT_EQ(bitmap->UpdateAlphaBitmapParameters(&ab), S_OK);
    ExpectPainted({{40, 30, kRed}, {90, 70, kYellow}, {150, 110, kWhite}});

    VMR9AlphaBitmap off;
    // Switching the bitmap off needs neither a DC nor a surface.
    off.dwFlags = VMR9AlphaBitmap_Disable;
    off.fAlpha = 1.0f;
    ASSERT_EQ(bitmap->SetAlphaBitmap(&off), S_OK);
    ExpectPainted({{90, 70, kWhite}});
}

TEST_F(Vmr9Test, ASurfaceKeepsItsAlphaPerPixelAndIsCopiedAtTheCall) {
    Play();
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_None), S_OK);
    // Left: yellow half see-through; right: opaque magenta.
    ComPtr<IDirect3DSurface9> surface = SurfaceOf(2, 1, {0x80FFFF00, 0xFFFF00FF});
    ASSERT_TRUE(surface);
    VMR9AlphaBitmap ab;
    // This flag takes the surface as a whole, so rSrc is not filled in.
    ab.dwFlags = VMR9AlphaBitmap_EntireDDS;
    ab.pDDS = surface.get();
    ab.rDest = VMR9NormalizedRect{0, 0, 1, 1};
    ab.fAlpha = 1.0f;
    ab.clrSrcKey = RGB(0xFF, 0x00, 0xFF);  // not used: no key flag
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    // An alpha byte of 0x80 is 128 of 255, close enough to a half for the tolerance. Magenta shows
    // on the right because the key colour counts only when its flag is set.
    ExpectPainted({{40, 30, Half(kYellow, kRed)}, {120, 30, kMagenta}, {120, 90, kMagenta}}, 2);

    // Copied at the call: the surface changed afterwards shows nothing new.
    SetSurfacePixels(surface.get(), {0xFF000000, 0xFF000000});
    windowless->DisplayModeChanged();
    ExpectPainted({{120, 30, kMagenta}});

    // The key flag leaves the key colour out; fAlpha weighs every pixel.
    SetSurfacePixels(surface.get(), {0xFFFFFF00, 0xFFFF00FF});
    ab.dwFlags = VMR9AlphaBitmap_EntireDDS | VMR9AlphaBitmap_SrcColorKey;
    // Both surface pixels are opaque now, so the half strength on the left comes from fAlpha
    // alone, and the green on the right from the key.
    ab.fAlpha = 0.5f;
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    ExpectPainted({{40, 90, Half(kYellow, kBlue)}, {120, 30, kGreen}}, 2);

    // Without the whole-surface flag the source rectangle counts: the right
    // pixel alone, over all of the picture.
    ab.dwFlags = VMR9AlphaBitmap_SrcRect;
    // The right and bottom edges are exclusive, so this is the single pixel at column 1. It has
    // the key colour, but is drawn because the key flag is no longer given.
    ab.rSrc = RECT{1, 0, 2, 1};
    ab.fAlpha = 1.0f;
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    ExpectPainted({{40, 30, kMagenta}, {120, 90, kMagenta}});

    // A device context and a surface at once are refused.
    BitmapDC dc(1, 1, {kYellow});
    // pDDS still holds the surface from the calls above; adding the DC is what makes this a
    // request with two sources.
    ab.dwFlags = VMR9AlphaBitmap_hDC;
    ab.hdc = dc.get();
    EXPECT_EQ(bitmap->SetAlphaBitmap(&ab), E_INVALIDARG);
}

TEST_F(Vmr9Test, RefusesAlphaBitmapsItCannotRead) {
    VMR9AlphaBitmap surface;
    surface.dwFlags = VMR9AlphaBitmap_EntireDDS;
    // A valid alpha is set so that the missing surface is the only reason for the refusal; the
    // missing DC below is tested the same way.
    surface.fAlpha = 1.0f;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&surface), E_INVALIDARG);
    VMR9AlphaBitmap noDc;
    noDc.dwFlags = VMR9AlphaBitmap_hDC;
    noDc.fAlpha = 1.0f;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&noDc), E_INVALIDARG);
    BitmapDC dc(1, 1, {kYellow});
    VMR9AlphaBitmap tooOpaque;
    tooOpaque.dwFlags = VMR9AlphaBitmap_hDC;
    tooOpaque.hdc = dc.get();
    // Alpha runs from 0 to 1. The DC is a good one here, so the refusal can only come from this
    // value.
    tooOpaque.fAlpha = 1.5f;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&tooOpaque), E_INVALIDARG);
    EXPECT_EQ(bitmap->SetAlphaBitmap(nullptr), E_POINTER);
}

// Settings made one after another cost one drawing: each marks the window
// out of date, and its owner's repaint draws them all.
TEST_F(Vmr9Test, SettingsMarkTheWindowForItsOwnersRepaint) {
    Play();
    FillWindow(window.get(), RGB(0, 0x80, 0));
    ASSERT_EQ(windowless->SetBorderColor(RGB(200, 100, 50)), S_OK);
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
    // The fill is still there after both settings, which shows that neither of them drew anything
    // itself.
    ExpectProbes(window.get(), {{80, 5, 0x008000}});
    PAINTSTRUCT ps;
    // BeginPaint reports the area marked out of date and clears the mark, so the probe of the
    // undrawn window has to come before it.
    HDC dc = BeginPaint(window.get(), &ps);
    EXPECT_EQ(ps.rcPaint.right, 160) << "the whole window is out of date";
    ASSERT_EQ(windowless->RepaintVideo(window.get(), dc), S_OK);
    EndPaint(window.get(), &ps);
    ExpectProbes(window.get(), {{80, 5, 0xC86432}, {40, 40, kRed}});
}

TEST_F(Vmr9Test, RepaintVideoRedrawsAClearedWindow) {
    Play();
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
    // Play has ended, so the renderer can only restore the picture from the frame it kept. The
    // aspect mode set above has marked the window; BeginPaint clips drawing to what is marked, and
    // with nothing marked the repaint would leave the green in place.
    FillWindow(window.get(), RGB(0, 0x80, 0));
    ExpectProbes(window.get(), {{40, 40, 0x008000}, {80, 5, 0x008000}});
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window.get(), &ps);
    ASSERT_EQ(windowless->RepaintVideo(window.get(), dc), S_OK);
    EndPaint(window.get(), &ps);
    ExpectProbes(window.get(), {{40, 40, kRed}, {80, 5, kBorderPixel}, {120, 80, kWhite}});
}

TEST_F(Vmr9Test, GetCurrentImageIsAPackedBottomUpDib) {
    // Before the first frame there is no image to give. Any failure code is accepted.
    BYTE* none = nullptr;
    EXPECT_TRUE(FAILED(windowless->GetCurrentImage(&none)));
    Play();
    BYTE* dib = nullptr;
    ASSERT_EQ(windowless->GetCurrentImage(&dib), S_OK);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h;
    // Copied out instead of cast, as are the pixels below, so the block is read without assuming
    // it holds aligned objects of those types.
    std::memcpy(&h, dib, sizeof h);
    EXPECT_EQ(h.biWidth, kW);
    EXPECT_EQ(h.biHeight, kH);
    EXPECT_EQ(h.biBitCount, 32);
    uint32_t first = 0;  // bottom-left: blue
    uint32_t last = 0;   // top-right: green
    std::memcpy(&first, dib + sizeof h, 4);
    // The pixels follow the header directly, and a positive height means the bottom row comes
    // first. The last of the 64 * 32 pixels, 2047 * 4 bytes in, is therefore the top right one.
    std::memcpy(&last, dib + sizeof h + (kW * kH - 1) * 4, 4);
    EXPECT_EQ(first & 0xFFFFFF, kBlue);
    EXPECT_EQ(last & 0xFFFFFF, kGreen);
    // The caller owns the block and frees it with the COM task allocator.
    CoTaskMemFree(dib);
}

TEST_F(Vmr9Test, MixesStreamsByOutputRectAlphaAndZOrder) {
    // The second input pin exists only after this call, so it has to come before the connections.
    ASSERT_EQ(config->SetNumberOfStreams(2), S_OK);
    EXPECT_EQ(PinNames(vmr.get()), (std::vector<std::u16string>{u"VMR Input0", u"VMR Input1"}));
    DWORD streams = 0;
    ASSERT_EQ(config->GetNumberOfStreams(&streams), S_OK);
    EXPECT_EQ(streams, 2u);
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR9ARMode_None), S_OK);
    VMR9NormalizedRect corner{0.5f, 0.5f, 1, 1};
    // Set while the stream has nothing connected to it; the rectangle has to hold once the stream
    // starts.
    ASSERT_EQ(mixer->SetOutputRect(1, &corner), S_OK);
    const Picture yellow = [](LONG, LONG, LONG, LONG) { return kYellow; };
    // Stream 0's frame is due at 1 s on the manual clock; stream 1's is drawn
    // as it comes, alone at first.
    graph.UseManualClock();
    ASSERT_EQ(graph.Add(vmr.get(), u"VMR9"), S_OK);
    // The frame is stamped UNITS, one second in 100 ns steps, so it waits until the clock is
    // moved.
    ComPtr<ScriptSource> main =
        MakeCom<ScriptSource>(TypeOf(Layout::Rgb32BottomUp, kW, kH),
                              std::vector<Chunk>{Chunk{FrameOf(Layout::Rgb32BottomUp, kW, kH), UNITS}});
    ComPtr<ScriptSource> inset =
        SourceOf(TypeOf(Layout::Rgb32BottomUp, 16, 16), {FrameOf(Layout::Rgb32BottomUp, 16, 16, yellow)});
    ASSERT_EQ(graph.Add(main.get(), u"Main"), S_OK);
    ASSERT_EQ(graph.Add(inset.get(), u"Inset"), S_OK);
    ASSERT_EQ(graph.Connect(main.get(), u"Out", vmr.get(), u"VMR Input0"), S_OK);
    ASSERT_EQ(graph.Connect(inset.get(), u"Out", vmr.get(), u"VMR Input1"), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // The inset arrives on a streaming thread, so the test waits for its pixel instead of reading
    // at once.
    ASSERT_TRUE(WaitForPixel(window.get(), 120, 90, kYellow));
    ExpectPainted({{40, 30, kBorderPixel}});
    // Two seconds is past the frame's due time, which releases it and lets the graph run to
    // completion.
    graph.clock->Advance(2 * UNITS);
    LONG code = 0;
    ASSERT_EQ(graph.events->WaitForCompletion(stock_test::kPatienceMs, &code), S_OK);
    ASSERT_EQ(code, EC_COMPLETE);
    // Stream 1 over stream 0's lower right quarter.
    ExpectPainted({{40, 30, kRed}, {120, 30, kGreen}, {40, 90, kBlue}, {120, 90, kYellow}});

    ASSERT_EQ(mixer->SetAlpha(1, 0.5f), S_OK);
    ExpectPainted({{120, 90, Half(kYellow, kWhite)}}, 2);
    FLOAT alpha = 0;
    ASSERT_EQ(mixer->GetAlpha(1, &alpha), S_OK);
    EXPECT_EQ(alpha, 0.5f);
    // A translucent picture at the bottom lets the border colour through.
    ASSERT_EQ(mixer->SetAlpha(0, 0.5f), S_OK);
    ExpectPainted({{40, 30, Half(kRed, kBorderPixel)}}, 2);
    // Put back to opaque, otherwise the check after the Z order change would see white mixed with
    // what lies beneath.
    ASSERT_EQ(mixer->SetAlpha(0, 1.0f), S_OK);

    // Stream 0 brought over stream 1 hides it.
    ASSERT_EQ(mixer->SetZOrder(0, 5), S_OK);
    ExpectPainted({{120, 90, kWhite}});
    DWORD z = 0;
    ASSERT_EQ(mixer->GetZOrder(0, &z), S_OK);
    EXPECT_EQ(z, 5u);

    // Two streams have the numbers 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(mixer->SetAlpha(2, 1.0f), E_INVALIDARG);  // no third stream
    EXPECT_EQ(mixer->SetAlpha(1, 2.0f), E_INVALIDARG);
    // Inputs are never taken away.
    graph.control->Stop();
    // The graph is stopped by now, so it is not running that causes the refusal; the count may
    // grow but not shrink.
    EXPECT_EQ(config->SetNumberOfStreams(1), VFW_E_WRONG_STATE);
}

// ---- Deinterlacing ------------------------------------------------------------

VMR9VideoDesc Desc(DWORD sampleFormat) {
    VMR9VideoDesc d;
    // The size field must match the record, as the deinterlace calls check it before using the
    // rest.
    d.dwSize = sizeof d;
    d.dwSampleWidth = 768;
    d.dwSampleHeight = 576;
    d.SampleFormat = sampleFormat;
    d.dwFourCC = MEDIASUBTYPE_YUY2.Data1;
    d.InputSampleFreq = {25000, 1000};
    // Twice the input rate: 25 interlaced frames a second hold 50 fields, and each field becomes a
    // picture.
    d.OutputFrameFreq = {50000, 1000};
    return d;
}

TEST_F(Vmr9Test, ListsItsDeinterlaceModesCountFirstThenIds) {
    VMR9VideoDesc desc = Desc(VMR9_SampleFieldInterleavedEvenFirst);
    DWORD count = 0;
    ASSERT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&desc, &count, nullptr), S_OK);
    ASSERT_EQ(count, 7u);
    std::vector<GUID> ids(count);
    // The count goes in as the room in the array and comes out as the number written.
    ASSERT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&desc, &count, ids.data()), S_OK);
    ASSERT_EQ(count, 7u);
    std::vector<DWORD> technologies;
    for (GUID& id : ids) {
        VMR9DeinterlaceCaps caps;
        caps.dwSize = sizeof caps;
        ASSERT_EQ(deinterlace->GetDeinterlaceModeCaps(&id, &desc, &caps), S_OK);
        technologies.push_back(caps.DeinterlaceTechnology);
    }
    EXPECT_EQ(technologies,
              (std::vector<DWORD>{DeinterlaceTech9_BOBLineReplicate, DeinterlaceTech9_BOBVerticalStretch,
                                  DeinterlaceTech9_MedianFiltering, DeinterlaceTech9_EdgeFiltering,
                                  DeinterlaceTech9_FieldAdaptive, DeinterlaceTech9_PixelAdaptive,
                                  DeinterlaceTech9_MotionVectorSteered}));
    // Less room than modes: only what fits is written.
    std::vector<GUID> two(2);
    DWORD room = 2;
    ASSERT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&desc, &room, two.data()), S_OK);
    EXPECT_EQ(room, 2u);
    // A short array gets the head of the same list, in the same order.
    EXPECT_EQ(two[1], ids[1]);

    // Progressive video needs none; a wrong record size is refused.
    VMR9VideoDesc progressive = Desc(VMR9_SampleProgressiveFrame);
    ASSERT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&progressive, &count, nullptr), S_OK);
    EXPECT_EQ(count, 0u);
    VMR9VideoDesc bad = desc;
    bad.dwSize = 20;
    EXPECT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&bad, &count, nullptr), E_INVALIDARG);
    VMR9DeinterlaceCaps badCaps;
    badCaps.dwSize = 36;
    EXPECT_EQ(deinterlace->GetDeinterlaceModeCaps(&ids[0], &desc, &badCaps), E_INVALIDARG);
}

TEST_F(Vmr9Test, SetsAndGetsTheDeinterlaceModeAndPrefs) {
    VMR9VideoDesc desc = Desc(VMR9_SampleFieldInterleavedEvenFirst);
    DWORD count = 7;
    std::vector<GUID> ids(count);
    ASSERT_EQ(deinterlace->GetNumberOfDeinterlaceModes(&desc, &count, ids.data()), S_OK);
    // Starts as a real mode, so GUID_NULL afterwards proves that the call wrote it.
    GUID mode = ids[0];
    // S_FALSE is a success code and would pass a plain SUCCEEDED test; a caller has to compare the
    // result or the GUID to learn that no mode is set.
    ASSERT_EQ(deinterlace->GetDeinterlaceMode(0, &mode), S_FALSE);  // none set
    EXPECT_EQ(mode, GUID_NULL);
    // Setting all streams at once must show when stream 0 is asked for by itself.
    ASSERT_EQ(deinterlace->SetDeinterlaceMode(VMR9_AllStreams, &ids[3]), S_OK);
    ASSERT_EQ(deinterlace->GetDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, ids[3]);
    GUID unknown = GUID::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(deinterlace->SetDeinterlaceMode(0, &unknown), E_INVALIDARG);
    EXPECT_EQ(deinterlace->SetDeinterlaceMode(3, &ids[0]), E_INVALIDARG);  // no such stream

    DWORD prefs = 0;
    ASSERT_EQ(deinterlace->GetDeinterlacePrefs(&prefs), S_OK);
    EXPECT_EQ(prefs, DeinterlacePref9_NextBest);
    ASSERT_EQ(deinterlace->SetDeinterlacePrefs(DeinterlacePref9_BOB), S_OK);
    ASSERT_EQ(deinterlace->GetDeinterlacePrefs(&prefs), S_OK);
    EXPECT_EQ(prefs, DeinterlacePref9_BOB);
    EXPECT_EQ(deinterlace->SetDeinterlacePrefs(0x8), E_INVALIDARG);
}

// Interlaced input, even rows red and odd rows blue, shown 1:1 (a 32 x 16
// frame in a 32 x 16 destination), so each window row is one frame row.
struct DeinterlaceCase {
    const char* name;
    DWORD interlaceFlags;
    DWORD technology;  // 0: no mode set
    bool stillBefore;  // the frame before is the same (else a grey one)
    // More exactly the row that deinterlacing replaces: row 5, or row 4 when the bottom field
    // comes first.
    uint32_t oddRow;   // what an odd row shows
};

TEST_F(Vmr9Test, DeinterlacesInterlacedInputByTheModeSet) {
    const Picture lines = [](LONG, LONG y, LONG, LONG) { return y % 2 == 0 ? kRed : kBlue; };
    const Picture grey = [](LONG, LONG, LONG, LONG) { return kGrey; };
    constexpr DWORD kInterlaced = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
    // A replaced row lies between two rows of the kept field, so anything built from that field
    // takes its colour: row 5 between red rows 4 and 6 turns red. The adaptive modes do so only
    // where the picture moved; after an identical frame they keep the row as it came, blue.
    const std::vector<DeinterlaceCase> cases = {
        {"no mode set", kInterlaced, 0, false, kBlue},
        {"progressive input passes unchanged", 0, DeinterlaceTech9_BOBLineReplicate, false, kBlue},
        {"one field a sample passes unchanged", kInterlaced | AMINTERLACE_1FieldPerSample,
         DeinterlaceTech9_BOBLineReplicate, false, kBlue},
        {"line replicate", kInterlaced, DeinterlaceTech9_BOBLineReplicate, false, kRed},
        {"vertical stretch", kInterlaced, DeinterlaceTech9_BOBVerticalStretch, false, kRed},
        {"median", kInterlaced, DeinterlaceTech9_MedianFiltering, false, kRed},
        {"edge filtering", kInterlaced, DeinterlaceTech9_EdgeFiltering, false, kRed},
        {"pixel adaptive, moving", kInterlaced, DeinterlaceTech9_PixelAdaptive, false, kRed},
        {"pixel adaptive, still", kInterlaced, DeinterlaceTech9_PixelAdaptive, true, kBlue},
        {"field adaptive, moving", kInterlaced, DeinterlaceTech9_FieldAdaptive, false, kRed},
        {"motion steered, still", kInterlaced, DeinterlaceTech9_MotionVectorSteered, true, kBlue},
        // The second field shown when it comes first.
        {"bottom field first", AMINTERLACE_IsInterlaced, DeinterlaceTech9_BOBLineReplicate, false, kBlue},
    };
    // Each case has its own window, graph and renderer, so neither a mode nor a remembered frame
    // passes from one case to the next.
    for (const DeinterlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow small(32, 16);
        TestGraph g;
        ComPtr<IBaseFilter> r = CreateFilter(CLSID_VideoMixingRenderer9);
        ASSERT_TRUE(r);
        // Neither the rendering mode nor a video position is set, so these cases rest on the
        // renderer's defaults for a 32 x 16 window.
        ASSERT_EQ(r.As<IVMRWindowlessControl9>()->SetVideoClippingWindow(small.get()), S_OK);
        if (c.technology != 0) {
            // Modes are set by GUID, so the case's technology is first looked up in the renderer's
            // own list.
            for (const Vmr9DeinterlaceMode& m : Vmr9DeinterlaceModes()) {
                if (m.technology != c.technology) continue;
                GUID id = m.id;
                ASSERT_EQ(r.As<IVMRDeinterlaceControl9>()->SetDeinterlaceMode(0, &id), S_OK);
            }
        }
        const AmMediaType type = Rgb32Info2(32, 16, c.interlaceFlags);
        const Bytes frame = FrameOf(Layout::Rgb32BottomUp, 32, 16, lines);
        // The first frame is what the adaptive modes compare the second with: the same picture
        // counts as still, plain grey as movement.
        const Bytes before = c.stillBefore ? frame : FrameOf(Layout::Rgb32BottomUp, 32, 16, grey);
        RunFeeds(g, r.get(), {Feed{type, {before, frame}, u"VMR Input0"}});
        const SurfaceImage image = Pixels(small.get());
        // With interlaced input and no first-field flag, the odd rows are the field that is kept.
        // Without a mode the frame passes as it is, so the usual rows are checked then.
        const bool bottomFirst = (c.interlaceFlags & AMINTERLACE_IsInterlaced) != 0 &&
                                 (c.interlaceFlags & AMINTERLACE_Field1First) == 0 && c.technology != 0;
        // The kept field's rows are as they came.
        EXPECT_EQ(At(image, 5, bottomFirst ? 5 : 4), bottomFirst ? kBlue : kRed);
        EXPECT_EQ(At(image, 5, bottomFirst ? 4 : 5), c.oddRow);
        GUID actual;
        ASSERT_EQ(r.As<IVMRDeinterlaceControl9>()->GetActualDeinterlaceMode(0, &actual), S_OK);
        // The mode in use is not always the mode set. It is GUID_NULL when none was set, when the
        // input is progressive, and when each sample holds a single field, since none of these
        // leaves two fields to separate.
        EXPECT_EQ(actual != GUID_NULL, c.technology != 0 &&
                                           (c.interlaceFlags & AMINTERLACE_1FieldPerSample) == 0 &&
                                           c.interlaceFlags != 0);
    }
}

}  // namespace
}  // namespace win
