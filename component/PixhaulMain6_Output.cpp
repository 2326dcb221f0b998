// The output stages: the encoder chains of the AVI (and MKV), DV, PCM and
// LAME formats, and the encoders' published settings.
#include "component/PixhaulMain6.h"
#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHClasses6_StockWrappers.h"

namespace pixhaul {

// ---- AVI and MKV ---------------------------------------------------------------------------

win::Boolean TMWPixhaul6::AudioOutputStageFollows() const {
    // The IP capture mode has no audio output stage: its chains are built by
    // their video stage, or they would never reach their file.
    return FAudio_RecordAudio && FMode != TMWMode::Mode_IP_Capture;
}

// Fills the sound half of an AVI chain from the component's fields. Both AVI stages call it before
// InitFilter: the video stage when sound will follow, the audio stage when it makes its own chain.
// It leaves Audio_Enabled and AudioStream1 alone, so a caller has to set those itself.
void TMWPixhaul6::SetAVIAudioSettings(TDSAVIEncoder& Chain) {
    // The chain gets a plain pointer and the component stays the owner, so the enumerator has to
    // live as long as the chain uses it.
    Chain.AudioCodecDevEnum = AudioCodecEnum.get();
    Chain.Audio_BPS = FAudio_Codec_BPS;
    Chain.Audio_Channels = FAudio_Codec_Channels;
    Chain.Audio_SampleRate = FAudio_Codec_SampleRate;
    Chain.Audio_Codec = FAudio_Codec_Name;
    Chain.Audio_Use_Compression = FAudio_Use_Compression;
    Chain.Audio_UseLame = FAudio_LAME_UseInAVI;
    // Without LAME in the AVI, the chain keeps its own initial values for everything below. The
    // same fields feed AddLAMEOutput, so a LAME setting added here has to be added there as well.
    if (FAudio_LAME_UseInAVI) {
        Chain.Audio_LAME_CBR_Bitrate = FAudio_LAME_CBR_Bitrate;
        Chain.Audio_LAME_Channels_Mode = FAudio_LAME_Channels_Mode;
        Chain.Audio_LAME_Copyright = FAudio_LAME_Copyright;
        Chain.Audio_LAME_CRC_Protected = FAudio_LAME_CRC_Protected;
        Chain.Audio_LAME_Disable_Short_Blocks = FAudio_LAME_Disable_Short_Blocks;
        Chain.Audio_LAME_Enable_Xing_VBR_Tag = FAudio_LAME_Enable_Xing_VBR_Tag;
        Chain.Audio_LAME_Encoding_Quality = FAudio_LAME_Encoding_Quality;
        Chain.Audio_LAME_Force_Mono = FAudio_LAME_Force_Mono;
        Chain.Audio_LAME_Keep_All_Frequencies = FAudio_LAME_Keep_All_Frequencies;
        Chain.Audio_LAME_Mode_Fixed = FAudio_LAME_Mode_Fixed;
        Chain.Audio_LAME_Original = FAudio_LAME_Original;
        Chain.Audio_LAME_Sample_Rate = FAudio_LAME_Sample_Rate;
        Chain.Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate = FAudio_LAME_Strictly_Enforce_VBR_Min_Bitrate;
        Chain.Audio_LAME_Strict_ISO_Compilance = FAudio_LAME_Strict_ISO_Compilance;
        Chain.Audio_LAME_VBR_Max_Bitrate = FAudio_LAME_VBR_Max_Bitrate;
        Chain.Audio_LAME_VBR_Min_Bitrate = FAudio_LAME_VBR_Min_Bitrate;
        Chain.Audio_LAME_VBR_Mode = FAudio_LAME_VBR_Mode;
        Chain.Audio_LAME_VBR_Quality = FAudio_LAME_VBR_Quality;
        Chain.Audio_LAME_Voice_Encoding_Mode = FAudio_LAME_Voice_Encoding_Mode;
    }
}

// Last step of an AVI run, done by whichever stage comes last: the video stage when no sound
// follows, otherwise the audio stage. Both inputs have to be connected by then, because this is
// where the chain is completed.
void TMWPixhaul6::BuildAVIOutput() {
    AVIEncoder->Build(FilterGraph.get());
    // Read after Build, together with the writer's second sink interface. The result replaces
    // whatever FileSink held from an earlier output.
    FileSink = SinkOf(AVIEncoder->FileWriter->FileSink, AVIEncoder->FileWriter->FileSink2);
    // The size the renderer is told in screen capture: the compressor's
    // output after the frame rate was forced (the chain's forced size is
    // never set by anyone).
    if (FMode == TMWMode::Mode_Screen_Capture && AVIEncoder->VideoInWidth > 0 && AVIEncoder->VideoInHeight != 0) {
        // Reached only with a positive width, while the height just has to differ from zero: a
        // negative one, which marks a top-down picture in Windows bitmap headers, passes and is
        // stored with its sign. So 1280 by -720 is taken over as it is, and 0 by 720 leaves both
        // fields untouched.
        VideoWidth = AVIEncoder->VideoInWidth;
        VideoHeight = AVIEncoder->VideoInHeight;
    }
}

// First half of the AVI output: copies the settings, initialises the chain and connects the
// picture. The chain object stays in AVIEncoder, where AddAVIOutput_Audio finds it and adds the
// sound.
void TMWPixhaul6::AddAVIOutput_Video() {
    AVIEncoder = std::make_unique<TDSAVIEncoder>();
    TDSAVIEncoder& chain = *AVIEncoder;
    chain.FileName = FOutput_Filename;
    // The enumerator and the codec name go over only when the picture is to be compressed. The
    // flag itself is passed in both cases, just after this block.
    if (FVideo_Use_Compression) {
        chain.VideoCodecDevEnum = VideoCodecEnum.get();
        chain.Video_Codec = FVideo_Codec;
    }
    chain.Video_Use_Compression = FVideo_Use_Compression;
    chain.Video_Use_Compression_DecodeUncompressedToRGB = FVideo_Use_Compression_DecodeUncompressedToRGB;
    chain.Interleaving = FVideo_AVI_Interleaving;
    chain.AVI_10_Compatibility = FVideo_AVI_10_Compability;
    // Asked once and used for three decisions that have to agree: whether the chain has a sound
    // input, whether it gets sound settings, and which stage builds it. With sound recording on in
    // IP capture mode the answer is false, so the chain is made silent and built at the end of
    // this method.
    const win::Boolean audio = AudioOutputStageFollows();
    chain.Audio_Enabled = audio;
    chain.AudioStream1 = audio;
    if (audio) {
        SetAVIAudioSettings(chain);
        // Only a screen capture with sound gets its frame rate forced; a silent one never enters
        // the enclosing block and leaves the chain's video format as it was.
        if (FMode == TMWMode::Mode_Screen_Capture) {
            chain.Force_Video_Format = true;
            chain.Forced_Video_FrameRate = FScreen_Capture_FrameRate;
        }
    }
    // The order is fixed: settings first, then InitFilter, then InitIntf, then the connection.
    // When InitFilter fails, nothing is connected and CurrentVideoPin keeps its pin.
    if (InitFilter(&chain)) {
        chain.InitIntf();
        if (chain.ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get()) != win::S_OK)
            OnErrorS(u"Unable to connect AVI encoder to video pin.");
        // Not tied to the result of the connection, unlike the sound pin in AddAVIOutput_Audio,
        // which is given up only on success.
        CurrentVideoPin.Reset();
    }
    // With sound to come the chain is left open here, and AddAVIOutput_Audio builds it after
    // connecting its pin.
    if (!audio) BuildAVIOutput();
}

