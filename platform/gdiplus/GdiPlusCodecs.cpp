// GDI+ image codecs: the encoder list, saving and loading files.
//
// BMP is ours; JPEG goes through TurboJPEG, PNG through libpng's simplified
// API, TIFF through libtiff and GIF through giflib.
//
// Files are outside input. A decoder allocates its picture only once the
// header has passed two checks: the picture is within the ceiling below, and
// the file's bytes can hold it (each format's greatest compression ratio
// applied to the bytes there are). So a small file never costs more than a
// small picture, and no file costs more than the ceiling.
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>

#include "platform/gdiplus/GdiPlusInternal.h"
#include "platform/win32/WinFile.h"

namespace win {
namespace gdiplus_detail {
namespace {

// The largest picture a file may decode to: 2^26 pixels (8192 x 8192, or
// 256 MB at 32 bits a pixel), each side at most 65535.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 26;
// Both limits apply together: at the full width of 65535 a picture may have 1024 rows (67,107,840
// pixels), but not 1025.
constexpr uint64_t kMaxDecodedSide = 65535;

// The most bytes each coding can unpack from one byte of the file: deflate
// 1032 (PNG, and TIFF's deflate), LZW below 4096 (GIF and TIFF's LZW; TIFF's
// other codings unpack less).
constexpr uint64_t kDeflateRatio = 1032;
constexpr uint64_t kLzwRatio = 4096;

// The sides are tested before the product is formed, so it is at most 65535 * 65535 and cannot
// wrap 64 bits, whatever a header claims. Zero sides fail too, which lets the readers divide by
// the width later.
bool WithinCeiling(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           width * height <= kMaxDecodedPixels;
}

// Whether `fileBytes` unpacked at `ratio` can make `neededBytes`.
bool CanHold(uint64_t fileBytes, uint64_t ratio, uint64_t neededBytes) {
    // The added byte makes the test slightly generous, so rounding does not refuse a real file. At
    // ratio 1032, 1000 bytes may stand for up to 1001 * 1032 = 1,033,032. Passing shows that a
    // size is possible, not that the data is sound; the decoders find that out.
    return neededBytes <= (fileBytes + 1) * ratio;
}

// The platform's published encoder class identifiers.
constexpr CLSID kBmpEncoder = GUID::Parse("{557CF400-1A04-11D3-9A73-0000F81EF32E}");
constexpr CLSID kJpegEncoder = GUID::Parse("{557CF401-1A04-11D3-9A73-0000F81EF32E}");
constexpr CLSID kGifEncoder = GUID::Parse("{557CF402-1A04-11D3-9A73-0000F81EF32E}");
constexpr CLSID kTiffEncoder = GUID::Parse("{557CF405-1A04-11D3-9A73-0000F81EF32E}");
constexpr CLSID kPngEncoder = GUID::Parse("{557CF406-1A04-11D3-9A73-0000F81EF32E}");

// One row of the table serves both the encoder list and the check of a caller's class identifier.
// Loading does not consult it: LoadBitmapFromFile compares signatures of its own, so a new format
// has to be added there as well.
struct CodecEntry {
    CLSID clsid;
    GUID format;
    std::u16string_view name;
    std::u16string_view description;
    std::u16string_view extensions;
    std::u16string_view mime;
    DWORD sigCount;
    DWORD sigSize;
    std::string_view patterns;  // sigCount patterns of sigSize bytes
};

using namespace std::string_view_literals;

// The order here is the order callers see in the list. The sv suffix matters for TIFF, whose
// signatures contain zero bytes at which a plain string would end. Each patterns text must hold
// sigCount * sigSize bytes, since that many are copied: 2 * 4 = 8 for TIFF.
const std::array<CodecEntry, 5> kEncoders = {{
    {kBmpEncoder, ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp", 1, 2,
     "BM"sv},
    {kJpegEncoder, ImageFormatJPEG, u"Built-in JPEG Codec", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF",
     u"image/jpeg", 1, 2, "\xFF\xD8"sv},
    {kGifEncoder, ImageFormatGIF, u"Built-in GIF Codec", u"GIF", u"*.GIF", u"image/gif", 2, 6,
     "GIF89aGIF87a"sv},
    {kTiffEncoder, ImageFormatTIFF, u"Built-in TIFF Codec", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff", 2, 4,
     "II\x2A\x00MM\x00\x2A"sv},
    {kPngEncoder, ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png", 1, 8,
     "\x89PNG\r\n\x1A\n"sv},
}};

// Counts the terminating zero as well, so u"BMP" takes (3 + 1) * 2 = 8 bytes.
size_t TextBytes(std::u16string_view s) {
    return (s.size() + 1) * sizeof(WCHAR);
}

// The bytes of the whole ImageCodecInfo block: the array, then every text,
// then every signature pattern and mask.
size_t EncoderBlockSize() {
    // This sum must agree byte for byte with what GdipGetImageEncoders writes, because that call
    // tests the caller's buffer against it once and then fills without further checks. The factor
    // 2 covers pattern and mask: GIF takes 2 * 2 * 6 = 24 bytes.
    size_t bytes = sizeof(ImageCodecInfo) * kEncoders.size();
    for (const CodecEntry& e : kEncoders)
        bytes += TextBytes(e.name) + TextBytes(e.description) + TextBytes(e.extensions) + TextBytes(e.mime) +
                 2 * static_cast<size_t>(e.sigCount) * e.sigSize;
    return bytes;
}

// ---- Pixels in a codec's layout ---------------------------------------------

// The bitmap's rows, top first, packed contiguously in `format`.
std::vector<uint8_t> Pack(const Bitmap& b, PixelFormat format, size_t* rowBytes) {
    *rowBytes = static_cast<size_t>(b.Width()) * (GetPixelFormatSize(format) / 8);
    // Rows here have no padding, unlike those sized by AlignedStride: 5 pixels at 24 bits take 15
    // bytes, not 16. The codecs therefore need the row length that goes back through rowBytes.
    std::vector<uint8_t> out(*rowBytes * static_cast<size_t>(b.Height()));
    for (INT y = 0; y < b.Height(); ++y)
        ConvertRow(b.Row(y), b.Format(), out.data() + static_cast<size_t>(y) * *rowBytes, format, b.Width());
    return out;
}

// ---- Writers ------------------------------------------------------------------

template <class T>
void Put(std::vector<uint8_t>& out, T value) {
    // Appends the value's bytes in the machine's own order, which matches the BMP layout on
    // little-endian machines. Callers name T explicitly, because the type sets the field's width
    // and a bare literal would be written as an int.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write is remembered, not returned at once, so that the file is closed on every path.
    // The result of fclose counts as well, since buffered bytes may reach the disk, and fail, as
    // late as that.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Writes a 14-byte file header, a 40-byte info header and uncompressed rows, bottom row first.
// 24-bit bitmaps stay 24-bit and the others are written with 32 bits; LoadBmp reads those back as
// RGB, so alpha does not survive a round trip.
bool SaveBmp(const Bitmap& b, const std::string& path) {
    const bool deep = b.Format() != PixelFormat24bppRGB;
    const PixelFormat fmt = deep ? b.Format() : PixelFormat24bppRGB;
    const WORD bits = deep ? 32 : 24;
    const size_t stride = static_cast<size_t>(AlignedStride(b.Width(), fmt));
    const size_t image = stride * static_cast<size_t>(b.Height());
    // The file size field is a DWORD and has to hold the headers as well, hence the 54 taken off
    // the limit.
    if (image > std::numeric_limits<DWORD>::max() - 54) return false;
    std::vector<uint8_t> out;
    out.reserve(54 + image);
    Put<WORD>(out, 0x4D42);  // "BM"
    Put<DWORD>(out, static_cast<DWORD>(54 + image));
    Put<DWORD>(out, 0);
    Put<DWORD>(out, 54);
    Put<DWORD>(out, 40);
    Put<LONG>(out, b.Width());
    Put<LONG>(out, b.Height());  // bottom-up
    Put<WORD>(out, 1);
    Put<WORD>(out, bits);
    Put<DWORD>(out, 0);  // BI_RGB
    Put<DWORD>(out, static_cast<DWORD>(image));
    // The field is in pixels per metre: 96 / 0.0254 = 3779.5, rounded up to 3780.
    Put<LONG>(out, 3780);  // 96 dpi
    Put<LONG>(out, 3780);
    Put<DWORD>(out, 0);
    Put<DWORD>(out, 0);
    const size_t start = out.size();
    // The zeros serve as row padding, since ConvertRow below writes pixel bytes and leaves the
    // rest of each stride alone. At 5 pixels of 24 bits, one byte in 16 is padding.
    out.resize(start + image, 0);
    for (INT y = 0; y < b.Height(); ++y)
        ConvertRow(b.Row(b.Height() - 1 - y), b.Format(),
                   out.data() + start + static_cast<size_t>(y) * stride, fmt, b.Width());
    return WriteAll(path, out.data(), out.size());
}

// Compresses in memory and opens the file after that has succeeded. JPEG has no alpha, and Pack
// drops it without blending, so a transparent pixel shows whatever colour it has stored.
bool SaveJpeg(const Bitmap& b, const std::string& path, int quality) {
    size_t rowBytes = 0;
    const std::vector<uint8_t> pixels = Pack(b, PixelFormat24bppRGB, &rowBytes);
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    // Starting from null with no flags makes TurboJPEG allocate the output and set its size, so
    // the buffer has to go back through tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), b.Width(), static_cast<int>(rowBytes), b.Height(), TJPF_BGR,
                               &jpeg, &size, TJSAMP_420, quality, 0);
    const bool ok = rc == 0 && WriteAll(path, jpeg, size);
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

bool SavePng(const Bitmap& b, const std::string& path) {
    // 32bppRGB is saved without alpha, because its fourth byte has no meaning and would otherwise
    // be read as transparency.
    const bool alpha = b.Format() == PixelFormat32bppARGB;
    size_t rowBytes = 0;
    const std::vector<uint8_t> pixels =
        Pack(b, alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, &rowBytes);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(b.Width());
    image.height = static_cast<png_uint_32>(b.Height());
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The row stride is counted in components, not bytes; with 8-bit channels the two are equal,
    // so rowBytes can be passed as it is.
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(),
                                           static_cast<png_int_32>(rowBytes), nullptr);
    png_image_free(&image);
    return ok != 0;
}

// Writes LZW-compressed RGB, or RGB with straight alpha for ARGB bitmaps. Both are forms that
// LoadTiff reads directly, so alpha comes back unmultiplied.
bool SaveTiff(const Bitmap& b, const std::string& path) {
    const bool alpha = b.Format() == PixelFormat32bppARGB;
    const int samples = alpha ? 4 : 3;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    // The strip size comes last because libtiff works out its default from the width, sample and
    // layout fields set before it. The first field that fails stops the chain, and no rows are
    // written then.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(b.Width())) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(b.Height())) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && alpha) {
        // Without this tag the fourth sample would have no stated meaning. Marking it as
        // unassociated alpha says the colours are not premultiplied, which is how the bitmap holds
        // them.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(b.Width()) * static_cast<size_t>(samples));
    std::vector<uint8_t> rgb(bgr.size());
    const PixelFormat fmt = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    for (INT y = 0; ok && y < b.Height(); ++y) {
        ConvertRow(b.Row(y), b.Format(), bgr.data(), fmt, b.Width());
        // ConvertRow yields blue first while TIFF's RGB wants red first, so bytes 0 and 2 of each
        // pixel change places. The step equals the sample count, so one loop serves both 3 and 4
        // samples.
        for (size_t x = 0; x < bgr.size(); x += static_cast<size_t>(samples)) {
            rgb[x] = bgr[x + 2];
            rgb[x + 1] = bgr[x + 1];
            rgb[x + 2] = bgr[x];
            if (alpha) rgb[x + 3] = bgr[x + 3];
        }
        ok = TIFFWriteScanline(tif, rgb.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// The index of the nearest colour of the 6 x 6 x 6 cube.
uint8_t CubeIndex(uint8_t r, uint8_t g, uint8_t b) {
    // Each channel is rounded to the nearest multiple of 51: 0 to 25 give level 0, 26 to 76 level
    // 1, and 255 level 5. Red 200, green 100, blue 30 become levels 4, 2, 1 and index 4 * 36 + 2 *
    // 6 + 1 = 157. The greatest index is 215.
    auto level = [](uint8_t v) { return (v + 25) / 51; };
    return static_cast<uint8_t>(level(r) * 36 + level(g) * 6 + level(b));
}

// Saves one frame with a fixed palette and without dithering. Alpha is dropped: no transparent
// colour is written.
bool SaveGif(const Bitmap& b, const std::string& path) {
    // GIF stores its width and height in 16 bits each.
    if (b.Width() > 0xFFFF || b.Height() > 0xFFFF) return false;
    GifColorType colours[256] = {};
    // This is the inverse of CubeIndex, and the two must change together: entry 157 splits into
    // levels 4, 2, 1 and becomes 204, 102, 51. The map has 256 entries because GIF palettes come
    // in powers of two; those from 216 on stay black and are not used.
    for (int i = 0; i < 216; ++i) {
        colours[i].Red = static_cast<GifByteType>(i / 36 * 51);
        colours[i].Green = static_cast<GifByteType>(i / 6 % 6 * 51);
        colours[i].Blue = static_cast<GifByteType>(i % 6 * 51);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) return false;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return false;
    }
    // The version goes into the first bytes of the file, so it must be chosen before the screen
    // descriptor is put.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, b.Width(), b.Height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, b.Width(), b.Height(), false, nullptr) == GIF_OK;
    std::vector<uint8_t> bgr(static_cast<size_t>(b.Width()) * 3);
    std::vector<GifPixelType> line(static_cast<size_t>(b.Width()));
    for (INT y = 0; ok && y < b.Height(); ++y) {
        ConvertRow(b.Row(y), b.Format(), bgr.data(), PixelFormat24bppRGB, b.Width());
        for (size_t x = 0; x < line.size(); ++x)
            line[x] = CubeIndex(bgr[x * 3 + 2], bgr[x * 3 + 1], bgr[x * 3]);
        ok = EGifPutLine(gif, line.data(), b.Width()) == GIF_OK;
    }
    // The close is the left operand so that it runs even after a failed row; with the operands
    // exchanged, a failure would leave the file open. The map is still ours to free, since giflib
    // keeps its own copy.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

// ---- Readers ------------------------------------------------------------------

template <class T>
T Get(const std::vector<uint8_t>& data, size_t at) {
    // Header fields lie at offsets such as 10 that do not suit a DWORD's alignment, so the bytes
    // are copied instead of read through a cast pointer. No range is checked here: the caller must
    // know that `at` plus the size lies within the data.
    T value{};
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// Reads uncompressed 24-bit and 32-bit pictures; other depths and codings are reported as
// UnknownImageFormat. A negative height means the rows are stored top first.
GpStatus LoadBmp(const std::vector<uint8_t>& data, std::unique_ptr<Bitmap>* out) {
    // 54 bytes cover both headers, and with them every fixed offset read below, the last of which
    // ends at byte 34.
    if (data.size() < 54) return Gdiplus::UnknownImageFormat;
    const DWORD offBits = Get<DWORD>(data, 10);
    const DWORD infoSize = Get<DWORD>(data, 14);
    const LONG width = Get<LONG>(data, 18);
    const LONG height = Get<LONG>(data, 22);
    const WORD bits = Get<WORD>(data, 28);
    const DWORD compression = Get<DWORD>(data, 30);
    // The smallest LONG is refused because its negation, taken below, would overflow.
    if (infoSize < 40 || width <= 0 || height == 0 || height == std::numeric_limits<LONG>::min() ||
        (bits != 24 && bits != 32) || compression != 0)
        return Gdiplus::UnknownImageFormat;
    const LONG rows = height < 0 ? -height : height;
    const PixelFormat fmt = bits == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
    const int64_t stride = AlignedStride(width, fmt);
    // offBits is compared first so that the subtraction cannot wrap. With no compression, the file
    // must hold every row with its padding: a 5 x 2 picture at 24 bits needs 2 * 16 = 32 bytes
    // after offBits. This test stands before the allocation, so the file's length bounds the
    // picture.
    if (stride < 0 || offBits > data.size() ||
        static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows) > data.size() - offBits)
        return Gdiplus::UnknownImageFormat;
    auto b = Bitmap::Create(width, rows, fmt);
    if (!b) return Gdiplus::OutOfMemory;
    const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
    for (LONG y = 0; y < rows; ++y) {
        // For a bottom-up file of 3 rows, y = 0 takes stored row 2. Only the pixel bytes of the
        // row are copied, not its padding.
        const LONG from = height < 0 ? y : rows - 1 - y;
        std::memcpy(b->Row(y),
                    data.data() + offBits + static_cast<size_t>(from) * static_cast<size_t>(stride),
                    rowBytes);
    }
    *out = std::move(b);
    return Gdiplus::Ok;
}

// Whether the JPEG's frame is Huffman-coded (sequential or progressive):
// then every 8 x 8 block of every component costs at least one bit of the
// file (its DC code). Arithmetic coding can spend less.
bool IsHuffmanJpeg(const std::vector<uint8_t>& data) {
    // Walks the marker segments from just after the two-byte start marker up to the first frame
    // header. Bytes that do not line up as markers, or data that ends first, give false.
    size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        // A marker may be preceded by extra 0xFF fill bytes, so the walk moves on by one and looks
        // again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // C4, C8 and CC fall in the range of frame markers but are not frames (C4 holds Huffman
        // tables). Among the frames, C0 to C3 count as Huffman-coded here, while those from C5 up
        // give false.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker <= 0xC3;
        // The stored length is big-endian and includes its own two bytes, but not the marker's
        // two. A segment at offset 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
        at += 2 + ((static_cast<size_t>(data[at + 2]) << 8) | data[at + 3]);
    }
    return false;
}

GpStatus LoadJpeg(const std::vector<uint8_t>& data, std::unique_ptr<Bitmap>* out) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return Gdiplus::OutOfMemory;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    GpStatus status = Gdiplus::UnknownImageFormat;
    // The header alone is parsed before the tests, and the picture is allocated after them. The
    // file is measured in bits, one for each whole 8 x 8 block: 1600 x 1200 has 200 * 150 = 30000
    // blocks, so 3750 bytes are the least accepted. Frames not known to be Huffman-coded pass on
    // the ceiling alone.
    if (tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &width, &height,
                            &subsamp, &colorspace) == 0 &&
        WithinCeiling(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) &&
        (!IsHuffmanJpeg(data) ||
         CanHold(data.size() * 8, 1, (static_cast<uint64_t>(width) / 8) * (static_cast<uint64_t>(height) / 8)))) {
        auto b = Bitmap::Create(width, height, PixelFormat24bppRGB);
        if (!b) {
            status = Gdiplus::OutOfMemory;
        } else if (tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), b->Row(0), width,
                                 static_cast<int>(b->Row(1 % height) - b->Row(0)), height, TJPF_BGR,
                                 0) == 0) {
            *out = std::move(b);
            status = Gdiplus::Ok;
        }
    }
    tjDestroy(tj);
    return status;
}

// Works in the two steps of libpng's simplified API: the first reads the header, the second
// decodes. Leaving between them requires png_image_free, which is why both early returns below
// call it.
GpStatus LoadPng(const std::vector<uint8_t>& data, std::unique_ptr<Bitmap>* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Gdiplus::UnknownImageFormat;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // After the first step `format` describes the file; writing to it asks libpng to convert.
    // Palette, grey and 16-bit pictures thus arrive as 8-bit BGR or BGRA, with alpha kept if the
    // file has it.
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The least the picture's rows take unpacked: a filter byte and one bit
    // a pixel each.
    const uint64_t packedRows = uint64_t{image.height} * (1 + (uint64_t{image.width} + 7) / 8);
    // A 1000 x 1000 picture needs at least 1000 * (1 + 125) = 126,000 unpacked bytes, and at 1032
    // to 1 a file of 122 bytes is the smallest that passes.
    if (!WithinCeiling(image.width, image.height) || !CanHold(data.size(), kDeflateRatio, packedRows)) {
        png_image_free(&image);
        return Gdiplus::UnknownImageFormat;
    }
    auto b = Bitmap::Create(static_cast<INT>(image.width), static_cast<INT>(image.height),
                            alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
    if (!b) {
        png_image_free(&image);
        return Gdiplus::OutOfMemory;
    }
    // A picture of one row has no second row to measure against; libpng takes a stride of 0 as
    // tightly packed.
    const auto stride = static_cast<png_int_32>(b->Height() > 1 ? b->Row(1) - b->Row(0) : 0);
    if (!png_image_finish_read(&image, nullptr, b->Row(0), stride, nullptr)) {
        png_image_free(&image);
        return Gdiplus::UnknownImageFormat;
    }
    *out = std::move(b);
    return Gdiplus::Ok;
}

// libtiff's messages go nowhere: a file that cannot be read is told by the
// status, and the host's stderr is not ours.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) {
    // A non-zero result tells libtiff that the message has been dealt with, so it does not go on
    // to the global handler.
    return 1;
}

// The most libtiff may allocate at once (a strip or tile of the picture).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{256} << 20;

// The limits and handlers go in with the open call because libtiff already parses the first
// directory there; set afterwards, they would miss it. The options can be freed at once, as the
// handle keeps what it needs.
TIFF* OpenTiff(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Whether the strips (or tiles) the file lists, as far as the file has
// bytes for them, can unpack to one sample of every pixel.
bool TiffCanHold(TIFF* tif, uint64_t fileBytes, uint32_t width, uint32_t height, uint16_t bits) {
    // A lower bound is enough here: further samples per pixel only raise the need, so counting one
    // of them does not refuse a valid file.
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t* counts = nullptr;
    if (pieces == 0 || !TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        counts == nullptr)
        return false;
    // Each count is the file's own claim, so it is cut to the file's length, and the loop stops
    // once the sum reaches that length. The sum therefore cannot wrap: in a 1000-byte file, a
    // strip claiming four billion bytes counts as 1000.
    uint64_t stored = 0;
    for (uint32_t i = 0; i < pieces && stored < fileBytes; ++i)
        stored += std::min<uint64_t>(counts[i], fileBytes);
    stored = std::min(stored, fileBytes);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t rowBytes = (uint64_t{width} * std::max<uint16_t>(bits, 1) + 7) / 8;
    // Compressed files all get the LZW ratio, the greatest of those listed above. For 1000 x 1000
    // pixels of 8 bits, 1,000,000 bytes are needed, so 244 stored bytes pass when compressed,
    // while an uncompressed file needs nearly all of them.
    return CanHold(stored, compression == COMPRESSION_NONE ? 1 : kLzwRatio, rowBytes * height);
}

// Reads any other TIFF through libtiff's RGBA reader, a band of rows at a
// time; straight alpha comes out premultiplied, as that reader gives it.
bool ReadTiffRgba(TIFF* tif, uint32_t width, uint32_t height, uint16_t orientation, Bitmap& b) {
    // libtiff writes its reason for a refusal here and expects a buffer of 1024 bytes. The text is
    // not used.
    char message[1024];
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) return false;
    // The reader's own default puts the bottom row first; the copy loop below relies on top first.
    image.req_orientation = ORIENTATION_TOPLEFT;
    // Bands keep the reader's buffer small; a file stored in another
    // orientation is read whole, so that its rows land where they belong.
    const uint32_t band = orientation == ORIENTATION_TOPLEFT ? std::clamp<uint32_t>((1u << 20) / width, 1, height)
                                                             : height;
    // A band holds about a million pixels, or 4 MB: at width 1000 that is 1048 rows, at width
    // 65535 it is 16. The width is not zero, since LoadTiff has tested it with WithinCeiling.
    std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
    bool ok = true;
    for (uint32_t top = 0; ok && top < height; top += band) {
        const uint32_t rows = std::min(band, height - top);
        // The offset tells the reader where this band begins; without it each call would return
        // the top of the picture again. The last band may be shorter than the rest.
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        ok = TIFFRGBAImageGet(&image, raster.data(), width, rows) != 0;
        for (uint32_t y = 0; ok && y < rows; ++y) {
            uint8_t* row = b.Row(static_cast<INT>(top + y));
            const uint32_t* from = raster.data() + static_cast<size_t>(y) * width;
            for (uint32_t x = 0; x < width; ++x) {
                // Each raster value packs all four channels into one 32-bit number, and the macros
                // pick them out whatever the machine's byte order. The bitmap must have 4 bytes a
                // pixel, so LoadTiff makes an ARGB one for this path.
                const uint32_t p = from[x];
                row[x * 4] = static_cast<uint8_t>(TIFFGetB(p));
                row[x * 4 + 1] = static_cast<uint8_t>(TIFFGetG(p));
                row[x * 4 + 2] = static_cast<uint8_t>(TIFFGetR(p));
                row[x * 4 + 3] = static_cast<uint8_t>(TIFFGetA(p));
            }
        }
    }
    TIFFRGBAImageEnd(&image);
    return ok;
}

// Takes the path because libtiff opens the file itself; fileBytes is the length already read by
// LoadBitmapFromFile. Plain files are read by scanline and the others go to ReadTiffRgba.
GpStatus LoadTiff(const std::string& path, uint64_t fileBytes, std::unique_ptr<Bitmap>* out) {
    TIFF* tif = OpenTiff(path);
    if (!tif) return Gdiplus::UnknownImageFormat;
    uint32_t width = 0, height = 0;
    GpStatus status = Gdiplus::UnknownImageFormat;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) &&
        WithinCeiling(width, height) && TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) &&
        TiffCanHold(tif, fileBytes, width, height, bits)) {
        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        // Unlike the fields above it, this one is read without a default. If the tag is missing,
        // photometric stays 0, which is not RGB, and the file takes the general path.
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        // Plain 8-bit RGB and RGB with straight alpha are read as they are;
        // libtiff's RGBA reader would premultiply the straight alpha.
        const bool plain = bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG &&
                           orientation == ORIENTATION_TOPLEFT &&
                           (samples == 3 ||
                            (samples == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA));
        auto b = Bitmap::Create(static_cast<INT>(width), static_cast<INT>(height),
                                plain && samples == 3 ? PixelFormat24bppRGB : PixelFormat32bppARGB);
        if (!b) {
            status = Gdiplus::OutOfMemory;
        } else if (plain) {
            std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
            const size_t need = static_cast<size_t>(width) * samples;
            // The copy loop reads `need` bytes of each line, so a scanline that libtiff reports as
            // shorter fails the file before any row is read.
            bool ok = line.size() >= need;
            for (uint32_t y = 0; ok && y < height; ++y) {
                ok = TIFFReadScanline(tif, line.data(), y, 0) == 1;
                uint8_t* row = b->Row(static_cast<INT>(y));
                // One index serves both sides because the bitmap was made with as many bytes a
                // pixel as the file has samples: 3 for 24-bit, 4 for ARGB. Red and blue change
                // places on the way.
                for (size_t x = 0; ok && x < need; x += samples) {
                    row[x] = line[x + 2];
                    row[x + 1] = line[x + 1];
                    row[x + 2] = line[x];
                    if (samples == 4) row[x + 3] = line[x + 3];
                }
            }
            if (ok) {
                *out = std::move(b);
                status = Gdiplus::Ok;
            }
        } else if (ReadTiffRgba(tif, width, height, orientation, *b)) {
            *out = std::move(b);
            status = Gdiplus::Ok;
        }
    }
    TIFFClose(tif);
    return status;
}

