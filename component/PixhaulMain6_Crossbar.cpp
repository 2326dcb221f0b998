// TMWPixhaul6: the crossbar of the selected video capture device — its
// model (outputs, inputs, what each output can take and takes now) read
// while idle, and the routes queued for the following runs.
#include <string>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Crossbar.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using filter_wrapper::TrimBlanks;

namespace {

// The last suffix tried for a repeated input name.
constexpr int kLastNameSuffix = 20;

// The input's name, unique among Taken (case-insensitive): the connector's
// name, else the first of name + " 2" .. " 20" not taken, else the plain
// name again. Taken receives it.
win::WideString UniqueInputName(const win::WideString& Name, TMWWideStringList& Taken) {
    // The application picks inputs by name, so two connectors of one type need different names.
    // Two composite inputs become "Video Composite" and "Video Composite 2".
    win::WideString unique = Name;
    if (Taken.IndexOf(Name) >= 0) {
        // Counting starts at 2 because the plain name stands for the first. The plain name and the
        // suffixes 2 to 20 make 20 different names, so repeats begin with the 21st input of one
        // type.
        for (int n = 2; n <= kLastNameSuffix; ++n) {
            const win::WideString candidate = Name + u" " + win::Utf8ToWide(std::to_string(n));
            if (Taken.IndexOf(candidate) < 0) {
                unique = candidate;
                break;
            }
        }
    }
    // Recorded even when it is a repeat, so that the next input is compared with all the names
    // given out so far.
    Taken.Add(unique);
    return unique;
}

// One pin's related index and connector type; a pin that does not answer
// gives false (its values stay unread).
bool PinInfo(win::IAMCrossbar& Crossbar, bool Input, win::LONG Index, win::LONG& Related, win::LONG& Type) {
    // Set before the call so that both have a defined value whatever the driver does. -1 stands
    // for no related pin, and the lookups treat negative indexes that way.
    Related = -1;
    Type = 0;
    return win::SUCCEEDED(Crossbar.get_CrossbarPinInfo(Input ? 1 : 0, Index, &Related, &Type));
}

}  // namespace

// The numbers are DirectShow's physical connector types, in which video starts at 1 and audio at
// 4096. The texts also serve as keys: applications pass them back to choose pins, so changing one
// breaks calls that use the old text.
win::WideString TMWPixhaul6::Crossbar_GetPhysicalPinName(win::Integer PinType) {
    switch (PinType) {
        case 1: return u"Video Tuner";
        case 2: return u"Video Composite";
        case 3: return u"S-Video";
        case 4: return u"Video RGB";
        case 5: return u"Video YRYBY";
        case 6: return u"Video Serial Digital";
        case 7: return u"Video Parallel Digital";
        case 8: return u"Video SCSI";
        case 9: return u"Video AUX";
        case 10: return u"Video 1394";
        case 11: return u"Video USB";
        case 12: return u"Video Decoder";
        case 13: return u"Video Encoder";
        case 4096: return u"Audio Tuner";
        case 4097: return u"Audio Line";
        case 4098: return u"Audio Microphone";
        case 4099: return u"Audio AES/EBU Digital";
        case 4100: return u"Audio S/PDIF";
        case 4101: return u"Audio SCSI";
        case 4102: return u"Audio AUX";
        case 4103: return u"Audio 1394";
        case 4104: return u"Audio USB";
        case 4105: return u"Audio Decoder";
        default: return u"Unknown Type";
    }
}

