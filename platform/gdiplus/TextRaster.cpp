/*
 * Splits UTF-16 text into lines of code points, matches a family and style to a font file through
 * fontconfig, and renders glyphs with FreeType into a caller's coverage mask. SetFont has to
 * succeed before measuring or drawing: without a selected face the font measures are 0 and
 * DrawLine leaves the mask alone. Opened faces stay cached until the rasteriser goes, and a face
 * keeps its size and transform between uses, so SetFont sets both again on every selection.
 * Measuring and drawing load glyphs through the same helper, which keeps their advances in step.
 */
#include "platform/gdiplus/TextRaster.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/win32/WinString.h"

namespace win {

namespace {

// Lower-case ASCII, for comparing family names.
std::string Folded(std::string text) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z and pass through unchanged, so names
    // in other scripts match only when their bytes are equal.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

struct TextRasterizer::Impl {
    FT_Library library = nullptr;
    // A configuration of our own (not fontconfig's process-wide one), freed
    // with the rasteriser.
    FcConfig* config = nullptr;
    // Open faces by font file and index within the file. The map owns them; `face` below merely
    // points at one of them.
    std::map<std::pair<std::string, int>, FT_Face> faces;
    FT_Face face = nullptr;
    int pixels = 0;
    TextRasterStyle style;
    // The style asks for bold but the matched face is not bold, so LoadGlyph thickens the
    // outlines.
    bool synthBold = false;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;

    // A failed library or configuration is left null rather than reported here; Find then returns
    // no face, and so SetFont and HasFamily return false.
    Impl() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        config = FcInitLoadConfigAndFonts();
    }
    ~Impl() {
        // Faces go before the library, because FT_Done_FreeType also destroys the faces still open
        // in it and their pointers would then dangle.
        for (auto& [key, f] : faces)
            FT_Done_Face(f);
        if (library != nullptr) FT_Done_FreeType(library);
        if (config != nullptr) FcConfigDestroy(config);
    }

    // The face fontconfig matches for the family and styles, or nullptr.
    // bold and italic say whether the face itself has the style. With
    // strict, the face's family must be the one asked for or one the
    // configuration names before its generic fallbacks.
    FT_Face Find(const std::u16string& family, bool wantBold, bool wantItalic, bool strict, bool& bold,
                 bool& italic) {
        if (library == nullptr || config == nullptr) return nullptr;
        const std::string name = WideToUtf8(family.empty() ? u"Arial" : family);
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) return nullptr;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, wantBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, wantItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // The configuration's rules edit the pattern's family list here, adding aliases and
        // fallbacks around the requested name. The strict check below reads that edited list.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        std::vector<std::string> accepted;
        if (strict) {
            // The family itself, and what the rules put in its place before
            // the fallbacks that any unknown family gets.
            const std::vector<std::string>& common = Fallbacks();
            std::vector<std::string> names = Families(pattern);
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The first name is kept even if it is itself a common fallback, since it was
                // asked for. With names {arial, liberation sans, dejavu sans} and dejavu sans
                // among the fallbacks, the first two are accepted.
                if (i > 0 && std::find(common.begin(), common.end(), names[i]) != common.end()) break;
                accepted.push_back(names[i]);
            }
        }
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return nullptr;
        if (strict) {
            bool known = false;
            FcChar8* value = nullptr;
            // A font can carry several family names, for instance in different languages; one
            // accepted name is enough.
            for (int i = 0; !known && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
                known = std::find(accepted.begin(), accepted.end(),
                                  Folded(reinterpret_cast<const char*>(value))) != accepted.end();
            if (!known) {
                FcPatternDestroy(match);
                return nullptr;
            }
        }
        FcChar8* file = nullptr;
        int index = 0;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        FT_Face found = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            // `file` points into the match pattern, so the key takes a copy before the pattern is
            // destroyed.
            const std::pair<std::string, int> key{reinterpret_cast<const char*>(file), index};
            auto it = faces.find(key);
            if (it != faces.end()) {
                found = it->second;
            } else if (FT_New_Face(library, key.first.c_str(), index, &found) == 0) {
                faces.emplace(key, found);
            } else {
                found = nullptr;
            }
        }
        FcPatternDestroy(match);
        // Anything lighter than bold, semi-bold included, counts as not bold and gets thickened
        // when bold was asked for. Oblique faces count as italic.
        bold = weight >= FC_WEIGHT_BOLD;
        italic = slant != FC_SLANT_ROMAN;
        return found;
    }

    // The pattern's families, folded, in order.
    static std::vector<std::string> Families(FcPattern* pattern) {
        std::vector<std::string> names;
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            names.push_back(Folded(reinterpret_cast<const char*>(value)));
        return names;
    }

    // The families the configuration gives a family it does not know.
    const std::vector<std::string>& Fallbacks() {
        // Worked out once per rasteriser. Find has already checked that config is not null before
        // it calls this.
        if (fallbacksKnown) return fallbacks;
        fallbacksKnown = true;
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) return fallbacks;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("pixhaul unknown family"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        fallbacks = Families(pattern);
        // Drops the made-up name at the front, leaving what the rules added for it.
        if (!fallbacks.empty()) fallbacks.erase(fallbacks.begin());
        FcPatternDestroy(pattern);
        return fallbacks;
    }
    std::vector<std::string> fallbacks;
    bool fallbacksKnown = false;

    // Loads the character into the face's single glyph slot, overwriting the previous glyph. A
    // character the font lacks normally loads the font's missing-glyph shape rather than failing.
    bool LoadGlyph(char32_t c) {
        if (FT_Load_Char(face, c, loadFlags) != 0) return false;
        // The strength is in 1/64 pixel, a 24th of the size but at least one pixel: 48 pixels
        // gives 128, or 2 pixels, while 12 pixels gives 32, raised to 64. Embedded bitmaps have no
        // outline to thicken. The advance is not changed.
        if (synthBold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, std::max<FT_Pos>(64, pixels * 64 / 24));
        return true;
    }
};

