// Frame and bitmap utilities: raw frames to bitmaps and back, the changed-
// frame comparison, the GDI+ encoder look-up, GDI+ bitmaps into Direct3D
// surfaces, bitmap zoom, the x87 control word around calls into filters,
// handle reinterpretation, file sizes and a 24-bit block copy.
//
// A frame buffer is 24-bit, bottom-up (its first row is the picture's bottom
// row), blue-green-red, Width x 3 bytes a row with nothing between rows. A
// bitmap's scan lines count from the top row (0).
//
// Thread contract: the routines keep no state and run on the calling thread;
// the frame callback calls GetBitmapFromBuffer and ImageCompare on the
// streaming thread (under the component's frame lock), the rest run on the
// GUI thread. No routine raises.
#pragma once

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/d3d9/D3D9.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// Compares the earlier frame Bmp1 with the later Bmp2. True means the frames
// count as unchanged: their similarity (the share of equal pixels, in
// percent, rounded half to even) is at least Threshold. Frames of different
// sizes or pixel formats, of a format other than 8, 16, 24 or 32 bits, or of
// no pixels are True with every out-value untouched; 8- and 16-bit frames
// are not compared (similarity 100). 32-bit pixels compare their first three
// bytes. Without GetDiff the scan stops at the first row start at which the
// frames can no longer count as unchanged. With GetDiff and a False result,
// DiffBmp (not replaced, only resized) receives the box of the changed
// pixels copied from Bmp2, DiffTop and DiffLeft its position and DiffPercent
// its area in percent of the frame; when no pixel differs (a threshold above
// 100) the box is empty: DiffBmp 0 x 0 at (0, 0), DiffPercent 0.
// The frames are compared in place on their scan lines.
win::Boolean ImageCompare(win::TBitmap* Bmp1, win::TBitmap* Bmp2, win::BYTE Threshold,
                          win::Integer& Similarity, win::Boolean GetDiff, win::TBitmap* DiffBmp,
                          win::Integer& DiffTop, win::Integer& DiffLeft, win::Double& DiffPercent);

// Makes Bitmap a 24-bit Width x Height picture of the frame in Buffer. A
// buffer shorter than the picture fills its rows from the bottom up as far
// as it goes; the rest of the picture is black. False for a nil argument, a
// size of no pixels or one that cannot be made (the bitmap then keeps its
// image as far as it could be kept).
win::Boolean GetBitmapFromBuffer(win::TBitmap* Bitmap, const void* Buffer, win::Integer BufferLen,
                                 win::Integer Width, win::Integer Height);

// The index of the last GDI+ encoder whose MIME type is exactly MimeType,
// with its class identifier in Clsid; -1 (Clsid untouched) when there is none.
win::Integer GetEncoderClsid(const win::AnsiString& MimeType, win::GUID& Clsid);

// Copies the GDI+ bitmap, as 32bppARGB, into the surface's top-left corner,
// clipped to the surface. False for a nil argument, a surface that is not of
// 32-bit pixels, or a lock that fails.
win::Boolean FillD3DSurfaceFromBitmap(win::IDirect3DSurface9* Surface, win::GpBitmap* Bitmap);

// Dst (not replaced) takes Src's pixel format and the size of Src times
// Ratio (rounded half to even), and receives Src scaled into it.
void ZoomBitmap(win::TBitmap* Src, win::TBitmap* Dst, win::Double Ratio);

// Loads the x87 control word, clearing pending x87 exceptions first: True
// gives 0x133F (every exception masked, 64-bit precision, round to nearest),
// False 0x1332 (invalid operation, zero divide and overflow unmasked). Only
// x87 arithmetic (long double) follows it: SSE arithmetic, which double and
// float use on x86_64, keeps its own control register. While the unmasked
// word is loaded, an invalid long double operation raises SIGFPE. (Some
// processors read reserved bit 6 of the word back as 1.)
void FPUMask(win::Boolean Mask);

// Bitmap handles are small numbers from the GDI handle table, so the 32 bits
// of an Integer hold them.
win::HBITMAP IntToHBITMAP(win::Integer Value);
win::Integer HBITMAPToInt(win::HBITMAP Value);

// Copies a non-empty bitmap's rows, top row first, packed into Buffer: a
// 24-bit bitmap needs BufferLen = Width x Height x 3, a 32-bit one
// Width x Height x 4; any other format is drawn into a 24-bit copy first
// (x 3). False for a nil argument, an empty bitmap or another length. Flag is
// not touched.
win::Boolean DumpTBitmapToBuffer(win::TBitmap* Bitmap, void* Buffer, win::Integer BufferLen,
                                 win::Boolean& Flag);

// The size in bytes of the file of exactly that name ('*' and '?' are plain
// characters), 0 for a folder, -1 when there is none.
win::Int64 MW_GetFileSize(const win::WideString& FileName);

// Copies the top-left DestWidth x Rows block of a 24-bit image whose rows
// hold SrcWidth pixels into Dest, packed (rows of DestWidth x 3 bytes). The
// caller keeps DestWidth <= SrcWidth and Rows within the source; SrcHeight
// is not used.
void AddImageOverlay(void* Dest, win::Integer DestWidth, win::Integer Rows, const void* Src,
                     win::Integer SrcWidth, win::Integer SrcHeight);

}  // namespace pixhaul
