// Picture in picture: the maker's mixer filter wrapper TDSPIPSource and
// TMWPIP, one entry of the component's list of picture-in-picture sources.
//
// Layer 0 is the main picture (mixer input 1), layer n the n-th source
// (mixer input n + 1).
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph, the
// GUI thread); TMWPIP is a plain object of that thread. No locks.
#pragma once

#include <memory>

#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_Crossbar.h"
#include "graph/PHClasses6_MakerWrappers.h"
#include "graph/PHClasses6_NetworkSource.h"
#include "graph/PHClasses6_Wrappers.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace pixhaul {

// "PIP": the picture-in-picture mixer (CLSID_MWVideoMixer).
// Thread contract: as TDSBaseFilter.
class TDSPIPSource : public TDSBaseFilter {
public:
    TDSPIPSource() { Name = u"PIP"; }
    ~TDSPIPSource() override;

    win::AnsiString ClassName() const override { return "TDSPIPSource"; }

    // Releases Mixer, IntfAvailable False, then the base Clear.
    void Clear() override;
    // Creates the mixer in process and adds it under "PIP".
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes IMWVideoMixer: True, and IntfAvailable, when the filter offers
    // it; False without a filter.
    win::Boolean InitIntf();
    // Layer Index's position and size; its transparency and flips stay as
    // the mixer reports them. Nothing without the interface, for an index
    // the mixer does not have or when the mixer cannot report the layer
    // (its record is never sent back unread).
    void SetLayerPosition(win::Integer Index, win::Integer Left, win::Integer Top, win::Integer Width,
                          win::Integer Height);
    // Layer Index's transparency and flips; its position stays. As
    // SetLayerPosition for a missing interface or layer.
    void SetLayerSettings(win::Integer Index, win::Integer Transparency, win::Boolean FlipX,
                          win::Boolean FlipY);
    // The output's size, background and frame rate (rounded half to even).
    // Nothing without the interface.
    void SetOutputSettings(win::Integer Width, win::Integer Height, win::TColor BackgroundColor,
                           const win::WideString& BackgroundImage, win::Double FrameRate);

    win::Boolean IntfAvailable() const { return FIntfAvailable; }

    win::ComPtr<IMWVideoMixer> Mixer;

private:
    // Reads layer Index, lets Change edit it and sends it back.
    template <class Change>
    void EditLayer(win::Integer Index, Change&& change);

    win::Boolean FIntfAvailable = false;
};

// One picture-in-picture source: its kind, its layer and the settings of
// that kind, with the wrappers that put it into a graph and a model of the
// capture device's crossbar.
// Thread contract: as the top of this file says.
class TMWPIP : public win::TObject {
public:
    TMWPIP();
    // Frees the crossbar lists, then clears and frees each wrapper in its own
    // guard.
    ~TMWPIP() override;

    win::AnsiString ClassName() const override { return "TMWPIP"; }

    // Records the routes that bring Video_Capture_Device_Input to the
    // "Video Decoder" output and its related input to the related output;
    // True when both were found.
    win::Boolean Video_Capture_Device_CrossBar_Fill();
    // The names of the pins related to InputName and OutputName; empty when
    // there is none.
    void Video_Capture_Device_CrossBar_GetRelated(const win::WideString& InputName,
                                                  const win::WideString& OutputName,
                                                  win::WideString& RelatedInput,
                                                  win::WideString& RelatedOutput);

    // ---- Crossbar model (filled when the entry is added)
    std::unique_ptr<win::TObjectList> Video_Capture_Device_Crossbar;             // TMWCrossBarOutputPin
    std::unique_ptr<win::TObjectList> Video_Capture_Device_CrossbarConnections;  // TMWCrossBarConnections
    std::unique_ptr<win::TObjectList> Video_Capture_Device_CrossbarInputs;       // TMWCrossBarInputPin
    std::unique_ptr<win::TStringList> Video_Capture_Device_CrossbarOutputs;

    // ---- Layer
    win::Boolean FlipX = false;
    win::Boolean FlipY = false;
    win::Integer height = 0;
    win::Integer Left = 0;
    win::Integer Top = 0;
    win::Integer width = 0;
    win::Integer Transparency = 255;

    // ---- Capture device
    win::Double Video_Capture_Device_FrameRate = 0;
    win::WideString Video_Capture_Device_Format;
    win::WideString Video_Capture_Device_Input;
    win::WideString Video_Capture_Device_Name;
    win::Boolean Video_Capture_Device_UseBestFormat = false;

    // ---- Network camera
    win::Boolean IP_Camera_Audio_Capture = false;
    win::Boolean IP_Camera_FFMPEG_Capture = false;
    win::Integer IP_Camera_Height = 0;
    win::WideString IP_Camera_Login;
    win::WideString IP_Camera_Password;
    TMWIPSource IP_Camera_Type{};
    win::WideString IP_Camera_URL;
    win::Integer IP_Camera_Width = 0;

    // ---- Screen
    win::Integer Screen_Capture_Bottom = 0;
    win::Double Screen_Capture_FrameRate = 0;
    win::Boolean Screen_Capture_FullScreen = false;
    win::Boolean Screen_Capture_Grab_Mouse_Cursor = false;
    win::Integer Screen_Capture_Left = 0;
    win::Integer Screen_Capture_Right = 0;
    win::Integer Screen_Capture_Top = 0;

    TMWPIPSource SourceType = TMWPIPSource::PIP_VideoCaptureDevice;

    // The mixer layer the entry has in the running graph; 0 when it is not
    // in it (before the first build, after a run, added during a run).
    // Deleting entries during a run shifts their positions, never their
    // layers.
    win::Integer MixerLayer = 0;

    // ---- Wrappers (owned; initialised at every run)
    std::unique_ptr<TDSVideoCaptureSource> CaptureSource;
    std::unique_ptr<TDSSrcScreen> ScreenSource;
    std::unique_ptr<TDSNetworkSource> NetworkSource;
    std::unique_ptr<TDSCatFilter> ColorConverter;

private:
    // The position of the output named Name (without regard to case), or -1.
    win::Integer OutputIndexOf(const win::WideString& Name) const;
    // The position of the first input whose PinName is Name, or -1.
    win::Integer InputIndexOf(const win::WideString& Name) const;
    TMWCrossBarOutputPin* Output(win::Integer Index) const;
    TMWCrossBarInputPin* Input(win::Integer Index) const;
    void Route(win::Integer Output, win::Integer Input);
};

}  // namespace pixhaul
