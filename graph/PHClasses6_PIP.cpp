#include "graph/PHClasses6_PIP.h"

#include <cmath>

#include "platform/com/BStr.h"
#include "platform/com/Guard.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::Integer;
using win::WideString;

// ---- TDSPIPSource ---------------------------------------------------------------------

TDSPIPSource::~TDSPIPSource() {
    TDSPIPSource::Clear();
}

void TDSPIPSource::Clear() {
    Mixer.Reset();
    FIntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSPIPSource::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_MWVideoMixer);
}

win::Boolean TDSPIPSource::InitIntf() {
    FIntfAvailable = false;
    Mixer.Reset();
    if (!Filter) return false;
    win::SwallowingExceptions([&] {
        FIntfAvailable = win::SUCCEEDED(QueryInterface(IID_IMWVideoMixer, Mixer.put_void())) && Mixer;
        if (!FIntfAvailable) Mixer.Reset();
    });
    return FIntfAvailable;
}

template <class Change>
void TDSPIPSource::EditLayer(Integer Index, Change&& change) {
    if (!Mixer) return;
    win::SwallowingExceptions([&] {
        MWVideoLayerParam layer{};
        // A layer the mixer cannot report is not written with made-up values.
        if (win::FAILED(Mixer->GetLayerParams(Index, &layer))) return;
        change(layer);
        Mixer->SetLayerParams(Index, layer);
    });
}

void TDSPIPSource::SetLayerPosition(Integer Index, Integer Left, Integer Top, Integer Width, Integer Height) {
    EditLayer(Index, [&](MWVideoLayerParam& layer) {
        layer.Left = Left;
        layer.Top = Top;
        layer.Width = Width;
        layer.Height = Height;
    });
}

void TDSPIPSource::SetLayerSettings(Integer Index, Integer Transparency, win::Boolean FlipX,
                                    win::Boolean FlipY) {
    EditLayer(Index, [&](MWVideoLayerParam& layer) {
        layer.Transparency = Transparency;
        layer.FlipX = FlipX ? -1 : 0;
        layer.FlipY = FlipY ? -1 : 0;
    });
}

void TDSPIPSource::SetOutputSettings(Integer Width, Integer Height, win::TColor BackgroundColor,
                                     const WideString& BackgroundImage, win::Double FrameRate) {
    if (!Mixer) return;
    win::SwallowingExceptions([&] {
        MWVideoOutputParam output{};
        output.Width = Width;
        output.Height = Height;
        const double rate = std::nearbyint(FrameRate);
        output.FrameRate = std::isfinite(rate) && std::fabs(rate) < 2e9 ? static_cast<int32_t>(rate) : 0;
        output.BackgroundColor = static_cast<uint32_t>(BackgroundColor);
        output.BackgroundImageFile =
            BackgroundImage.empty() ? nullptr
                                    : win::SysAllocStringLen(BackgroundImage.data(),
                                                             static_cast<win::UINT>(BackgroundImage.size()));
        Mixer->SetOutputParams(output);
        win::SysFreeString(output.BackgroundImageFile);
    });
}

// ---- TMWPIP ------------------------------------------------------------------------------

TMWPIP::TMWPIP()
    : Video_Capture_Device_Crossbar(std::make_unique<win::TObjectList>(true)),
      Video_Capture_Device_CrossbarConnections(std::make_unique<win::TObjectList>(true)),
      Video_Capture_Device_CrossbarInputs(std::make_unique<win::TObjectList>(true)),
      Video_Capture_Device_CrossbarOutputs(std::make_unique<win::TStringList>()),
      CaptureSource(std::make_unique<TDSVideoCaptureSource>()),
      ScreenSource(std::make_unique<TDSSrcScreen>()),
      NetworkSource(std::make_unique<TDSNetworkSource>()),
      ColorConverter(std::make_unique<TDSCatFilter>()) {}

namespace {

template <class Wrapper>
void ClearAndFree(std::unique_ptr<Wrapper>& wrapper) noexcept {
    win::SwallowingExceptions([&] {
        if (wrapper) wrapper->Clear();
    });
    win::SwallowingExceptions([&] { wrapper.reset(); });
}

}  // namespace

