// TMWPixhaul6: the panel side. Its window procedure turns mouse, wheel, key,
// focus and device-change messages into the component's events and takes the
// messages of its worker threads; painting, resizing and display changes
// reach a windowless renderer; the panel paints its background picture; the
// display settings go to the renderer wrapper; extra video windows; the
// VMR-9 deinterlace mode list; the renderer probes.
#include <algorithm>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/win32/Cursor.h"
#include "platform/win32/DeviceNotify.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Input.h"
#include "platform/win32/Monitor.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

namespace {

// The component's own messages, sent by its worker threads.
constexpr win::UINT kTuneChannelsMessage = 0x0D26;
// Must equal the constant of the same name in PixhaulMain6_DV.cpp: the DV event thread sends that
// number and HandleInputMessage waits for this one. If they differ, the message goes unhandled and
// the event never fires.
constexpr win::UINT kDVEventMessage = 0x0D28;
// Posted to itself after an OnDVDeviceEvent handler that stopped the run:
// the retired DV event threads are joined once the message that held them
// has been answered.
constexpr win::UINT kJoinDVThreadsMessage = 0x0D2F;

// The wParam of a mouse message has flags for Ctrl and Shift but none for Alt, so Alt is read from
// the keyboard state. GetKeyState sets the high bit while a key is down, which makes the result
// negative.
bool AltDown() {
    return win::GetKeyState(win::VK_MENU) < 0;
}

// A wrapper of the multi-screen list; null for a bad index.
TDSScreen* ScreenAt(win::TObjectList* List, win::Integer Index) {
    // The range is tested before Items is called, so the -1 that MultiScreen_AddScreen returns on
    // failure can be passed on and simply finds no screen.
    if (List == nullptr || Index < 0 || Index >= List->Count()) return nullptr;
    // An entry of another type also comes back as null, so callers have one test for every bad
    // case.
    return dynamic_cast<TDSScreen*>(List->Items(Index));
}

}  // namespace

// ---- Window procedure ---------------------------------------------------------------------------

void TMWPixhaul6::WndProc(win::TMessage& Message) {
    // In the form designer the control acts as a plain panel: none of the component's events fire
    // and nothing reaches a renderer.
    if (ComponentState().Contains(win::TComponentStateItem::csDesigning)) {
        win::TCustomPanel::WndProc(Message);
        return;
    }
    try {
        // These two get the message first. A message that either of them finishes reaches neither
        // the input events, the renderer nor the panel.
        if (HandleFrameMessage(Message) || HandleGraphEventMessage(Message)) return;
        // A handler may destroy the component: then nothing more is done here.
        const std::shared_ptr<std::atomic<bool>> alive = Alive;
        // The local copy of Alive keeps the flag readable even when the object that held it is
        // gone, so it must be taken before any handler can run.
        const bool finished = HandleInputMessage(Message);
        // Alive is tested along with the result because everything below uses members. A handler
        // that destroyed the component must end the call here, even if the message was not
        // finished.
        if (!alive->load() || finished) return;
    } catch (...) {
        // An exception from a handler stops here and does not reach the message loop. The panel
        // still gets the message, but the renderer does not.
        win::TCustomPanel::WndProc(Message);
        return;
    }
    if (Message.Msg == win::WM_PAINT) {
        // The panel paints first, so the picture lies over its colour.
        win::TCustomPanel::WndProc(Message);
        ForwardToRenderer(Message);
        return;
    }
    // For messages other than WM_PAINT the renderer comes first. On WM_SIZE it therefore takes the
    // new size from lParam, not from the panel, which has not handled the message yet.
    ForwardToRenderer(Message);
    win::TCustomPanel::WndProc(Message);
}