// Appends to the caller's lists without clearing them, so callers empty them first. Inputs are
// read before outputs because each output's list of possible inputs reuses their unique names.
// Output names go through a callback because one caller keeps wide strings and the other ANSI
// ones.
void TMWPixhaul6::ReadCrossbarModel(win::IAMCrossbar& Crossbar, win::TObjectList& OutputPins,
                                    const std::function<void(const win::WideString&)>& AddOutputName,
                                    win::TObjectList& Inputs) {
    // Counts that cannot be read leave the model empty rather than unread.
    win::LONG outputs = 0, inputs = 0;
    if (win::FAILED(Crossbar.get_PinCounts(&outputs, &inputs))) return;
    TMWWideStringList taken;
    // A pin that does not answer is left out; lookups by index go through
    // PinIndex, so the pins after it keep theirs.
    std::vector<std::pair<win::LONG, win::WideString>> inputNames;
    for (win::LONG i = 0; i < inputs; ++i) {
        win::LONG related = -1, type = 0;
        if (!PinInfo(Crossbar, true, i, related, type)) continue;
        // The pin stays in a unique_ptr until it is complete, so an exception on the way frees it.
        // The release passes it to the list.
        auto pin = std::make_unique<TMWCrossBarInputPin>();
        pin->PinIndex = i;
        pin->RelatedIndex = related;
        pin->PinName = UniqueInputName(Crossbar_GetPhysicalPinName(type), taken);
        inputNames.emplace_back(i, pin->PinName);
        Inputs.Add(pin.release());
    }
    for (win::LONG o = 0; o < outputs; ++o) {
        win::LONG related = -1, type = 0;
        if (!PinInfo(Crossbar, false, o, related, type)) continue;
        auto pin = std::make_unique<TMWCrossBarOutputPin>();
        pin->PinIndex = o;
        pin->RelatedIndex = related;
        pin->PinName = Crossbar_GetPhysicalPinName(type);
        win::LONG routed = -1;
        // Both an output with nothing routed to it and a route that cannot be read end as -1.
        pin->RoutedInput = win::SUCCEEDED(Crossbar.get_IsRoutedTo(o, &routed)) ? routed : -1;
        // The name and the pin must be added in step: CrossbarOutput takes a position in the names
        // and uses it in the pin list. A skip between here and the Add below would shift the
        // outputs that follow.
        AddOutputName(pin->PinName);
        for (const auto& [index, name] : inputNames) {
            // CanRoute says no with S_FALSE, which counts as a success code, so SUCCEEDED would
            // accept each input. Only S_OK means that the route is possible.
            if (Crossbar.CanRoute(o, index) != win::S_OK) continue;
            // Each output gets its own copies of the inputs it can take, and these carry no
            // related index. Lookups of related pins therefore go through the full Inputs list.
            auto input = std::make_unique<TMWCrossBarInputPin>();
            input->PinIndex = index;
            input->RouteIndex = index;
            input->Routable = true;
            input->PinName = name;
            pin->Inputs->Add(input.release());
        }
        OutputPins.Add(pin.release());
    }
}

// Reads the model that the name lookups below work on, so it has to run before them. It also drops
// the queued routes, and does so even when it then answers False.
win::Boolean TMWPixhaul6::Video_CaptureDevice_CrossBar_Init() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        CrossbarOutputPins->Clear();
        CrossbarOutputs->Clear();
        CrossbarInputs->Clear();
        CrossbarConnections->Clear();
        // The idle check stands first because the crossbar is reached through QuerySource, which
        // is used only once that check has passed.
        if (!IdleDeviceQuery() || !QuerySource->Crossbar) return false;
        ReadCrossbarModel(*QuerySource->Crossbar, *CrossbarOutputPins,
                          [&](const win::WideString& Name) { CrossbarOutputs->Add(Name); }, *CrossbarInputs);
        return true;
    });
}

win::Integer TMWPixhaul6::Video_CaptureDevice_CrossBar_Outputs_GetCount() {
    return win::GuardedOr(win::Integer{0}, [&] { return CrossbarOutputs->GetCount(); });
}

win::WideString TMWPixhaul6::Video_CaptureDevice_CrossBar_Outputs_GetItem(win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        if (Index < 0 || Index >= CrossbarOutputs->GetCount()) return {};
        return CrossbarOutputs->Get(Index);
    });
}

// Turns a name into a position and the position into a pin, or null for an unknown name. The
// pointer leads into the model, so it must not be kept across Video_CaptureDevice_CrossBar_Init,
// which clears the list.
TMWCrossBarOutputPin* TMWPixhaul6::CrossbarOutput(const win::WideString& OutputName) const {
    const win::Integer index = CrossbarOutputs->IndexOf(OutputName);
    if (index < 0 || index >= CrossbarOutputPins->Count()) return nullptr;
    return static_cast<TMWCrossBarOutputPin*>(CrossbarOutputPins->Items(index));
}

// Gives the place in the list, not the device's index. If the device has inputs 0, 1 and 2 and
// input 1 did not answer, input 2 stands at position 1.
win::Integer TMWPixhaul6::CrossbarInputPosition(const win::WideString& InputName) const {
    for (win::Integer i = 0; i < CrossbarInputs->Count(); ++i)
        if (static_cast<TMWCrossBarInputPin*>(CrossbarInputs->Items(i))->PinName == InputName) return i;
    return -1;
}

