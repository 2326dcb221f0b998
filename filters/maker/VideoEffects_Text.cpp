// Text logos of the video-effects filter: the platform's text rasteriser
// (FreeType, faces found through fontconfig) draws the glyphs into a
// coverage mask, then they are coloured (plain or gradient), laid on the
// background shape, rotated and flipped into a picture with alpha that
// DrawPicture blends into the frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "filters/maker/VideoEffects_Parts.h"
#include "platform/gdiplus/TextRaster.h"
#include "platform/win32/WinString.h"

namespace filters::video_effects {

using pixhaul::TMWTextAlign;
using pixhaul::TMWTextAntialiasingMode;
using pixhaul::TMWTextEffectMode;
using pixhaul::TMWTextFlipMode;
using pixhaul::TMWTextGradientMode;
using pixhaul::TMWTextRotationMode;
using pixhaul::TMWTextShapeType;

namespace {

void ColorBytes(int32_t color, uint8_t out[3]) {
    const auto c = static_cast<uint32_t>(color);
    out[0] = static_cast<uint8_t>(c >> 16);
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c);
}

// The coverage under the text that an effect mode adds: the mask widened by
// reach pixels (outlines; a halo also fades out over its reach), or moved by
// reach pixels right and down (the outer shadow, also that of the inner and
// outer mode).
void MakeRing(TMWTextEffectMode mode, int reach, const std::vector<uint8_t>& mask, int w, int h,
              std::vector<uint8_t>& ring, std::vector<uint8_t>& work) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    ring.assign(n, 0);
    if (mode == TMWTextEffectMode::bm_outer || mode == TMWTextEffectMode::bm_inner_and_outer) {
        for (int y = reach; y < h; ++y)
            for (int x = reach; x < w; ++x)
                ring[static_cast<std::size_t>(y) * w + x] =
                    mask[static_cast<std::size_t>(y - reach) * w + x - reach];
        return;
    }
    // The widening: a square maximum filter, rows then columns.
    work.assign(n, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t m = 0;
            for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach); ++k)
                m = std::max(m, mask[static_cast<std::size_t>(y) * w + k]);
            work[static_cast<std::size_t>(y) * w + x] = m;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t m = 0;
            for (int k = std::max(0, y - reach); k <= std::min(h - 1, y + reach); ++k)
                m = std::max(m, work[static_cast<std::size_t>(k) * w + x]);
            ring[static_cast<std::size_t>(y) * w + x] = m;
        }
    if (mode != TMWTextEffectMode::bm_halo) return;
    // The halo: a box blur of the widened mask over its reach, so it fades.
    work = ring;
    const int d = 2 * reach + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += work[static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
            ring[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(sum / d);
        }
    work = ring;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += work[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
            ring[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(sum / d);
        }
}

// The relief of the inner and embossed modes: the mask's mean over the
// (2 reach + 1) square round each pixel, the outside of the box counting as
// empty. It is 255 deeper inside the glyphs than reach, 0 farther outside,
// and ramps evenly across each edge; separable running sums.
void MakeRelief(int reach, const std::vector<uint8_t>& mask, int w, int h, std::vector<uint8_t>& relief,
                std::vector<int32_t>& sums) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    sums.assign(n, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = mask.data() + static_cast<std::size_t>(y) * w;
        int32_t* out = sums.data() + static_cast<std::size_t>(y) * w;
        int32_t sum = 0;
        for (int k = 0; k < std::min(reach, w); ++k)
            sum += in[k];
        for (int x = 0; x < w; ++x) {
            if (x + reach < w) sum += in[x + reach];
            out[x] = sum;
            if (x - reach >= 0) sum -= in[x - reach];
        }
    }
    relief.assign(n, 0);
    const int area = (2 * reach + 1) * (2 * reach + 1);
    std::vector<int32_t> column(static_cast<std::size_t>(w), 0);
    for (int k = 0; k < std::min(reach, h); ++k)
        for (int x = 0; x < w; ++x)
            column[static_cast<std::size_t>(x)] += sums[static_cast<std::size_t>(k) * w + x];
    for (int y = 0; y < h; ++y) {
        const int32_t* add = y + reach < h ? sums.data() + static_cast<std::size_t>(y + reach) * w : nullptr;
        const int32_t* sub = y - reach >= 0 ? sums.data() + static_cast<std::size_t>(y - reach) * w : nullptr;
        uint8_t* out = relief.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            int32_t& c = column[static_cast<std::size_t>(x)];
            if (add != nullptr) c += add[x];
            out[x] = static_cast<uint8_t>((c + area / 2) / area);
            if (sub != nullptr) c -= sub[x];
        }
    }
}

