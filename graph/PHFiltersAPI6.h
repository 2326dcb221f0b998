// The class identifiers and interfaces of the component maker's own filters,
// which are installed separately from the component. The component reaches
// them only through these identifiers and COM interfaces; the filters
// themselves live in filters/maker.
//
// Header-only: identifiers, records and interfaces. The records are plain
// values (one thread at a time); each interface states its own contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_DirectSoundFX.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// The dump filter: writes the raw bytes of every sample it receives, in
// order, to the file named through IFileSinkFilter.
inline constexpr win::CLSID CLSID_MWDump = win::GUID::Parse("{9F946C96-5879-4755-937D-80D8E65B332A}");

// The WAV writer ("WAV Dest"): one audio input (WAVEFORMATEX), one
// MEDIATYPE_Stream output into a File Writer. It writes a RIFF WAVE file
// (fmt, fact for compressed formats, data) and patches its sizes at Stop
// through the writer's IStream.
inline constexpr win::CLSID CLSID_WavDest = win::GUID::Parse("{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99}");

// ---- The video-effects filter ------------------------------------------------
//
// One video input, one output: draws the effect list into every frame, detects
// motion, keys a colour and calls the frame callback once per frame. Frames
// are bottom-up 24-bit pixels (blue, green, red), width x 3 bytes a row with
// no gap between rows.
inline constexpr win::CLSID CLSID_MWVideoEffectsPro =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E14}");

inline constexpr win::IID IID_IMWEffectsPro = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E21}");
inline constexpr win::IID IID_IMWEffects45 = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E22}");
inline constexpr win::IID IID_IMWMotDetConfig = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E23}");
inline constexpr win::IID IID_IMWChromaKey = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E24}");

// The text logo of an effect record. Strings are BSTRs (nullptr when empty)
// owned by the record that holds them. Scalar fields keep the widths and the
// order of the shared layout; the string pointers are native 64-bit, so the
// block is 176 bytes here (offsets pinned below).
struct CMWTextLogo {
    int32_t Left;
    int32_t Top;
    win::BOOL TransparentBackground;
    int32_t FontSize;
    win::BOOL FontStyle2;
    win::BOOL FontStyle1;
    win::BOOL FontStyle3;
    win::BOOL FontStyle4;
    int32_t FontColor;        // TColor 0x00BBGGRR
    int32_t BackgroundColor;  // TColor
    win::BOOL TextFlag2;
    win::BOOL TextFlag1;
    int32_t Align;         // ordinal of TMWTextAlign
    int32_t DrawMode;      // ordinal of TMWTextDrawMode
    int32_t Antialiasing;  // ordinal of TMWTextAntialiasingMode
    int32_t RectParam1;    // 0 when the rectangle is off
    int32_t RectParam2;
    int32_t Rotation;  // ordinal of TMWTextRotationMode
    int32_t Flip;      // ordinal of TMWTextFlipMode
    int32_t Transparency;
    win::BOOL GradientEnabled;
    int32_t GradientMode;  // ordinal of TMWTextGradientMode
    int32_t GradientColor1;
    int32_t GradientColor2;
    int32_t EffectMode;  // ordinal of TMWTextEffectMode
    int32_t EffectParam1;
    int32_t EffectParam2;
    int32_t EffectParam3;
    int32_t EffectParam4;
    win::BOOL ShapeEnabled;
    int32_t ShapeType;  // ordinal of TMWTextShapeType
    int32_t ShapeParam1;
    int32_t ShapeParam2;
    int32_t ShapeParam3;
    int32_t ShapeParam4;
    int32_t ShapeParam5;
    win::BSTR Text;
    win::BSTR FontName;
    win::BOOL DateTimeMode;
    win::BSTR DateTimeFormat;
};
static_assert(sizeof(CMWTextLogo) == 176);
static_assert(offsetof(CMWTextLogo, FontSize) == 12);
static_assert(offsetof(CMWTextLogo, Transparency) == 76);
static_assert(offsetof(CMWTextLogo, EffectParam3) == 108);
static_assert(offsetof(CMWTextLogo, ShapeParam5) == 140);
static_assert(offsetof(CMWTextLogo, Text) == 144);
static_assert(offsetof(CMWTextLogo, FontName) == 152);
static_assert(offsetof(CMWTextLogo, DateTimeMode) == 160);
static_assert(offsetof(CMWTextLogo, DateTimeFormat) == 168);

// The picture logo of an effect record: a BMP file or a bitmap handle.
// 48 bytes here (the handle and the string pointer native 64-bit).
struct CMWGraphicLogo {
    int32_t Left;
    int32_t Top;
    int32_t Mode;  // the component always writes 3
    win::HBITMAP Bitmap;
    int32_t Value;  // transparency: 0 opaque .. 255 invisible
    int32_t Color;  // TColor of the colour key
    win::BOOL ColorFlag;
    win::BSTR FileName;
};
static_assert(sizeof(CMWGraphicLogo) == 48);
static_assert(offsetof(CMWGraphicLogo, Mode) == 8);
static_assert(offsetof(CMWGraphicLogo, Bitmap) == 16);
static_assert(offsetof(CMWGraphicLogo, Value) == 24);
static_assert(offsetof(CMWGraphicLogo, Color) == 28);
static_assert(offsetof(CMWGraphicLogo, ColorFlag) == 32);
static_assert(offsetof(CMWGraphicLogo, FileName) == 40);