// The counterpart for numbers that come from the device. It searches by PinIndex because a skipped
// pin makes positions and device indexes differ.
TMWCrossBarInputPin* TMWPixhaul6::CrossbarInputOfIndex(win::Integer Index) const {
    for (win::Integer i = 0; i < CrossbarInputs->Count(); ++i) {
        auto* pin = static_cast<TMWCrossBarInputPin*>(CrossbarInputs->Items(i));
        if (pin->PinIndex == Index) return pin;
    }
    return nullptr;
}

// An unknown output name gives 0, the same answer as an output that can take no input.
win::Integer TMWPixhaul6::Video_CaptureDevice_CrossBar_GetInputsForOutput_GetCount(
    const win::WideString& OutputName) {
    return win::GuardedOr(win::Integer{0}, [&] {
        const TMWCrossBarOutputPin* output = CrossbarOutput(OutputName);
        return output != nullptr ? output->Inputs->Count() : 0;
    });
}

win::WideString TMWPixhaul6::Video_CaptureDevice_CrossBar_GetInputsForOutput_GetItem(
    const win::WideString& OutputName, win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        const TMWCrossBarOutputPin* output = CrossbarOutput(OutputName);
        // The list is fetched anew on each call, so an index from an earlier count may no longer
        // fit; it then gives an empty name.
        if (output == nullptr || Index < 0 || Index >= output->Inputs->Count()) return {};
        return output->Input(Index)->PinName;
    });
}

// QueueCrossbarRoute writes to RoutedInput as well, so after a Connect this names the queued
// input, even though no run has applied it yet.
win::WideString TMWPixhaul6::Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(
    const win::WideString& OutputName) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        const TMWCrossBarOutputPin* output = CrossbarOutput(OutputName);
        // -1 (nothing routed) and indexes the device never listed find no input.
        const TMWCrossBarInputPin* input =
            output != nullptr && output->RoutedInput >= 0 ? CrossbarInputOfIndex(output->RoutedInput) : nullptr;
        return input != nullptr ? input->PinName : win::WideString{};
    });
}

void TMWPixhaul6::Video_CaptureDevice_CrossBar_GetRelated_Main(const win::WideString& InputName,
                                                              const win::WideString& OutputName,
                                                              win::WideString& RelatedInputName,
                                                              win::WideString& RelatedOutputName) {
    // The results are emptied before the names are looked up, so the caller must not pass the same
    // variable as a name and as a result.
    RelatedInputName.clear();
    RelatedOutputName.clear();
    SwallowingExceptions([&] {
        const TMWCrossBarOutputPin* output = CrossbarOutput(OutputName);
        // An unknown output ends the search for both, so the related input stays empty even if
        // InputName is known.
        if (output == nullptr) return;
        // Related indexes come from the device: only ones it listed count.
        for (win::Integer o = 0; o < CrossbarOutputPins->Count(); ++o)
            if (static_cast<TMWCrossBarOutputPin*>(CrossbarOutputPins->Items(o))->PinIndex == output->RelatedIndex &&
                output->RelatedIndex >= 0) {
                RelatedOutputName = CrossbarOutputs->Get(o);
                break;
            }
        const win::Integer position = CrossbarInputPosition(InputName);
        if (position < 0) return;
        // Three steps: the name gives a position, the pin there gives the device's related index,
        // and that index is searched among the listed inputs. An input whose related index is 5,
        // with no input 5 listed, gives an empty name.
        const win::Integer related = static_cast<TMWCrossBarInputPin*>(CrossbarInputs->Items(position))->RelatedIndex;
        const TMWCrossBarInputPin* relatedPin = related >= 0 ? CrossbarInputOfIndex(related) : nullptr;
        if (relatedPin != nullptr) RelatedInputName = relatedPin->PinName;
    });
}

void TMWPixhaul6::Video_CaptureDevice_CrossBar_GetRelated(const win::WideString& InputName,
                                                         const win::WideString& OutputName,
                                                         win::WideString& RelatedInputName,
                                                         win::WideString& RelatedOutputName) {
    Video_CaptureDevice_CrossBar_GetRelated_Main(InputName, OutputName, RelatedInputName, RelatedOutputName);
}