// giflib reads the file's bytes from memory through this.
struct GifBytes {
    // Borrowed, so the vector must outlive the giflib handle. `at` does not pass its size, which
    // keeps the subtraction in ReadGifBytes from wrapping.
    const std::vector<uint8_t>* data;
    size_t at;
};

int ReadGifBytes(GifFileType* gif, GifByteType* to, int wanted) {
    auto* source = static_cast<GifBytes*>(gif->UserData);
    // Near the end of the data fewer bytes than wanted are given, then none. giflib takes the
    // short count as a read error, so a cut-off file fails in the decoder.
    const size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), source->data->size() - source->at);
    std::memcpy(to, source->data->data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

// The rows of a frame in the order the file stores them: as they are, or
// in the four passes of an interlaced frame.
std::vector<int> GifRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    // Each pass has a first row and a step, and together they visit every row once. With 10 rows
    // the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

// Decodes the first frame onto a transparent picture of the logical
// screen's size, row by row; the frames after it are never read.
GpStatus ReadFirstGifFrame(GifFileType* gif, uint64_t fileBytes, std::unique_ptr<Bitmap>* out) {
    // A graphics control block comes before the frame it describes, so it is gathered here as the
    // records pass. Until one is seen there is no transparent colour, and -1 matches no pixel
    // index.
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Gdiplus::UnknownImageFormat;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
                DGifExtensionToGCB(block[0], block + 1, &gcb);
            // An extension is a chain of sub-blocks ending in a null block. All of them have to be
            // read, wanted or not, or the next record type would be taken from the middle of the
            // chain.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Gdiplus::UnknownImageFormat;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc& d = gif->Image;
        // A frame's own palette takes precedence over the one for the whole screen. With neither,
        // the indexes have no colours and the file is refused.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // The frame has its own size, separate from the screen size LoadGif has tested, and it
        // sets the line buffer and the decoding work, so it goes through the same ceiling.
        if (map == nullptr || d.Width <= 0 || d.Height <= 0 ||
            !WithinCeiling(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)) ||
            !CanHold(fileBytes, kLzwRatio, static_cast<uint64_t>(d.Width) * static_cast<uint64_t>(d.Height)))
            break;
        // The zeroed ARGB bitmap is the transparent background: pixels that the frame does not
        // cover, or that the loop below skips, simply stay as they are.
        auto b = Bitmap::Create(gif->SWidth, gif->SHeight, PixelFormat32bppARGB);
        if (!b) return Gdiplus::OutOfMemory;
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        for (const int y : GifRowOrder(d.Height, d.Interlace)) {
            // Lines come out of one continuous code stream, so each must be decoded even when its
            // row lies outside the screen. The range test therefore follows this call.
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return Gdiplus::UnknownImageFormat;
            const int ty = d.Top + y;
            if (ty < 0 || ty >= b->Height()) continue;
            uint8_t* row = b->Row(ty);
            for (int x = 0; x < d.Width; ++x) {
                const int tx = d.Left + x;
                const int index = line[static_cast<size_t>(x)];
                // A frame may reach past the screen, and a pixel may name an index beyond the
                // palette; both are passed over. With d.Left = 10, pixel 5 of the line lands in
                // column 15.
                if (tx < 0 || tx >= b->Width() || index >= map->ColorCount || index == gcb.TransparentColor)
                    continue;
                const GifColorType& c = map->Colors[index];
                uint8_t* p = row + static_cast<size_t>(tx) * 4;
                p[0] = c.Blue;
                p[1] = c.Green;
                p[2] = c.Red;
                p[3] = 0xFF;
            }
        }
        *out = std::move(b);
        return Gdiplus::Ok;
    }
    return Gdiplus::UnknownImageFormat;
}