// One video effect, handed to the filter by value. The scalar fields keep the
// shared layout's order and widths; the blocks that hold pointers are
// 8-aligned, so the record is 400 bytes here (offsets pinned below). Passing
// it copies the string pointers, not the strings: a receiver copies what it
// keeps.
struct CMWEffect {
    int32_t EffectType;  // ordinal of TMWEffectType
    int32_t ID;
    int64_t StartTime;  // sample times (100 ns); 0 and 0: always
    int64_t StopTime;
    win::BOOL Enabled;
    int32_t IntValue;
    int32_t MinValue;
    int32_t MaxValue;
    double FloatValue;
    double Scale;
    int32_t Turbulence;
    int32_t Size;
    int32_t Seam;
    int32_t Factor;
    int32_t Inference;
    int32_t Style;
    int32_t Reserved1;
    int32_t TriangleParam;
    int32_t CAVTParam;
    int32_t AdaptiveParam1;
    int32_t AdaptiveParam2;
    CMWTextLogo TextLogo;
    CMWGraphicLogo GraphicLogo;
    int32_t CASTParams[10];
    int32_t Reserved2;
    int32_t BlendParam1;
    int32_t BlendParam2;
    double BlendParam3;
    double BlendParam4;
};
static_assert(sizeof(CMWEffect) == 400);
static_assert(offsetof(CMWEffect, StartTime) == 8);
static_assert(offsetof(CMWEffect, Enabled) == 24);
static_assert(offsetof(CMWEffect, FloatValue) == 40);
static_assert(offsetof(CMWEffect, Style) == 76);
static_assert(offsetof(CMWEffect, AdaptiveParam2) == 96);
static_assert(offsetof(CMWEffect, TextLogo) == 104);
static_assert(offsetof(CMWEffect, GraphicLogo) == 280);
static_assert(offsetof(CMWEffect, CASTParams) == 328);
static_assert(offsetof(CMWEffect, BlendParam1) == 372);
static_assert(offsetof(CMWEffect, BlendParam3) == 384);
static_assert(offsetof(CMWEffect, BlendParam4) == 392);

// Gives a record its defaults: ID, times and Enabled 0; IntValue to Style 0;
// in the text logo Left and Top 0, TransparentBackground -1, Text empty,
// FontName "Arial", FontSize 32, FontStyle2 to Flip 0, Transparency 255, the
// gradient fields, EffectMode, EffectParam1 and EffectParam2 0, EffectParam3
// and EffectParam4 1, the shape fields 0. EffectType, the reserved fields and
// the deinterlacer and adaptive parameters before the text logo,
// DateTimeMode, DateTimeFormat, the graphic logo and the fields after it
// keep their values. The record owns its strings: the Text and FontName it
// replaces are freed. Any thread (one at a time per record).
inline void ClearEffect(CMWEffect& Effect) {
    Effect.ID = 0;
    Effect.StartTime = 0;
    Effect.StopTime = 0;
    Effect.Enabled = 0;
    Effect.IntValue = 0;
    Effect.MinValue = 0;
    Effect.MaxValue = 0;
    Effect.FloatValue = 0;
    Effect.Scale = 0;
    Effect.Turbulence = 0;
    Effect.Size = 0;
    Effect.Seam = 0;
    Effect.Factor = 0;
    Effect.Inference = 0;
    Effect.Style = 0;
    CMWTextLogo& t = Effect.TextLogo;
    t.Left = 0;
    t.Top = 0;
    t.TransparentBackground = -1;
    win::SysFreeString(t.Text);
    t.Text = nullptr;
    win::SysFreeString(t.FontName);
    t.FontName = win::SysAllocString(u"Arial");
    t.FontSize = 32;
    t.FontStyle2 = t.FontStyle1 = t.FontStyle3 = t.FontStyle4 = 0;
    t.FontColor = t.BackgroundColor = 0;
    t.TextFlag2 = t.TextFlag1 = 0;
    t.Align = t.DrawMode = t.Antialiasing = 0;
    t.RectParam1 = t.RectParam2 = 0;
    t.Rotation = t.Flip = 0;
    t.Transparency = 255;
    t.GradientEnabled = t.GradientMode = t.GradientColor1 = t.GradientColor2 = 0;
    t.EffectMode = 0;
    t.EffectParam1 = t.EffectParam2 = 0;
    t.EffectParam3 = t.EffectParam4 = 1;
    t.ShapeEnabled = t.ShapeType = 0;
    t.ShapeParam1 = t.ShapeParam2 = t.ShapeParam3 = t.ShapeParam4 = t.ShapeParam5 = 0;
}

// The Media Foundation normalized rectangle. MFVideoNormalizedRect(Left,
// Top, Right, Bottom) gives the rectangle with the four values in that order,
// as the unit's function of that name does.
struct MFVideoNormalizedRect {
    constexpr MFVideoNormalizedRect() = default;
    constexpr MFVideoNormalizedRect(float Left, float Top, float Right, float Bottom)
        : left(Left), top(Top), right(Right), bottom(Bottom) {}
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
static_assert(sizeof(MFVideoNormalizedRect) == 16);

// One effect record of the component's effect list, zero-filled when made;
// it owns the strings its record points at and frees them when it goes.
// Thread contract: as a plain value; one thread at a time.
class CMWEffect_Main {
public:
    CMWEffect_Main() = default;
    ~CMWEffect_Main() {
        win::SysFreeString(Effect.TextLogo.Text);
        win::SysFreeString(Effect.TextLogo.FontName);
        win::SysFreeString(Effect.TextLogo.DateTimeFormat);
        win::SysFreeString(Effect.GraphicLogo.FileName);
    }
    CMWEffect_Main(const CMWEffect_Main&) = delete;
    CMWEffect_Main& operator=(const CMWEffect_Main&) = delete;

