// TMWPixhaul6: the frame callback and the motion callback of the
// video-effects filter, the latest frame for the application (as a bitmap
// and as an image file), the motion settings and the frame area's
// published properties.
//
// The callbacks run on the effects filter's streaming thread and fire the
// frame events there, under the frame lock; only the motion result crosses
// to the GUI thread, as a sent message.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/win32/WinString.h"
#include "platform/win32/Window.h"

namespace pixhaul {

namespace {

// The motion result, sent to the panel's window (wParam the level).
constexpr win::UINT kMotionMessage = 0x0D29;
// A Stop asked for on a thread other than the GUI thread, posted to it.
constexpr win::UINT kStopMessage = 0x0D2A;

int32_t Low32(int64_t Time) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Time)));
}

const char* MimeTypeOf(TMWImageFormat Format) {
    switch (Format) {
        case TMWImageFormat::IM_BMP:
            return "image/bmp";
        case TMWImageFormat::IM_JPEG:
            return "image/jpeg";
        case TMWImageFormat::IM_PNG:
            return "image/png";
        case TMWImageFormat::IM_GIF:
            return "image/gif";
        case TMWImageFormat::IM_TIFF:
            return "image/tiff";
    }
    return "";
}

// Disposes a GDI+ image when it goes.
struct GpImageHolder {
    win::GpBitmap* bitmap = nullptr;
    ~GpImageHolder() {
        if (bitmap != nullptr) win::GdipDisposeImage(bitmap);
    }
};

}  // namespace

// ---- The frame lock ----------------------------------------------------------------------

bool TMWFrameLock::TryLock() {
    std::lock_guard lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++depth_;
    return true;
}

void TMWFrameLock::Lock() {
    std::unique_lock lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    freed_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
}

void TMWFrameLock::LockDispatching() {
    win::WaitDispatchingSentMessages([&] { return TryLock(); });
}