GpStatus LoadGif(const std::vector<uint8_t>& data, std::unique_ptr<Bitmap>* out) {
    // giflib keeps a pointer to this local, so the handle has to be closed before the function
    // ends.
    GifBytes source{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGifBytes, &error);
    if (!gif) return Gdiplus::UnknownImageFormat;
    GpStatus status = Gdiplus::UnknownImageFormat;
    // giflib holds the sizes as int. Raising negatives to 0 before the cast makes WithinCeiling
    // refuse them as empty.
    if (WithinCeiling(static_cast<uint64_t>(std::max(gif->SWidth, 0)), static_cast<uint64_t>(std::max(gif->SHeight, 0))))
        status = ReadFirstGifFrame(gif, data.size(), out);
    DGifCloseFile(gif, &error);
    return status;
}

bool StartsWith(const std::vector<uint8_t>& data, std::string_view sig) {
    return data.size() >= sig.size() && std::memcmp(data.data(), sig.data(), sig.size()) == 0;
}

}  // namespace

// Lets GdipSaveImageToFile turn away an unknown encoder before it looks at the parameters or the
// file name.
bool HasEncoder(const CLSID& encoder) {
    for (const CodecEntry& e : kEncoders)
        if (e.clsid == encoder) return true;
    return false;
}

bool IsJpegEncoder(const CLSID& encoder) {
    return encoder == kJpegEncoder;
}