    // Replaces one of the record's strings by a copy of text (nullptr when
    // empty or when memory runs out), freeing the old one.
    static void SetString(win::BSTR& field, std::u16string_view text) {
        win::BSTR fresh =
            text.empty() ? nullptr : win::SysAllocStringLen(text.data(), static_cast<win::UINT>(text.size()));
        win::SysFreeString(field);
        field = fresh;
    }

    CMWEffect Effect{};
};

// The frame callback: once per frame on the filter's streaming thread, after
// the effects are drawn. Data holds Size bytes (Width x Height x 3) of the
// frame, bottom-up, blue-green-red; the times are the sample's. Flag is the
// callee's. Answers 0.
using TMWEffectsFrameCallback = int32_t (*)(void* Owner, win::HWND Window, void* Data, int32_t Size,
                                            int32_t Width, int32_t Height, int64_t StartTime,
                                            int64_t StopTime, bool* Flag);
// The motion callback, on the streaming thread: Count cell levels 0..100
// (one byte each, row by row from the picture's top) and the overall Level.
using TMWMotionDetCallback = int32_t (*)(void* Owner, const uint8_t* Matrix, int32_t Count, int32_t Level);

// Flags are BOOL (-1 or 0); the motion settings' flags are one-byte Booleans.
// Every method may be called from any thread, while the filter streams.
struct IMWEffectsPro : win::IUnknown {
    WIN_INTERFACE_ID(IMWEffectsPro, win::IUnknown)
    virtual win::HRESULT SetEnabled(win::BOOL Effects, win::BOOL MotionDetection, win::BOOL ChromaKey,
                                    win::BOOL Callbacks) = 0;
    virtual win::HRESULT SetFrameCallback(TMWEffectsFrameCallback Callback) = 0;
    virtual win::HRESULT SetCallbackOption(int32_t Value) = 0;
    virtual win::HRESULT SetOwner(void* Owner) = 0;
    virtual win::HRESULT SetWindow(win::HWND Window) = 0;
};

struct IMWEffects45 : win::IUnknown {
    WIN_INTERFACE_ID(IMWEffects45, win::IUnknown)
    virtual win::HRESULT AddEffect(CMWEffect Effect) = 0;
    virtual win::HRESULT UpdateEffect(CMWEffect Effect) = 0;
    virtual win::HRESULT RemoveEffect(int32_t ID) = 0;
    virtual win::HRESULT ClearEffects() = 0;
};

struct IMWMotDetConfig : win::IUnknown {
    WIN_INTERFACE_ID(IMWMotDetConfig, win::IUnknown)
    virtual win::HRESULT SetMotionCallback(TMWMotionDetCallback Callback) = 0;
    virtual win::HRESULT SetHighlightEnabled(bool Value) = 0;
    virtual win::HRESULT SetHighlightColor(int32_t Value) = 0;
    virtual win::HRESULT SetHighlightThreshold(int32_t Value) = 0;
    virtual win::HRESULT SetMatrixWidth(int32_t Value) = 0;
    virtual win::HRESULT SetMatrixHeight(int32_t Value) = 0;
    virtual win::HRESULT SetDropFramesEnabled(bool Value) = 0;
    virtual win::HRESULT SetDropFramesThreshold(int32_t Value) = 0;
    virtual win::HRESULT SetFrameInterval(int32_t Value) = 0;
    virtual win::HRESULT SetCompareChannels(bool Red, bool Green, bool Blue, bool Greyscale) = 0;
    virtual win::HRESULT SetOwner(void* Owner) = 0;
};

struct IMWChromaKey : win::IUnknown {
    WIN_INTERFACE_ID(IMWChromaKey, win::IUnknown)
    virtual win::HRESULT SetContrast(int32_t Low, int32_t High) = 0;
    virtual win::HRESULT SetColor(int32_t Color) = 0;  // 0 red, 1 green, 2 blue
    virtual win::HRESULT SetImage(const char16_t* FileName) = 0;
};

// ---- The resizer -------------------------------------------------------------
//
// One video input, one output, 24-bit bottom-up frames: crops, then scales to
// the set size (or letterboxes into it), or rotates by quarter turns.
inline constexpr win::CLSID CLSID_MWResize = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E15}");
inline constexpr win::IID IID_IMWResize = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E25}");

// Settings take effect at the next connection of the output pin; call them
// before the graph is connected. Mode is a TMWResizeMode ordinal, RotateMode a
// TMWRotateMode ordinal; Letterbox is a one-byte Boolean.
struct IMWResize : win::IUnknown {
    WIN_INTERFACE_ID(IMWResize, win::IUnknown)
    virtual win::HRESULT SetSize(int32_t Width, int32_t Height) = 0;
    virtual win::HRESULT SetMode(int32_t Mode, bool Letterbox) = 0;
    virtual win::HRESULT SetCrop(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) = 0;
    virtual win::HRESULT SetRotateEnabled(int32_t Value) = 0;
    virtual win::HRESULT SetRotateMode(int32_t Mode) = 0;
};

