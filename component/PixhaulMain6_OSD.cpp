// TMWPixhaul6: the on-screen display. Layers are GDI+ bitmaps drawn through
// their graphics; applying one copies it at its place into a Direct3D
// surface as large as the panel, which the VMR-9's or the EVR's mixer
// bitmap takes (copying it) and lays over the whole picture.
#include <algorithm>
#include <stdexcept>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/win32/Gdi.h"

namespace pixhaul {

namespace {

// The direct-draw-surface version Direct3DCreate9 is asked for.
constexpr win::UINT kSdkVersion = 0x80000020;

// The colour key both mixers are given (not used: their flags leave it off).
constexpr win::COLORREF kWhiteKey = 0xFFFFFF;

// TColor (red in the low byte) to an opaque GDI+ colour of the same red,
// green and blue, or to one of the given alpha.
win::ARGB ArgbOf(win::TColor Color, win::BYTE Alpha = 255) {
    // Red and blue trade places while green stays in the middle. For example, 0x00FF8040 has red
    // 0x40, green 0x80 and blue 0xFF, and with alpha 255 becomes 0xFF4080FF. The top byte of the
    // TColor is dropped.
    const auto c = static_cast<std::uint32_t>(Color);
    return (std::uint32_t{Alpha} << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace

// ---- The layer --------------------------------------------------------------------------------

TMWOSDLayer::TMWOSDLayer(win::Integer AWidth, win::Integer AHeight) : Width(AWidth), Height(AHeight) {
    // With a stride of 0 and no pixel pointer, GDI+ allocates the pixels itself and frees them
    // with the bitmap. The constructor doesn't throw on failure, so whoever makes a layer has to
    // check Bitmap and Graphics.
    if (win::GdipCreateBitmapFromScan0(AWidth, AHeight, 0, win::PixelFormat32bppARGB, nullptr, &Bitmap) !=
        win::Gdiplus::Ok) {
        Bitmap = nullptr;
        return;
    }
    if (win::GdipGetImageGraphicsContext(Bitmap, &Graphics) != win::Gdiplus::Ok) {
        // The bitmap is kept although the layer can't be drawn on; the destructor still disposes
        // of it.
        Graphics = nullptr;
        return;
    }
    win::GdipSetInterpolationMode(Graphics, win::InterpolationModeHighQualityBicubic);
    win::GdipSetCompositingQuality(Graphics, win::CompositingQualityHighQuality);
    win::GdipSetTextRenderingHint(Graphics, win::TextRenderingHintAntiAlias);
}

TMWOSDLayer::~TMWOSDLayer() {
    // The graphics draws into the bitmap, so it has to go first.
    if (Graphics != nullptr) win::GdipDeleteGraphics(Graphics);
    if (Bitmap != nullptr) win::GdipDisposeImage(Bitmap);
}

// ---- The device ---------------------------------------------------------------------------------

win::Boolean TMWPixhaul6::OSD_Init() {
    try {
        // The old device is released before a new one is made, so the call can be repeated. If
        // anything below fails, the component ends up without a device.
        Direct3DDevice.Reset();
        Direct3D.Reset();
        // Direct3DCreate9 returns a reference that already belongs to the caller. Attach takes it
        // over without adding another, which would never be released.
        Direct3D.Attach(win::Direct3DCreate9(kSdkVersion));
        if (!Direct3D) return false;
        win::D3DDISPLAYMODE mode;
        Direct3D->GetAdapterDisplayMode(win::D3DADAPTER_DEFAULT, &mode);
        win::D3DPRESENT_PARAMETERS params;
        params.Windowed = win::TRUE;
        params.SwapEffect = win::D3DSWAPEFFECT_DISCARD;
        // The back buffer takes the format of the current desktop mode, which suits a windowed
        // device.
        params.BackBufferFormat = mode.Format;
        params.hDeviceWindow = Handle();
        // A device that could not be made is a failure, not a success with
        // nothing to draw on: the layers could never be applied.
        if (win::FAILED(Direct3D->CreateDevice(win::D3DADAPTER_DEFAULT, win::D3DDEVTYPE_HAL, nullptr,
                                               win::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                               Direct3DDevice.put())) ||
            !Direct3DDevice) {
            // Both pointers are emptied so that OSD_Layers_Apply, which tests Direct3DDevice,
            // refuses to work instead of using a half-made setup.
            Direct3DDevice.Reset();
            Direct3D.Reset();
            return false;
        }
        return true;
    } catch (...) {
        Direct3DDevice.Reset();
        Direct3D.Reset();
        return false;
    }
}

win::Boolean TMWPixhaul6::OSD_Destroy() {
    try {
        // The order of the two doesn't matter, as a Direct3D device holds its own reference to the
        // Direct3D object. Calling this again, or without OSD_Init, changes nothing and still
        // returns true.
        Direct3D.Reset();
        Direct3DDevice.Reset();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Layers ---------------------------------------------------------------------------------------

TMWOSDLayer* TMWPixhaul6::OSDLayer(win::Integer Index) const {
    // The layer methods that take an index find their layer here, so a missing list or a bad index
    // reaches them as null and not as an exception. An item that isn't a TMWOSDLayer gives null
    // too.
    if (!OSDLayers || Index < 0 || Index >= OSDLayers->Count()) return nullptr;
    return dynamic_cast<TMWOSDLayer*>(OSDLayers->Items(Index));
}

// The index argument is ignored: the new layer goes through the list's Add. Creating a layer
// doesn't show it; that takes OSD_Layers_Apply.
win::Boolean TMWPixhaul6::OSD_Layers_Create(win::Integer /*Index*/, win::Integer Left, win::Integer Top,
                                            win::Integer Width, win::Integer Height) {
    // Layers are GDI+ objects, so nothing can be made before GDI+ has been started.
    if (GdiplusToken == 0) return false;
    try {
        auto layer = std::make_unique<TMWOSDLayer>(Width, Height);
        // The constructor reports failure only through these pointers. The unique_ptr still owns
        // the layer here, so returning destroys the incomplete one.
        if (layer->Bitmap == nullptr || layer->Graphics == nullptr) return false;
        layer->Left = Left;
        layer->Top = Top;
        // The list takes the raw pointer, and from here on the unique_ptr no longer deletes the
        // layer.
        OSDLayers->Add(layer.release());
        return true;
    } catch (...) {
        return false;
    }
}

// Takes the overlay off the picture without touching the layers, so one can be applied again
// later. Having no renderer counts as success because there is nothing to hide.
win::HRESULT TMWPixhaul6::OSDHide() {
    if (!Renderer) return win::S_OK;
    if (FVideo_Renderer == TMWVideoRenderer::VR_VMR9) {
        if (!Renderer->VMRMixerBitmap9) return win::E_POINTER;
        win::VMR9AlphaBitmap off;
        // The VMR-9 has no call for clearing the bitmap; it is switched off by setting one with
        // the disable flag. No surface is needed for that.
        off.dwFlags = win::VMR9AlphaBitmap_Disable;
        off.rSrc = win::RECT{0, 0, 0, 0};
        off.rDest = win::VMR9NormalizedRect{0, 0, 1.0f, 1.0f};
        off.fAlpha = 1.0f;
        off.clrSrcKey = kWhiteKey;
        off.dwFilterMode = 0;
        return Renderer->VMRMixerBitmap9->SetAlphaBitmap(&off);
    }
    if (FVideo_Renderer == TMWVideoRenderer::VR_EVR && Renderer->MFVideoMixerBitmap)
        return Renderer->MFVideoMixerBitmap->ClearAlphaBitmap();
    // Reached for other renderers and for an EVR without a mixer bitmap: nothing is shown there,
    // so this is not an error.
    return win::S_OK;
}

win::Boolean TMWPixhaul6::OSD_Layers_Delete(win::Integer Index) {
    try {
        if (OSDLayer(Index) == nullptr) return false;
        // Off the picture first: a renderer never holds a layer that is gone.
        const win::HRESULT hr = OSDHide();
        OSDLayers->Delete(Index);
        // The layer has been deleted at this point whatever OSDHide returned. With the VMR-9,
        // false can therefore mean that the overlay wasn't switched off, and the indexes have
        // changed all the same.
        return FVideo_Renderer != TMWVideoRenderer::VR_VMR9 || hr == win::S_OK;
    } catch (...) {
        return false;
    }
}

void TMWPixhaul6::OSD_Layers_Clear() {
    // Guarded separately from the clearing below, so a renderer that raises while hiding doesn't
    // keep the layers from being removed.
    SwallowingExceptions([&] { OSDHide(); });
    SwallowingExceptions([&] {
        if (OSDLayers) OSDLayers->Clear();
    });
}

// Shows one layer over the picture. The layer is drawn onto a transparent panel-sized bitmap, that
// bitmap is copied to the layer's Direct3D surface, and the surface is handed to the mixer of the
// active renderer. Later drawing into the layer, or a change of its position or transparency,
// shows only after another call.
win::Boolean TMWPixhaul6::OSD_Layers_Apply(win::Integer Index) {
    if (GdiplusToken == 0) return false;
    // Declared outside the try block so that the cleanup at the end reaches them after an
    // exception too. The early returns below come before either has been created.
    win::GpBitmap* panel = nullptr;
    win::GpGraphics* graphics = nullptr;
    bool shown = false;
    try {
        TMWOSDLayer* layer = OSDLayer(Index);
        if (layer == nullptr || !Direct3DDevice || !Renderer) return false;
        // The mixer has to belong to the renderer now selected; an interface of the other kind is
        // not used even if it is present.
        const bool vmr9 = FVideo_Renderer == TMWVideoRenderer::VR_VMR9 && Renderer->VMRMixerBitmap9;
        const bool evr = FVideo_Renderer == TMWVideoRenderer::VR_EVR && Renderer->MFVideoMixerBitmap;
        if (!vmr9 && !evr) return false;
        const win::Integer w = Width();
        const win::Integer h = Height();
        // A panel without an area has no surface to offer, so this is refused before anything is
        // created.
        if (w <= 0 || h <= 0) return false;
        // The surface follows the panel: one made at another size would
        // stretch the layer over the picture.
        if (layer->Surface) {
            // A surface that can't describe itself is replaced as well, just like one of the wrong
            // size.
            win::D3DSURFACE_DESC desc;
            if (win::FAILED(layer->Surface->GetDesc(&desc)) || desc.Width != static_cast<win::UINT>(w) ||
                desc.Height != static_cast<win::UINT>(h))
                layer->Surface.Reset();
        }
        // The surface stays in the layer and is reused by later calls while the panel keeps its
        // size. Its 32-bit format with alpha has the same channel layout as the GDI+ panel, and
        // system memory lets the processor write the pixels.
        if (!layer->Surface &&
            win::FAILED(Direct3DDevice->CreateOffscreenPlainSurface(static_cast<win::UINT>(w),
                                                                    static_cast<win::UINT>(h),
                                                                    win::D3DFMT_A8R8G8B8, win::D3DPOOL_SYSTEMMEM,
                                                                    layer->Surface.put(), nullptr)))
            return false;
        // The layer at its place on a transparent picture of the panel's
        // size (rounded down to even, as the mixers' surfaces want).
        if (win::GdipCreateBitmapFromScan0(w & ~1, h & ~1, 0, win::PixelFormat32bppARGB, nullptr, &panel) !=
                win::Gdiplus::Ok ||
            win::GdipGetImageGraphicsContext(panel, &graphics) != win::Gdiplus::Ok)
            throw std::runtime_error("no picture");
        // Drawn at the layer's own width and height, so it isn't scaled. Whatever lies beyond the
        // panel is cut off.
        win::GdipDrawImageRectI(graphics, layer->Bitmap, layer->Left, layer->Top, layer->Width, layer->Height);
        if (!FillD3DSurfaceFromBitmap(layer->Surface.get(), panel)) throw std::runtime_error("no surface");
        // Maps the byte to the mixer's range from 0 to 1: 255 is fully opaque, 128 gives about 0.5
        // and 0 makes the layer invisible. This factor works on top of the alpha of the individual
        // pixels.
        const float alpha = static_cast<float>(layer->Transparency) / 255.0f;
        if (vmr9) {
            win::VMR9AlphaBitmap bitmap;
            // The flag makes the mixer take the entire surface, so the source rectangle can stay
            // empty.
            bitmap.dwFlags = win::VMR9AlphaBitmap_EntireDDS;
            bitmap.hdc = nullptr;
            bitmap.pDDS = layer->Surface.get();
            bitmap.rSrc = win::RECT{0, 0, 0, 0};
            // Normalised coordinates covering the whole picture. The layer's place comes from
            // where it was drawn on the panel, so a smaller rectangle here would move and shrink
            // it a second time.
            bitmap.rDest = win::VMR9NormalizedRect{0, 0, 1.0f, 1.0f};
            bitmap.fAlpha = alpha;
            bitmap.clrSrcKey = kWhiteKey;
            bitmap.dwFilterMode = 0;
            shown = win::SUCCEEDED(Renderer->VMRMixerBitmap9->SetAlphaBitmap(&bitmap));
        } else {
            win::MFVideoAlphaBitmap bitmap;
            // Selects the surface pointer, and not a device context, as the valid member of the
            // union set next.
            bitmap.GetBitmapFromDC = win::FALSE;
            bitmap.bitmap.pDDS = layer->Surface.get();
            // The EVR mixer heeds fAlpha only when the alpha flag is given, so leaving it out
            // would disable the layer's transparency.
            bitmap.params.dwFlags = win::MFVideoAlphaBitmap_EntireDDS | win::MFVideoAlphaBitmap_Alpha;
            bitmap.params.clrSrcKey = kWhiteKey;
            bitmap.params.rcSrc = win::RECT{0, 0, 0, 0};
            bitmap.params.nrcDest = win::MFVideoNormalizedRect{0, 0, 1.0f, 1.0f};
            bitmap.params.fAlpha = alpha;
            bitmap.params.dwFilterMode = 1;
            shown = win::SUCCEEDED(Renderer->MFVideoMixerBitmap->SetAlphaBitmap(&bitmap));
        }
    } catch (...) {
        shown = false;
    }
    // Reached on success and after an exception alike. The graphics goes before the bitmap it
    // draws on.
    if (graphics != nullptr) win::GdipDeleteGraphics(graphics);
    if (panel != nullptr) win::GdipDisposeImage(panel);
    return shown;
}

// ---- Drawing into a layer ----------------------------------------------------------------------------

win::Boolean TMWPixhaul6::OSD_Layers_Draw_ImageFromFile(win::Integer Index, const win::WideString& FileName,
                                                        win::Integer Left, win::Integer Top) {
    // The zeros for the source and the destination size stand for the whole picture at its own
    // size in pixels.
    return OSD_Layers_Draw_ImageFromFileMain(Index, FileName, 0, 0, 0, 0, Left, Top, 0, 0, false, 0);
}

win::Boolean TMWPixhaul6::OSD_Layers_Draw_ImageFromFileEx(win::Integer Index, const win::WideString& FileName,
                                                          win::Integer SrcLeft, win::Integer SrcTop,
                                                          win::Integer SrcWidth, win::Integer SrcHeight,
                                                          win::Integer DestLeft, win::Integer DestTop,
                                                          win::Integer DestWidth, win::Integer DestHeight) {
    return OSD_Layers_Draw_ImageFromFileMain(Index, FileName, SrcLeft, SrcTop, SrcWidth, SrcHeight, DestLeft,
                                             DestTop, DestWidth, DestHeight, false, 0);
}

win::Boolean TMWPixhaul6::OSD_Layers_Draw_ImageFromFile_Trans(win::Integer Index, const win::WideString& FileName,
                                                              win::Integer Left, win::Integer Top,
                                                              win::TColor TransColor) {
    // The same whole-picture defaults, with TransColor left out of the drawing.
    return OSD_Layers_Draw_ImageFromFileMain(Index, FileName, 0, 0, 0, 0, Left, Top, 0, 0, true, TransColor);
}

win::Boolean TMWPixhaul6::OSD_Layers_Draw_ImageFromFile_TransEx(
    win::Integer Index, const win::WideString& FileName, win::Integer SrcLeft, win::Integer SrcTop,
    win::Integer SrcWidth, win::Integer SrcHeight, win::Integer DestLeft, win::Integer DestTop,
    win::Integer DestWidth, win::Integer DestHeight, win::TColor TransColor) {
    return OSD_Layers_Draw_ImageFromFileMain(Index, FileName, SrcLeft, SrcTop, SrcWidth, SrcHeight, DestLeft,
                                             DestTop, DestWidth, DestHeight, true, TransColor);
}

// The four public variants end up here. It changes only the layer's bitmap, so the result appears
// on the picture after the next OSD_Layers_Apply. An unknown layer or an unreadable file gives
// false.
win::Boolean TMWPixhaul6::OSD_Layers_Draw_ImageFromFileMain(
    win::Integer Index, const win::WideString& FileName, win::Integer SrcLeft, win::Integer SrcTop,
    win::Integer SrcWidth, win::Integer SrcHeight, win::Integer DestLeft, win::Integer DestTop,
    win::Integer DestWidth, win::Integer DestHeight, win::Boolean Transparent, win::TColor TransColor) {
    if (GdiplusToken == 0) return false;
    win::GpImage* picture = nullptr;
    win::GpImageAttributes* attributes = nullptr;
    bool drawn = false;
    try {
        TMWOSDLayer* layer = OSDLayer(Index);
        if (layer != nullptr && win::GdipLoadImageFromFile(FileName.c_str(), &picture) == win::Gdiplus::Ok) {
            win::UINT w = 0;
            win::UINT h = 0;
            win::GdipGetImageWidth(picture, &w);
            win::GdipGetImageHeight(picture, &h);
            const auto pw = static_cast<win::Integer>(w);
            const auto ph = static_cast<win::Integer>(h);
            // DestWidth decides for both dimensions. For a 320 by 200 picture, a DestWidth of 0
            // draws 320 by 200 whatever DestHeight holds, while 160 and 100 scale it down to 160
            // by 100.
            const win::Integer dw = DestWidth != 0 ? DestWidth : pw;
            const win::Integer dh = DestWidth != 0 ? DestHeight : ph;
            // The lower and upper key are the same colour, so only pixels of exactly this red,
            // green and blue drop out; near shades, such as those left by lossy compression, stay
            // visible. Without the flag attributes stays null and the picture is drawn as it is.
            if (Transparent && win::GdipCreateImageAttributes(&attributes) == win::Gdiplus::Ok)
                win::GdipSetImageAttributesColorKeys(attributes, win::ColorAdjustTypeBitmap, win::TRUE,
                                                     ArgbOf(TransColor), ArgbOf(TransColor));
            // A SrcWidth of 0 means the whole picture, and then SrcLeft, SrcTop and SrcHeight are
            // ignored too.
            const bool whole = SrcWidth == 0;
            drawn = win::GdipDrawImageRectRectI(layer->Graphics, picture, DestLeft, DestTop, dw, dh,
                                                whole ? 0 : SrcLeft, whole ? 0 : SrcTop, whole ? pw : SrcWidth,
                                                whole ? ph : SrcHeight, win::UnitPixel, attributes, nullptr,
                                                nullptr) == win::Gdiplus::Ok;
        }
    } catch (...) {
        drawn = false;
    }
    if (attributes != nullptr) win::GdipDisposeImageAttributes(attributes);
    // GDI+ keeps the file locked for as long as the image exists, so without this the application
    // couldn't replace or delete it.
    if (picture != nullptr) win::GdipDisposeImage(picture);
    return drawn;
}

win::Boolean TMWPixhaul6::OSD_Layers_Draw_Text(win::Integer Index, win::Integer Left, win::Integer Top,
                                               const win::WideString& Text, const win::WideString& FontName,
                                               win::Integer Size, win::Boolean Bold, win::Boolean Italic,
                                               win::Boolean Underline, win::Boolean Strikeout, win::TColor Color,
                                               win::BYTE Alpha) {
    if (GdiplusToken == 0) return false;
    // All three start as null because the steps below may stop at any point; the cleanup then
    // frees just those that were made.
    win::GpFontFamily* family = nullptr;
    win::GpFont* font = nullptr;
    win::GpSolidFill* brush = nullptr;
    bool drawn = false;
    try {
        TMWOSDLayer* layer = OSDLayer(Index);
        // A family that is not installed is a failure: nothing is drawn in
        // a face the application did not ask for.
        if (layer != nullptr &&
            win::GdipCreateFontFamilyFromName(FontName.c_str(), nullptr, &family) == win::Gdiplus::Ok) {
            // The GDI+ styles are separate bits, so the four switches combine freely.
            const win::INT style = (Bold ? win::FontStyleBold : 0) | (Italic ? win::FontStyleItalic : 0) |
                                   (Underline ? win::FontStyleUnderline : 0) |
                                   (Strikeout ? win::FontStyleStrikeout : 0);
            // A layout rectangle of zero width and height gives only the starting point: the text
            // is neither wrapped nor clipped to it.
            const win::RectF origin{static_cast<win::REAL>(Left), static_cast<win::REAL>(Top), 0, 0};
            // The text up to its first zero, as the platform's string is.
            const win::WideString text(Text.c_str());
            // The chain stops at the first step that fails, so the text is drawn only with a valid
            // font and brush. Size is in pixels because of UnitPixel, not in points, and the
            // length of -1 tells GDI+ to read up to the terminating zero.
            drawn = win::GdipCreateFont(family, static_cast<win::REAL>(Size), style, win::UnitPixel, &font) ==
                        win::Gdiplus::Ok &&
                    win::GdipCreateSolidFill(ArgbOf(Color, Alpha), &brush) == win::Gdiplus::Ok &&
                    win::GdipDrawString(layer->Graphics, text.c_str(), -1, font, &origin, nullptr, brush) ==
                        win::Gdiplus::Ok;
        }
    } catch (...) {
        drawn = false;
    }
    if (brush != nullptr) win::GdipDeleteBrush(brush);
    if (font != nullptr) win::GdipDeleteFont(font);
    if (family != nullptr) win::GdipDeleteFontFamily(family);
    return drawn;
}

win::Boolean TMWPixhaul6::OSD_Layers_GetHBitmap(win::Integer Index, std::uint32_t& HBitmap) {
    if (GdiplusToken == 0) return false;
    try {
        TMWOSDLayer* layer = OSDLayer(Index);
        win::HBITMAP handle = nullptr;
        // Makes a new GDI bitmap, a copy that later drawing into the layer doesn't change. The
        // last argument is a fully transparent black background.
        if (layer == nullptr || win::GdipCreateHBITMAPFromBitmap(layer->Bitmap, &handle, 0) != win::Gdiplus::Ok)
            return false;
        // The handle passes to the caller, who has to free it with DeleteObject, as nothing here
        // keeps track of it. Windows handles carry no more than 32 significant bits, so the
        // narrowing loses nothing. On failure HBitmap keeps its old value.
        HBitmap = static_cast<std::uint32_t>(HBITMAPToInt(handle));
        return true;
    } catch (...) {
        return false;
    }
}

win::Boolean TMWPixhaul6::OSD_Layers_GetHBitmapI(win::Integer Index, win::Integer& HBitmap) {
    std::uint32_t handle = 0;
    if (!OSD_Layers_GetHBitmap(Index, handle)) return false;
    // The bits stay the same and only the sign is read differently: a handle of 0x80000000 or
    // above comes out negative and has to be cast back as a 32-bit value, not tested for being
    // positive.
    HBitmap = static_cast<win::Integer>(handle);
    return true;
}

win::Boolean TMWPixhaul6::OSD_Layers_SetTransparency(win::Integer Index, win::Integer Value) {
    TMWOSDLayer* layer = OSDLayer(Index);
    if (layer == nullptr) return false;
    // Clamped before the cast because a byte would wrap around: 300 would become 44, where it now
    // gives 255, and -5 gives 0. The value is only stored here and takes effect with the next
    // OSD_Layers_Apply.
    layer->Transparency = static_cast<win::BYTE>(std::clamp(Value, 0, 255));
    return true;
}

}  // namespace pixhaul