// Returns true when the message is finished, so that WndProc passes it to neither the renderer nor
// the panel. False lets it go on to both. Ctrl and Shift are decoded for every message but mean
// something for mouse messages alone, the only branches that use them.
bool TMWPixhaul6::HandleInputMessage(win::TMessage& Message) {
    const win::UINT msg = Message.Msg;
    const win::WPARAM wp = Message.WParam;
    const win::LPARAM lp = Message.LParam;
    const auto x = static_cast<std::int32_t>(win::LOWORD(static_cast<uintptr_t>(lp)));
    const auto y = static_cast<std::int32_t>(win::HIWORD(static_cast<uintptr_t>(lp)));
    const bool ctrl = (wp & win::MK_CONTROL) != 0;
    const bool shift = (wp & win::MK_SHIFT) != 0;
    // Every finished message answers 0 unless its case sets something else. The DV event case
    // relies on this: its early returns leave the 0 that ends the polling loop in
    // DVEventsThreadProc.
    Message.Result = 0;

    // The nine messages for left, right and middle are consecutive numbers, which the table below
    // depends on.
    if (msg >= win::WM_LBUTTONDOWN && msg <= win::WM_MBUTTONDBLCLK) {
        // The order must follow the message numbers: down, up, double click for left, then right,
        // then middle. WM_RBUTTONUP is WM_LBUTTONDOWN + 4, so it picks entry 4, OnMouseRightUp.
        const std::function<TMWMouseButtonSignature>* events[] = {
            &OnMouseLeftDown,   &OnMouseLeftUp,   &OnMouseLeftDoubleClick,
            &OnMouseRightDown,  &OnMouseRightUp,  &OnMouseRightDoubleClick,
            &OnMouseMiddleDown, &OnMouseMiddleUp, &OnMouseMiddleDoubleClick,
        };
        const auto& event = *events[msg - win::WM_LBUTTONDOWN];
        // The message counts as finished even with no handler assigned, so the panel's own
        // handling of these buttons does not run.
        if (event) event(x, y, ctrl, shift, AltDown());
        return true;
    }
    // Both extra buttons share the same three messages. The message number picks down, up or
    // double click, and the high word of wParam tells which button it was. WM_XBUTTONUP gives
    // index 1: OnMouseX1Up or OnMouseX2Up.
    if (msg >= win::WM_XBUTTONDOWN && msg <= win::WM_XBUTTONDBLCLK) {
        const std::function<TMWMouseButtonSignature>* x1[] = {&OnMouseX1Down, &OnMouseX1Up, &OnMouseX1DoubleClick};
        const std::function<TMWMouseButtonSignature>* x2[] = {&OnMouseX2Down, &OnMouseX2Up, &OnMouseX2DoubleClick};
        const auto& first = *x1[msg - win::WM_XBUTTONDOWN];
        const auto& second = *x2[msg - win::WM_XBUTTONDOWN];
        if (!first && !second) return true;
        const win::WORD button = win::GET_XBUTTON_WPARAM(wp);
        if (button == win::XBUTTON1 && first) first(x, y, ctrl, shift, AltDown());
        if (button == win::XBUTTON2 && second) second(x, y, ctrl, shift, AltDown());
        return true;
    }
    if (msg == win::WM_MOUSEWHEEL) {
        // Without a wheel or any wheel handler the message is left to the panel. With one handler
        // set, both directions are consumed, even the one nobody handles.
        if (win::GetSystemMetrics(win::SM_MOUSEWHEELPRESENT) == 0 || (!OnMouseWheelUp && !OnMouseWheelDown))
            return false;
        // The wheel's position is on the screen, which may lie left of or
        // above the primary one: signed.
        const std::int32_t sx = win::GET_X_LPARAM(lp);
        const std::int32_t sy = win::GET_Y_LPARAM(lp);
        const std::int32_t d = win::GET_WHEEL_DELTA_WPARAM(wp);
        const bool left = (wp & win::MK_LBUTTON) != 0;
        const bool right = (wp & win::MK_RBUTTON) != 0;
        const bool middle = (wp & win::MK_MBUTTON) != 0;
        const bool xb1 = (wp & win::MK_XBUTTON1) != 0;
        const bool xb2 = (wp & win::MK_XBUTTON2) != 0;
        if (d > 0) {
            if (OnMouseWheelUp) OnMouseWheelUp(sx, sy, ctrl, shift, AltDown(), left, right, middle, xb1, xb2, d);
        } else if (OnMouseWheelDown) {
            // The handler gets the distance as a positive number: one notch towards the user
            // arrives as -120 and is passed as 120.
            OnMouseWheelDown(sx, sy, ctrl, shift, AltDown(), left, right, middle, xb1, xb2, -d);
        }
        return true;
    }
    switch (msg) {
        case win::WM_MOUSEACTIVATE:
            // Key messages go to the window that has the focus, so a click on the panel must take
            // it or OnKeyDown and OnKeyUp would stay silent.
            SetFocus();
            return true;
        case win::WM_KEYDOWN:
        case win::WM_KEYUP: {
            // This is the virtual key code, not the typed character. The A key gives 'A' with or
            // without Shift, and the left arrow (0x25) arrives as '%'.
            const char key = static_cast<char>(wp & 0xFF);
            // The low word of lParam is the repeat count: above 1 when a held key produced several
            // presses that were merged into one message.
            const auto count = static_cast<std::int32_t>(win::LOWORD(static_cast<uintptr_t>(lp)));
            if (msg == win::WM_KEYDOWN && OnKeyDown) OnKeyDown(key, count);
            if (msg == win::WM_KEYUP && OnKeyUp) OnKeyUp(key, count);
            return true;
        }
        case win::WM_DEVICECHANGE:
            RefreshLists(true, false, false);
            return true;
        case kTuneChannelsMessage: {
            // The address is taken only from the component's own scan: any
            // other sender's lParam is not a record to read.
            // A component being destroyed fires no more steps.
            const auto* record = reinterpret_cast<const TMWTVTuneChannelsRecord*>(lp);
            // The pointer is compared with the address of the running scan's own record before
            // anything is read through it. With no scan running, no address is accepted.
            if (record != nullptr && TuneChannelsThread && record == &TuneChannelsThread->Record &&
                OnTVTunerTuneChannels && Alive->load()) {
                // The scan waits in SendMessage meanwhile: a restart or a Stop
                // from the handler must not wait for it. The handler may
                // destroy the component, and with it the event it runs from.
                const std::shared_ptr<std::atomic<bool>> alive = Alive;
                const TMWTVTunerTuneChannelsEvent handler = OnTVTunerTuneChannels;
                ++TuneChannelsHandlerDepth;
                // An exception from the handler must not skip the decrement below, or the depth
                // would stay above zero after the handler has ended.
                SwallowingExceptions([&] {
                    handler(record->SignalPresent, record->Channel, record->Frequency, record->Progress);
                });
                // The depth counter is a member, so once the component is gone it must not be
                // touched.
                if (!alive->load()) return true;
                --TuneChannelsHandlerDepth;
            }
            return true;
        }
        case kDVEventMessage: {
            // 0 tells the DV event thread that nobody listens: it ends.
            if (!OnDVDeviceEvent || FStatus != TMWStatus::Status_WORK) return true;
            const std::shared_ptr<std::atomic<bool>> alive = Alive;
            // While this is above zero, WaitForDVThread moves the thread to RetiredDVThreads
            // instead of joining it, because that thread is blocked until this message is
            // answered.
            ++DVEventDepth;
            // A copy is called because the handler may assign a new event or destroy the
            // component, and either would destroy the function object while it runs.
            const TMWDVDeviceEvent handler = OnDVDeviceEvent;
            try {
                handler(static_cast<std::int32_t>(lp));
            } catch (...) {
                // The application's handler; the poll goes on.
            }
            // The answer stays 0 here, so the thread stops polling for a window that no longer has
            // a component behind it.
            if (!alive->load()) return true;
            --DVEventDepth;
            // The join is posted, not done here: a retired thread still waits in SendMessage for
            // this very answer. With nested handlers, the outermost one to return does the
            // posting.
            if (DVEventDepth == 0 && !RetiredDVThreads.empty())
                win::PostMessageW(Handle(), kJoinDVThreadsMessage, 0, 0);
            // Any answer but 0 makes the thread remember this mode as the last one reported and go
            // on polling.
            Message.Result = 1;
            return true;
        }
        case kJoinDVThreadsMessage:
            // Each was asked to end and sends nothing more: the join is short.
            if (DVEventDepth == 0) {
                for (std::jthread& retired : RetiredDVThreads)
                    if (retired.joinable()) retired.join();
                RetiredDVThreads.clear();
            }
            return true;
        default:
            return false;
    }
}