// Chooses the writer by class identifier, not by file extension. Quality matters to the JPEG
// writer alone. An unknown identifier returns from inside the chain, before the clean-up below can
// touch the path.
GpStatus SaveBitmapToFile(const Bitmap& bitmap, const std::string& path, const CLSID& encoder, int quality) {
    bool ok = false;
    try {
        if (encoder == kBmpEncoder)
            ok = SaveBmp(bitmap, path);
        else if (encoder == kJpegEncoder)
            ok = SaveJpeg(bitmap, path, quality);
        else if (encoder == kGifEncoder)
            ok = SaveGif(bitmap, path);
        else if (encoder == kTiffEncoder)
            ok = SaveTiff(bitmap, path);
        else if (encoder == kPngEncoder)
            ok = SavePng(bitmap, path);
        else
            return Gdiplus::FileNotFound;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        // A writer may fail halfway, so the path is removed and no cut-off picture is left for a
        // later load. Running out of memory arrives here too and is reported as Win32Error.
        std::remove(path.c_str());
        return Gdiplus::Win32Error;
    }
    return Gdiplus::Ok;
}

// Reads the whole file and picks the decoder by its first bytes, so a wrong extension does no
// harm. *out is set just when the result is Ok.
GpStatus LoadBitmapFromFile(const std::string& path, std::unique_ptr<Bitmap>* out) {
    std::vector<uint8_t> data;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Gdiplus::Win32Error;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    try {
        if (StartsWith(data, "BM")) return LoadBmp(data, out);
        if (StartsWith(data, "\xFF\xD8")) return LoadJpeg(data, out);
        if (StartsWith(data, "\x89PNG\r\n\x1A\n")) return LoadPng(data, out);
        if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a")) return LoadGif(data, out);
        // The sv suffix keeps the zero byte in each signature. Without it the text would be
        // measured to its first zero, and "MM" alone would pass for a TIFF. The stream above is
        // closed by now, since LoadTiff opens the path again.
        if (StartsWith(data, "II\x2A\x00"sv) || StartsWith(data, "MM\x00\x2A"sv)) return LoadTiff(path, data.size(), out);
    } catch (const std::bad_alloc&) {
        return Gdiplus::OutOfMemory;
    }
    return Gdiplus::UnknownImageFormat;
}

}  // namespace gdiplus_detail

