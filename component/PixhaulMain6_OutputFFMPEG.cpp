// The FFMPEG output stages: the maker's FFMPEG encoder filter, which encodes
// and writes the file itself, and its published settings.
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_FFMPEGEncoder.h"

namespace pixhaul {

// Makes the encoder for both FFMPEG stages: old one out, settings in, InitFilter, then the picture
// if there is one. There is no separate build step as in the AVI or WebM output.
void TMWPixhaul6::NewFFMPEGEncoder(bool WithVideo) {
    // Runs before the new encoder exists, so the old one is gone before its successor is set up.
    ClearAndFree(FFMPEGEncoder);
    FFMPEGEncoder = std::make_unique<TDSFFMPEGEncoder>();
    TDSFFMPEGEncoder& encoder = *FFMPEGEncoder;
    encoder.FileName = FOutput_Filename;
    encoder.Audio_Enabled = FAudio_RecordAudio;
    encoder.OutputFormat = FFFMPEG_OutputFormat;
    encoder.TVSystem = FFFMPEG_TVSystem;
    encoder.VideoBitrate = FFFMPEG_VideoBitrate;
    encoder.VideoMinBitrate = FFFMPEG_VideoMinBitrate;
    encoder.VideoMaxBitrate = FFFMPEG_VideoMaxBitrate;
    encoder.VideoBufferSize = FFFMPEG_VideoBufferSize;
    encoder.VideoWidth = FFFMPEG_VideoWidth;
    encoder.VideoHeight = FFFMPEG_VideoHeight;
    encoder.AspectRatioW = FFFMPEG_AspectRatioW;
    encoder.AspectRatioH = FFFMPEG_AspectRatioH;
    encoder.AudioBitrate = FFFMPEG_AudioBitrate;
    encoder.AudioChannels = FFFMPEG_AudioChannels;
    encoder.AudioSampleRate = FFFMPEG_AudioSampleRate;
    encoder.Interlace = FFFMPEG_Interlace;
    // A failure leaves the encoder object in place but unconnected, with FileSink unchanged.
    // AddFFMPEG_Audio therefore tests the encoder's Filter and not just the pointer.
    if (!InitFilter(&encoder)) return;
    encoder.InitIntf();
    if (WithVideo) {
        // Input 1 takes the picture; AddFFMPEG_Audio uses input 2 for the sound.
        encoder.ConnectInX(FilterGraph.get(), 1, CurrentVideoPin.get());
        CurrentVideoPin.Reset();
    }
    // Comes after the picture is connected and before the sound is, since the sound pin arrives
    // only in AddFFMPEG_Audio.
    encoder.Update();
    // The filter writes the file: a change of file on the fly goes to it.
    win::ComPtr<win::IFileSinkFilter> sink;
    // Asked into a local pointer, so that a filter without this interface leaves FileSink as it
    // was.
    if (encoder.QueryInterface(win::IID_IFileSinkFilter, sink.put_void()) == win::S_OK) FileSink = sink;
}

// Always starts with a fresh encoder, even if one is still held from before.
void TMWPixhaul6::AddFFMPEG_Video() {
    NewFFMPEGEncoder(true);
}

void TMWPixhaul6::AddFFMPEG_Audio() {
    // An audio capture run has no video stage: the encoder is made here,
    // with its audio input alone.
    if (!FFMPEGEncoder) NewFFMPEGEncoder(false);
    // Without a filter there is nothing to connect to: the stage ends quietly and CurrentAudioPin
    // keeps its pin.
    if (!FFMPEGEncoder->Filter) return;
    // The result is not looked at here, and the pin is released whatever it was.
    FFMPEGEncoder->ConnectInX(FilterGraph.get(), 2, CurrentAudioPin.get());
    CurrentAudioPin.Reset();
}

// ---- Published properties of the FFMPEG output ------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::OutputFFMPEGProperties() {
    using C = TMWPixhaul6;
    // One table for the whole class, filled at the first call. A new setting needs a row here and
    // also a line in NewFFMPEGEncoder, or it can be set without ever reaching the encoder.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("FFMPEG_OutputFormat", &C::FFMPEG_OutputFormat, &C::set_FFMPEG_OutputFormat,
                       TMWFFMPEGOutputFormat::FFMPEGOutputFormat_FLV),
        win::Published("FFMPEG_TVSystem", &C::FFMPEG_TVSystem, &C::set_FFMPEG_TVSystem,
                       TMWFFMPEGTVSystem::FFMPEGTVSystem_None),
        win::Published("FFMPEG_VideoBitrate", &C::FFMPEG_VideoBitrate, &C::set_FFMPEG_VideoBitrate, 0),
        win::Published("FFMPEG_VideoMinBitrate", &C::FFMPEG_VideoMinBitrate, &C::set_FFMPEG_VideoMinBitrate, 0),
        win::Published("FFMPEG_VideoMaxBitrate", &C::FFMPEG_VideoMaxBitrate, &C::set_FFMPEG_VideoMaxBitrate, 0),
        win::Published("FFMPEG_VideoBufferSize", &C::FFMPEG_VideoBufferSize, &C::set_FFMPEG_VideoBufferSize, 0),
        win::Published("FFMPEG_VideoWidth", &C::FFMPEG_VideoWidth, &C::set_FFMPEG_VideoWidth, 0),
        win::Published("FFMPEG_VideoHeight", &C::FFMPEG_VideoHeight, &C::set_FFMPEG_VideoHeight, 0),
        win::Published("FFMPEG_AspectRatioW", &C::FFMPEG_AspectRatioW, &C::set_FFMPEG_AspectRatioW, 0),
        win::Published("FFMPEG_AspectRatioH", &C::FFMPEG_AspectRatioH, &C::set_FFMPEG_AspectRatioH, 0),
        win::Published("FFMPEG_AudioBitrate", &C::FFMPEG_AudioBitrate, &C::set_FFMPEG_AudioBitrate, 0),
        win::Published("FFMPEG_AudioChannels", &C::FFMPEG_AudioChannels, &C::set_FFMPEG_AudioChannels, 0),
        win::Published("FFMPEG_AudioSampleRate", &C::FFMPEG_AudioSampleRate, &C::set_FFMPEG_AudioSampleRate, 0),
        win::Published("FFMPEG_Interlace", &C::FFMPEG_Interlace, &C::set_FFMPEG_Interlace, false),
    };
    // Returned by reference, so callers share this one static table.
    return table;
}

}  // namespace pixhaul