// ---- The picture-in-picture mixer -----------------------------------------------
//
// A fixed set of video inputs ("Input 1" the main picture, "Input n + 1" the
// n-th picture laid over it; RGB24 or RGB32, bottom-up) and one output of
// bottom-up RGB24. Every picture is a layer: layer 0 is the main picture,
// layer n the picture of input n + 1. One composed frame leaves for every
// frame of the main input, with that frame's times; the other inputs never
// hold it up: each layer shows the last frame its input delivered (nothing
// before the first). Layers are drawn in the order of their order values
// (ties by index; a layer's order is its index until it is set), each scaled
// to its size, flipped as asked and blended with its transparency (255
// opaque, 0 invisible) over the background colour or image. A width or
// height of 0 means the size of the layer's own picture; an output width,
// height or frame rate of 0 that of the main input. Sizes and frame rate
// take effect at the next connection of the output. While the filter
// streams, positions, transparency, order and the background take effect
// from the next composed frame, a layer's size and flips from the next
// frame of its input (the main picture's at once).
inline constexpr win::CLSID CLSID_MWVideoMixer = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E40}");
inline constexpr win::IID IID_IMWVideoMixer = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E41}");

// Inputs of the mixer: the main picture and fifteen more.
inline constexpr int32_t kMWVideoMixerInputs = 16;

// One layer; FlipX and FlipY are BOOLs (-1 or 0).
struct MWVideoLayerParam {
    int32_t Left;
    int32_t Top;
    int32_t Width;
    int32_t Height;
    int32_t Transparency;
    win::BOOL FlipX;
    win::BOOL FlipY;
};
static_assert(sizeof(MWVideoLayerParam) == 28);

// The output; BackgroundImageFile is a BSTR (nullptr for none). The caller
// of SetOutputParams keeps owning it (the file is read then: a picture the
// image decoders read, scaled to the output); GetOutputParams hands out a
// copy the caller frees.
struct MWVideoOutputParam {
    int32_t Width;
    int32_t Height;
    int32_t FrameRate;
    uint32_t BackgroundColor;  // TColor 0x00BBGGRR
    win::BSTR BackgroundImageFile;
};
static_assert(sizeof(MWVideoOutputParam) == 24);
static_assert(offsetof(MWVideoOutputParam, BackgroundImageFile) == 16);

// Every method may be called from any thread, while the filter streams. An
// index outside 0 .. kMWVideoMixerInputs - 1 is E_INVALIDARG, as is a null
// record pointer or a negative size or frame rate.
struct IMWVideoMixer : win::IUnknown {
    WIN_INTERFACE_ID(IMWVideoMixer, win::IUnknown)
    virtual win::HRESULT SetLayerParams(int32_t Index, MWVideoLayerParam Param) = 0;
    virtual win::HRESULT GetLayerParams(int32_t Index, MWVideoLayerParam* Param) = 0;
    virtual win::HRESULT SetLayerOrder(int32_t Index, int32_t Order) = 0;
    virtual win::HRESULT SetOutputParams(MWVideoOutputParam Param) = 0;
    virtual win::HRESULT GetOutputParams(MWVideoOutputParam* Param) = 0;
};

// ---- The screen-capture source --------------------------------------------------
//
// A live source with one video output ("Morwick Screen Capture 4"): a
// rectangle of a display, at a frame rate, with the mouse cursor drawn in.
inline constexpr win::CLSID CLSID_MWScreenCapture =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E16}");
inline constexpr win::IID IID_IMWScreenCapture = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E26}");
inline constexpr win::IID IID_IMWScreenCapture2 = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E27}");

// The rectangle and the display fix the output size at the next connection;
// the frame rate and the cursor flag may change while the filter streams.
// Cursor is a one-byte Boolean.
struct IMWScreenCapture : win::IUnknown {
    WIN_INTERFACE_ID(IMWScreenCapture, win::IUnknown)
    virtual win::HRESULT SetFrameRate(double FrameRate) = 0;
    virtual win::HRESULT SetRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) = 0;
    virtual win::HRESULT SetCaptureCursor(bool Cursor) = 0;
    virtual win::HRESULT SetDisplayIndex(int32_t Index) = 0;
};

// SetPictureMode(1) sends still pictures (every frame a key frame, no frame
// dropping), GetPictureMode reads it back; SetOverlay, the third operation,
// hands the filter a picture to lay over every frame: Bitmap points at a
// bottom-up 32-bit picture of the captured size, Flags is reserved; a nil
// Bitmap removes it (the component always passes nil and 0).
struct IMWScreenCapture2 : win::IUnknown {
    WIN_INTERFACE_ID(IMWScreenCapture2, win::IUnknown)
    virtual win::HRESULT SetPictureMode(int32_t Mode) = 0;
    virtual win::HRESULT GetPictureMode(int32_t* Mode) = 0;
    virtual win::HRESULT SetOverlay(const void* Bitmap, int64_t Flags) = 0;
};