TMWPIP::~TMWPIP() {
    win::SwallowingExceptions([&] {
        Video_Capture_Device_Crossbar.reset();
        Video_Capture_Device_CrossbarConnections.reset();
        Video_Capture_Device_CrossbarInputs.reset();
        Video_Capture_Device_CrossbarOutputs.reset();
    });
    ClearAndFree(CaptureSource);
    ClearAndFree(ScreenSource);
    ClearAndFree(NetworkSource);
    ClearAndFree(ColorConverter);
}

Integer TMWPIP::OutputIndexOf(const WideString& Name) const {
    return Video_Capture_Device_CrossbarOutputs
               ? Video_Capture_Device_CrossbarOutputs->IndexOf(win::WideToAnsi(Name))
               : -1;
}

Integer TMWPIP::InputIndexOf(const WideString& Name) const {
    if (!Video_Capture_Device_CrossbarInputs) return -1;
    for (Integer i = 0; i < Video_Capture_Device_CrossbarInputs->Count(); ++i)
        if (const TMWCrossBarInputPin* input = Input(i); input != nullptr && input->PinName == Name) return i;
    return -1;
}

TMWCrossBarOutputPin* TMWPIP::Output(Integer Index) const {
    if (!Video_Capture_Device_Crossbar || Index < 0 || Index >= Video_Capture_Device_Crossbar->Count())
        return nullptr;
    return dynamic_cast<TMWCrossBarOutputPin*>(Video_Capture_Device_Crossbar->Items(Index));
}

TMWCrossBarInputPin* TMWPIP::Input(Integer Index) const {
    if (!Video_Capture_Device_CrossbarInputs || Index < 0 ||
        Index >= Video_Capture_Device_CrossbarInputs->Count())
        return nullptr;
    return dynamic_cast<TMWCrossBarInputPin*>(Video_Capture_Device_CrossbarInputs->Items(Index));
}

void TMWPIP::Route(Integer OutputIndex, Integer InputIndex) {
    if (TMWCrossBarOutputPin* output = Output(OutputIndex)) output->RoutedInput = InputIndex;
    auto connection = std::make_unique<TMWCrossBarConnections>();
    connection->InputIndex = InputIndex;
    connection->OutputIndex = OutputIndex;
    Video_Capture_Device_CrossbarConnections->Add(connection.release());
}

void TMWPIP::Video_Capture_Device_CrossBar_GetRelated(const WideString& InputName,
                                                      const WideString& OutputName, WideString& RelatedInput,
                                                      WideString& RelatedOutput) {
    RelatedInput.clear();
    RelatedOutput.clear();
    win::SwallowingExceptions([&] {
        const TMWCrossBarOutputPin* output = Output(OutputIndexOf(OutputName));
        if (output == nullptr) return;
        const Integer related = output->RelatedIndex;
        if (related < 0 || related >= Video_Capture_Device_CrossbarOutputs->Count()) return;
        RelatedOutput = win::AnsiToWide(Video_Capture_Device_CrossbarOutputs->Strings(related));
        const TMWCrossBarInputPin* input = Input(InputIndexOf(InputName));
        if (input == nullptr || input->RelatedIndex < 0) return;
        if (const TMWCrossBarInputPin* relatedInput = Input(input->RelatedIndex))
            RelatedInput = relatedInput->PinName;
    });
}

win::Boolean TMWPIP::Video_Capture_Device_CrossBar_Fill() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        const Integer o = OutputIndexOf(u"Video Decoder");
        if (o < 0) return false;
        const Integer i = InputIndexOf(Video_Capture_Device_Input);
        if (i < 0) return false;
        Route(o, i);
        WideString relatedInput;
        WideString relatedOutput;
        Video_Capture_Device_CrossBar_GetRelated(Video_Capture_Device_Input, u"Video Decoder", relatedInput,
                                                 relatedOutput);
        const Integer o2 = OutputIndexOf(relatedOutput);
        if (o2 < 0 || relatedOutput.empty()) return false;
        const Integer i2 = InputIndexOf(relatedInput);
        if (i2 < 0 || relatedInput.empty()) return false;
        Route(o2, i2);
        return true;
    });
}

}  // namespace pixhaul
