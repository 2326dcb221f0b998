// TMWPixhaul6: the shell's operations (errors, joining the graph), its
// published properties, and the minimal forms of the device lists
// (RefreshLists), the renderer probe and the embedded-data loaders that the
// constructor calls.
#include <string_view>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Resources.h"
#include "component/PixhaulMain6_Swallow.h"
#include "platform/dshow/Uuids.h"

namespace pixhaul {

namespace {

// Exact, case-sensitive search at any position, so the markers passed in must be spelled as the
// system spells them.
bool Contains(const win::WideString& Text, std::u16string_view Part) {
    return Text.find(Part) != win::WideString::npos;
}

// Selects the category and appends the friendly name of each entry that
// Keep accepts, in enumeration order.
template <class Keep>
void FillNames(TMWSysDevEnum& Enum, const win::GUID& Category, TMWWideStringList* List, Keep keep) {
    // The category is selected even without a list to fill, because the selection stays in the
    // enumerator and other code uses it from there, such as TVTunerEnum for the idle tuner and
    // FilterEnum for the colour converter.
    Enum.SelectGUIDCategory(Category);
    if (List == nullptr) return;
    // Names are appended to whatever the list holds; RefreshLists clears the lists beforehand, or
    // repeated calls would double the entries.
    for (const TFilCatNode& node : Enum.FilterList)
        if (keep(node.FriendlyName)) List->Add(node.FriendlyName);
}

bool KeepAll(const win::WideString&) {
    return true;
}

}  // namespace

// ---- Errors and joining the graph --------------------------------------------------------

void TMWPixhaul6::OnErrorS(const win::WideString& Text) {
    // Without a handler the text is dropped; nothing is stored for later.
    if (!OnError) return;
    try {
        OnError(Text);
    } catch (...) {
        // The application's handler may raise; the operation that reported goes on.
    }
}

// Returns false for a null filter, a failed Init and an exception alike, and reports none of them
// itself, so a caller that wants a message has to send one, as StartNetworkSource does.
win::Boolean TMWPixhaul6::InitFilter(TDSBaseFilter* Filter) {
    if (Filter == nullptr) return false;
    try {
        // The handlers are assigned before Init, so errors raised while the filter joins the graph
        // can already reach the application.
        Filter->OnError = OnError;
        Filter->OnFilterAdded = OnFilterAdded;
        return Filter->Init(FilterGraph.get());
    } catch (...) {
        return false;
    }
}

// Same contract as the overload for TDSBaseFilter; the static type of the pointer picks the
// overload.
win::Boolean TMWPixhaul6::InitFilter(TDSSimpleBaseFilter* Chain) {
    if (Chain == nullptr) return false;
    try {
        Chain->OnError = OnError;
        Chain->OnFilterAdded = OnFilterAdded;
        return Chain->Init(FilterGraph.get());
    } catch (...) {
        return false;
    }
}

// ---- Published properties ---------------------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::ShellProperties() {
    // Built on the first call and shared by later ones. Status and Control_Version are given a
    // getter alone, which makes them read-only here.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Mode", &TMWPixhaul6::Mode, &TMWPixhaul6::set_Mode, TMWMode::Mode_Video_Capture),
        win::Published("Output_Format", &TMWPixhaul6::Output_Format, &TMWPixhaul6::set_Output_Format,
                       TMWOutputFormat::Format_AVI),
        win::Published("Output_Filename", &TMWPixhaul6::Output_Filename, &TMWPixhaul6::set_Output_Filename,
                       win::WideString()),
        win::Published("Status", &TMWPixhaul6::Status),
        win::Published("Control_Version", &TMWPixhaul6::Control_Version),
        win::Published("Debug_Mode", &TMWPixhaul6::Debug_Mode, &TMWPixhaul6::set_Debug_Mode, false),
        win::Published("Debug_Dir", &TMWPixhaul6::Debug_Dir, &TMWPixhaul6::set_Debug_Dir,
                       win::WideString(u"c:\\mw\\")),
    };
    return table;
}

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::Properties() {
    // The partial tables are reached through functions, so each is built when Join first asks for
    // it and the initialisation order between source files does not matter.
    static const win::PropertyTable<TMWPixhaul6> table = win::PropertyTable<TMWPixhaul6>::Join(
        {ShellProperties(), AssemblyProperties(), SourceProperties(), OutputProperties(), OutputFFMPEGProperties(),
         WebMOutputProperties(), WindowsMediaProperties(), DisplayProperties(), VUMeterProperties(),
         VideoProperties(), AudioEffectsProperties()});
    return table;
}

