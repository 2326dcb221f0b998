// Text into coverage masks: faces found through fontconfig, glyphs rendered
// by FreeType. GDI+'s DrawString and the video-effects filter's text logos
// both draw through it.
//
// A family name resolves as fontconfig resolves it ("Arial" to a
// metric-compatible face where Arial itself is missing). A strict lookup
// accepts only the family asked for or one fontconfig's rules put in its
// place; a plain lookup takes whatever face fontconfig offers.
//
// Thread contract: one thread at a time per rasteriser; each keeps its own
// fontconfig configuration, FreeType library and the faces it opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win {

struct TextRasterStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    // One bit a pixel (no antialiasing).
    bool mono = false;
};

class TextRasterizer {
public:
    TextRasterizer();
    ~TextRasterizer();
    TextRasterizer(const TextRasterizer&) = delete;
    TextRasterizer& operator=(const TextRasterizer&) = delete;

    // The code points of UTF-16 text, lines split at CR, LF or CR LF.
    static std::vector<std::u32string> Lines(const std::u16string& text);

    // Whether fontconfig knows the family (strictly, as the top says).
    bool HasFamily(const std::u16string& family);
    // Selects the face of the family (empty: "Arial") and style at `pixels`
    // pixels an em (1..1000). False when no face is found (with `strict`,
    // when the family is unknown) or the size is refused.
    bool SetFont(const std::u16string& family, int pixels, const TextRasterStyle& style, bool strict = false);
    // The selected font's measures, in pixels.
    int Pixels() const;
    int Ascender() const;
    int LineHeight() const;
    // The line's width by its glyphs' advances.
    int LineWidth(const std::u32string& line);
    // Draws the line with its pen starting at (penX, baseline) into a
    // w x h coverage mask (each pixel keeps the larger coverage), with the
    // underline and strike-out bars of the style.
    void DrawLine(const std::u32string& line, int penX, int baseline, std::vector<uint8_t>& mask, int w, int h);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace win