// Second half of the AVI output, or the whole of it when there is no picture. The test of
// AVIEncoder is the only way it tells the two apart, so a chain left from an earlier run would be
// taken for this run's: the pointer has to be empty before an audio capture starts.
void TMWPixhaul6::AddAVIOutput_Audio() {
    if (!AVIEncoder) {
        // An audio capture run has no video stage: its chain is made here,
        // with the audio only.
        AVIEncoder = std::make_unique<TDSAVIEncoder>();
        TDSAVIEncoder& chain = *AVIEncoder;
        chain.FileName = FOutput_Filename;
        chain.Interleaving = FVideo_AVI_Interleaving;
        chain.AVI_10_Compatibility = FVideo_AVI_10_Compability;
        // Set without asking AudioOutputStageFollows, since this is the audio stage itself.
        chain.Audio_Enabled = true;
        chain.AudioStream1 = true;
        SetAVIAudioSettings(chain);
        // After a failure AVIEncoder still holds the new chain, but nothing is connected or built,
        // and FileSink keeps its former value.
        if (!InitFilter(&chain)) return;
        chain.InitIntf();
    }
    // On failure CurrentAudioPin keeps its pin. The error is handed to OnErrorS and, once that
    // returns, the chain is built all the same.
    if (AVIEncoder->ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect AVI encoder to audio pin.");
    else
        CurrentAudioPin.Reset();
    BuildAVIOutput();
}

// ---- DV ---------------------------------------------------------------------------------------

void TMWPixhaul6::BuildDVOutput() {
    // The DV counterpart of BuildAVIOutput, with the same place in the run: after the last input
    // has been connected. The file writer's sinks are read only after Build.
    DVEncoder->Build(FilterGraph.get());
    FileSink = SinkOf(DVEncoder->FileWriter->FileSink, DVEncoder->FileWriter->FileSink2);
    // The same size rule as for AVI: a positive width and any height but zero, sign kept.
    if (FMode == TMWMode::Mode_Screen_Capture && DVEncoder->VideoInWidth > 0 && DVEncoder->VideoInHeight != 0) {
        VideoWidth = DVEncoder->VideoInWidth;
        VideoHeight = DVEncoder->VideoInHeight;
    }
}

// Makes the DV chain and connects the picture, then builds it at once or leaves that to
// AddDVOutput_Audio, depending on whether sound follows.
void TMWPixhaul6::AddDVOutput_Video() {
    DVEncoder = std::make_unique<TDSDVEncoder>();
    TDSDVEncoder& chain = *DVEncoder;
    chain.FileName = FOutput_Filename;
    chain.Type2 = FDV_Capture_Type2;
    chain.Video_Format = FDV_Capture_Video_Format;
    // Handed over even for a silent file; Audio_Enabled below is what tells the chain whether
    // sound is coming.
    chain.AudioCodecDevEnum = AudioCodecEnum.get();
    const win::Boolean audio = AudioOutputStageFollows();
    chain.Audio_Enabled = audio;
    if (audio) {
        // DV has channel and sample rate settings of its own. The Audio_Codec fields used for AVI
        // and PCM have no effect here.
        chain.Audio_Channels = FDV_Capture_Audio_Channels;
        chain.Audio_SampleRate = FDV_Capture_Audio_SampleRate;
        if (FMode == TMWMode::Mode_Screen_Capture) {
            chain.Force_Video_Format = true;
            chain.Forced_Video_FrameRate = FScreen_Capture_FrameRate;
        }
    }
    // A failure ends the stage: no connection, no build, and CurrentVideoPin is not released.
    if (!InitFilter(&chain)) return;
    if (chain.ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect DV encoder to video pin.");
    else
        CurrentVideoPin.Reset();
    if (!audio) BuildDVOutput();
}

// Adds the sound to the chain that AddDVOutput_Video made, then completes it. It never makes a
// chain of its own, which is where it differs from the AVI, custom and WebM audio stages.
void TMWPixhaul6::AddDVOutput_Audio() {
    // A DV file is a video file: an audio capture run has no picture for it.
    if (!DVEncoder) {
        OnErrorS(u"Unable to record DV without video.");
        // Leaves before anything is touched: CurrentAudioPin and FileSink stay as they are.
        return;
    }
    // The pin is released only after a successful connection; the build below does not depend on
    // the result.
    if (DVEncoder->ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect DV encoder to audio pin.");
    else
        CurrentAudioPin.Reset();
    BuildDVOutput();
}

// ---- PCM (WAV) and LAME (MP3) ---------------------------------------------------------------

void TMWPixhaul6::AddPCMOutput() {
    // Sound only, so there is no second stage to wait for: this one method makes, connects and
    // builds the chain. The assignment also destroys an encoder still held from before, after the
    // new one has been constructed.
    ACMEncoder = std::make_unique<TDSACMEncoder>();
    TDSACMEncoder& chain = *ACMEncoder;
    chain.DevEnum = AudioCodecEnum.get();
    chain.BitsPerSample = FAudio_Codec_BPS;
    chain.Channels = FAudio_Codec_Channels;
    chain.SampleRate = FAudio_Codec_SampleRate;
    chain.CodecName = FAudio_Codec_Name;
    chain.FileName = FOutput_Filename;
    // Makes the chain end in a file writer of its own, whose sinks are read below once Build has
    // run.
    chain.WriteToFile = true;
    if (!InitFilter(&chain)) return;
    if (chain.ConnectIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect ACM encoder to audio pin.");
    CurrentAudioPin.Reset();
    chain.Build(FilterGraph.get());
    FileSink = SinkOf(chain.FileWriter->FileSink, chain.FileWriter->FileSink2);
}

// Serves two kinds of caller. With WriteToFile true the chain ends in a file; with false the
// encoded sound is handed on through CurrentAudioPin for a later stage to connect. The file name
// is set in both cases.
void TMWPixhaul6::AddLAMEOutput(win::Boolean WriteToFile) {
    LAMEEncoder = std::make_unique<TDSLameEncoder>();
    TDSLameEncoder& chain = *LAMEEncoder;
    chain.FileName = FOutput_Filename;
    chain.WriteToFile = WriteToFile;
    chain.CBRBitrate = FAudio_LAME_CBR_Bitrate;
    chain.ChannelsMode = FAudio_LAME_Channels_Mode;
    chain.Copyright = FAudio_LAME_Copyright;
    chain.CRCProtected = FAudio_LAME_CRC_Protected;
    chain.DisableShortBlocks = FAudio_LAME_Disable_Short_Blocks;
    chain.EnableXingVBRTag = FAudio_LAME_Enable_Xing_VBR_Tag;
    chain.EncodingQuality = FAudio_LAME_Encoding_Quality;
    chain.ForceMono = FAudio_LAME_Force_Mono;
    chain.KeepAllFrequencies = FAudio_LAME_Keep_All_Frequencies;
    chain.ModeFixed = FAudio_LAME_Mode_Fixed;
    chain.Original = FAudio_LAME_Original;
    chain.SampleRate = FAudio_LAME_Sample_Rate;
    chain.StrictlyEnforceVBRMinBitrate = FAudio_LAME_Strictly_Enforce_VBR_Min_Bitrate;
    chain.StrictISOCompliance = FAudio_LAME_Strict_ISO_Compilance;
    chain.VBRMaxBitrate = FAudio_LAME_VBR_Max_Bitrate;
    chain.VBRMinBitrate = FAudio_LAME_VBR_Min_Bitrate;
    chain.VBRMode = FAudio_LAME_VBR_Mode;
    chain.VBRQuality = FAudio_LAME_VBR_Quality;
    chain.VoiceEncodingMode = FAudio_LAME_Voice_Encoding_Mode;
    // All the settings above have to be in the chain by now, as in the other stages. On failure
    // the raw sound pin stays in CurrentAudioPin.
    if (!InitFilter(&chain)) return;
    if (chain.ConnectIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect LAME encoder to audio pin.");
    // Let go before the end of the method, because the branch without a file puts the encoder's
    // output pin into this same variable.
    CurrentAudioPin.Reset();
    chain.Build(FilterGraph.get());
    // FileSink changes only when a file is written. Without one it keeps its former value, and
    // CurrentAudioPin now stands for encoded sound instead of the source's.
    if (WriteToFile)
        FileSink = SinkOf(chain.Dump->FileSink, chain.Dump->FileSink2);
    else
        chain.GetOut(CurrentAudioPin);
}

// ---- Filters ---------------------------------------------------------------------------------------

win::Boolean TMWPixhaul6::Filter_Exists_Matroska_Muxer() {
    // Gives a plain yes or no. A missing enumerator counts as no, and so does an exception during
    // the search. Index 0 is a hit, so the comparison has to be >= 0 and not > 0.
    try {
        return FilterEnum && FilterEnum->FilterIndexOfFriendlyName(u"Matroska Muxer") >= 0;
    } catch (...) {
        return false;
    }
}

// ---- Published properties of the output stages ----------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::OutputProperties() {
    using C = TMWPixhaul6;
    // Built once, at the first call, and shared by all instances: the rows hold pointers to
    // members, not to an object. The name strings repeat the members' spelling exactly,
    // Compability and Compilance included, so a corrected spelling in one place has to be matched
    // in the others.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Video_Use_Compression", &C::Video_Use_Compression, &C::set_Video_Use_Compression, true),
        win::Published("Video_Use_Compression_DecodeUncompressedToRGB", &C::Video_Use_Compression_DecodeUncompressedToRGB, &C::set_Video_Use_Compression_DecodeUncompressedToRGB, true),
        win::Published("Video_Codec", &C::Video_Codec, &C::set_Video_Codec, win::WideString()),
        win::Published("Video_AVI_Interleaving", &C::Video_AVI_Interleaving, &C::set_Video_AVI_Interleaving, TMWInterleaving::Int_None),
        win::Published("Video_AVI_10_Compability", &C::Video_AVI_10_Compability, &C::set_Video_AVI_10_Compability, false),
        win::Published("Audio_Use_Compression", &C::Audio_Use_Compression, &C::set_Audio_Use_Compression, true),
        win::Published("Audio_Codec_Name", &C::Audio_Codec_Name, &C::set_Audio_Codec_Name, win::WideString()),
        win::Published("Audio_Codec_SampleRate", &C::Audio_Codec_SampleRate, &C::set_Audio_Codec_SampleRate, 44100),
        win::Published("Audio_Codec_BPS", &C::Audio_Codec_BPS, &C::set_Audio_Codec_BPS, 16),
        win::Published("Audio_Codec_Channels", &C::Audio_Codec_Channels, &C::set_Audio_Codec_Channels, 2),
        win::Published("Audio_LAME_UseInAVI", &C::Audio_LAME_UseInAVI, &C::set_Audio_LAME_UseInAVI, false),
        win::Published("Audio_LAME_CBR_Bitrate", &C::Audio_LAME_CBR_Bitrate, &C::set_Audio_LAME_CBR_Bitrate, 192),
        win::Published("Audio_LAME_VBR_Mode", &C::Audio_LAME_VBR_Mode, &C::set_Audio_LAME_VBR_Mode, false),
        win::Published("Audio_LAME_VBR_Min_Bitrate", &C::Audio_LAME_VBR_Min_Bitrate, &C::set_Audio_LAME_VBR_Min_Bitrate, 128),
        win::Published("Audio_LAME_VBR_Max_Bitrate", &C::Audio_LAME_VBR_Max_Bitrate, &C::set_Audio_LAME_VBR_Max_Bitrate, 192),
        win::Published("Audio_LAME_VBR_Quality", &C::Audio_LAME_VBR_Quality, &C::set_Audio_LAME_VBR_Quality, 10),
        win::Published("Audio_LAME_Encoding_Quality", &C::Audio_LAME_Encoding_Quality, &C::set_Audio_LAME_Encoding_Quality, 10),
        win::Published("Audio_LAME_Sample_Rate", &C::Audio_LAME_Sample_Rate, &C::set_Audio_LAME_Sample_Rate, 44100),
        win::Published("Audio_LAME_Channels_Mode", &C::Audio_LAME_Channels_Mode, &C::set_Audio_LAME_Channels_Mode, TMWLameChannelsMode::CH_Standard_Stereo),
        win::Published("Audio_LAME_Copyright", &C::Audio_LAME_Copyright, &C::set_Audio_LAME_Copyright, false),
        win::Published("Audio_LAME_CRC_Protected", &C::Audio_LAME_CRC_Protected, &C::set_Audio_LAME_CRC_Protected, false),
        win::Published("Audio_LAME_Disable_Short_Blocks", &C::Audio_LAME_Disable_Short_Blocks, &C::set_Audio_LAME_Disable_Short_Blocks, false),
        win::Published("Audio_LAME_Enable_Xing_VBR_Tag", &C::Audio_LAME_Enable_Xing_VBR_Tag, &C::set_Audio_LAME_Enable_Xing_VBR_Tag, false),
        win::Published("Audio_LAME_Force_Mono", &C::Audio_LAME_Force_Mono, &C::set_Audio_LAME_Force_Mono, false),
        win::Published("Audio_LAME_Keep_All_Frequencies", &C::Audio_LAME_Keep_All_Frequencies, &C::set_Audio_LAME_Keep_All_Frequencies, false),
        win::Published("Audio_LAME_Mode_Fixed", &C::Audio_LAME_Mode_Fixed, &C::set_Audio_LAME_Mode_Fixed, false),
        win::Published("Audio_LAME_Original", &C::Audio_LAME_Original, &C::set_Audio_LAME_Original, false),
        win::Published("Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate", &C::Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate, &C::set_Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate, false),
        win::Published("Audio_LAME_Strict_ISO_Compilance", &C::Audio_LAME_Strict_ISO_Compilance, &C::set_Audio_LAME_Strict_ISO_Compilance, false),
        win::Published("Audio_LAME_Voice_Encoding_Mode", &C::Audio_LAME_Voice_Encoding_Mode, &C::set_Audio_LAME_Voice_Encoding_Mode, false),
        win::Published("DV_Capture_Type2", &C::DV_Capture_Type2, &C::set_DV_Capture_Type2, false),
        win::Published("DV_Capture_Video_Format", &C::DV_Capture_Video_Format, &C::set_DV_Capture_Video_Format, TMWDVVideoFormat::DVF_PAL),
        win::Published("DV_Capture_Audio_Channels", &C::DV_Capture_Audio_Channels, &C::set_DV_Capture_Audio_Channels, 2),
        win::Published("DV_Capture_Audio_SampleRate", &C::DV_Capture_Audio_SampleRate, &C::set_DV_Capture_Audio_SampleRate, 44100),
    };
    // The reference stays valid after the return because the table is static.
    return table;
}

}  // namespace pixhaul
