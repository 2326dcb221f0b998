// The output stages of the custom and WebM formats, and their published
// settings.
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_CustomEncoders.h"
#include "graph/PHClasses6_StockWrappers.h"

namespace pixhaul {

// ---- Custom -----------------------------------------------------------------------------------

void TMWPixhaul6::NewCustomEncoder(win::Boolean WithVideo) {
    // Makes and initialises the chain for both custom stages; connecting and building are left to
    // them. The new chain is constructed before the assignment destroys any earlier one.
    CustomEncoder = std::make_unique<TDSCustomEncoder>();
    TDSCustomEncoder& chain = *CustomEncoder;
    // Three enumerators are lent to the chain as plain pointers: general filters, video codecs and
    // audio codecs. The component goes on owning them.
    chain.FiltersDevEnum = FilterEnum.get();
    chain.VideoCodecDevEnum = VideoCodecEnum.get();
    chain.AudioCodecDevEnum = AudioCodecEnum.get();
    // Only when an audio stage follows (or this is it): a chain waiting for
    // sound that never comes would not finish.
    chain.Audio_Enabled = WithVideo ? AudioOutputStageFollows() : true;
    // Depth, channels and sample rate are the same fields that the PCM and AVI outputs use, while
    // the codec names below belong to the custom format alone.
    chain.Audio_BPS = FAudio_Codec_BPS;
    chain.Audio_Channels = FAudio_Codec_Channels;
    chain.Audio_SampleRate = FAudio_Codec_SampleRate;
    chain.Audio_Codec = FCustom_Output_Audio_Codec;
    chain.Video_Codec = FCustom_Output_Video_Codec;
    chain.Mux_Filter_Name = FCustom_Output_Mux_Filter_Name;
    chain.Special_FileWriter_Filter_Name = FCustom_Output_Special_FileWriter_Filter_Name;
    chain.Video_Codec_Use_Filters_Category = FCustom_Output_Video_Codec_Use_Filters_Category;
    chain.Audio_Codec_Use_Filters_Category = FCustom_Output_Audio_Codec_Use_Filters_Category;
    chain.Mux_Filter_Is_Encoder = FCustom_Output_Mux_Filter_Is_Encoder;
    chain.Special_FileWriter_Needed = FCustom_Output_Special_FileWriter_Needed;
    // Fixed to true for picture and sound: the published Video_Use_Compression and
    // Audio_Use_Compression have no say in this format.
    chain.Video_Use_Compression = true;
    chain.Audio_Use_Compression = true;
    chain.Video_Enabled = WithVideo;
    chain.FileName = FOutput_Filename;
    // Its result is not tested: a chain without its multiplexer has said so,
    // and what could be made is connected all the same.
    InitFilter(&chain);
}

void TMWPixhaul6::BuildCustomOutput() {
    TDSCustomEncoder& chain = *CustomEncoder;
    // Takes the capture graph builder, where the AVI, DV and WebM chains take the filter graph. A
    // failure is passed to OnErrorS, and if that returns the sink is still looked up.
    if (!chain.Build(CaptureGraphBuilder.get())) OnErrorS(u"Unable to build custom output.");
    // The condition is the whole of the || expression, which binds tighter than the ?: after it.
    // If the multiplexer offers either sink interface, it writes the file and its sink is used.
    // With MuxFileSink empty and MuxFileSink2 set, the first branch is still taken; the separate
    // file writer is touched only when both are empty.
    FileSink = chain.MuxFileSink || chain.MuxFileSink2 ? SinkOf(chain.MuxFileSink, chain.MuxFileSink2)
                                                       : SinkOf(chain.FileWriter->FileSink, chain.FileWriter->FileSink2);
}

// Makes the chain with a picture input, connects it, and completes the chain only when no audio
// stage will do so.
void TMWPixhaul6::AddCustomVideoOutput_Video() {
    NewCustomEncoder(true);
    if (CustomEncoder->ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect custom encoder to video pin.");
    // Released whatever the connection returned.
    CurrentVideoPin.Reset();
    // The same question that NewCustomEncoder asked for Audio_Enabled. The two answers have to
    // agree, or the chain would be built before its sound is connected, or not at all.
    if (!AudioOutputStageFollows()) BuildCustomOutput();
}

// Joins the sound to the chain of the video stage, or to a new one, and is then the last stage.
// Since only the pointer is tested, CustomEncoder has to be empty when an audio capture run
// starts.
void TMWPixhaul6::AddCustomVideoOutput_Audio() {
    // An audio capture run has no video stage: its chain is made here,
    // with the sound only.
    if (!CustomEncoder) NewCustomEncoder(false);
    if (CustomEncoder->ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect custom encoder to audio pin.");
    CurrentAudioPin.Reset();
    BuildCustomOutput();
}

// ---- WebM ---------------------------------------------------------------------------------------

void TMWPixhaul6::NewWebMEncoder(win::Boolean WithVideo) {
    // A chain left from before goes first, each step in its own guard.
    if (WebMEncoder) {
        // An exception from Clear stops here, so the object is still freed by the next line.
        SwallowingExceptions([&] { WebMEncoder->Clear(); });
        SwallowingExceptions([&] { WebMEncoder.reset(); });
    }
    WebMEncoder = std::make_unique<TDSWebMEncoder>();
    TDSWebMEncoder& chain = *WebMEncoder;
    chain.FileName = FOutput_Filename;
    // With a picture, sound is enabled only if an audio stage will deliver it; without one, the
    // sound is all there is and is always on. In IP capture mode a picture chain therefore gets
    // false, whatever the recording setting.
    const win::Boolean audio = WithVideo ? AudioOutputStageFollows() : true;
    chain.Audio_Enabled = audio;
    chain.Video_Enabled = WithVideo;
    chain.Video_Bitrate = FWebM_Video_Bitrate;
    chain.Video_Mode = FWebM_Video_Mode;
    chain.Video_EndUsage = FWebM_Video_EndUsage;
    chain.Video_ThreadCount = FWebM_Video_ThreadCount;
    // A silent chain keeps its own initial audio values. InitFilter is not called in this method,
    // unlike in NewCustomEncoder: each WebM stage does that itself after it returns.
    if (audio) {
        chain.Audio_Mode = FWebM_Audio_Mode;
        chain.Audio_Quality = FWebM_Audio_Quality;
        chain.Audio_AvgBitRate = FWebM_Audio_AvgBitRate;
        chain.Audio_MinBitRate = FWebM_Audio_MinBitRate;
        chain.Audio_MaxBitRate = FWebM_Audio_MaxBitRate;
    }
}

// Completes the chain and takes over its file sink. It runs once the last input has been dealt
// with, from the video stage or the audio stage but not from both, as long as the recording
// settings do not change in between.
void TMWPixhaul6::BuildWebMOutput() {
    TDSWebMEncoder& chain = *WebMEncoder;
    chain.Build(FilterGraph.get());
    FileSink = SinkOf(chain.FileWriter->FileSink, chain.FileWriter->FileSink2);
}

void TMWPixhaul6::AddWebMOutput_Video() {
    NewWebMEncoder(true);
    TDSWebMEncoder& chain = *WebMEncoder;
    // If this fails, the picture is not connected and CurrentVideoPin is kept.
    if (InitFilter(&chain)) {
        chain.InitIntf();
        if (chain.ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get()) != win::S_OK)
            OnErrorS(u"Unable to connect WebM encoder to video pin.");
        // Given up after the attempt, successful or not.
        CurrentVideoPin.Reset();
    }
    // Asks again what NewWebMEncoder asked when it set Audio_Enabled; nothing in this method
    // changes the fields behind the answer.
    if (!AudioOutputStageFollows()) BuildWebMOutput();
}

void TMWPixhaul6::AddWebMOutput_Audio() {
    // An audio capture run has no video stage: its chain writes the sound
    // alone.
    if (!WebMEncoder) {
        NewWebMEncoder(false);
        // Needed only for a chain made here, as AddWebMOutput_Video has already initialised its
        // own. A failure ends the stage with the pin still held and FileSink unchanged.
        if (!InitFilter(WebMEncoder.get())) return;
    }
    // Here the pin is released only on success, while the build below follows in either case.
    if (WebMEncoder->ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect WebM encoder to audio pin.");
    else
        CurrentAudioPin.Reset();
    BuildWebMOutput();
}

// ---- Published properties of the custom and WebM stages -------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::WebMOutputProperties() {
    using C = TMWPixhaul6;
    // Covers both formats of this file in one static table, created at the first call. The custom
    // codec names are separate from Video_Codec and Audio_Codec_Name in OutputProperties, so
    // setting one pair does not change the other.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Custom_Output_Video_Codec", &C::Custom_Output_Video_Codec, &C::set_Custom_Output_Video_Codec, win::WideString()),
        win::Published("Custom_Output_Audio_Codec", &C::Custom_Output_Audio_Codec, &C::set_Custom_Output_Audio_Codec, win::WideString()),
        win::Published("Custom_Output_Mux_Filter_Name", &C::Custom_Output_Mux_Filter_Name, &C::set_Custom_Output_Mux_Filter_Name, win::WideString()),
        win::Published("Custom_Output_Special_FileWriter_Filter_Name", &C::Custom_Output_Special_FileWriter_Filter_Name, &C::set_Custom_Output_Special_FileWriter_Filter_Name, win::WideString()),
        win::Published("Custom_Output_Video_Codec_Use_Filters_Category", &C::Custom_Output_Video_Codec_Use_Filters_Category, &C::set_Custom_Output_Video_Codec_Use_Filters_Category, false),
        win::Published("Custom_Output_Audio_Codec_Use_Filters_Category", &C::Custom_Output_Audio_Codec_Use_Filters_Category, &C::set_Custom_Output_Audio_Codec_Use_Filters_Category, false),
        win::Published("Custom_Output_Mux_Filter_Is_Encoder", &C::Custom_Output_Mux_Filter_Is_Encoder, &C::set_Custom_Output_Mux_Filter_Is_Encoder, false),
        win::Published("Custom_Output_Special_FileWriter_Needed", &C::Custom_Output_Special_FileWriter_Needed, &C::set_Custom_Output_Special_FileWriter_Needed, false),
        win::Published("WebM_Video_Bitrate", &C::WebM_Video_Bitrate, &C::set_WebM_Video_Bitrate, 0),
        win::Published("WebM_Video_ThreadCount", &C::WebM_Video_ThreadCount, &C::set_WebM_Video_ThreadCount, 0),
        win::Published("WebM_Video_Mode", &C::WebM_Video_Mode, &C::set_WebM_Video_Mode, TVP8QualityMode::VP8Quality_BestQualityBetaDoNotUse),
        win::Published("WebM_Video_EndUsage", &C::WebM_Video_EndUsage, &C::set_WebM_Video_EndUsage, TVP8EndUsageMode::VP8EndUsageMode_CBR),
        win::Published("WebM_Audio_Mode", &C::WebM_Audio_Mode, &C::set_WebM_Audio_Mode, TMWVorbisMode::VorbisMode_Quality),
        win::Published("WebM_Audio_Quality", &C::WebM_Audio_Quality, &C::set_WebM_Audio_Quality, 0),
        win::Published("WebM_Audio_AvgBitRate", &C::WebM_Audio_AvgBitRate, &C::set_WebM_Audio_AvgBitRate, 0),
        win::Published("WebM_Audio_MinBitRate", &C::WebM_Audio_MinBitRate, &C::set_WebM_Audio_MinBitRate, 0),
        win::Published("WebM_Audio_MaxBitRate", &C::WebM_Audio_MaxBitRate, &C::set_WebM_Audio_MaxBitRate, 0),
    };
    return table;
}

}  // namespace pixhaul