// ---- The network camera sources -------------------------------------------------
//
// Live sources with one video output ("Video"): the pictures of an HTTP or
// RTSP camera, decoded to bottom-up RGB24 of the camera's picture size (or
// of the size asked for). Each source connects and probes the camera inside
// SetParams, so the output pin offers its type as soon as SetParams succeeds.
inline constexpr win::CLSID CLSID_MWIPHTTPSource = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E17}");
inline constexpr win::CLSID CLSID_MWIPHTTPFFMPEGSource =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E18}");
inline constexpr win::CLSID CLSID_MWRTSPSource = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E19}");
inline constexpr win::CLSID CLSID_MWRTSPFFMPEGSource =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E1A}");
inline constexpr win::IID IID_IMWIPHTTPSource = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E28}");
inline constexpr win::IID IID_IMWIPHTTPFFMPEGSource =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E29}");

// How the source reaches the camera; the component sends the TMWIPSource
// ordinal plus 1.
enum class MWIPHTTPCameraProtocol : int32_t {
    ProtocolUnknown,
    HTTPSync,    // a JPEG still, fetched anew for every frame
    HTTPAsync,   // one HTTP stream: multipart MJPEG, MPEG-4 or H.264
    RTSPTCP,     // RTSP with the media interleaved on its TCP connection
    RTSPUDP,     // RTSP with the media over UDP
    RTSPHTTP,    // RTSP tunnelled through HTTP
    MMS_WMV,     // not for these sources: the ASF reader's
};

// The settings record, passed by value. Strings are BSTRs the caller owns
// (the source copies them); the scalars keep the shared layout's order and
// widths, the string pointers are native 64-bit, so the record is 64 bytes
// here (offsets pinned below). Reserved1, Reserved2, Flags and Reserved3 are
// ignored. Width and Height above 0 scale the pictures to that size.
struct MWIPHTTPFFMPEGFilterParams {
    int32_t Reserved1;
    win::BSTR Reserved2;
    win::BSTR URL;
    int32_t Protocol;  // MWIPHTTPCameraProtocol
    win::BSTR Username;
    win::BSTR Password;
    int32_t Flags;
    int32_t Width;
    int32_t Height;
    int32_t Reserved3;
};
static_assert(sizeof(MWIPHTTPFFMPEGFilterParams) == 64);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, URL) == 16);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Protocol) == 24);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Username) == 32);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Password) == 40);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Flags) == 48);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Width) == 52);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Height) == 56);
static_assert(offsetof(MWIPHTTPFFMPEGFilterParams, Reserved3) == 60);

// SetParams, on the thread that builds the graph while the filter is
// stopped: connects to the camera and reads its first picture, within the
// sources' time-out. S_OK: the output pin offers the picture's type.
// E_INVALIDARG for a URL that is empty, malformed or not of the protocol,
// E_ACCESSDENIED when the camera refuses the login, VFW_E_TIMEOUT when it
// does not answer in time, E_ABORT when the filter was stopped meanwhile
// (Stop from another thread ends the wait), VFW_E_INVALID_FILE_FORMAT when
// what it sends is no picture; VFW_E_NOT_STOPPED while the filter runs.
struct IMWIPHTTPSource : win::IUnknown {
    WIN_INTERFACE_ID(IMWIPHTTPSource, win::IUnknown)
    virtual win::HRESULT SetParams(MWIPHTTPFFMPEGFilterParams Params) = 0;
};
struct IMWIPHTTPFFMPEGSource : win::IUnknown {
    WIN_INTERFACE_ID(IMWIPHTTPFFMPEGSource, win::IUnknown)
    virtual win::HRESULT SetParams(MWIPHTTPFFMPEGFilterParams Params) = 0;
};

// ---- The FFMPEG encoder ----------------------------------------------------------
//
// "DS FFMPEG Encoder": video on input 1 ("Video"), audio on input 2
// ("Audio"), encoded through libavcodec and written by libavformat into the
// file it was given; no output pin. The settings record is sent while the
// filter is stopped and takes effect at the next Pause; the filter copies
// the file name (the caller frees its string after the call).
inline constexpr win::CLSID CLSID_FFMPEGEncoder = win::GUID::Parse("{8B3E5A71-2F4C-4D9A-B6E0-5C7D1F2A9E31}");
inline constexpr win::IID IID_IMWFFMPEGEncoder = win::GUID::Parse("{8B3E5A71-2F4C-4D9A-B6E0-5C7D1F2A9E32}");

// The encoder's settings. Seventeen fields in their shared order; the file
// name is a native pointer (a BSTR), the rest 32-bit words. Bitrates are in
// kbit/s, the buffer size in kbit; 0 anywhere takes the input's value (size,
// rate, channels) or the format's default. The two last words are the
// ordinals of TMWFFMPEGTVSystem and TMWFFMPEGOutputFormat.
struct FFMPEGEncoderParams {
    win::BSTR FileName;
    win::BOOL AudioEnabled;  // -1 or 0
    int32_t AudioBitrate;
    int32_t AudioSampleRate;
    int32_t AudioChannels;
    int32_t VideoWidth;
    int32_t VideoHeight;
    int32_t AspectRatioW;
    int32_t AspectRatioH;
    int32_t VideoBitrate;
    int32_t VideoMaxBitrate;
    int32_t VideoMinBitrate;
    int32_t VideoBufferSize;
    win::BOOL Interlace;  // -1 or 0
    int32_t Reserved;     // always 0
    uint32_t TVSystem;
    uint32_t OutputFormat;
};
static_assert(offsetof(FFMPEGEncoderParams, AudioEnabled) == 8);
static_assert(offsetof(FFMPEGEncoderParams, AudioSampleRate) == 16);
static_assert(offsetof(FFMPEGEncoderParams, VideoWidth) == 24);
static_assert(offsetof(FFMPEGEncoderParams, AspectRatioW) == 32);
static_assert(offsetof(FFMPEGEncoderParams, VideoMaxBitrate) == 44);
static_assert(offsetof(FFMPEGEncoderParams, Interlace) == 56);
static_assert(offsetof(FFMPEGEncoderParams, Reserved) == 60);
static_assert(offsetof(FFMPEGEncoderParams, TVSystem) == 64);
static_assert(offsetof(FFMPEGEncoderParams, OutputFormat) == 68);
static_assert(sizeof(FFMPEGEncoderParams) == 72);