// Both names are resolved before anything changes, so a False answer leaves the model and the
// queue untouched.
bool TMWPixhaul6::QueueCrossbarRoute(const win::WideString& InputName, const win::WideString& OutputName) {
    TMWCrossBarOutputPin* output = CrossbarOutput(OutputName);
    const win::Integer input = CrossbarInputPosition(InputName);
    if (output == nullptr || input < 0) return false;
    const win::Integer inputIndex = static_cast<TMWCrossBarInputPin*>(CrossbarInputs->Items(input))->PinIndex;
    // The model follows at once, so GetConnectedInputForOutput reflects the queued route.
    output->RoutedInput = inputIndex;
    auto route = std::make_unique<TMWCrossBarConnections>();
    // The queue holds device indexes rather than list positions, so a route does not depend on
    // which pins were listed.
    route->InputIndex = inputIndex;
    route->OutputIndex = output->PinIndex;
    // Routes are appended in call order. A second one for the same output does not remove the
    // first; both stay queued until the list is cleared.
    CrossbarConnections->Add(route.release());
    return true;
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_CrossBar_Connect(const win::WideString& InputName,
                                                              const win::WideString& OutputName,
                                                              win::Boolean ConnectRelated) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // Routes are queued for later runs, so they are refused during one, with a message to the
        // application.
        if (Status() == TMWStatus::Status_WORK) {
            OnErrorS(
                u"You must stop capturing before applying crossbar parameters. Also you can use "
                u"Video_CaptureDevice_CrossBar_ClearConnections if needed.");
            return false;
        }
        // The named route is queued before the related pins are looked up. It stays queued even if
        // the related one fails, so False with ConnectRelated does not mean that nothing was
        // queued.
        if (!QueueCrossbarRoute(InputName, OutputName)) return false;
        if (!ConnectRelated) return true;
        win::WideString relatedInput, relatedOutput;
        Video_CaptureDevice_CrossBar_GetRelated_Main(InputName, OutputName, relatedInput, relatedOutput);
        return QueueCrossbarRoute(relatedInput, relatedOutput);
    });
}

// Empties the queue only. RoutedInput in the model keeps what Connect wrote until Init reads the
// device again.
void TMWPixhaul6::Video_CaptureDevice_CrossBar_ClearConnections() {
    SwallowingExceptions([&] { CrossbarConnections->Clear(); });
}

// Looks at a device by name in a temporary graph of its own and fills the caller's lists, leaving
// the component's selected device and model alone.
win::Boolean TMWPixhaul6::GetVideoCaptureDeviceCrossbar(const win::WideString& DeviceName,
                                                       win::TObjectList& OutputPins, win::TStringList& OutputNames,
                                                       win::TObjectList& Inputs, win::TObjectList& Connections) {
    // Whatever goes wrong gives False: the caller learns only whether the
    // device has a crossbar.
    return win::GuardedOr(false, [&]() -> win::Boolean {
        OutputPins.Clear();
        OutputNames.Clear();
        Inputs.Clear();
        Connections.Clear();
        // The lists are emptied before this test, so a blank name also leaves them empty instead
        // of holding the previous device's pins.
        if (TrimBlanks(DeviceName).empty()) return false;
        win::ComPtr<win::IFilterGraph2> graph;
        win::ComPtr<win::ICaptureGraphBuilder2> builder;
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                              graph.put_void());
        win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                              win::IID_ICaptureGraphBuilder2, builder.put_void());
        // The results of the two creations are judged here by their pointers: a failed one leaves
        // its pointer null.
        if (!graph || !builder) return false;
        // The builder has to know the graph before the source uses the pair in Init.
        builder->SetFiltergraph(graph.get());
        TDSVideoCaptureSource source;
        // The source borrows the enumerators and profiles as raw pointers. The component keeps
        // owning them, and they must outlive this local object.
        source.DevEnum = VideoInputEnum.get();
        source.DeviceProfiles = DeviceProfiles.get();
        source.OnError = [this](win::WideString Text) { OnErrorS(Text); };
        source.DeviceName = DeviceName;
        source.FilterEnum = FilterEnum.get();
        source.Init(graph.get(), builder.get());
        // Kept in a local because Clear runs before the answer is returned.
        const bool found = static_cast<bool>(source.Crossbar);
        // The model is read while the source still holds the crossbar, so this must stay ahead of
        // Clear. The ANSI conversion loses nothing, since the output names are the plain ASCII
        // texts of Crossbar_GetPhysicalPinName.
        if (found)
            ReadCrossbarModel(*source.Crossbar, OutputPins,
                              [&](const win::WideString& Name) { OutputNames.Add(win::WideToAnsi(Name)); }, Inputs);
        source.Clear();
        return found;
    });
}

}  // namespace pixhaul