void TMWFrameLock::Unlock() {
    {
        std::lock_guard lock(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
        if (--depth_ > 0) return;
        owner_ = std::thread::id();
    }
    freed_.notify_all();
}

bool TMWFrameLock::HeldByThisThread() {
    std::lock_guard lock(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

// ---- The frame callback ----------------------------------------------------------------------

int32_t TMWPixhaul6::VideoCallback24(void* Owner, win::HWND Window, void* Data, int32_t Size, int32_t Width,
                                     int32_t Height, int64_t StartTime, int64_t StopTime, bool* /*Flag*/) {
    auto* self = static_cast<TMWPixhaul6*>(Owner);
    if (self == nullptr || Size <= 0 || Data == nullptr || Window == nullptr ||
        Window != self->FrameWindow.load(std::memory_order_acquire))
        return 0;
    SwallowingExceptions([&] {
        TMWFrameLockHolder held(self->FrameLock, false);
        SwallowingExceptions([&] { self->ReceiveFrame(Data, Size, Width, Height, StartTime, StopTime); });
    });
    return 0;
}

void TMWPixhaul6::ReceiveFrame(const void* Data, int32_t Size, int32_t Width, int32_t Height,
                               int64_t StartTime, int64_t StopTime) {
    // One block copy a frame; the buffer grows once a run for a constant size.
    if (FrameBuffer.size() < static_cast<std::size_t>(Size)) {
        try {
            FrameBuffer.resize(static_cast<std::size_t>(Size));
        } catch (const std::bad_alloc&) {
            // Nothing stale is handed out as this frame.
            FrameBuffer.clear();
            FrameBufferSize = 0;
            OnErrorS(u"Unable to allocate memory for the video frame.");
            return;
        }
    }
    FrameBufferSize = Size;
    FrameWidth = Width;
    FrameHeight = Height;
    std::memcpy(FrameBuffer.data(), Data, static_cast<std::size_t>(Size));

    bool built = false;
    const auto bitmap = [&]() -> win::TBitmap* {
        if (!built) {
            GetBitmapFromBuffer(FrameBitmap.get(), Data, Size, Width, Height);
            built = true;
        }
        return FrameBitmap.get();
    };
    const int32_t start = Low32(StartTime);
    const int32_t stop = Low32(StopTime);
    if (OnVideoFrame) OnVideoFrame(bitmap(), start, stop);
    if (OnVideoFrameH) OnVideoFrameH(bitmap()->Handle(), start, stop);
    if (OnVideoFrameI) OnVideoFrameI(HBITMAPToInt(bitmap()->Handle()), start, stop);
    if (OnChangedFrame || OnChangedFrameI) {
        bitmap();
        FireChangedFrame();
    }
}

void TMWPixhaul6::FireChangedFrame() {
    win::TBitmap* frame = FrameBitmap.get();
    const win::HBITMAP frameHandle = frame->Handle();
    const auto fire = [&](win::HBITMAP diff, win::Integer top, win::Integer left, win::Integer diffHeight,
                          win::Integer diffWidth, win::Double similarity, win::Double changed) {
        SwallowingExceptions([&] {
            if (OnChangedFrame)
                OnChangedFrame(frameHandle, diff, top, left, diffHeight, diffWidth, frame->Height(),
                               frame->Width(), similarity, changed);
        });
        SwallowingExceptions([&] {
            if (OnChangedFrameI)
                OnChangedFrameI(HBITMAPToInt(frameHandle), HBITMAPToInt(diff), top, left, diffHeight,
                                diffWidth, frame->Height(), frame->Width(), similarity, changed);
        });
    };
    if (PreviousFrame->Width() == 0) {
        PreviousFrame->Assign(frame);
        fire(nullptr, 0, 0, 0, 0, 0, 0);
        return;
    }
    const bool withDiff = FVideo_Changed_Frame_Get_Differential_Frame;
    std::unique_ptr<win::TBitmap> diff = withDiff ? std::make_unique<win::TBitmap>() : nullptr;
    win::Integer similarity = 0;
    win::Integer top = 0;
    win::Integer left = 0;
    win::Double changed = 0;
    const auto threshold = static_cast<win::BYTE>(FVideo_Changed_Frame_Difference_Value);
    if (ImageCompare(PreviousFrame.get(), frame, threshold, similarity, withDiff, diff.get(), top, left,
                     changed))
        return;
    PreviousFrame->Assign(frame);
    if (diff)
        fire(diff->Handle(), top, left, diff->Height(), diff->Width(), similarity, changed);
    else
        fire(nullptr, 0, 0, 0, 0, similarity, 0);
}

// ---- The motion callback ---------------------------------------------------------------------

int32_t TMWPixhaul6::MotionCB(void* Owner, const uint8_t* Matrix, int32_t Count, int32_t Level) {
    auto* self = static_cast<TMWPixhaul6*>(Owner);
    if (self == nullptr || Count <= 0 || Matrix == nullptr) return 0;
    // A Stop under way waits for this thread dispatching sent messages: a
    // result sent now would reach the application in the middle of it.
    if (self->FramesStopping.load(std::memory_order_acquire)) return 0;
    SwallowingExceptions([&] {
        std::u16string text;
        int32_t read = 0;
        const win::Integer lines = self->MotionTextWidth.load(std::memory_order_acquire);
        const win::Integer values = self->MotionTextHeight.load(std::memory_order_acquire);
        for (win::Integer line = 0; line < lines && read < Count; ++line) {
            for (win::Integer v = 0; v < values && read < Count; ++v) {
                text += win::Utf8ToWide(std::to_string(Matrix[read++]));
                text += u' ';
            }
            text += u"\r\n";
        }
        {
            std::lock_guard lock(self->MotionTextLock);
            self->MotionText = std::move(text);
        }
        const win::HWND window = self->FrameWindow.load(std::memory_order_acquire);
        if (window != nullptr) win::SendMessageW(window, kMotionMessage, static_cast<win::WPARAM>(Level), 0);
    });
    return 0;
}

bool TMWPixhaul6::HandleFrameMessage(win::TMessage& Message) {
    if (Message.Msg == kMotionMessage) {
        Message.Result = 0;
        if (!OnMotion || FramesStopping.load(std::memory_order_acquire)) return true;
        win::WideString text;
        {
            std::lock_guard lock(MotionTextLock);
            text = MotionText;
        }
        SwallowingExceptions([&] { OnMotion(static_cast<int32_t>(Message.WParam), text); });
        return true;
    }
    if (Message.Msg == kStopMessage) {
        Message.Result = 0;
        Stop();
        return true;
    }
    return false;
}

bool TMWPixhaul6::StopFromOtherThread() {
    if (std::this_thread::get_id() == GuiThread) return false;
    // The streaming thread that asked must leave the graph before it can
    // stop: the GUI thread stops once the handler has returned.
    FramesStopping = true;
    if (HandleAllocated()) win::PostMessageW(Handle(), kStopMessage, 0, 0);
    return true;
}

// ---- The latest frame --------------------------------------------------------------------------

void TMWPixhaul6::Frame_GetCurrent(win::TBitmap*& Bitmap) {
    SwallowingExceptions([&] {
        if (!FrameBitmap) return;
        TMWFrameLockHolder held(FrameLock, std::this_thread::get_id() == GuiThread);
        if (FrameBuffer.empty() || FrameBufferSize <= 0) return;
        if (GetBitmapFromBuffer(FrameBitmap.get(), FrameBuffer.data(), FrameBufferSize, FrameWidth,
                                FrameHeight))
            Bitmap = FrameBitmap.get();
    });
}

win::HBITMAP TMWPixhaul6::Frame_GetCurrentH() {
    try {
        win::TBitmap* bitmap = nullptr;
        Frame_GetCurrent(bitmap);
        return bitmap != nullptr ? bitmap->Handle() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

win::Integer TMWPixhaul6::Frame_GetCurrentI() {
    return HBITMAPToInt(Frame_GetCurrentH());
}

void TMWPixhaul6::Frame_Save(const win::WideString& FileName, TMWImageFormat Format, win::Integer Quality) {
    SwallowingExceptions([&] {
        win::GUID encoder{};
        if (GetEncoderClsid(MimeTypeOf(Format), encoder) < 0) return;
        GpImageHolder image;
        {
            // Held until GDI+ holds its own copy of the pixels: the next
            // frame must not change them half-way.
            TMWFrameLockHolder held(FrameLock, std::this_thread::get_id() == GuiThread);
            if (FrameBuffer.empty() || FrameBufferSize <= 0 || !FrameBitmap) return;
            if (!GetBitmapFromBuffer(FrameBitmap.get(), FrameBuffer.data(), FrameBufferSize, FrameWidth,
                                     FrameHeight))
                return;
            win::TBitmap* picture = FrameBitmap.get();
            win::TBitmap zoomed;
            const win::Double zoom = FFrame_Save_ZoomRatio;
            if (!(zoom > 0.99998 && zoom < 1.00001)) {
                ZoomBitmap(picture, &zoomed, zoom);
                picture = &zoomed;
            }
            // The resize draws the picture into one of that size (the
            // canvas's stretch, as a graphics object's default quality).
            win::TBitmap sized;
            if (FFrame_Save_Resize && FFrame_Save_Resize_Width > 0 && FFrame_Save_Resize_Height > 0) {
                sized.set_PixelFormat(win::TPixelFormat::pf24bit);
                sized.SetSize(FFrame_Save_Resize_Width, FFrame_Save_Resize_Height);
                sized.Canvas()->StretchDraw(win::Rect(0, 0, sized.Width(), sized.Height()), picture);
                picture = &sized;
            }
            win::GdipCreateBitmapFromHBITMAP(picture->Handle(), nullptr, &image.bitmap);
        }
        if (image.bitmap == nullptr) return;
        if (Format == TMWImageFormat::IM_JPEG) {
            win::EncoderParameters parameters;
            win::LONG quality = Quality;
            parameters.Count = 1;
            parameters.Parameter[0].Guid = win::EncoderQuality;
            parameters.Parameter[0].NumberOfValues = 1;
            parameters.Parameter[0].Type = win::EncoderParameterValueTypeLong;
            parameters.Parameter[0].Value = &quality;
            win::GdipSaveImageToFile(image.bitmap, FileName.c_str(), &encoder, &parameters);
        } else {
            win::GdipSaveImageToFile(image.bitmap, FileName.c_str(), &encoder, nullptr);
        }
    });
}

// ---- Motion settings -----------------------------------------------------------------------------

void TMWPixhaul6::CopyMotionSettings() {
    MotionTextWidth = FMotion.MatrixWidth;
    MotionTextHeight = FMotion.MatrixHeight;
    TDSVideoEffects& e = *VideoEffects;
    e.MotionCallback = &TMWPixhaul6::MotionCB;
    e.MotionDetection_Enabled = FMotion.Enabled;
    e.MotionDetection_Compare_Red = FMotion.Red;
    e.MotionDetection_Compare_Green = FMotion.Green;
    e.MotionDetection_Compare_Blue = FMotion.Blue;
    e.MotionDetection_Compare_Greyscale = FMotion.Greyscale;
    e.MotionDetection_Highlight_Enabled = FMotion.Highlight;
    e.MotionDetection_Highlight_Color = FMotion.HighlightColor;
    e.MotionDetection_Highlight_Threshold = FMotion.HighlightThreshold;
    e.MotionDetection_Matrix_Width = FMotion.MatrixWidth;
    e.MotionDetection_Matrix_Height = FMotion.MatrixHeight;
    e.MotionDetection_FrameInterval = FMotion.FrameInterval;
    e.MotionDetection_DropFrames_Enabled = FMotion.DropFrames;
    e.MotionDetection_DropFrames_Threshold = FMotion.DropThreshold;
}

void TMWPixhaul6::MotionDetection_Update() {
    SwallowingExceptions([&] {
        if (!VideoEffects || !VideoEffects->IntfAvailable) return;
        CopyMotionSettings();
        VideoEffects->MotionUpdate();
    });
}

}  // namespace pixhaul