// a + (b - a) * t / 255, rounded.
uint8_t Mix(int a, int b, int t) {
    const int d = (b - a) * t;
    return static_cast<uint8_t>(a + (d + (d >= 0 ? 127 : -127)) / 255);
}

}  // namespace

struct TextRenderer::Impl {
    win::TextRasterizer raster;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> ring;
    std::vector<uint8_t> work;
    std::vector<uint8_t> relief;
    std::vector<int32_t> sums;
};

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;

bool TextRenderer::Render(const CMWTextLogo& logo, const std::u16string& text, const std::u16string& fontName,
                          Picture& picture) {
    picture.width = picture.height = 0;
    if (text.empty()) return false;
    // The style flags in the order of the component's font styles: bold,
    // italic, underline, strike-out.
    const bool wantBold = logo.FontStyle1 != 0;
    const bool wantItalic = logo.FontStyle2 != 0;
    const bool underline = logo.FontStyle3 != 0;
    const bool strike = logo.FontStyle4 != 0;
    // Font sizes are points at 96 pixels an inch.
    const int pixels = std::clamp(static_cast<int>(std::lround(logo.FontSize * 96.0 / 72.0)), 1, 1000);
    // Antialiasing off for the two single-bit-per-pixel hints.
    const auto aa = static_cast<TMWTextAntialiasingMode>(logo.Antialiasing);
    const bool mono = aa == TMWTextAntialiasingMode::am_SingleBitPerPixelGridFit ||
                      aa == TMWTextAntialiasingMode::am_SingleBitPerPixel;
    win::TextRasterizer& raster = impl_->raster;
    if (!raster.SetFont(fontName, pixels, win::TextRasterStyle{wantBold, wantItalic, underline, strike, mono}))
        return false;
    const int ascender = raster.Ascender();
    const int lineHeight = raster.LineHeight();
    const std::vector<std::u32string> lines = win::TextRasterizer::Lines(text);

    // Line widths by the glyphs' advances.
    std::vector<int> widths;
    int textWidth = 0;
    for (const std::u32string& line : lines) {
        const int w = raster.LineWidth(line);
        widths.push_back(w);
        textWidth = std::max(textWidth, w);
    }
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    const auto mode = static_cast<TMWTextEffectMode>(logo.EffectMode);
    const bool ringed = mode == TMWTextEffectMode::bm_outline ||
                        mode == TMWTextEffectMode::bm_filled_outline || mode == TMWTextEffectMode::bm_halo ||
                        mode == TMWTextEffectMode::bm_outer || mode == TMWTextEffectMode::bm_inner_and_outer;
    // The modes drawn inside the glyphs, from their relief (MakeRelief):
    // inner (and the inner part of inner and outer) mixes the effect colour
    // into the text's colour, fully at the glyphs' edge and fading to none
    // at reach pixels inside; embossed lights the edges that face the top
    // left (towards white) and shades those that face the bottom right
    // (towards the effect colour) by the relief's slope along that diagonal,
    // a bevel reach pixels wide; deeper inside the text keeps its colour.
    const bool inner = mode == TMWTextEffectMode::bm_inner || mode == TMWTextEffectMode::bm_inner_and_outer;
    const bool embossed = mode == TMWTextEffectMode::bm_embossed;
    // EffectParam1: the outline's width, the halo's reach, the shadow's
    // offset, or the depth of the inner glow and the bevel, in pixels
    // (1..32, default 2); EffectParam2: their colour (TColor).
    const int reach = ringed || inner || embossed
                          ? (logo.EffectParam1 >= 1 && logo.EffectParam1 <= 32 ? logo.EffectParam1 : 2)
                          : 0;
    // Only what is drawn outside the glyphs needs room round them.
    const int pad = std::max(2, pixels / 8) + (ringed ? reach : 0);
    // The box: the rectangle's size when it is on, else the text and a margin.
    const bool rect = logo.RectParam1 > 0 && logo.RectParam2 > 0;
    const int boxW = std::clamp(rect ? logo.RectParam1 : textWidth + 2 * pad + pixels / 4, 1, 8192);
    const int boxH = std::clamp(rect ? logo.RectParam2 : textHeight + 2 * pad, 1, 8192);
    std::vector<uint8_t>& mask = impl_->mask;
    mask.assign(static_cast<std::size_t>(boxW) * static_cast<std::size_t>(boxH), 0);
    const int originY = rect ? (boxH - textHeight) / 2 : pad;
    const auto align = static_cast<TMWTextAlign>(logo.Align);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const int width = widths[li];
        int penX = pad;
        if (align == TMWTextAlign::al_center)
            penX = (boxW - width) / 2;
        else if (align == TMWTextAlign::al_right)
            penX = boxW - pad - width;
        const int baseline = originY + static_cast<int>(li) * lineHeight + ascender;
        raster.DrawLine(lines[li], penX, baseline, mask, boxW, boxH);
    }
    std::vector<uint8_t>& ring = impl_->ring;
    if (ringed) MakeRing(mode, reach, mask, boxW, boxH, ring, impl_->work);
    std::vector<uint8_t>& relief = impl_->relief;
    if (inner || embossed) MakeRelief(reach, mask, boxW, boxH, relief, impl_->sums);
    auto reliefAt = [&](int x, int y) -> int {
        return x < 0 || y < 0 || x >= boxW || y >= boxH ? 0 : relief[static_cast<std::size_t>(y) * boxW + x];
    };
    uint8_t effect[3];
    ColorBytes(logo.EffectParam2, effect);

    // Colours: the font colour, or the gradient from colour 1 to colour 2.
    uint8_t font[3];
    uint8_t back[3];
    uint8_t g1[3];
    uint8_t g2[3];
    ColorBytes(logo.FontColor, font);
    ColorBytes(logo.BackgroundColor, back);
    ColorBytes(logo.GradientColor1, g1);
    ColorBytes(logo.GradientColor2, g2);
    const bool gradient = logo.GradientEnabled != 0;
    const auto gmode = static_cast<TMWTextGradientMode>(logo.GradientMode);
    const bool background = logo.TransparentBackground == 0;
    const bool ellipse =
        logo.ShapeEnabled != 0 && logo.ShapeType == static_cast<int32_t>(TMWTextShapeType::st_ellipse);
    const int opacity = std::clamp(logo.Transparency, 0, 255);

    // Laid out, then rotated (clockwise) and flipped on the way into the picture.
    const auto rotation = static_cast<TMWTextRotationMode>(logo.Rotation);
    const bool quarter = rotation == TMWTextRotationMode::rm_90 || rotation == TMWTextRotationMode::rm_270;
    picture.width = quarter ? boxH : boxW;
    picture.height = quarter ? boxW : boxH;
    picture.bgra.resize(static_cast<std::size_t>(boxW) * static_cast<std::size_t>(boxH) * 4);
    const auto flip = static_cast<TMWTextFlipMode>(logo.Flip);
    const bool flipX = flip == TMWTextFlipMode::fm_x || flip == TMWTextFlipMode::fm_x_and_y;
    const bool flipY = flip == TMWTextFlipMode::fm_y || flip == TMWTextFlipMode::fm_x_and_y;
    const double cx = (boxW - 1) / 2.0;
    const double cy = (boxH - 1) / 2.0;
    for (int y = 0; y < boxH; ++y)
        for (int x = 0; x < boxW; ++x) {
            int cov = mask[static_cast<std::size_t>(y) * boxW + x];
            const int rc = ringed ? ring[static_cast<std::size_t>(y) * boxW + x] : 0;
            // Hollow letters: the outline alone, in the text's colour.
            if (mode == TMWTextEffectMode::bm_outline) cov = std::max(0, rc - cov);
            const bool under = ringed && mode != TMWTextEffectMode::bm_outline;
            uint8_t colour[3];
            if (gradient) {
                double t = 0;
                switch (gmode) {
                    case TMWTextGradientMode::gm_vertical:
                        t = boxH > 1 ? double(y) / (boxH - 1) : 0;
                        break;
                    case TMWTextGradientMode::gm_forward_diagonal:
                        t = boxW + boxH > 2 ? double(x + y) / (boxW + boxH - 2) : 0;
                        break;
                    case TMWTextGradientMode::gm_backward_diagonal:
                        t = boxW + boxH > 2 ? double(boxW - 1 - x + y) / (boxW + boxH - 2) : 0;
                        break;
                    default:
                        t = boxW > 1 ? double(x) / (boxW - 1) : 0;
                        break;
                }
                for (int c = 0; c < 3; ++c)
                    colour[c] = static_cast<uint8_t>(std::lround(g1[c] + (g2[c] - g1[c]) * t));
            } else {
                colour[0] = font[0];
                colour[1] = font[1];
                colour[2] = font[2];
            }
            if (inner) {
                const int glow = std::min(255, (255 - reliefAt(x, y)) * (2 * reach + 1) / reach);
                for (int c = 0; c < 3; ++c)
                    colour[c] = Mix(colour[c], effect[c], glow);
            } else if (embossed) {
                const int slope = std::clamp(
                    (reliefAt(x + 1, y + 1) - reliefAt(x - 1, y - 1)) * (2 * reach + 1) / 2, -255, 255);
                for (int c = 0; c < 3; ++c)
                    colour[c] = slope >= 0 ? Mix(colour[c], 255, slope) : Mix(colour[c], effect[c], -slope);
            }
            bool inShape = background;
            if (background && ellipse) {
                const double dx = (x - cx) / std::max(cx, 0.5);
                const double dy = (y - cy) / std::max(cy, 0.5);
                inShape = dx * dx + dy * dy <= 1.0;
            }
            // Layers from the bottom: background, the effect's ring or
            // shadow, the text; colours blended by coverage, alphas joined.
            uint8_t out[4];
            double alpha = inShape ? 1.0 : 0.0;
            double col[3] = {inShape ? back[0] * 1.0 : 0, inShape ? back[1] * 1.0 : 0,
                             inShape ? back[2] * 1.0 : 0};
            auto layer = [&](const uint8_t* c, int coverage) {
                const double a = coverage / 255.0;
                const double joined = a + alpha * (1 - a);
                if (joined <= 0) return;
                for (int k = 0; k < 3; ++k)
                    col[k] = (c[k] * a + col[k] * alpha * (1 - a)) / joined;
                alpha = joined;
            };
            if (under) layer(effect, rc);
            layer(colour, cov);
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>(std::lround(col[k]));
            out[3] = static_cast<uint8_t>(std::lround(alpha * 255));
            out[3] = static_cast<uint8_t>((out[3] * opacity + 127) / 255);
            // Where (x, y) goes: flip first, then rotate.
            const int fx = flipX ? boxW - 1 - x : x;
            const int fy = flipY ? boxH - 1 - y : y;
            int px = fx;
            int py = fy;
            switch (rotation) {
                case TMWTextRotationMode::rm_90:
                    px = boxH - 1 - fy;
                    py = fx;
                    break;
                case TMWTextRotationMode::rm_180:
                    px = boxW - 1 - fx;
                    py = boxH - 1 - fy;
                    break;
                case TMWTextRotationMode::rm_270:
                    px = fy;
                    py = boxW - 1 - fx;
                    break;
                default:
                    break;
            }
            std::copy(out, out + 4,
                      picture.bgra.begin() + static_cast<std::ptrdiff_t>(
                                                 (static_cast<std::size_t>(py) * picture.width + px) * 4));
        }
    return true;
}