// E_INVALIDARG for an ordinal out of range; VFW_E_WRONG_STATE unless the
// filter is stopped. Any thread.
struct IMWFFMPEGEncoder : win::IUnknown {
    WIN_INTERFACE_ID(IMWFFMPEGEncoder, win::IUnknown)
    virtual win::HRESULT SetEncoderParams(FFMPEGEncoderParams Params) = 0;
};

// ---- The audio-effects filter ------------------------------------------------
//
// One audio input, one output of the same PCM (8, 16, 24, 32-bit integer) or
// 32-bit float type, one to eight channels: runs the chain of effects on
// every buffer. Tempo and pitch effects change the number of samples; their
// output is stamped from the first input time on at the sample rate.
inline constexpr win::CLSID CLSID_MWAudioEffects4 = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E42}");

inline constexpr win::IID IID_DCDSPFilter = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E30}");
inline constexpr win::IID IID_IDCDSPFilterInterface = IID_DCDSPFilter;
inline constexpr win::IID IID_IMWAudioEffectTime = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90E31}");

// The chain. AddEffect appends (Position -1) or inserts at Position; Kind is
// a TDCFilterType ordinal (0 adds an effect that passes the sound on);
// GetFilterInterface hands out the effect's own interface (IDCAmplify for
// an amplifier, ...). A new filter's chain is empty and runs whole.
// Every method may be called from any thread, while the filter streams.
struct IDCDSPFilterInterface : win::IUnknown {
    WIN_INTERFACE_ID(IDCDSPFilterInterface, win::IUnknown)
    virtual win::HRESULT GetFilterCount(int32_t* Count) = 0;
    virtual win::HRESULT AddFilter(int32_t Position, int32_t Kind) = 0;
    // Removes every effect from the chain.
    virtual win::HRESULT RemoveAllFilters() = 0;
    virtual win::HRESULT GetFilterInterface(int32_t Index, win::IUnknown** Effect) = 0;
    // -1: the whole chain runs; 0..: the chain is bypassed from that effect
    // on (every effect from the index is skipped).
    virtual win::HRESULT SetBypassFrom(int32_t Index) = 0;
};

// The time window of one effect of the chain, in 100 ns stream times; -1 and
// -1: the whole stream.
struct IMWAudioEffectTime : win::IUnknown {
    WIN_INTERFACE_ID(IMWAudioEffectTime, win::IUnknown)
    virtual win::HRESULT SetEffectTime(int32_t Index, int64_t Start, int64_t Stop) = 0;
};

// The effects' own interfaces. BOOL is -1 or 0; Channel is the channel a
// per-channel setting addresses (channels past the stream's are kept for a
// later stream). Units, chosen by the filter:
//  Amplify Volume            percent (100 unchanged; may exceed 100)
//  cut-offs, frequencies     Hz (0: the filter passes the sound unchanged)
//  ChannelOrder Order        the input channel the channel takes
//  DynamicAmplify            attack and release ms, maximum gain in percent
//  EchoDelay                 Delay ms, DelayAmp percent per echo, NumDelays echoes
//  Equalizer band gain       tenths of a dB, negative boosts (as the presets)
//  Flanger Delay             ms of sweep
//  Phaser                    DryWetRatio, Feedback, Depth 0..255; Stages 1..24;
//                            StartPhase degrees; Frequency Hz of the sweep
//  PitchScale/PitchShift     percent of the pitch (100 or 0 unchanged)
//  Sound3D Volume            percent of extra width (0 unchanged)
//  Tempo                     percent of the speed (100 or 0 unchanged)
//  TrebleEnhancer, TrueBass  Volume percent of the band added, Frequency Hz
//  ParametricEQ              Frequency Hz, Gain dB, Q
//  Fades                     volumes percent, ramped over the effect's window
#define PH_DC_IID(n) win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90F" n "}")
inline constexpr win::IID IID_IDCAmplify = PH_DC_IID("01");
inline constexpr win::IID IID_IDCFades = PH_DC_IID("02");
inline constexpr win::IID IID_IDCBandPass = PH_DC_IID("03");
inline constexpr win::IID IID_IDCChannelOrder = PH_DC_IID("04");
inline constexpr win::IID IID_IDCCompressor = PH_DC_IID("05");
inline constexpr win::IID IID_IDCDMOChorus = PH_DC_IID("06");
inline constexpr win::IID IID_IDCDMOCompressor = PH_DC_IID("07");
inline constexpr win::IID IID_IDCDMODistortion = PH_DC_IID("08");
inline constexpr win::IID IID_IDCDMOEcho = PH_DC_IID("09");
inline constexpr win::IID IID_IDCDMOFlanger = PH_DC_IID("0A");
inline constexpr win::IID IID_IDCDMOGargle = PH_DC_IID("0B");
inline constexpr win::IID IID_IDCDMOI3DL2Reverb = PH_DC_IID("0C");
inline constexpr win::IID IID_IDCDMOParamEQ = PH_DC_IID("0D");
inline constexpr win::IID IID_IDCDMOWavesReverb = PH_DC_IID("0E");
inline constexpr win::IID IID_IDCDownMix = PH_DC_IID("0F");
inline constexpr win::IID IID_IDCDynamicAmplify = PH_DC_IID("10");
inline constexpr win::IID IID_IDCEchoDelay = PH_DC_IID("11");
inline constexpr win::IID IID_IDCEqualizer = PH_DC_IID("12");
inline constexpr win::IID IID_IDCFlanger = PH_DC_IID("13");
inline constexpr win::IID IID_IDCHighPass = PH_DC_IID("14");
inline constexpr win::IID IID_IDCLowPass = PH_DC_IID("15");
inline constexpr win::IID IID_IDCNotch = PH_DC_IID("16");
inline constexpr win::IID IID_IDCParametricEQ = PH_DC_IID("17");
inline constexpr win::IID IID_IDCPhaseInvert = PH_DC_IID("18");
inline constexpr win::IID IID_IDCPhaser = PH_DC_IID("19");
inline constexpr win::IID IID_IDCPitchScale = PH_DC_IID("1A");
inline constexpr win::IID IID_IDCPitchShift = PH_DC_IID("1B");
inline constexpr win::IID IID_IDCSound3D = PH_DC_IID("1C");
inline constexpr win::IID IID_IDCTempo = PH_DC_IID("1D");
inline constexpr win::IID IID_IDCTrebleEnhancer = PH_DC_IID("1E");
inline constexpr win::IID IID_IDCTrueBass = PH_DC_IID("1F");
#undef PH_DC_IID

