// The component's on-screen display: TMWOSDLayer, one layer of pictures and
// text laid over the live video of the VMR-9 or the EVR.
//
// Thread contract: a plain object of the GUI thread. A renderer that shows
// a layer has copied its pixels: it never reads the layer itself.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/d3d9/D3D9.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/vcl/Classes.h"

namespace pixhaul {

// One layer: a 32 bpp ARGB GDI+ bitmap of its own size, made transparent,
// with a graphics context that all drawing into it goes through
// (high-quality bicubic interpolation, high compositing quality,
// anti-aliased text), placed at (Left, Top) on the panel.
// Thread contract: as the top of this file says.
class TMWOSDLayer : public win::TObject {
public:
    // A Width x Height layer, opaque when applied (Transparency 255). Bitmap
    // is null when GDI+ could not make it.
    TMWOSDLayer(win::Integer AWidth, win::Integer AHeight);
    // Frees the graphics, then the bitmap; the surface reference goes with
    // the layer.
    ~TMWOSDLayer() override;
    TMWOSDLayer(const TMWOSDLayer&) = delete;
    TMWOSDLayer& operator=(const TMWOSDLayer&) = delete;

    win::AnsiString ClassName() const override { return "TMWOSDLayer"; }

    win::GpBitmap* Bitmap = nullptr;      // owned
    win::GpGraphics* Graphics = nullptr;  // owned, on Bitmap
    win::Integer Left = 0;
    win::Integer Top = 0;
    // Made at the first apply, as large as the panel then; made again when
    // the panel's size has changed since.
    win::ComPtr<win::IDirect3DSurface9> Surface;
    // 255 opaque .. 0 invisible.
    win::BYTE Transparency = 255;
    win::Integer Width = 0;
    win::Integer Height = 0;
};

}  // namespace pixhaul