// Serves the two renderers that draw into the panel without a window of their own, VMR-9 and EVR.
// With any other renderer it does nothing. The message itself is not changed, so the panel can
// still handle it before or after.
void TMWPixhaul6::ForwardToRenderer(win::TMessage& Message) {
    SwallowingExceptions([&] {
        if (!Renderer || !HandleAllocated()) return;
        const win::HWND window = Handle();
        if (FVideo_Renderer == TMWVideoRenderer::VR_VMR9 && Renderer->VMRWindowlessControl9) {
            // The device context is fetched and released for each repaint, because the VMR draws
            // into the one it is given. The EVR's RepaintVideo below takes none.
            auto repaint = [&] {
                win::HDC dc = win::GetDC(window);
                Renderer->VMRWindowlessControl9->RepaintVideo(window, dc);
                win::ReleaseDC(window, dc);
            };
            if (Message.Msg == win::WM_PAINT) repaint();
            if (Message.Msg == win::WM_DISPLAYCHANGE) Renderer->VMRWindowlessControl9->DisplayModeChanged();
            if (Message.Msg == win::WM_SIZE) {
                // The wrapper places the picture in the size it knows: the new one.
                Renderer->Width = win::LOWORD(static_cast<uintptr_t>(Message.LParam));
                Renderer->Height = win::HIWORD(static_cast<uintptr_t>(Message.LParam));
                Renderer->Update_VMR9(FilterGraph.get());
                repaint();
            }
        } else if (FVideo_Renderer == TMWVideoRenderer::VR_EVR && Renderer->MFVideoDisplayControl) {
            if (Message.Msg == win::WM_PAINT) Renderer->MFVideoDisplayControl->RepaintVideo();
            if (Message.Msg == win::WM_SIZE) {
                Renderer->Width = win::LOWORD(static_cast<uintptr_t>(Message.LParam));
                Renderer->Height = win::HIWORD(static_cast<uintptr_t>(Message.LParam));
                Renderer->Update_EVR(FilterGraph.get());
            }
        }
    });
}