#define PH_DC_ENABLED                                               \
    virtual win::HRESULT get_Enabled(win::BOOL* Enabled) = 0;       \
    virtual win::HRESULT set_Enabled(win::BOOL Enabled) = 0;
#define PH_DC_SEPARATE                                              \
    virtual win::HRESULT get_Separate(win::BOOL* Separate) = 0;     \
    virtual win::HRESULT set_Separate(win::BOOL Separate) = 0;
#define PH_DC_GETSET(Name, GetType, SetType)                        \
    virtual win::HRESULT get_##Name(GetType* Value) = 0;            \
    virtual win::HRESULT set_##Name(SetType Value) = 0;
#define PH_DC_GETSET_CH(Name, GetType, SetType)                              \
    virtual win::HRESULT get_##Name(uint8_t Channel, GetType* Value) = 0;    \
    virtual win::HRESULT set_##Name(uint8_t Channel, SetType Value) = 0;

struct IDCAmplify : win::IUnknown {
    WIN_INTERFACE_ID(IDCAmplify, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(Volume, int32_t, int32_t)
};
struct IDCBandPass : win::IUnknown {
    WIN_INTERFACE_ID(IDCBandPass, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(CutoffLow, float, float)
    PH_DC_GETSET_CH(CutoffHigh, float, float)
};
struct IDCChannelOrder : win::IUnknown {
    WIN_INTERFACE_ID(IDCChannelOrder, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET_CH(Order, uint8_t, uint8_t)
};
struct IDCDownMix : win::IUnknown {
    WIN_INTERFACE_ID(IDCDownMix, win::IUnknown)
    PH_DC_ENABLED
};
struct IDCDynamicAmplify : win::IUnknown {
    WIN_INTERFACE_ID(IDCDynamicAmplify, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(AttackTime, uint32_t, uint32_t)
    PH_DC_GETSET(ReleaseTime, uint32_t, uint32_t)
    PH_DC_GETSET(MaxAmplification, uint32_t, uint32_t)
    virtual win::HRESULT get_CurrentAmplification(float* Value) = 0;
};
struct IDCEchoDelay : win::IUnknown {
    WIN_INTERFACE_ID(IDCEchoDelay, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(KillMain, win::BOOL, win::BOOL)
    PH_DC_GETSET(NumDelays, uint8_t, uint8_t)
    PH_DC_GETSET(Highpass, win::BOOL, win::BOOL)
    PH_DC_GETSET(DelayAmp, uint16_t, uint32_t)
    PH_DC_GETSET(Delay, uint16_t, uint32_t)
};
struct IDCEqualizer : win::IUnknown {
    WIN_INTERFACE_ID(IDCEqualizer, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET(FFTSize, uint8_t, uint8_t)
    // Band 0..9 (E_INVALIDARG past it).
    virtual win::HRESULT get_BandGain(uint8_t Channel, uint8_t Band, int8_t* Gain) = 0;
    virtual win::HRESULT set_BandGain(uint8_t Channel, uint8_t Band, int8_t Gain) = 0;
};
struct IDCFlanger : win::IUnknown {
    WIN_INTERFACE_ID(IDCFlanger, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(Frequency, float, float)
    PH_DC_GETSET_CH(Delay, float, float)
    PH_DC_GETSET_CH(PhaseInvert, win::BOOL, win::BOOL)
};
#define PH_DC_CUTOFF_INTERFACE(Name)               \
    struct Name : win::IUnknown {                  \
        WIN_INTERFACE_ID(Name, win::IUnknown)      \
        PH_DC_ENABLED                              \
        PH_DC_SEPARATE                             \
        PH_DC_GETSET_CH(Cutoff, uint32_t, uint32_t) \
    };
PH_DC_CUTOFF_INTERFACE(IDCHighPass)
PH_DC_CUTOFF_INTERFACE(IDCLowPass)
PH_DC_CUTOFF_INTERFACE(IDCNotch)
#undef PH_DC_CUTOFF_INTERFACE
struct IDCPhaseInvert : win::IUnknown {
    WIN_INTERFACE_ID(IDCPhaseInvert, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(Invert, win::BOOL, win::BOOL)
};
struct IDCPhaser : win::IUnknown {
    WIN_INTERFACE_ID(IDCPhaser, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(DryWetRatio, uint8_t, uint8_t)
    PH_DC_GETSET_CH(Feedback, uint8_t, uint8_t)
    PH_DC_GETSET_CH(Stages, uint8_t, uint8_t)
    PH_DC_GETSET_CH(Depth, uint8_t, uint8_t)
    PH_DC_GETSET_CH(StartPhase, float, float)
    PH_DC_GETSET_CH(Frequency, float, float)
};
struct IDCPitchScale : win::IUnknown {
    WIN_INTERFACE_ID(IDCPitchScale, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(Pitch, uint16_t, uint32_t)
    PH_DC_GETSET_CH(Quality, uint8_t, uint8_t)
    PH_DC_GETSET(FFTSize, uint8_t, uint8_t)
};
struct IDCPitchShift : win::IUnknown {
    WIN_INTERFACE_ID(IDCPitchShift, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(Pitch, uint32_t, uint32_t)
};
struct IDCSound3D : win::IUnknown {
    WIN_INTERFACE_ID(IDCSound3D, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(Volume, uint16_t, uint32_t)
};
struct IDCTempo : win::IUnknown {
    WIN_INTERFACE_ID(IDCTempo, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(Tempo, int32_t, int32_t)
};
#define PH_DC_BAND_INTERFACE(Name)                   \
    struct Name : win::IUnknown {                    \
        WIN_INTERFACE_ID(Name, win::IUnknown)        \
        PH_DC_ENABLED                                \
        PH_DC_SEPARATE                               \
        PH_DC_GETSET_CH(Volume, uint16_t, uint32_t)  \
        PH_DC_GETSET(Frequency, int32_t, int32_t)    \
    };
PH_DC_BAND_INTERFACE(IDCTrebleEnhancer)
PH_DC_BAND_INTERFACE(IDCTrueBass)
#undef PH_DC_BAND_INTERFACE
struct IDCParametricEQ : win::IUnknown {
    WIN_INTERFACE_ID(IDCParametricEQ, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    PH_DC_GETSET_CH(Frequency, float, float)
    PH_DC_GETSET_CH(Gain, float, float)
    PH_DC_GETSET_CH(Q, float, float)
};
// Both sets come before both gets.
struct IDCFades : win::IUnknown {
    WIN_INTERFACE_ID(IDCFades, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_SEPARATE
    virtual win::HRESULT set_StartVolume(uint8_t Channel, int32_t Value) = 0;
    virtual win::HRESULT set_StopVolume(uint8_t Channel, int32_t Value) = 0;
    virtual win::HRESULT get_StartVolume(uint8_t Channel, int32_t* Value) = 0;
    virtual win::HRESULT get_StopVolume(uint8_t Channel, int32_t* Value) = 0;
};
// Belongs to no effect kind: no chain entry answers it.
struct IDCCompressor : win::IUnknown {
    WIN_INTERFACE_ID(IDCCompressor, win::IUnknown)
    PH_DC_ENABLED
    PH_DC_GETSET(AttackTime, float, float)
    PH_DC_GETSET(DecayTime, float, float)
    PH_DC_GETSET(ThresholdDB, float, float)
    PH_DC_GETSET(Ratio, float, float)
    PH_DC_GETSET(GainDB, float, float)
};

// The DirectSound-style effects: the platform's interface, then on/off.
#define PH_DC_DMO_INTERFACE(Name, Base)      \
    struct Name : win::Base {                \
        WIN_INTERFACE_ID(Name, win::Base)    \
        PH_DC_ENABLED                        \
    };
PH_DC_DMO_INTERFACE(IDCDMOChorus, IDirectSoundFXChorus)
PH_DC_DMO_INTERFACE(IDCDMOCompressor, IDirectSoundFXCompressor)
PH_DC_DMO_INTERFACE(IDCDMODistortion, IDirectSoundFXDistortion)
PH_DC_DMO_INTERFACE(IDCDMOEcho, IDirectSoundFXEcho)
PH_DC_DMO_INTERFACE(IDCDMOFlanger, IDirectSoundFXFlanger)
PH_DC_DMO_INTERFACE(IDCDMOGargle, IDirectSoundFXGargle)
PH_DC_DMO_INTERFACE(IDCDMOI3DL2Reverb, IDirectSoundFXI3DL2Reverb)
PH_DC_DMO_INTERFACE(IDCDMOParamEQ, IDirectSoundFXParamEq)
PH_DC_DMO_INTERFACE(IDCDMOWavesReverb, IDirectSoundFXWavesReverb)
#undef PH_DC_DMO_INTERFACE
#undef PH_DC_ENABLED
#undef PH_DC_SEPARATE
#undef PH_DC_GETSET
#undef PH_DC_GETSET_CH

}  // namespace pixhaul