// ---- Device and codec lists ----------------------------------------------------------------------------

void TMWPixhaul6::RefreshLists(win::Boolean Devices, win::Boolean Codecs, win::Boolean Filters) {
    // One guard spans the three groups: an exception while the devices are listed also skips the
    // codecs and filters, and the lists keep what they had received by then.
    SwallowingExceptions([&] {
        if (Devices) {
            // The four lists are emptied before any enumerator is tested, so a list whose
            // enumerator is missing ends up empty instead of keeping old names.
            for (TMWWideStringList* list : {VideoCaptureDeviceNames.get(), AudioCaptureDeviceNames.get(),
                                            AudioOutputDeviceNames.get(), TVTunerDeviceNames.get()})
                if (list != nullptr) list->Clear();
            if (AudioInputEnum)
                FillNames(*AudioInputEnum, win::CLSID_AudioInputDeviceCategory, AudioCaptureDeviceNames.get(),
                          KeepAll);
            if (VideoInputEnum)
                FillNames(*VideoInputEnum, win::CLSID_VideoInputDeviceCategory, VideoCaptureDeviceNames.get(),
                          KeepAll);
            if (AudioRendererEnum)
                FillNames(*AudioRendererEnum, win::CLSID_AudioRendererCategory, AudioOutputDeviceNames.get(),
                          KeepAll);
            if (TVTunerEnum)
                FillNames(*TVTunerEnum, win::AM_KSCATEGORY_TVTUNER, TVTunerDeviceNames.get(), KeepAll);
            // Crossbars have no name list; the category is selected just to prepare the
            // enumerator.
            if (CrossbarEnum) CrossbarEnum->SelectGUIDCategory(win::AM_KSCATEGORY_CROSSBAR);
        }
        if (Codecs) {
            // Drops unnamed entries and those with DMO anywhere in the name: "WMVideo8 Encoder
            // DMO" goes, "DV Video Encoder" stays.
            const auto keepCodec = [](const win::WideString& Name) {
                return !Contains(Name, u"[no name]") && !Contains(Name, u"DMO");
            };
            if (AudioCodecNames) AudioCodecNames->Clear();
            if (VideoCodecNames) VideoCodecNames->Clear();
            if (AudioCodecEnum)
                FillNames(*AudioCodecEnum, win::CLSID_AudioCompressorCategory, AudioCodecNames.get(),
                          keepCodec);
            if (VideoCodecEnum)
                FillNames(*VideoCodecEnum, win::CLSID_VideoCompressorCategory, VideoCodecNames.get(),
                          keepCodec);
        }
        if (Filters) {
            if (FilterNames) FilterNames->Clear();
            // Here only the unnamed entries are dropped; names containing DMO are kept, unlike in
            // the codec lists.
            if (FilterEnum)
                FillNames(*FilterEnum, win::CLSID_LegacyAmFilterCategory, FilterNames.get(),
                          [](const win::WideString& Name) { return !Contains(Name, u"[no name]"); });
        }
    });
}

// ---- Embedded data ----------------------------------------------------------------------------------------

void TMWPixhaul6::LoadDeviceProfilesFromRES() {
    // Without a DeviceProfiles object nothing is loaded, and a failure in the embedded data does
    // not reach the caller.
    SwallowingExceptions([&] {
        if (DeviceProfiles) LoadEmbeddedDeviceProfiles(*DeviceProfiles);
    });
}

}  // namespace pixhaul