// ---- Painting and the background picture ------------------------------------------------------------

void TMWPixhaul6::Paint() {
    // Video counts as shown when the run is not free and the renderer has a filter. The background
    // picture is then left out, so it cannot cover the video.
    const bool showsVideo = FStatus != TMWStatus::Status_FREE && Renderer && Renderer->Filter;
    if (showsVideo || !BackgroundImageSet || !BackgroundBitmap) {
        win::TCustomPanel::Paint();
        return;
    }
    SwallowingExceptions([&] {
        win::TCanvas* canvas = Canvas();
        win::TBitmap* picture = BackgroundBitmap.get();
        const win::Integer w = Width();
        const win::Integer h = Height();
        switch (FBackground_Image_DrawMode) {
            case TMWBGImageDrawMode::DM_Center:
                // The picture may not cover the panel, so the whole area is filled first. The
                // other two modes cover it themselves.
                canvas->Brush().set_Color(Color());
                canvas->FillRect(ClientRect());
                // A picture smaller than the panel is centred: 300 wide on 400 starts at (400 -
                // 300) / 2 = 50. A larger one starts at 0, so its left and top edges show and the
                // rest is cut off.
                canvas->Draw(std::max(0, w - picture->Width()) / 2, std::max(0, h - picture->Height()) / 2,
                             picture);
                break;
            case TMWBGImageDrawMode::DM_Stretch:
                canvas->StretchDraw(ClientRect(), picture);
                break;
            case TMWBGImageDrawMode::DM_Repeat:
                // An empty picture has no size to step by, and the loops below would never
                // advance.
                if (picture->Empty()) break;
                // Tiles start at the top left corner, and the last ones may run past the edge. A
                // picture 100 wide on a panel 250 wide is drawn at 0, 100 and 200.
                for (win::Integer ty = 0; ty < h; ty += picture->Height())
                    for (win::Integer tx = 0; tx < w; tx += picture->Width())
                        canvas->Draw(tx, ty, picture);
                break;
        }
    });
}

