// TMWPixhaul6: the video processing stages between the source and the
// outputs (resize or crop, rotate, the video-effects filter with the frame
// callback, motion detection and chroma key, the user's video filters) and
// the published properties of the video areas.
//
// Each stage connects to CurrentVideoPin and hands its own output on; the
// stages report nothing themselves but the user filters' texts (the
// wrappers report through the OnError they were given).
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "platform/dshow/DShow.h"

namespace pixhaul {

// Puts the resizer behind CurrentVideoPin, moves the pin to its output and brings VideoWidth and
// VideoHeight up to date for the stages that follow.
void TMWPixhaul6::AddResize() {
    // Without a picture (a source that failed) there is nothing to process:
    // a stage would only hand an unconnected pin on.
    if (!CurrentVideoPin) return;
    ResizeFilter = std::make_unique<TDSResize>();
    TDSResize& resize = *ResizeFilter;
    if (InitFilter(&resize)) {
        // The settings are sent before the output connects: they fix its size.
        if (resize.InitIntf()) {
            // Crop and target size are both sent whatever the mode is; the mode set below goes
            // with them.
            resize.set_CropBottom(FVideo_Crop_Bottom);
            resize.set_CropLeft(FVideo_Crop_Left);
            resize.set_CropRight(FVideo_Crop_Right);
            resize.set_CropTop(FVideo_Crop_Top);
            resize.set_width(FVideo_Resize_NewWidth);
            resize.set_height(FVideo_Resize_NewHeight);
            resize.set_Letterbox(FVideo_Resize_LetterBox);
            resize.set_Mode(FVideo_Resize_Mode);
            // This is the size before the resize. VideoWidth and VideoHeight are overwritten
            // further down, so the order matters.
            resize.set_SrcWidth(VideoWidth);
            resize.set_SrcHeight(VideoHeight);
            resize.Update();
        }
        resize.ConnectIn(FilterGraph.get(), CurrentVideoPin.get());
        // From here on CurrentVideoPin is the resizer's output, and the size query below asks that
        // pin, not the source.
        resize.GetOut(CurrentVideoPin);
        // The size the resizer really makes: a 0 x 0 target keeps the
        // cropped size, which the stored target would not say.
        win::Integer width = 0;
        win::Integer height = 0;
        // The connected pin is asked first. The branches below work the size out from the settings
        // and serve only when the pin gives no usable size.
        if (CurrentVideoPin && GetPinVideoInfo(CurrentVideoPin.get(), width, height) && width > 0 &&
            height > 0) {
            VideoWidth = width;
            VideoHeight = height;
        } else if (FVideo_Resize_Mode != TMWResizeMode::rm_CropOnly) {
            VideoWidth = FVideo_Resize_NewWidth;
            VideoHeight = FVideo_Resize_NewHeight;
        } else {
            // Cropping alone takes the borders off the source size: 720 x 576 with 8 cut left and
            // right and 0 at top and bottom becomes 704 x 576.
            VideoWidth = VideoWidth - FVideo_Crop_Right - FVideo_Crop_Left;
            VideoHeight = VideoHeight - FVideo_Crop_Top - FVideo_Crop_Bottom;
        }
    }
    // With a rotation set, the decoder is left to AddRotate, so that it comes after the last
    // change of picture size.
    if (FVideo_Renderer == TMWVideoRenderer::VR_VideoRenderer && FVideo_Rotation == TMWRotateMode::rt_None)
        AddEffectsDecoder();
}

// A second TDSResize, switched to rotate mode, so resizing and rotating are two separate filters
// in the graph. It works on the size that AddResize left behind, which means that it has to run
// after that stage.
void TMWPixhaul6::AddRotate() {
    if (!CurrentVideoPin) return;
    RotateFilter = std::make_unique<TDSResize>();
    TDSResize& rotate = *RotateFilter;
    if (InitFilter(&rotate)) {
        if (rotate.InitIntf()) {
            // The filter mode and the angle are both set before Update and before the filter is
            // connected.
            rotate.set_FilterMode(TMWResizeFilterMode::fm_Rotate);
            rotate.set_RotateMode(FVideo_Rotation);
            rotate.Update();
        }
        rotate.ConnectIn(FilterGraph.get(), CurrentVideoPin.get());
        rotate.GetOut(CurrentVideoPin);
        // A quarter turn exchanges the sides: 1280 x 720 becomes 720 x 1280. Other rotations keep
        // the size.
        if (FVideo_Rotation == TMWRotateMode::rt_90 || FVideo_Rotation == TMWRotateMode::rt_270)
            std::swap(VideoWidth, VideoHeight);
    }
    // With both stages on, only this one adds it: it follows the rotation.
    if (FVideo_Renderer == TMWVideoRenderer::VR_VideoRenderer) AddEffectsDecoder();
}

// Inserts one more filter at the current end of the video path. An earlier decoder is taken out
// first, so the component holds one at a time. If the filter cannot be created, CurrentVideoPin
// stays as it was and the video goes on without it.
void TMWPixhaul6::AddEffectsDecoder() {
    ClearAndFreeEffectsDecoder();
    EffectsDecoder = std::make_unique<TDSBaseFilter>();
    EffectsDecoder->Name = u"Video Effects Dec";
    // The handler captures this, so the wrapper must not outlive the component; being held in a
    // member, it is destroyed with it.
    EffectsDecoder->OnError = [this](win::WideString Text) { OnErrorS(Text); };
    EffectsDecoder->OnFilterAdded = OnFilterAdded;
    // Created by class identifier, then announced as any stage's filter.
    if (!EffectsDecoder->InitCLSID(FilterGraph.get(), CLSID_MWVideoEffectsPro)) return;
    EffectsDecoder->Init(FilterGraph.get());
    EffectsDecoder->ConnectIn(FilterGraph.get(), CurrentVideoPin.get());
    EffectsDecoder->GetOut(CurrentVideoPin);
}

// May be called when no decoder exists; it then does nothing.
void TMWPixhaul6::ClearAndFreeEffectsDecoder() {
    SwallowingExceptions([&] {
        if (!EffectsDecoder) return;
        // This reference is taken before Clear, so the filter can still be named to the graph even
        // if Clear drops the wrapper's own reference.
        win::ComPtr<win::IBaseFilter> filter = EffectsDecoder->Filter;
        EffectsDecoder->Clear();
        if (filter && FilterGraph) FilterGraph->RemoveFilter(filter.get());
    });
    // Outside the guarded part, so the wrapper is freed even when clearing or removing throws.
    EffectsDecoder.reset();
}

// Places the effects filter in the path, then sends it the motion and chroma-key settings stored
// in the component. Settings made before the filter existed reach it this way.
void TMWPixhaul6::AddVideoEffects() {
    if (!CurrentVideoPin) return;
    VideoEffects = std::make_unique<TDSVideoEffects>();
    TDSVideoEffects& effects = *VideoEffects;
    if (!InitFilter(&effects)) return;
    // Owner, window and frame callback are in place before the filter is connected.
    effects.Owner = this;
    effects.WindowHandle = Handle();
    // The release order makes everything written before this store visible to a thread that reads
    // the handle with acquire order.
    FrameWindow.store(effects.WindowHandle, std::memory_order_release);
    effects.FrameCallback = &TMWPixhaul6::VideoCallback24;
    effects.ConnectIn(FilterGraph.get(), CurrentVideoPin.get());
    effects.GetOut(CurrentVideoPin);
    effects.InitIntf();
    effects.SetEnabled(FVideo_Effects_Enabled, FMotion.Enabled, FChromaKey_Enabled, true, false);
    // The stored motion settings have to be copied before MotionUpdate is called, or it would work
    // with what the filter held before.
    CopyMotionSettings();
    effects.MotionUpdate();
    // All four chroma values are copied first and followed by a single Chroma_Update, where the
    // setters make one update per value.
    effects.ChromaKey_ContrastHigh = FChromaKey_ContrastHigh;
    effects.ChromaKey_ContrastLow = FChromaKey_ContrastLow;
    effects.ChromaKey_Color = FChromaKey_Color;
    effects.ChromaKey_ImageFilename = FChromaKey_ImageFilename;
    effects.Chroma_Update();
}

// Chains the named filters in list order, each connected to the pin the one before it handed on.
// Every name is handled in its own guarded call, so a failure, whether reported or thrown, ends
// the work on that name and the loop continues with the next.
void TMWPixhaul6::AddVideoFilters() {
    if (!VideoFilterNames || !FilterEnum || !CurrentVideoPin) return;
    for (win::Integer i = 0; i < VideoFilterNames->GetCount(); ++i) {
        SwallowingExceptions([&] {
            const win::WideString name = VideoFilterNames->Get(i);
            const win::Integer index = FilterEnum->FilterIndexOfFriendlyName(name);
            // A negative index means that no filter has this name; the null pointer then leads to
            // the report below.
            win::ComPtr<win::IBaseFilter> filter = index >= 0 ? FilterEnum->GetBaseFilter(index) : nullptr;
            // The tests stop at the first that holds, so AddFilter is called only with a filter
            // and a graph. FAILED looks for error codes alone: when the name is already taken in
            // the graph, AddFilter returns a success code under a changed name, and the filter is
            // accepted.
            if (!filter || !FilterGraph ||
                win::FAILED(FilterGraph->AddFilter(filter.get(), (u"Custom " + name).c_str()))) {
                OnErrorS(u"Unable to add custom filter: " + name);
                return;
            }
            win::ComPtr<win::IPin> in;
            if (!GetPin(filter.get(), win::PINDIR_INPUT, 1, in)) {
                OnErrorS(u"Unable to get custom filter input pin.");
                return;
            }
            // The graph's Connect may insert further filters between the two pins when they do not
            // agree on a format directly.
            if (win::FAILED(FilterGraph->Connect(CurrentVideoPin.get(), in.get()))) {
                OnErrorS(u"Unable to connect video to custom filter.");
                return;
            }
            win::ComPtr<win::IPin> out;
            if (!GetPin(filter.get(), win::PINDIR_OUTPUT, 1, out)) {
                OnErrorS(u"Unable to get custom filter output pin.");
                return;
            }
            // The path moves on only after every step has succeeded. If a name is not found, the
            // pin stays put and the next filter connects to it.
            CurrentVideoPin = out;
        });
    }
}

// ---- Published properties of the video areas ------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::VideoProperties() {
    using C = TMWPixhaul6;
    using win::Published;
    // Built once, on the first call, and shared afterwards. Access goes through the setters, so a
    // write has the same effect as a direct call: setting ChromaKey_Color by name also updates an
    // existing effects filter. The value type in each entry has to suit its getter and setter,
    // such as 1.0 for the zoom ratio and an enumerator for the modes.
    static const win::PropertyTable<TMWPixhaul6> table{
        Published("Video_ResizeOrCrop_Enabled", &C::Video_ResizeOrCrop_Enabled,
                  &C::set_Video_ResizeOrCrop_Enabled, false),
        Published("Video_Resize_Mode", &C::Video_Resize_Mode, &C::set_Video_Resize_Mode,
                  TMWResizeMode::rm_NearestNeighbor),
        Published("Video_Resize_NewWidth", &C::Video_Resize_NewWidth, &C::set_Video_Resize_NewWidth, 0),
        Published("Video_Resize_NewHeight", &C::Video_Resize_NewHeight, &C::set_Video_Resize_NewHeight, 0),
        Published("Video_Resize_LetterBox", &C::Video_Resize_LetterBox, &C::set_Video_Resize_LetterBox, true),
        Published("Video_Crop_Left", &C::Video_Crop_Left, &C::set_Video_Crop_Left, 0),
        Published("Video_Crop_Top", &C::Video_Crop_Top, &C::set_Video_Crop_Top, 0),
        Published("Video_Crop_Right", &C::Video_Crop_Right, &C::set_Video_Crop_Right, 0),
        Published("Video_Crop_Bottom", &C::Video_Crop_Bottom, &C::set_Video_Crop_Bottom, 0),
        Published("Video_Rotation", &C::Video_Rotation, &C::set_Video_Rotation, TMWRotateMode::rt_None),
        Published("Frame_Save_Resize", &C::Frame_Save_Resize, &C::set_Frame_Save_Resize, false),
        Published("Frame_Save_Resize_Width", &C::Frame_Save_Resize_Width, &C::set_Frame_Save_Resize_Width,
                  768),
        Published("Frame_Save_Resize_Height", &C::Frame_Save_Resize_Height, &C::set_Frame_Save_Resize_Height,
                  576),
        Published("Frame_Save_ZoomRatio", &C::Frame_Save_ZoomRatio, &C::set_Frame_Save_ZoomRatio, 1.0),
        Published("Video_Changed_Frame_Difference_Value", &C::Video_Changed_Frame_Difference_Value,
                  &C::set_Video_Changed_Frame_Difference_Value, 0),
        Published("Video_Changed_Frame_Get_Differential_Frame",
                  &C::Video_Changed_Frame_Get_Differential_Frame,
                  &C::set_Video_Changed_Frame_Get_Differential_Frame, false),
        Published("MotionDetection_Enabled", &C::MotionDetection_Enabled, &C::set_MotionDetection_Enabled,
                  false),
        Published("MotionDetection_Compare_Red", &C::MotionDetection_Compare_Red,
                  &C::set_MotionDetection_Compare_Red, false),
        Published("MotionDetection_Compare_Green", &C::MotionDetection_Compare_Green,
                  &C::set_MotionDetection_Compare_Green, false),
        Published("MotionDetection_Compare_Blue", &C::MotionDetection_Compare_Blue,
                  &C::set_MotionDetection_Compare_Blue, false),
        Published("MotionDetection_Compare_Greyscale", &C::MotionDetection_Compare_Greyscale,
                  &C::set_MotionDetection_Compare_Greyscale, true),
        Published("MotionDetection_Highlight_Enabled", &C::MotionDetection_Highlight_Enabled,
                  &C::set_MotionDetection_Highlight_Enabled, false),
        Published("MotionDetection_Highlight_Color", &C::MotionDetection_Highlight_Color,
                  &C::set_MotionDetection_Highlight_Color, 0),
        Published("MotionDetection_Highlight_Threshold", &C::MotionDetection_Highlight_Threshold,
                  &C::set_MotionDetection_Highlight_Threshold, 25),
        Published("MotionDetection_Matrix_Width", &C::MotionDetection_Matrix_Width,
                  &C::set_MotionDetection_Matrix_Width, 8),
        Published("MotionDetection_Matrix_Height", &C::MotionDetection_Matrix_Height,
                  &C::set_MotionDetection_Matrix_Height, 8),
        Published("MotionDetection_FrameInterval", &C::MotionDetection_FrameInterval,
                  &C::set_MotionDetection_FrameInterval, 0),
        Published("MotionDetection_DropFrames_Enabled", &C::MotionDetection_DropFrames_Enabled,
                  &C::set_MotionDetection_DropFrames_Enabled, false),
        Published("MotionDetection_DropFrames_Threshold", &C::MotionDetection_DropFrames_Threshold,
                  &C::set_MotionDetection_DropFrames_Threshold, 5),
        Published("Video_Effects_Enabled", &C::Video_Effects_Enabled, &C::set_Video_Effects_Enabled, false),
        Published("ChromaKey_Enabled", &C::ChromaKey_Enabled, &C::set_ChromaKey_Enabled, false),
        Published("ChromaKey_Color", &C::ChromaKey_Color, &C::set_ChromaKey_Color,
                  TMWChromaColor::Chroma_Green),
        Published("ChromaKey_ContrastHigh", &C::ChromaKey_ContrastHigh, &C::set_ChromaKey_ContrastHigh, 70),
        Published("ChromaKey_ContrastLow", &C::ChromaKey_ContrastLow, &C::set_ChromaKey_ContrastLow, 110),
        Published("ChromaKey_ImageFilename", &C::ChromaKey_ImageFilename, &C::set_ChromaKey_ImageFilename,
                  win::WideString()),
        Published("PIP_Mode", &C::PIP_Mode, &C::set_PIP_Mode, TMWPIPMode::PM_Custom),
    };
    return table;
}

}  // namespace pixhaul