std::u16string FormatDateTime(const std::u16string& format, int year, int month, int day, int hour,
                              int minute, int second, int millisecond) {
    const std::u16string f = format.empty() ? u"yyyy-mm-dd hh:nn:ss" : format;
    std::u16string out;
    auto num = [&out](int v, int digits) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digits, v);
        for (const char* p = buf; *p != 0; ++p)
            out.push_back(static_cast<char16_t>(*p));
    };
    auto lower = [](char16_t c) -> char16_t {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    bool afterHour = false;
    for (std::size_t i = 0; i < f.size();) {
        const char16_t c = lower(f[i]);
        if (f[i] == u'"' || f[i] == u'\'') {
            const char16_t quote = f[i];
            std::size_t j = i + 1;
            while (j < f.size() && f[j] != quote)
                out.push_back(f[j++]);
            i = j < f.size() ? j + 1 : j;
            continue;
        }
        std::size_t run = 1;
        while (i + run < f.size() && lower(f[i + run]) == c)
            ++run;
        switch (c) {
            case u'y':
                if (run >= 4)
                    num(year, 4);
                else
                    num(year % 100, 2);
                break;
            case u'm':
                if (afterHour)
                    num(minute, run >= 2 ? 2 : 1);
                else
                    num(month, run >= 2 ? 2 : 1);
                break;
            case u'd':
                num(day, run >= 2 ? 2 : 1);
                break;
            case u'h':
                num(hour, run >= 2 ? 2 : 1);
                break;
            case u'n':
                num(minute, run >= 2 ? 2 : 1);
                break;
            case u's':
                num(second, run >= 2 ? 2 : 1);
                break;
            case u'z':
                num(millisecond, run >= 3 ? 3 : 1);
                break;
            default:
                out.append(f, i, run);
                break;
        }
        if (c == u'h')
            afterHour = true;
        else if (c != u':' && c != u' ' && c != u'm')
            afterHour = false;
        if (c == u'm') afterHour = false;
        i += run;
    }
    return out;
}

}  // namespace filters::video_effects