// Loads the file with GDI+, turns it into a GDI bitmap and copies that into BackgroundBitmap,
// which Paint draws from. GDI+ must already be started, otherwise the load fails and the result is
// false. The file is not needed after the call.
win::Boolean TMWPixhaul6::Background_Image_SetFromFile(const win::WideString& FileName) {
    win::GpImage* image = nullptr;
    bool ok = false;
    try {
        if (win::GdipLoadImageFromFile(FileName.c_str(), &image) == win::Gdiplus::Ok && image != nullptr) {
            win::UINT w = 0;
            win::UINT h = 0;
            win::GdipGetImageWidth(image, &w);
            win::GdipGetImageHeight(image, &h);
            win::HBITMAP handle = nullptr;
            auto* bitmap = static_cast<win::GpBitmap*>(image);
            if (w > 0 && h > 0 && win::GdipCreateHBITMAPFromBitmap(bitmap, &handle, 0) == win::Gdiplus::Ok) {
                // A picture the bitmap cannot take (too large) leaves the old one.
                try {
                    BackgroundBitmap->SetSize(static_cast<win::Integer>(w), static_cast<win::Integer>(h));
                    // The size is read back, so the copy below runs only when the bitmap really
                    // has the full size of the picture.
                    ok = BackgroundBitmap->Width() == static_cast<win::Integer>(w) &&
                         BackgroundBitmap->Height() == static_cast<win::Integer>(h);
                } catch (...) {
                    ok = false;
                }
                if (ok) {
                    // BitBlt copies between device contexts, so the loaded bitmap is selected into
                    // a temporary one. If that cannot be created, BitBlt fails and the call
                    // returns false.
                    win::HDC source = win::CreateCompatibleDC(nullptr);
                    win::HGDIOBJ old = win::SelectObject(source, handle);
                    ok = win::BitBlt(BackgroundBitmap->Canvas()->Handle(), 0, 0, static_cast<int>(w),
                                     static_cast<int>(h), source, 0, 0, win::SRCCOPY) != win::FALSE;
                    // The old object goes back first: a bitmap still selected into a device
                    // context cannot be deleted.
                    win::SelectObject(source, old);
                    win::DeleteDC(source);
                }
                win::DeleteObject(handle);
            }
        }
    } catch (...) {
        ok = false;
    }
    // Stands after the try block so that the image is released on success, on failure and after an
    // exception.
    if (image != nullptr) win::GdipDisposeImage(image);
    if (!ok) return false;
    // Set only after a complete copy, because Paint takes this flag as leave to draw the bitmap.
    BackgroundImageSet = true;
    SwallowingExceptions([&] { Refresh(); });
    return true;
}

// Only the flag is dropped. The bitmap keeps its pixels until the next load, but Paint no longer
// draws it and falls back to the plain panel.
void TMWPixhaul6::Background_Image_Clear() {
    BackgroundImageSet = false;
    SwallowingExceptions([&] { Refresh(); });
}

// ---- Display settings --------------------------------------------------------------------------------

void TMWPixhaul6::set_Background_Color(win::TColor Value) {
    // The field is stored outside the guarded call, so the property reads back the new value even
    // if changing the panel's colour throws.
    FBackground_Color = Value;
    SwallowingExceptions([&] { set_Color(Value); });
}