TextRasterizer::TextRasterizer() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
TextRasterizer::~TextRasterizer() = default;

std::vector<std::u32string> TextRasterizer::Lines(const std::u16string& text) {
    // Starts with one line, so empty text gives one empty line, and text ending in a line break
    // gives an empty last line.
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            lines.emplace_back();
            continue;
        }
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. An unpaired surrogate is passed on as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        lines.back().push_back(c);
    }
    return lines;
}

bool TextRasterizer::HasFamily(const std::u16string& family) {
    bool bold = false;
    bool italic = false;
    // The lookup may open and cache a face, but it leaves the selected font alone.
    return impl_->Find(family, false, false, true, bold, italic) != nullptr;
}

bool TextRasterizer::SetFont(const std::u16string& family, int pixels, const TextRasterStyle& style,
                             bool strict) {
    Impl& d = *impl_;
    bool faceBold = false;
    bool faceItalic = false;
    d.face = d.Find(family, style.bold, style.italic, strict, faceBold, faceItalic);
    if (d.face == nullptr) return false;
    d.pixels = std::clamp(pixels, 1, 1000);
    if (FT_Set_Pixel_Sizes(d.face, 0, static_cast<FT_UInt>(d.pixels)) != 0) {
        d.face = nullptr;
        return false;
    }
    d.style = style;
    // The hinting target has to suit the render mode DrawLine picks from the same `mono` flag.
    d.loadFlags = FT_LOAD_DEFAULT | (style.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    d.synthBold = style.bold && !faceBold;
    if (style.italic && !faceItalic) {
        // The matrix is 16.16 fixed point: 0x366A is about 0.21, so a point 40 pixels above the
        // baseline moves about 8.5 pixels to the right.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        FT_Set_Transform(d.face, &shear, nullptr);
    } else {
        // The cached face may still hold the shear of an earlier italic selection, so upright use
        // has to clear it.
        FT_Set_Transform(d.face, nullptr, nullptr);
    }
    return true;
}

int TextRasterizer::Pixels() const {
    return impl_->pixels;
}

int TextRasterizer::Ascender() const {
    // FreeType's metrics are in 1/64 pixel; the shift rounds down to whole pixels.
    return impl_->face ? static_cast<int>(impl_->face->size->metrics.ascender >> 6) : 0;
}

int TextRasterizer::LineHeight() const {
    return impl_->face ? std::max(1, static_cast<int>(impl_->face->size->metrics.height >> 6)) : 0;
}

int TextRasterizer::LineWidth(const std::u32string& line) {
    if (impl_->face == nullptr) return 0;
    int w = 0;
    // Each advance is cut to whole pixels before adding, as DrawLine does when it moves its pen.
    // Characters that fail to load add nothing.
    for (char32_t c : line)
        if (impl_->LoadGlyph(c)) w += static_cast<int>(impl_->face->glyph->advance.x >> 6);
    return w;
}

void TextRasterizer::DrawLine(const std::u32string& line, int penX, int baseline, std::vector<uint8_t>& mask,
                              int w, int h) {
    Impl& d = *impl_;
    // The mask is w * h bytes, row by row without padding. The product is taken in size_t so that
    // large sizes do not overflow int.
    if (d.face == nullptr || w <= 0 || h <= 0 ||
        mask.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return;
    const int start = penX;
    FT_Face face = d.face;
    for (char32_t c : line) {
        if (!d.LoadGlyph(c)) continue;
        if (FT_Render_Glyph(face->glyph, d.style.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int gx = penX + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while mask rows count downwards: baseline 20
        // and top 14 start the glyph at row 6.
        const int gy = baseline - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int y = gy + static_cast<int>(r);
            if (y < 0 || y >= h) continue;
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = gx + static_cast<int>(col);
                if (x < 0 || x >= w) continue;
                uint8_t v = 0;
                // One-bit bitmaps pack eight pixels a byte, leftmost in the highest bit: column 10
                // is bit 0x20 of byte 1. The bitmap's own mode is tested, not the style, because
                // an embedded bitmap can be one-bit in either style.
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    v = (src[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
                else
                    v = src[col];
                uint8_t& m = mask[static_cast<std::size_t>(y) * w + x];
                // Neighbouring glyph boxes can overlap, above all when slanted; taking the maximum
                // keeps one glyph's empty pixels from erasing another.
                m = std::max(m, v);
            }
        }
        penX += static_cast<int>(face->glyph->advance.x >> 6);
    }
    // Underline below the baseline, strike-out through the middle of the
    // lower-case letters.
    const int thick = std::max(1, d.pixels / 16);
    // Fills `thick` rows from y0 down, between the starting pen and the pen after the last glyph,
    // clipped to the mask.
    auto bar = [&](int y0) {
        for (int y = y0; y < y0 + thick; ++y) {
            if (y < 0 || y >= h) continue;
            for (int x = std::max(0, start); x < std::min(w, penX); ++x)
                mask[static_cast<std::size_t>(y) * w + x] = 255;
        }
    };
    if (d.style.underline) bar(baseline + std::max(1, d.pixels / 10));
    // With an ascender of 20 the bar starts 6 rows above the baseline.
    if (d.style.strikeout) bar(baseline - Ascender() * 3 / 10);
}

}  // namespace win