// The first half of a pair: the caller allocates `size` bytes, more than numEncoders structures
// take, and passes the block to GdipGetImageEncoders.
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!numEncoders || !size) return Gdiplus::InvalidParameter;
    *numEncoders = static_cast<UINT>(gdiplus_detail::kEncoders.size());
    *size = static_cast<UINT>(gdiplus_detail::EncoderBlockSize());
    return Gdiplus::Ok;
}

// Fills one block that holds the array and all that it points to, so the caller frees it in one
// piece. The pointers inside refer to this very block, so a copy of it elsewhere would still point
// here.
GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
    using gdiplus_detail::kEncoders;
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!encoders || numEncoders < kEncoders.size() || size < gdiplus_detail::EncoderBlockSize())
        return Gdiplus::InvalidParameter;
    auto* block = reinterpret_cast<uint8_t*>(encoders);
    // `at` is the next free byte and starts behind the array. The texts come first, as their even
    // lengths keep each one aligned for WCHAR; the byte patterns, which need no alignment, follow.
    size_t at = sizeof(ImageCodecInfo) * kEncoders.size();
    auto text = [&](std::u16string_view s) {
        auto* dst = reinterpret_cast<WCHAR*>(block + at);
        std::memcpy(dst, s.data(), s.size() * sizeof(WCHAR));
        dst[s.size()] = u'\0';
        at += gdiplus_detail::TextBytes(s);
        return static_cast<const WCHAR*>(dst);
    };
    for (size_t i = 0; i < kEncoders.size(); ++i) {
        const auto& e = kEncoders[i];
        ImageCodecInfo info;
        info.Clsid = e.clsid;
        info.FormatID = e.format;
        info.CodecName = text(e.name);
        info.FormatDescription = text(e.description);
        info.FilenameExtension = text(e.extensions);
        info.MimeType = text(e.mime);
        info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap |
                     ImageCodecFlagsBuiltin;
        info.Version = 1;
        info.SigCount = e.sigCount;
        info.SigSize = e.sigSize;
        std::memcpy(&encoders[i], &info, sizeof info);
    }
    // A second pass, because the patterns lie behind all the texts. It also has to follow the copy
    // of `info` above, which would overwrite the two pointers set here.
    for (size_t i = 0; i < kEncoders.size(); ++i) {
        const auto& e = kEncoders[i];
        const size_t bytes = static_cast<size_t>(e.sigCount) * e.sigSize;
        encoders[i].SigPattern = block + at;
        std::memcpy(block + at, e.patterns.data(), bytes);
        at += bytes;
        encoders[i].SigMask = block + at;
        // A mask of 0xFF means that every bit of the signature counts in a comparison.
        std::memset(block + at, 0xFF, bytes);
        at += bytes;
    }
    return Gdiplus::Ok;
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!filename || !bitmap) return Gdiplus::InvalidParameter;
    *bitmap = nullptr;
    const std::string path = FileNameToNative(filename);
    if (path.empty()) return Gdiplus::Win32Error;
    std::unique_ptr<gdiplus_detail::Bitmap> loaded;
    const GpStatus status = gdiplus_detail::LoadBitmapFromFile(path, &loaded);
    if (status == Gdiplus::Ok) *bitmap = loaded.release();
    return status;
}