// A negative value is ignored and the old ratio stays. While the component is free the value is
// just stored, and MainScreenFillParams hands it to the renderer later. During a run Screen_Update
// applies it at once.
void TMWPixhaul6::set_Screen_Zoom_Ratio(win::Integer Value) {
    if (Value >= 0) FScreen_Zoom_Ratio = Value;
    if (FStatus != TMWStatus::Status_FREE) Screen_Update();
}

void TMWPixhaul6::set_Screen_Zoom_ShiftX(win::Integer Value) {
    if (Value >= 0) FScreen_Zoom_ShiftX = Value;
    if (FStatus != TMWStatus::Status_FREE) Screen_Update();
}

void TMWPixhaul6::set_Screen_Zoom_ShiftY(win::Integer Value) {
    if (Value >= 0) FScreen_Zoom_ShiftY = Value;
    if (FStatus != TMWStatus::Status_FREE) Screen_Update();
}

// Copies the settings into the renderer wrapper without applying them; Screen_Update does that
// through Update_Renderer. Size and window handle are read from the panel on every call, so the
// wrapper does not keep stale ones. A new display setting must be added here to reach the
// renderer.
void TMWPixhaul6::MainScreenFillParams() {
    SwallowingExceptions([&] {
        if (!Renderer) return;
        Renderer->Flip_Horizontal = FScreen_Flip_Horizontal;
        Renderer->Flip_Vertical = FScreen_Flip_Vertical;
        Renderer->Height = Height();
        Renderer->Width = Width();
        Renderer->WindowHandle = Handle();
        Renderer->Stretch = FScreen_Stretch;
        Renderer->Zoom_Ratio = FScreen_Zoom_Ratio;
        Renderer->Zoom_ShiftX = FScreen_Zoom_ShiftX;
        Renderer->Zoom_ShiftY = FScreen_Zoom_ShiftY;
        Renderer->Deinterlace_Mode = FVideo_Renderer_Deinterlace_Mode;
        Renderer->Deinterlace_UseDefault = FVideo_Renderer_Deinterlace_UseDefault;
    });
}

// The parameters must be filled in before Update_Renderer, which would otherwise work with the
// previous ones.
void TMWPixhaul6::Screen_Update() {
    SwallowingExceptions([&] {
        MainScreenFillParams();
        if (Renderer) Renderer->Update_Renderer(FilterGraph.get());
    });
}

// ---- Multi-screen --------------------------------------------------------------------------------------

win::Integer TMWPixhaul6::MultiScreen_AddScreen(win::HWND Handle, win::Integer Width, win::Integer Height) {
    try {
        auto screen = std::make_unique<TDSScreen>();
        screen->WindowHandle = Handle;
        screen->Width = Width;
        screen->Height = Height;
        // The callback holds a bare pointer to the component, so a screen must not outlive it.
        screen->OnError = [this](win::WideString Text) { OnErrorS(Text); };
        return MultiScreens->Add(screen.release());
    } catch (...) {
        return -1;
    }
}

// Indexes handed out earlier are no longer valid after this, and numbering starts again at 0.
void TMWPixhaul6::MultiScreen_Clear() {
    SwallowingExceptions([&] { MultiScreens->Clear(); });
}

void TMWPixhaul6::MultiScreen_SetParameters(win::Integer Index, win::Boolean Stretch, win::Boolean FlipHorizontal,
                                            win::Boolean FlipVertical) {
    SwallowingExceptions([&] {
        TDSScreen* screen = ScreenAt(MultiScreens.get(), Index);
        if (screen == nullptr) return;
        screen->Stretch = Stretch;
        screen->Flip_Horizontal = FlipHorizontal;
        screen->Flip_Vertical = FlipVertical;
        // Applies the new values straight away. A bad index has already returned above without any
        // report to the caller.
        screen->Update_Renderer(FilterGraph.get());
    });
}

void TMWPixhaul6::MultiScreen_UpdateSize(win::Integer Index, win::Integer Width, win::Integer Height) {
    SwallowingExceptions([&] {
        TDSScreen* screen = ScreenAt(MultiScreens.get(), Index);
        if (screen == nullptr) return;
        screen->Width = Width;
        screen->Height = Height;
        screen->Update_Renderer(FilterGraph.get());
    });
}

// The position is in screen coordinates, unlike the x and y of the button events, which are
// relative to the panel. It may be negative on a monitor left of the primary one. The point starts
// as zero, so a failed query gives 0.
win::Integer TMWPixhaul6::Mouse_GetCursorPositionX() {
    win::POINT p{};
    win::GetCursorPos(&p);
    return p.x;
}

win::Integer TMWPixhaul6::Mouse_GetCursorPositionY() {
    win::POINT p{};
    win::GetCursorPos(&p);
    return p.y;
}

// ---- Deinterlace modes and the renderer probes ----------------------------------------------------------

void TMWPixhaul6::Video_Renderer_Deinterlace_Modes_Fill() {
    // Builds a throwaway graph with a VMR-9 in it and asks which deinterlace modes it offers for
    // one sample format; the running graph is not touched. COM must be initialised on the calling
    // thread. The list is cleared first, so a different renderer or a failed setup leaves it
    // empty.
    SwallowingExceptions([&] {
        DeinterlaceModes->Clear();
        if (FVideo_Renderer != TMWVideoRenderer::VR_VMR9) return;
        win::ComPtr<win::IGraphBuilder> graph;
        win::ComPtr<win::IBaseFilter> vmr;
        const win::DWORD context = win::CLSCTX_INPROC_SERVER | win::CLSCTX_INPROC_HANDLER;
        if (win::FAILED(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, context, win::IID_IGraphBuilder,
                                              graph.put_void())) ||
            win::FAILED(win::CoCreateInstance(win::CLSID_VideoMixingRenderer9, nullptr, context,
                                              win::IID_IBaseFilter, vmr.put_void())) ||
            win::FAILED(graph->AddFilter(vmr.get(), u"VMR9")))
            return;
        win::ComPtr<win::IVMRFilterConfig9> config;
        // Mode and stream count are set before the deinterlace control is used, because
        // deinterlacing is done by the VMR's mixer, which SetNumberOfStreams sets up.
        if (win::FAILED(vmr->QueryInterface(win::IID_IVMRFilterConfig9, config.put_void())) ||
            win::FAILED(config->SetRenderingMode(win::VMR9Mode_Windowless)) ||
            win::FAILED(config->SetNumberOfStreams(1)))
            return;
        win::ComPtr<win::IVMRDeinterlaceControl9> control;
        if (win::FAILED(vmr->QueryInterface(win::IID_IVMRDeinterlaceControl9, control.put_void()))) return;
        win::VMR9VideoDesc desc;
        desc.dwSize = sizeof desc;
        desc.dwSampleWidth = 768;
        desc.dwSampleHeight = 576;
        desc.SampleFormat = 3;  // field-interleaved, even field first
        desc.dwFourCC = win::MAKEFOURCC('Y', 'U', 'Y', '2');
        // Rates are fractions: 25000 / 1000 is 25 frames a second in, and 50000 / 1000 is 50 out,
        // one picture for each field of an interlaced frame.
        desc.InputSampleFreq = {25000, 1000};
        desc.OutputFrameFreq = {50000, 1000};
        win::DWORD count = 0;
        // The first call, without a buffer, returns just the number of modes; the second fills an
        // array of that size.
        if (win::FAILED(control->GetNumberOfDeinterlaceModes(&desc, &count, nullptr)) || count == 0) return;
        std::vector<win::GUID> modes(count);
        if (win::FAILED(control->GetNumberOfDeinterlaceModes(&desc, &count, modes.data()))) return;
        // The second call may change count, so the array's size also limits the loop.
        for (win::DWORD i = 0; i < count && i < modes.size(); ++i) {
            win::VMR9DeinterlaceCaps caps;
            caps.dwSize = sizeof caps;
            // A failure here ends the fill but keeps the names already added.
            if (win::FAILED(control->GetDeinterlaceModeCaps(&modes[i], &desc, &caps))) return;
            const win::WideString name = VMR9DeinterlaceModeToStr(caps.DeinterlaceTechnology);
            // Several modes can share a technology and so a name; each name is listed once.
            if (DeinterlaceModes->IndexOf(name) < 0) DeinterlaceModes->Add(name);
        }
    });
}