// `image` is tested here, ahead of the start-up check, because it is written whatever the result.
// The local begins as null, so *image is null after any failure, including those that return
// before the inner call clears its output.
GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
    if (!image) return Gdiplus::InvalidParameter;
    GpBitmap* bitmap = nullptr;
    const GpStatus status = GdipCreateBitmapFromFile(filename, &bitmap);
    *image = bitmap;
    return status;
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    gdiplus_detail::Bitmap* b = gdiplus_detail::AsBitmap(image);
    if (!b || !filename || !clsidEncoder) return Gdiplus::InvalidParameter;
    if (!gdiplus_detail::HasEncoder(*clsidEncoder)) return Gdiplus::FileNotFound;
    // The quality used when the caller gives no parameter. It reaches the writer for other formats
    // too, where it has no effect.
    int quality = 75;
    if (encoderParams) {
        for (UINT i = 0; i < encoderParams->Count; ++i) {
            // The parameters follow one another past the declared one-element array.
            const EncoderParameter* params = encoderParams->Parameter;
            const EncoderParameter& p = params[i];
            // A parameter that cannot be honoured fails the call instead of being ignored, so with
            // any encoder but JPEG the list must be empty. If quality is given twice, the later
            // value wins.
            if (p.Guid != EncoderQuality || !gdiplus_detail::IsJpegEncoder(*clsidEncoder))
                return Gdiplus::InvalidParameter;
            if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues < 1 || !p.Value)
                return Gdiplus::InvalidParameter;
            const ULONG value = *static_cast<const ULONG*>(p.Value);
            // ULONG is unsigned, so the upper bound is the one test needed. All parameters are
            // checked before the path is used, so a bad one leaves the file as it was.
            if (value > 100) return Gdiplus::InvalidParameter;
            quality = static_cast<int>(value);
        }
    }
    const std::string path = FileNameToNative(filename);
    if (path.empty()) return Gdiplus::Win32Error;
    return gdiplus_detail::SaveBitmapToFile(*b, path, *clsidEncoder, quality);
}

}  // namespace win