// Reports what the last Video_Renderer_Deinterlace_Modes_Fill found, without probing again.
win::Integer TMWPixhaul6::Video_Renderer_Deinterlace_Modes_GetCount() {
    return DeinterlaceModes ? DeinterlaceModes->GetCount() : 0;
}

win::WideString TMWPixhaul6::Video_Renderer_Deinterlace_Modes_GetItem(win::Integer Index) {
    // A bad index gives an empty string instead of an exception.
    if (!DeinterlaceModes || Index < 0 || Index >= DeinterlaceModes->GetCount()) return win::WideString();
    return DeinterlaceModes->Get(Index);
}

// An exception during the probe counts as not supported, so callers need no handling of their own.
// The EVR probe below works the same way.
win::Boolean TMWPixhaul6::Filter_Supported_VMR9() {
    try {
        return FilterSupportedVMR9(FilterEnum.get());
    } catch (...) {
        return false;
    }
}

win::Boolean TMWPixhaul6::Filter_Supported_EVR() {
    try {
        return FilterSupportedEVR(FilterEnum.get());
    } catch (...) {
        return false;
    }
}

// ---- Published properties --------------------------------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::DisplayProperties() {
    using C = TMWPixhaul6;
    // Video_Renderer's default is the renderer probe's answer: DefaultValues
    // replaces VR_VMR9 by VR_VideoRenderer when the probe fails.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Background_Color", &C::Background_Color, &C::set_Background_Color, win::TColor{0}),
        win::Published("Background_Image_DrawMode", &C::Background_Image_DrawMode,
                       &C::set_Background_Image_DrawMode, TMWBGImageDrawMode::DM_Center),
        win::Published("Screen_Flip_Horizontal", &C::Screen_Flip_Horizontal, &C::set_Screen_Flip_Horizontal,
                       false),
        win::Published("Screen_Flip_Vertical", &C::Screen_Flip_Vertical, &C::set_Screen_Flip_Vertical, false),
        win::Published("Screen_Stretch", &C::Screen_Stretch, &C::set_Screen_Stretch, false),
        win::Published("Screen_FullScreen", &C::Screen_FullScreen, &C::set_Screen_FullScreen, false),
        win::Published("Screen_Zoom_Ratio", &C::Screen_Zoom_Ratio, &C::set_Screen_Zoom_Ratio, 0),
        win::Published("Screen_Zoom_ShiftX", &C::Screen_Zoom_ShiftX, &C::set_Screen_Zoom_ShiftX, 0),
        win::Published("Screen_Zoom_ShiftY", &C::Screen_Zoom_ShiftY, &C::set_Screen_Zoom_ShiftY, 0),
        win::Published("Video_Renderer", &C::Video_Renderer, &C::set_Video_Renderer, TMWVideoRenderer::VR_VMR9),
        win::Published("Video_Renderer_Deinterlace_Mode", &C::Video_Renderer_Deinterlace_Mode,
                       &C::set_Video_Renderer_Deinterlace_Mode, win::WideString()),
        win::Published("Video_Renderer_Deinterlace_UseDefault", &C::Video_Renderer_Deinterlace_UseDefault,
                       &C::set_Video_Renderer_Deinterlace_UseDefault, false),
        win::Published("MultiScreen_Enabled", &C::MultiScreen_Enabled, &C::set_MultiScreen_Enabled, false),
    };
    // The table is built on the first call and shared by all instances: it holds member pointers
    // and defaults, not the values of one object. The reference stays valid until the program
    // ends.
    return table;
}

}  // namespace pixhaul
