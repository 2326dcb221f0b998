// The capture component TMWPixhaul6: a panel that an application places in a
// window, configures through its published properties, drives through its
// methods and observes through its events. Behind the panel the component
// owns the filter graph of the current run and every wrapper of the object
// layer that the run needs.
//
// This header declares the one class of the component. Its implementation is
// split by area (PixhaulMain6.cpp: construction, destruction, defaults and
// registration; PixhaulMain6_Shell.cpp: the shell's operations, its published
// properties and the minimal lists; PixhaulMain6_RunControl.cpp: Start, Stop
// and the positions; PixhaulMain6_Assembly.cpp: the graph of a run and its
// teardown; PixhaulMain6_Sources.cpp: the source stages;
// PixhaulMain6_Output.cpp: the output stages; PixhaulMain6_Lists.cpp: the
// device and codec queries); each later area adds its own file.
//
// The maker's filters are reached through COM only: the program (or a test)
// installs them with filters::RegisterMakerFilters (and the other makers' with
// filters::RegisterThirdPartyFilters) before it starts a run. The classes of the component's own
// areas that the shell holds are declared in the headers of those areas (PixhaulMain6_<Area>.h).
//
// Error policy: no exception leaves a public method. Failures are reported
// as fixed English texts through OnErrorS; query methods answer 0, False or
// an empty text.
//
// Thread contract: the GUI thread (the thread that created the component)
// runs the constructor, the destructor, every public method and the window
// procedure. OnErrorS runs on whichever thread calls it (the GUI thread, a
// streaming thread, the DV event thread or the channel-scan thread), so
// OnError can fire on any of them. The shell takes no locks; StopRequested,
// which the channel-scan thread reads, and DVThreadDone, which the DV event
// thread sets, are atomic. Stop waits for the DV event thread (dispatching
// the messages sent to the GUI thread meanwhile) before the run's objects go.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "component/PixhaulMain6_AudioFrames.h"
#include "component/PixhaulMain6_OSD.h"
#include "component/PixhaulMain6_TVTuner.h"
#include "graph/PHClasses6.h"
#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_AudioEffectsHost.h"
#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_CustomEncoders.h"
#include "graph/PHClasses6_MakerWrappers.h"
#include "graph/PHClasses6_NetworkSource.h"
#include "graph/PHClasses6_PIP.h"
#include "graph/PHClasses6_Screen.h"
#include "graph/PHClasses6_VUMeter.h"
#include "graph/PHClasses6_WMProfiles.h"
#include "graph/PHClasses6_WMWriter.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Audio.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/PropertyTable.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// The package's registration entry point: puts TMWPixhaul6 on the palette
// page "Morwick". Any thread (the palette has its own lock).
void Register();

// See the top of this file, thread contract included.
class TMWPixhaul6 : public win::TCustomPanel {
public:
    // =========================================================================
    // Shell: construction, destruction, errors, joining the graph
    // =========================================================================

    // The constructor's steps, in order: the panel; the version text; the
    // panel's look (black, no border or bevels, opaque; a panel smaller than
    // 5 x 5 pixels in both directions becomes 40 x 40); COM on this thread;
    // the process-wide decimal separator "."; the renderer and the
    // background bitmap; the lists; the persistent objects; the embedded
    // data; the device enumerators and their lists; the defaults; the TV
    // tables and the device profiles; GDI+. No timer is made and no device is
    // opened.
    explicit TMWPixhaul6(win::TComponent* AOwner);
    // The same for a host that gives the panel its bounds when it creates it
    // (as a designer does before the component's own steps run): the bounds
    // are set straight after the inherited constructor, so the size rule of
    // the constructor sees them.
    TMWPixhaul6(win::TComponent* AOwner, const win::TRect& InitialBounds);
    // Stops any run (waiting for the channel scan), frees everything the
    // component owns, shuts GDI+ down and undoes its COM initialisation. Each
    // step is guarded on its own: a failing step never skips the others.
    ~TMWPixhaul6() override;

    win::AnsiString ClassName() const override { return "TMWPixhaul6"; }

    // Sends Text to OnError when it is assigned, on the calling thread;
    // whatever the handler raises is swallowed. Any thread.
    void OnErrorS(const win::WideString& Text);

    // Copies OnError and OnFilterAdded into the wrapper, then answers the
    // wrapper's Init(FilterGraph). False for a nil wrapper or when anything
    // raised. The only way a stage's wrapper joins the graph.
    win::Boolean InitFilter(TDSBaseFilter* Filter);
    win::Boolean InitFilter(TDSSimpleBaseFilter* Chain);

    // Every published property of the component, the areas' tables joined:
    // their defaults, form streaming (SaveText / LoadText) and the command
    // line's --set run through it.
    static const win::PropertyTable<TMWPixhaul6>& Properties();

    // ---- Published properties and events of the shell ------------------------

    // Operating mode of the next run.
    TMWMode Mode() const { return FMode; }
    void set_Mode(TMWMode Value) { FMode = Value; }
    // Recording format of the next run.
    TMWOutputFormat Output_Format() const { return FOutput_Format; }
    void set_Output_Format(TMWOutputFormat Value) { FOutput_Format = Value; }
    // The file to record into.
    const win::WideString& Output_Filename() const { return FOutput_Filename; }
    void set_Output_Filename(const win::WideString& Value) { FOutput_Filename = Value; }
    // Status_WORK after a successful graph start, Status_FREE after Stop.
    TMWStatus Status() const { return FStatus; }
    // "6.0.1.0".
    const win::WideString& Control_Version() const { return FControl_Version; }
    // Report assembly steps through OnError and save graph files.
    win::Boolean Debug_Mode() const { return FDebug_Mode; }
    void set_Debug_Mode(win::Boolean Value) { FDebug_Mode = Value; }
    // Folder of the debug files.
    const win::WideString& Debug_Dir() const { return FDebug_Dir; }
    void set_Debug_Dir(const win::WideString& Value) { FDebug_Dir = Value; }

    // Every failure text and debug text; may run on any thread.
    TMWErrorEvent OnError;
    // Passed into every wrapper by InitFilter; the wrappers fire it.
    TMWFilterEvent OnFilterAdded;

    // =========================================================================
    // Run control and positions (PixhaulMain6_RunControl.cpp)
    // =========================================================================

    // Stops a running graph (OnStop), fires OnStart, proves that a capture
    // mode's Output_Filename can be written (re-creating it empty; "Unable
    // to create output file." ends Start there), stops again (OnStop) and
    // assembles and runs the graph of the current settings. Never raises.
    void Start();
    // Sets StopRequested, stops the VU meter and a running graph, leaves
    // Status_FREE, waits for the DV event thread, releases every per-run
    // object (Clear twice: the second finds nothing), clears the renderer's
    // video window, repaints and fires OnStop. Never raises.
    void Stop();
    // Pause and run the graph again; Status stays as it is. Never raise.
    void Pause();
    void Resume();
    // Switches a running recording to another file: stops the graph, waits
    // for it (at most 10 s), gives the file writer the new name and runs the
    // graph again. False outside a recording or when anything raised.
    win::Boolean OutputFilename_ChangeOnTheFly(const win::WideString& Filename);
    // Moves a running screen capture to (Left, Top), keeping its size, and
    // switches the mouse cursor; the published values follow. Never raises.
    void Screen_Capture_UpdateParameters(win::Integer Left, win::Integer Top, win::Boolean GrabMouseCursor);
    // The graph's current position in milliseconds, seconds and frames of
    // Video_FrameRate, rounded; 0 outside a run or on failure.
    win::Integer Duration_Time();
    win::Integer Duration_TimeS();
    win::Integer Duration_Frames();
    // The current position split into days, hours, minutes, seconds and
    // milliseconds, and counted in frames (left as passed in the audio
    // modes). Nothing is written outside a run.
    void Get_FramesCountAndTime(win::Integer& Frames, win::Integer& Days, win::Integer& Hours,
                                win::Integer& Minutes, win::Integer& Seconds, win::Integer& Milliseconds);
    // Does nothing.
    void Test();

    // Fired by Start before the output file test and the assembly.
    TMWStartEvent OnStart;
    // Fired by every Stop after the teardown (also by the Stop inside Start).
    TMWStopEvent OnStop;

    // =========================================================================
    // Graph assembly and teardown (PixhaulMain6_Assembly.cpp)
    // =========================================================================

    // Releases every per-run object and the graph interfaces, each wrapper in
    // its own guard; persistent objects are only cleared. Safe to call
    // repeatedly. Never raises.
    void Clear();

    // ---- Published properties of the assembly ---------------------------------
    // Friendly name of the video capture device.
    const win::WideString& Video_CaptureDevice() const { return FVideo_CaptureDevice; }
    void set_Video_CaptureDevice(const win::WideString& Value) { FVideo_CaptureDevice = Value; }
    // The video device also supplies the audio.
    win::Boolean Video_CaptureDevice_IsAudioSource() const { return FVideo_CaptureDevice_IsAudioSource; }
    void set_Video_CaptureDevice_IsAudioSource(win::Boolean Value) {
        FVideo_CaptureDevice_IsAudioSource = Value;
    }
    // The hardware MPEG encoder of the capture source.
    const win::WideString& Video_CaptureDevice_InternalMPEGEncoder_Name() const {
        return FVideo_CaptureDevice_InternalMPEGEncoder_Name;
    }
    void set_Video_CaptureDevice_InternalMPEGEncoder_Name(const win::WideString& Value) {
        FVideo_CaptureDevice_InternalMPEGEncoder_Name = Value;
    }
    // Capture format name, as the source's format list gives it.
    const win::WideString& Video_CaptureFormat() const { return FVideo_CaptureFormat; }
    void set_Video_CaptureFormat(const win::WideString& Value) { FVideo_CaptureFormat = Value; }
    // Let the source choose its largest format.
    win::Boolean Video_CaptureFormat_UseBest() const { return FVideo_CaptureFormat_UseBest; }
    void set_Video_CaptureFormat_UseBest(win::Boolean Value) { FVideo_CaptureFormat_UseBest = Value; }
    // Capture frame rate; also the frame rate of the positions.
    win::Double Video_FrameRate() const { return FVideo_FrameRate; }
    void set_Video_FrameRate(win::Double Value) { FVideo_FrameRate = Value; }
    // Decoders the capture source uses for MPEG devices.
    const win::WideString& MPEG_Audio_Decoder() const { return FMPEG_Audio_Decoder; }
    void set_MPEG_Audio_Decoder(const win::WideString& Value) { FMPEG_Audio_Decoder = Value; }
    const win::WideString& MPEG_Video_Decoder() const { return FMPEG_Video_Decoder; }
    void set_MPEG_Video_Decoder(const win::WideString& Value) { FMPEG_Video_Decoder = Value; }
    // Resolution of a DV source's video decoder.
    TMWDVVideoResolution DV_Decoder_Video_Resolution() const { return FDV_Decoder_Video_Resolution; }
    void set_DV_Decoder_Video_Resolution(TMWDVVideoResolution Value) { FDV_Decoder_Video_Resolution = Value; }
    // Record the audio (forced True at each run in Mode_Audio_Capture).
    win::Boolean Audio_RecordAudio() const { return FAudio_RecordAudio; }
    void set_Audio_RecordAudio(win::Boolean Value) { FAudio_RecordAudio = Value; }
    // Play the audio through an audio renderer.
    win::Boolean Audio_PlayAudio() const { return FAudio_PlayAudio; }
    void set_Audio_PlayAudio(win::Boolean Value) { FAudio_PlayAudio = Value; }
    // The audio renderer's friendly name; a blank one becomes "Default
    // DirectSound Device" at the next run.
    const win::WideString& Audio_OutputDevice() const { return FAudio_OutputDevice; }
    void set_Audio_OutputDevice(const win::WideString& Value) { FAudio_OutputDevice = Value; }

    // =========================================================================
    // DirectShow filter lists and graph dump
    // =========================================================================

    // Writes the graph's text dump (the filters, their pins, connections and
    // media types) as UTF-16 without a byte-order mark, CR LF after each
    // line. Silent on failure.
    void SaveGraphAsText(win::IFilterGraph* Graph, const win::WideString& FileName);

    // =========================================================================
    // Source stages (PixhaulMain6_Sources.cpp)
    // =========================================================================

    // ---- Audio source ---------------------------------------------------------------
    // Friendly name of the audio capture device.
    const win::WideString& Audio_CaptureDevice() const { return FAudio_CaptureDevice; }
    void set_Audio_CaptureDevice(const win::WideString& Value) { FAudio_CaptureDevice = Value; }
    // Audio format description to select.
    const win::WideString& Audio_CaptureFormat() const { return FAudio_CaptureFormat; }
    void set_Audio_CaptureFormat(const win::WideString& Value) { FAudio_CaptureFormat = Value; }
    // Choose the format with the most bits and channels instead.
    win::Boolean Audio_CaptureFormat_UseBest() const { return FAudio_CaptureFormat_UseBest; }
    void set_Audio_CaptureFormat_UseBest(win::Boolean Value) { FAudio_CaptureFormat_UseBest = Value; }
    // Input line (input pin name) to enable.
    const win::WideString& Audio_CaptureLine() const { return FAudio_CaptureLine; }
    void set_Audio_CaptureLine(const win::WideString& Value) { FAudio_CaptureLine = Value; }

    // ---- Screen capture source -----------------------------------------------------
    // The captured rectangle (left, top, right, bottom).
    win::Integer Screen_Capture_Left() const { return FScreen_Capture_Left; }
    void set_Screen_Capture_Left(win::Integer Value) { FScreen_Capture_Left = Value; }
    win::Integer Screen_Capture_Top() const { return FScreen_Capture_Top; }
    void set_Screen_Capture_Top(win::Integer Value) { FScreen_Capture_Top = Value; }
    win::Integer Screen_Capture_Right() const { return FScreen_Capture_Right; }
    void set_Screen_Capture_Right(win::Integer Value) { FScreen_Capture_Right = Value; }
    win::Integer Screen_Capture_Bottom() const { return FScreen_Capture_Bottom; }
    void set_Screen_Capture_Bottom(win::Integer Value) { FScreen_Capture_Bottom = Value; }
    // Capture the whole screen or monitor.
    win::Boolean Screen_Capture_FullScreen() const { return FScreen_Capture_FullScreen; }
    void set_Screen_Capture_FullScreen(win::Boolean Value) { FScreen_Capture_FullScreen = Value; }
    // Monitor number; below 1 the primary display.
    win::Integer Screen_Capture_Display_Index() const { return FScreen_Capture_Display_Index; }
    void set_Screen_Capture_Display_Index(win::Integer Value) { FScreen_Capture_Display_Index = Value; }
    // Frames per second.
    win::Double Screen_Capture_FrameRate() const { return FScreen_Capture_FrameRate; }
    void set_Screen_Capture_FrameRate(win::Double Value) { FScreen_Capture_FrameRate = Value; }
    // Draw the mouse cursor into the picture.
    win::Boolean Screen_Capture_Grab_Mouse_Cursor() const { return FScreen_Capture_Grab_Mouse_Cursor; }
    void set_Screen_Capture_Grab_Mouse_Cursor(win::Boolean Value) {
        FScreen_Capture_Grab_Mouse_Cursor = Value;
    }

    // =========================================================================
    // Output stages: the encoders' settings
    // =========================================================================

    // The video goes through the compressor named Video_Codec.
    win::Boolean Video_Use_Compression() const { return FVideo_Use_Compression; }
    void set_Video_Use_Compression(win::Boolean Value) { FVideo_Use_Compression = Value; }
    // Without compression: a compressed capture format is decoded to RGB first.
    win::Boolean Video_Use_Compression_DecodeUncompressedToRGB() const { return FVideo_Use_Compression_DecodeUncompressedToRGB; }
    void set_Video_Use_Compression_DecodeUncompressedToRGB(win::Boolean Value) { FVideo_Use_Compression_DecodeUncompressedToRGB = Value; }
    // Friendly name of the video compressor.
    const win::WideString& Video_Codec() const { return FVideo_Codec; }
    void set_Video_Codec(const win::WideString& Value) { FVideo_Codec = Value; }
    // Interleaving of the AVI multiplexer.
    TMWInterleaving Video_AVI_Interleaving() const { return FVideo_AVI_Interleaving; }
    void set_Video_AVI_Interleaving(TMWInterleaving Value) { FVideo_AVI_Interleaving = Value; }
    // The AVI file carries an AVI 1.0 index beside its OpenDML indexes.
    win::Boolean Video_AVI_10_Compability() const { return FVideo_AVI_10_Compability; }
    void set_Video_AVI_10_Compability(win::Boolean Value) { FVideo_AVI_10_Compability = Value; }
    // The audio goes through the compressor named Audio_Codec_Name (or LAME).
    win::Boolean Audio_Use_Compression() const { return FAudio_Use_Compression; }
    void set_Audio_Use_Compression(win::Boolean Value) { FAudio_Use_Compression = Value; }
    // Friendly name of the audio compressor.
    const win::WideString& Audio_Codec_Name() const { return FAudio_Codec_Name; }
    void set_Audio_Codec_Name(const win::WideString& Value) { FAudio_Codec_Name = Value; }
    // Output format of the audio compressor: rate (Hz), bits, channels.
    win::Integer Audio_Codec_SampleRate() const { return FAudio_Codec_SampleRate; }
    void set_Audio_Codec_SampleRate(win::Integer Value) { FAudio_Codec_SampleRate = Value; }
    win::Integer Audio_Codec_BPS() const { return FAudio_Codec_BPS; }
    void set_Audio_Codec_BPS(win::Integer Value) { FAudio_Codec_BPS = Value; }
    win::Integer Audio_Codec_Channels() const { return FAudio_Codec_Channels; }
    void set_Audio_Codec_Channels(win::Integer Value) { FAudio_Codec_Channels = Value; }
    // The AVI chain compresses its audio with LAME.
    win::Boolean Audio_LAME_UseInAVI() const { return FAudio_LAME_UseInAVI; }
    void set_Audio_LAME_UseInAVI(win::Boolean Value) { FAudio_LAME_UseInAVI = Value; }
    // The LAME encoder's settings (kbit/s, qualities 0 best .. 9).
    win::Integer Audio_LAME_CBR_Bitrate() const { return FAudio_LAME_CBR_Bitrate; }
    void set_Audio_LAME_CBR_Bitrate(win::Integer Value) { FAudio_LAME_CBR_Bitrate = Value; }
    win::Boolean Audio_LAME_VBR_Mode() const { return FAudio_LAME_VBR_Mode; }
    void set_Audio_LAME_VBR_Mode(win::Boolean Value) { FAudio_LAME_VBR_Mode = Value; }
    win::Integer Audio_LAME_VBR_Min_Bitrate() const { return FAudio_LAME_VBR_Min_Bitrate; }
    void set_Audio_LAME_VBR_Min_Bitrate(win::Integer Value) { FAudio_LAME_VBR_Min_Bitrate = Value; }
    win::Integer Audio_LAME_VBR_Max_Bitrate() const { return FAudio_LAME_VBR_Max_Bitrate; }
    void set_Audio_LAME_VBR_Max_Bitrate(win::Integer Value) { FAudio_LAME_VBR_Max_Bitrate = Value; }
    win::Integer Audio_LAME_VBR_Quality() const { return FAudio_LAME_VBR_Quality; }
    void set_Audio_LAME_VBR_Quality(win::Integer Value) { FAudio_LAME_VBR_Quality = Value; }
    win::Integer Audio_LAME_Encoding_Quality() const { return FAudio_LAME_Encoding_Quality; }
    void set_Audio_LAME_Encoding_Quality(win::Integer Value) { FAudio_LAME_Encoding_Quality = Value; }
    win::Integer Audio_LAME_Sample_Rate() const { return FAudio_LAME_Sample_Rate; }
    void set_Audio_LAME_Sample_Rate(win::Integer Value) { FAudio_LAME_Sample_Rate = Value; }
    TMWLameChannelsMode Audio_LAME_Channels_Mode() const { return FAudio_LAME_Channels_Mode; }
    void set_Audio_LAME_Channels_Mode(TMWLameChannelsMode Value) { FAudio_LAME_Channels_Mode = Value; }
    win::Boolean Audio_LAME_Copyright() const { return FAudio_LAME_Copyright; }
    void set_Audio_LAME_Copyright(win::Boolean Value) { FAudio_LAME_Copyright = Value; }
    win::Boolean Audio_LAME_CRC_Protected() const { return FAudio_LAME_CRC_Protected; }
    void set_Audio_LAME_CRC_Protected(win::Boolean Value) { FAudio_LAME_CRC_Protected = Value; }
    win::Boolean Audio_LAME_Disable_Short_Blocks() const { return FAudio_LAME_Disable_Short_Blocks; }
    void set_Audio_LAME_Disable_Short_Blocks(win::Boolean Value) { FAudio_LAME_Disable_Short_Blocks = Value; }
    win::Boolean Audio_LAME_Enable_Xing_VBR_Tag() const { return FAudio_LAME_Enable_Xing_VBR_Tag; }
    void set_Audio_LAME_Enable_Xing_VBR_Tag(win::Boolean Value) { FAudio_LAME_Enable_Xing_VBR_Tag = Value; }
    win::Boolean Audio_LAME_Force_Mono() const { return FAudio_LAME_Force_Mono; }
    void set_Audio_LAME_Force_Mono(win::Boolean Value) { FAudio_LAME_Force_Mono = Value; }
    win::Boolean Audio_LAME_Keep_All_Frequencies() const { return FAudio_LAME_Keep_All_Frequencies; }
    void set_Audio_LAME_Keep_All_Frequencies(win::Boolean Value) { FAudio_LAME_Keep_All_Frequencies = Value; }
    win::Boolean Audio_LAME_Mode_Fixed() const { return FAudio_LAME_Mode_Fixed; }
    void set_Audio_LAME_Mode_Fixed(win::Boolean Value) { FAudio_LAME_Mode_Fixed = Value; }
    win::Boolean Audio_LAME_Original() const { return FAudio_LAME_Original; }
    void set_Audio_LAME_Original(win::Boolean Value) { FAudio_LAME_Original = Value; }
    win::Boolean Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate() const { return FAudio_LAME_Strictly_Enforce_VBR_Min_Bitrate; }
    void set_Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate(win::Boolean Value) { FAudio_LAME_Strictly_Enforce_VBR_Min_Bitrate = Value; }
    win::Boolean Audio_LAME_Strict_ISO_Compilance() const { return FAudio_LAME_Strict_ISO_Compilance; }
    void set_Audio_LAME_Strict_ISO_Compilance(win::Boolean Value) { FAudio_LAME_Strict_ISO_Compilance = Value; }
    win::Boolean Audio_LAME_Voice_Encoding_Mode() const { return FAudio_LAME_Voice_Encoding_Mode; }
    void set_Audio_LAME_Voice_Encoding_Mode(win::Boolean Value) { FAudio_LAME_Voice_Encoding_Mode = Value; }
    // DV files: type 2 (video and audio as two streams) instead of type 1.
    win::Boolean DV_Capture_Type2() const { return FDV_Capture_Type2; }
    void set_DV_Capture_Type2(win::Boolean Value) { FDV_Capture_Type2 = Value; }
    // DV encoder format and the PCM audio of DV files.
    TMWDVVideoFormat DV_Capture_Video_Format() const { return FDV_Capture_Video_Format; }
    void set_DV_Capture_Video_Format(TMWDVVideoFormat Value) { FDV_Capture_Video_Format = Value; }
    win::Integer DV_Capture_Audio_Channels() const { return FDV_Capture_Audio_Channels; }
    void set_DV_Capture_Audio_Channels(win::Integer Value) { FDV_Capture_Audio_Channels = Value; }
    win::Integer DV_Capture_Audio_SampleRate() const { return FDV_Capture_Audio_SampleRate; }
    void set_DV_Capture_Audio_SampleRate(win::Integer Value) { FDV_Capture_Audio_SampleRate = Value; }
    // True when the all-filters enumerator lists "Matroska Muxer".
    win::Boolean Filter_Exists_Matroska_Muxer();

    // =========================================================================
    // Window procedure and display
    // =========================================================================

    // Renderer of the next run; defaults to VR_VMR9 when Filter_Supported_VMR9
    // says so at construction, else VR_VideoRenderer.
    TMWVideoRenderer Video_Renderer() const { return FVideo_Renderer; }
    void set_Video_Renderer(TMWVideoRenderer Value) { FVideo_Renderer = Value; }

    // Whether the Video Mixing Renderer 9 is installed (FilterEnum lists it)
    // and joins a new graph. False on any failure.
    win::Boolean Filter_Supported_VMR9();

    // =========================================================================
    // Device and codec lists
    // =========================================================================

    // Refills the device lists (the five device categories), the codec lists
    // (names without "[no name]" or "DMO") and the all-filters list (names
    // without "[no name]") from the enumerators, as asked. Never raises.
    void RefreshLists(win::Boolean Devices, win::Boolean Codecs, win::Boolean Filters);

    // ---- Windows Media (PixhaulMain6_WindowsMedia.cpp) ---------------------------------
    // How the WMV and WMA outputs choose their profile, and the custom
    // profile's stream settings (bit rates in kbit/s, times in seconds).
    TMWWMVMode WMV_Mode() const { return FWMV_Mode; }
    void set_WMV_Mode(TMWWMVMode Value) { FWMV_Mode = Value; }
    const win::WideString& WMV_Internal_Profile_Name() const { return FWMV_Internal_Profile_Name; }
    void set_WMV_Internal_Profile_Name(const win::WideString& Value) { FWMV_Internal_Profile_Name = Value; }
    const win::WideString& WMV_External_Profile_File_Name() const { return FWMV_External_Profile_File_Name; }
    void set_WMV_External_Profile_File_Name(const win::WideString& Value) { FWMV_External_Profile_File_Name = Value; }
    const win::WideString& WMV_V8_Profile_Name() const { return FWMV_V8_Profile_Name; }
    void set_WMV_V8_Profile_Name(const win::WideString& Value) { FWMV_V8_Profile_Name = Value; }
    const win::WideString& WMV_Custom_Profile_Name() const { return FWMV_Custom_Profile_Name; }
    void set_WMV_Custom_Profile_Name(const win::WideString& Value) { FWMV_Custom_Profile_Name = Value; }
    const win::WideString& WMV_Custom_Profile_Description() const { return FWMV_Custom_Profile_Description; }
    void set_WMV_Custom_Profile_Description(const win::WideString& Value) { FWMV_Custom_Profile_Description = Value; }
    const win::WideString& WMV_Custom_Profile_Language() const { return FWMV_Custom_Profile_Language; }
    void set_WMV_Custom_Profile_Language(const win::WideString& Value) { FWMV_Custom_Profile_Language = Value; }
    const win::WideString& WMV_Custom_Video_Codec() const { return FWMV_Custom_Video_Codec; }
    void set_WMV_Custom_Video_Codec(const win::WideString& Value) { FWMV_Custom_Video_Codec = Value; }
    const win::WideString& WMV_Custom_Audio_Codec() const { return FWMV_Custom_Audio_Codec; }
    void set_WMV_Custom_Audio_Codec(const win::WideString& Value) { FWMV_Custom_Audio_Codec = Value; }
    const win::WideString& WMV_Custom_Audio_Format() const { return FWMV_Custom_Audio_Format; }
    void set_WMV_Custom_Audio_Format(const win::WideString& Value) { FWMV_Custom_Audio_Format = Value; }
    const win::WideString& WMV_Custom_Audio_rfc1766langID() const { return FWMV_Custom_Audio_rfc1766langID; }
    void set_WMV_Custom_Audio_rfc1766langID(const win::WideString& Value) { FWMV_Custom_Audio_rfc1766langID = Value; }
    TMWWMVStreamMode WMV_Custom_Video_Mode() const { return FWMV_Custom_Video_Mode; }
    void set_WMV_Custom_Video_Mode(TMWWMVStreamMode Value) { FWMV_Custom_Video_Mode = Value; }
    TMWWMVStreamMode WMV_Custom_Audio_Mode() const { return FWMV_Custom_Audio_Mode; }
    void set_WMV_Custom_Audio_Mode(TMWWMVStreamMode Value) { FWMV_Custom_Audio_Mode = Value; }
    win::Integer WMV_Custom_Video_Bitrate() const { return FWMV_Custom_Video_Bitrate; }
    void set_WMV_Custom_Video_Bitrate(win::Integer Value) { FWMV_Custom_Video_Bitrate = Value; }
    win::Integer WMV_Custom_Video_PeakBitRate() const { return FWMV_Custom_Video_PeakBitRate; }
    void set_WMV_Custom_Video_PeakBitRate(win::Integer Value) { FWMV_Custom_Video_PeakBitRate = Value; }
    win::Integer WMV_Custom_Video_Buffer_Size() const { return FWMV_Custom_Video_Buffer_Size; }
    void set_WMV_Custom_Video_Buffer_Size(win::Integer Value) { FWMV_Custom_Video_Buffer_Size = Value; }
    win::Integer WMV_Custom_Video_Width() const { return FWMV_Custom_Video_Width; }
    void set_WMV_Custom_Video_Width(win::Integer Value) { FWMV_Custom_Video_Width = Value; }
    win::Integer WMV_Custom_Video_Height() const { return FWMV_Custom_Video_Height; }
    void set_WMV_Custom_Video_Height(win::Integer Value) { FWMV_Custom_Video_Height = Value; }
    win::Integer WMV_Custom_Audio_PeakBitrate() const { return FWMV_Custom_Audio_PeakBitrate; }
    void set_WMV_Custom_Audio_PeakBitrate(win::Integer Value) { FWMV_Custom_Audio_PeakBitrate = Value; }
    win::Double WMV_Custom_Video_FrameRate() const { return FWMV_Custom_Video_FrameRate; }
    void set_WMV_Custom_Video_FrameRate(win::Double Value) { FWMV_Custom_Video_FrameRate = Value; }
    std::uint8_t WMV_Custom_Video_KeyFrameInterval() const { return FWMV_Custom_Video_KeyFrameInterval; }
    void set_WMV_Custom_Video_KeyFrameInterval(std::uint8_t Value) { FWMV_Custom_Video_KeyFrameInterval = Value; }
    std::uint8_t WMV_Custom_Video_PeakBufferSizeSeconds() const { return FWMV_Custom_Video_PeakBufferSizeSeconds; }
    void set_WMV_Custom_Video_PeakBufferSizeSeconds(std::uint8_t Value) { FWMV_Custom_Video_PeakBufferSizeSeconds = Value; }
    std::uint8_t WMV_Custom_Video_Quality() const { return FWMV_Custom_Video_Quality; }
    void set_WMV_Custom_Video_Quality(std::uint8_t Value) { FWMV_Custom_Video_Quality = Value; }
    std::uint8_t WMV_Custom_Video_Smoothness() const { return FWMV_Custom_Video_Smoothness; }
    void set_WMV_Custom_Video_Smoothness(std::uint8_t Value) { FWMV_Custom_Video_Smoothness = Value; }
    std::uint8_t WMV_Custom_Audio_PeakBufferSize() const { return FWMV_Custom_Audio_PeakBufferSize; }
    void set_WMV_Custom_Audio_PeakBufferSize(std::uint8_t Value) { FWMV_Custom_Audio_PeakBufferSize = Value; }
    TMWTVSystem WMV_Custom_Video_TVSystem() const { return FWMV_Custom_Video_TVSystem; }
    void set_WMV_Custom_Video_TVSystem(TMWTVSystem Value) { FWMV_Custom_Video_TVSystem = Value; }
    win::Boolean WMV_Custom_Video_SizeSameAsInput() const { return FWMV_Custom_Video_SizeSameAsInput; }
    void set_WMV_Custom_Video_SizeSameAsInput(win::Boolean Value) { FWMV_Custom_Video_SizeSameAsInput = Value; }
    win::Boolean WMV_Custom_Video_Buffer_UseDefault() const { return FWMV_Custom_Video_Buffer_UseDefault; }
    void set_WMV_Custom_Video_Buffer_UseDefault(win::Boolean Value) { FWMV_Custom_Video_Buffer_UseDefault = Value; }
    win::Boolean WMV_Custom_Video_StreamPresent() const { return FWMV_Custom_Video_StreamPresent; }
    void set_WMV_Custom_Video_StreamPresent(win::Boolean Value) { FWMV_Custom_Video_StreamPresent = Value; }
    win::Boolean WMV_Custom_Audio_StreamPresent() const { return FWMV_Custom_Audio_StreamPresent; }
    void set_WMV_Custom_Audio_StreamPresent(win::Boolean Value) { FWMV_Custom_Audio_StreamPresent = Value; }
    // Network streaming: the stage's switches, the sink's client limit and
    // port, its profile, and the URL the sink reported (written by the stage).
    win::Boolean Network_Streaming_Enabled() const { return FNetwork_Streaming_Enabled; }
    void set_Network_Streaming_Enabled(win::Boolean Value) { FNetwork_Streaming_Enabled = Value; }
    win::Boolean Network_Streaming_Audio_Enabled() const { return FNetwork_Streaming_Audio_Enabled; }
    void set_Network_Streaming_Audio_Enabled(win::Boolean Value) { FNetwork_Streaming_Audio_Enabled = Value; }
    win::Integer Network_Streaming_Maximum_Clients() const { return FNetwork_Streaming_Maximum_Clients; }
    void set_Network_Streaming_Maximum_Clients(win::Integer Value) { FNetwork_Streaming_Maximum_Clients = Value; }
    win::Integer Network_Streaming_Network_Port() const { return FNetwork_Streaming_Network_Port; }
    void set_Network_Streaming_Network_Port(win::Integer Value) { FNetwork_Streaming_Network_Port = Value; }
    win::Boolean Network_Streaming_UseMain_WMV_Settings() const { return FNetwork_Streaming_UseMain_WMV_Settings; }
    void set_Network_Streaming_UseMain_WMV_Settings(win::Boolean Value) { FNetwork_Streaming_UseMain_WMV_Settings = Value; }
    const win::WideString& Network_Streaming_WMV_Profile_Filename() const { return FNetwork_Streaming_WMV_Profile_Filename; }
    void set_Network_Streaming_WMV_Profile_Filename(const win::WideString& Value) { FNetwork_Streaming_WMV_Profile_Filename = Value; }
    const win::WideString& Network_Streaming_URL() const { return FNetwork_Streaming_URL; }
    void set_Network_Streaming_URL(const win::WideString& Value) { FNetwork_Streaming_URL = Value; }

    // The internal profile names (17), by index from 0; empty outside.
    win::Integer WMV_Internal_Profiles_GetCount();
    win::WideString WMV_Internal_Profiles_GetItem(win::Integer Index);
    // The version-8 system profiles (27), by index from 0; empty outside.
    win::Integer WMV_V8_Profiles_GetCount();
    win::WideString WMV_V8_Profiles_GetName(win::Integer Index);
    win::WideString WMV_V8_Profiles_GetDescription(win::Integer Index);
    // The custom profile's audio codecs that offer a format in
    // WMV_Custom_Audio_Mode, and the format descriptions of the first codec
    // named Codec (exactly) in that mode.
    win::Integer WMV_Custom_Audio_Codecs_GetCount();
    win::WideString WMV_Custom_Audio_Codecs_GetItem(win::Integer Index);
    win::Integer WMV_Custom_Audio_Formats_GetCount(const win::WideString& Codec);
    win::WideString WMV_Custom_Audio_Formats_GetItem(const win::WideString& Codec, win::Integer Index);
    // One entry per video format in WMV_Custom_Video_Mode, its codec's name.
    win::Integer WMV_Custom_Video_Codecs_GetCount();
    win::WideString WMV_Custom_Video_Codecs_GetItem(win::Integer Index);
    // Builds the custom profile from the WMV_Custom_ settings and saves its
    // text; a build that fails saves nothing (and reports "Unable to build
    // WM profile.").
    void WMV_Custom_Profile_Save_To_File(const win::WideString& FileName);
    // Reads the whole file into Stream; False (and "Unable to load WM
    // profile from file." when the file cannot be read) otherwise.
    win::Boolean LoadWMProfileFromFile(const win::WideString& FileName, win::TMemoryStream* Stream);
    // The streaming sink's access list (address and mask, include or
    // exclude) and its clients while a stream runs; False, 0 or outputs left
    // unchanged without one. Never raise.
    win::Boolean Network_Streaming_Access_AddItem(const win::WideString& Address, const win::WideString& Mask,
                                                  win::Boolean Exclude);
    win::Boolean Network_Streaming_Access_DeleteItem(win::Integer Index, win::Boolean Exclude);
    win::Integer Network_Streaming_Access_GetCount(win::Boolean Exclude);
    win::Integer Network_Streaming_Clients_GetCount();
    void Network_Streaming_Clients_GetInfo(win::Integer Index, win::Integer& Port, win::WideString& Address,
                                           win::WideString& DNSName);

    // ---- Device queries (PixhaulMain6_Lists.cpp) -------------------------------------
    // The frames the run's capture pin dropped and delivered, from the
    // capture source's IAMDroppedFrames (GetNumDropped, GetNumNotDropped).
    // Each count is written only when its query succeeds, so nothing is
    // written outside a run or for a device without the interface. Never
    // raises.
    void Video_CaptureDevice_Get_DroppedFramesCountFromDevice(win::Integer& Dropped, win::Integer& NotDropped);

    // =========================================================================
    // Embedded data
    // =========================================================================

    // Appends the embedded device profiles to DeviceProfiles. Never raises.
    void LoadDeviceProfilesFromRES();
    // The 17 Windows Media profile documents into the internal profile texts
    // (an unreadable one as an empty text, so the pairing with the names
    // holds). Never raises.
    void LoadWMProfilesFromRES();
    // The Windows Media version-8 system profiles (names, descriptions and
    // identifiers) into WMV8Profiles; nothing when the two lists differ in
    // length. Never raises.
    void LoadWMSystemProfiles();
    // The trusted-filter list from the embedded text. Not built yet: leaves
    // the list empty.
    void LoadTrustedFilters();
    // The TV format list. Not built yet: leaves the list empty.
    void TVTunerGetTVFormats();
    // The TV country table (cleared first). Not built yet: leaves it empty.
    void TVTunerGetTVCountryCodes();

    // =========================================================================
    // Internal state, as the shell's state table groups it. Not published;
    // shared by the component's areas (and read by tests). "Run": from the
    // start of graph assembly to the next Clear; "persistent": from the
    // constructor to the destructor.
    // =========================================================================

    // ---- Graph of the run (nil outside a run; Clear releases) -------------------
    win::ComPtr<win::IFilterGraph2> FilterGraph;
    win::ComPtr<win::ICaptureGraphBuilder2> CaptureGraphBuilder;
    win::ComPtr<win::IMediaControl> MediaControl;
    win::ComPtr<win::IMediaEvent> MediaEvent;
    win::ComPtr<win::IMediaSeeking> MediaSeeking;
    // The file writer's sink of the recording.
    win::ComPtr<win::IFileSinkFilter> FileSink;
    // The pin pipeline: each stage connects to the current pin and replaces it.
    win::ComPtr<win::IPin> CurrentVideoPin;
    win::ComPtr<win::IPin> CurrentAudioPin;
    // Input pin 0 of the main renderer.
    win::ComPtr<win::IPin> RendererInputPin;
    // The mixer of the enabled audio input line.
    win::ComPtr<win::IAMAudioInputMixer> AudioInputMixer;

    // ---- Per-run wrappers (nil when absent; Clear clears and frees each) ---------
    std::unique_ptr<TDSVideoCaptureSource> CaptureSource;
    std::unique_ptr<TDSAudioInput> AudioInput;
    std::unique_ptr<TDSNetworkSource> NetworkSource;
    std::unique_ptr<TDSCatFilter> ColorConverter;
    std::unique_ptr<TDSSrcScreen> ScreenSource;
    // Made by the constructor too; the first Clear frees it and the
    // picture-in-picture stage makes the run's own.
    std::unique_ptr<TDSPIPSource> PIPMixer;
    std::unique_ptr<TDSResize> ResizeFilter;
    std::unique_ptr<TDSResize> RotateFilter;
    std::unique_ptr<TDSBaseFilter> EffectsDecoder;
    std::unique_ptr<TDSVideoEffects> VideoEffects;
    std::unique_ptr<TDSSampleGrabber> AudioFrameGrabber;
    std::unique_ptr<TDSVUMeter> VUMeter;
    std::unique_ptr<TDSInfTee> VideoInfTee;
    std::unique_ptr<TDSInfTee> AudioInfTee;
    std::unique_ptr<TDSInfTee> ScreenInfTee;
    std::unique_ptr<TDSSmartTee> VideoSmartTee;
    std::unique_ptr<TDSSmartTee> AudioSmartTee;
    std::unique_ptr<TDSAudioOutput> AudioOutput;
    std::unique_ptr<TDSAVIEncoder> AVIEncoder;
    std::unique_ptr<TDSDVEncoder> DVEncoder;
    std::unique_ptr<TDSWMVEncoder> WMVEncoder;
    std::unique_ptr<TDSWMVEncoder> NetworkWMVEncoder;
    std::unique_ptr<TDSCustomEncoder> CustomEncoder;
    std::unique_ptr<TDSFFMPEGEncoder> FFMPEGEncoder;
    std::unique_ptr<TDSWebMEncoder> WebMEncoder;
    std::unique_ptr<TDSACMEncoder> ACMEncoder;
    std::unique_ptr<TDSLameEncoder> LAMEEncoder;
    // The DV event thread of a DV run; not joinable otherwise. Stop waits
    // for it before the capture source goes.
    std::jthread DVThread;
    // Set by the DV event thread as it ends.
    std::atomic<win::Boolean> DVThreadDone{true};

    // ---- Persistent objects ---------------------------------------------------------
    // The video renderer wrapper; its texts go to OnErrorS.
    std::unique_ptr<TDSScreen> Renderer;
    // The idle device query; cleared at each run start and by Clear.
    std::unique_ptr<TDSVideoCaptureSource> QuerySource;
    // Clear releases only its filter interfaces; its effects survive.
    std::unique_ptr<TMWDSP> AudioEffectsHost;
    // Attached to every new graph.
    std::unique_ptr<TMWGraphCallbacks> GraphCallbacks;
    // Owned by the component (also as its TComponent owner).
    std::unique_ptr<TMWAudioFrameEventCB> AudioFrameCallback;
    std::unique_ptr<TMWWMVCustomProfile> CustomProfile;

    // ---- Device enumerators (persistent; RefreshLists fills them) -------------------
    std::unique_ptr<TMWSysDevEnum> AudioCodecEnum;
    std::unique_ptr<TMWSysDevEnum> VideoCodecEnum;
    std::unique_ptr<TMWSysDevEnum> FilterEnum;
    std::unique_ptr<TMWSysDevEnum> AudioInputEnum;
    std::unique_ptr<TMWSysDevEnum> VideoInputEnum;
    std::unique_ptr<TMWSysDevEnum> AudioRendererEnum;
    std::unique_ptr<TMWSysDevEnum> TVTunerEnum;
    std::unique_ptr<TMWSysDevEnum> CrossbarEnum;

    // ---- Persistent lists that survive runs (the object lists own their items) -------
    // TMWCrossBarConnections: the queued crossbar routes.
    std::unique_ptr<win::TObjectList> CrossbarConnections;
    // The video effect records, in the order made.
    std::vector<std::unique_ptr<CMWEffect_Main>> VideoEffectList;
    // Friendly names of the user video filters of each run.
    std::unique_ptr<TMWWideStringList> VideoFilterNames;
    // TMWPIP: the picture-in-picture sources, in layer order.
    std::unique_ptr<win::TObjectList> PIPSources;
    // TDSScreen: the extra video windows.
    std::unique_ptr<win::TObjectList> MultiScreens;
    // TDSDeviceProfile: the embedded device profiles.
    std::unique_ptr<win::TObjectList> DeviceProfiles;

    // ---- Persistent values ------------------------------------------------------------
    // The capture size; never reset.
    win::Integer VideoWidth = 0;
    win::Integer VideoHeight = 0;
    // 0..1000 and -100..100.
    win::Integer AudioOutputVolume = 700;
    win::Integer AudioOutputBalance = 0;
    win::Integer AudioFrameBits = 0;
    win::Integer AudioFrameSampleRate = 0;
    win::Integer AudioFrameChannels = 0;
    // Set by Stop and the channel-scan stop; read by the scan thread.
    std::atomic<win::Boolean> StopRequested{false};

    // ---- Device and codec lists ---------------------------------------------------------
    std::unique_ptr<TMWWideStringList> VideoCaptureDeviceNames;
    std::unique_ptr<TMWWideStringList> AudioCaptureDeviceNames;
    // Entries named "<ignore>" stay in the list.
    std::unique_ptr<TMWWideStringList> AudioOutputDeviceNames;
    std::unique_ptr<TMWWideStringList> TVTunerDeviceNames;
    std::unique_ptr<TMWWideStringList> AudioCodecNames;
    std::unique_ptr<TMWWideStringList> VideoCodecNames;
    // Every DirectShow filter.
    std::unique_ptr<TMWWideStringList> FilterNames;
    std::unique_ptr<TMWWideStringList> AudioCaptureFormats;
    std::unique_ptr<TMWWideStringList> AudioCaptureLines;

    // ---- DirectShow filter lists ---------------------------------------------------------
    std::unique_ptr<TMWWideStringList> TrustedFilters;
    std::unique_ptr<TMWWideStringList> ProblemFilters;
    // One per TMWSpecFilterType value, by ordinal.
    std::array<std::unique_ptr<TMWWideStringList>, 8> SpecialFilters;

    // ---- Crossbar model ----------------------------------------------------------------------
    // TMWCrossBarOutputPin, in output index order.
    std::unique_ptr<win::TObjectList> CrossbarOutputPins;
    std::unique_ptr<TMWWideStringList> CrossbarOutputs;
    // TMWCrossBarInputPin, in input index order.
    std::unique_ptr<win::TObjectList> CrossbarInputs;

    // ---- TV tuner ------------------------------------------------------------------------------
    // TMWTVCountry: the country table.
    std::unique_ptr<win::TObjectList> TVCountries;
    std::unique_ptr<TMWWideStringList> TVFormats;
    std::unique_ptr<TMWWideStringList> TVTunerModes;
    // The current channel scan; nil until the first scan starts.
    std::unique_ptr<TMWTuneChannelsThread> TuneChannelsThread;

    // ---- Picture in picture --------------------------------------------------------------------
    win::TColor PIPBackgroundColor = 0;
    win::WideString PIPBackgroundImage;
    // Result list of the device crossbar query (8-bit strings).
    std::unique_ptr<win::TStringList> PIPDeviceCrossbarInputs;

    // ---- Display -----------------------------------------------------------------------------------
    std::unique_ptr<win::TBitmap> BackgroundBitmap;
    // Whether a background picture is present.
    win::Boolean BackgroundImageSet = false;
    std::unique_ptr<TMWWideStringList> DeinterlaceModes;

    // ---- On-screen display ---------------------------------------------------------------------
    // TMWOSDLayer: the layers.
    std::unique_ptr<win::TObjectList> OSDLayers;

    // ---- Frames (the frame callback's state) ------------------------------------------------
    // Rebuilt from each frame.
    std::unique_ptr<win::TBitmap> FrameBitmap;
    // The last frame reported as changed.
    std::unique_ptr<win::TBitmap> PreviousFrame;
    // Copy of the latest frame: bottom-up 24-bit pixels, FrameWidth x 3
    // bytes a row; empty outside a run.
    std::vector<std::uint8_t> FrameBuffer;
    win::Integer FrameBufferSize = 0;
    win::Integer FrameWidth = 0;
    win::Integer FrameHeight = 0;
    // Zoom of saved frames.
    win::Double Frame_Save_ZoomRatio = 1.0;
    win::WideString MotionText;

    // ---- Windows Media profiles ----------------------------------------------------------------
    // The 17 internal profile names, paired by index with the texts.
    std::unique_ptr<TMWWideStringList> WMInternalProfileNames;
    std::unique_ptr<TMWWideStringList> WMInternalProfileTexts;
    // TDSWMV8Profile: the version-8 system profiles.
    std::unique_ptr<win::TObjectList> WMV8Profiles;

    // ---- Process services ------------------------------------------------------------------------
    // What CoInitialize answered on the creating thread; undone only when it
    // succeeded (S_OK or S_FALSE).
    win::HRESULT ComInitResult = win::E_FAIL;
    // The GDI+ token; 0 when GDI+ did not start.
    win::ULONG_PTR GdiplusToken = 0;

private:
    // The construction steps after the inherited constructor (and the bounds).
    void Construct();
    // Writes the defaults of every property table, then the volume, balance
    // and the renderer probe. Only the constructor calls it.
    void DefaultValues();

    // The areas' tables of published properties.
    static const win::PropertyTable<TMWPixhaul6>& ShellProperties();
    static const win::PropertyTable<TMWPixhaul6>& DisplayProperties();
    static const win::PropertyTable<TMWPixhaul6>& AssemblyProperties();
    static const win::PropertyTable<TMWPixhaul6>& SourceProperties();
    static const win::PropertyTable<TMWPixhaul6>& OutputProperties();
    static const win::PropertyTable<TMWPixhaul6>& WindowsMediaProperties();

    // ---- Run control ------------------------------------------------------------------
    // Calls the graph with the floating-point exceptions masked; the call's
    // result. E_FAIL when it raised.
    win::HRESULT MaskedGraphCall(const std::function<win::HRESULT()>& Call);
    // The graph's current position in 100 ns units; false outside a run or
    // when the query fails.
    bool CurrentPosition(win::REFERENCE_TIME& Position);
    // Waits, dispatching sent messages, for the DV event thread of the run
    // to end, and joins it. Nothing without one.
    void WaitForDVThread();

    // ---- Graph assembly -------------------------------------------------------------
    // Builds and runs the graph of one run (seventeen steps); only Start
    // calls it, after Stop. Never raises: a failure ends in "Unknown error
    // during capture." and Stop.
    void CaptureMain();
    // Step 3's device branch: the capture source and the renderer.
    void AddDeviceSource();
    // A capture source for Video_CaptureDevice with the run's settings (and
    // the MPEG decoder names when asked), not yet initialised.
    std::unique_ptr<TDSVideoCaptureSource> NewCaptureSource(bool WithMpegDecoders);
    // The renderer of the screen and network camera modes.
    void InitMainRenderer();
    // Connects Pin to the main renderer and, through "Screen Inf Tee", to
    // every extra renderer of MultiScreens.
    void ConfigureMultiscreen(win::IPin* Pin);
    // The preview connection: Pin to the main renderer, or through
    // ConfigureMultiscreen when MultiScreens is not empty.
    void ConnectPreview(win::IPin* Pin);
    // Puts the tee Tee, named Name, into the graph after Pin, which moves on
    // to the tee's output OutPin. Failure, when given, is reported when the
    // tee's input does not connect.
    void InsertTee(TDSBaseFilter& Tee, const win::WideString& Name, win::ComPtr<win::IPin>& Pin,
                   win::Integer OutPin, const char16_t* Failure);
    // Chooses the audio renderer's upstream pin and connects AudioOutput;
    // the connection's result.
    win::HRESULT ConnectAudioRenderer();
    // The video and audio output stages of Output_Format.
    void AddVideoOutput();
    void AddAudioOutput();
    // In debug mode, saves the graph and its text dump as GraphFile and
    // LogFile in Debug_Dir; silent on failure.
    void SaveDebugFiles(const win::WideString& GraphFile, const win::WideString& LogFile);
    // Debug_Dir joined to the file name by exactly one backslash, in its
    // ANSI form.
    win::WideString DebugFileName(const win::WideString& FileName) const;
    // Step 16: the DV event thread of a DV run.
    void StartDVThread();
    // The DV event thread's body: reports the camcorder's transport changes
    // while the run lasts. Runs on its own thread.
    static void DVEventsThreadProc(TMWPixhaul6* Owner);

    // ---- Stages of later areas, called at their place in the assembly -------------
    void MainScreenFillParams();
    void AddPIPDevices();
    void AddResize();
    void AddRotate();
    void AddVideoEffects();
    void AddVideoFilters();
    void AddAudioEffects();
    void AddAudioFrameCapture();
    void AddVUMeter();
    void AddWMVNetworkStreaming();
    void AddAVIOutput_Video();
    void AddAVIOutput_Audio();
    // Whether an audio output stage will follow the video stage (which then
    // leaves the chain's Build to it).
    win::Boolean AudioOutputStageFollows() const;
    // The audio settings of an AVI chain, from the published ones.
    void SetAVIAudioSettings(TDSAVIEncoder& Chain);
    // Build of the AVI (DV) chain; the file sink and the screen-capture size
    // follow.
    void BuildAVIOutput();
    void BuildDVOutput();
    void AddWMVOutput_Video();
    void AddWMVOutput_Audio();
    void AddDVOutput_Video();
    void AddDVOutput_Audio();
    void AddCustomVideoOutput_Video();
    void AddCustomVideoOutput_Audio();
    void AddFFMPEG_Video();
    void AddFFMPEG_Audio();
    void AddWebMOutput_Video();
    void AddWebMOutput_Audio();
    void AddPCMOutput();
    void AddWMAOutput();
    // The WMV_ settings, the output file and the profile lists into a writer
    // (without the custom video settings unless Video).
    void SetWMVWriterSettings(TDSWMVEncoder& Writer, win::Boolean Video) const;
    void AddLAMEOutput(win::Boolean Mp3);

    // ---- Source stages ----------------------------------------------------------------
    void AddAudioSource();
    void AddIPCameraSource();
    void AddScreenCaptureSource();

    TMWMode FMode = TMWMode::Mode_Video_Capture;
    TMWOutputFormat FOutput_Format = TMWOutputFormat::Format_AVI;
    win::WideString FOutput_Filename;
    TMWStatus FStatus = TMWStatus::Status_FREE;
    win::WideString FControl_Version;
    win::Boolean FDebug_Mode = false;
    win::WideString FDebug_Dir;
    TMWVideoRenderer FVideo_Renderer = TMWVideoRenderer::VR_VideoRenderer;

    // Graph assembly.
    win::WideString FVideo_CaptureDevice;
    win::Boolean FVideo_CaptureDevice_IsAudioSource = false;
    win::WideString FVideo_CaptureDevice_InternalMPEGEncoder_Name;
    win::WideString FVideo_CaptureFormat;
    win::Boolean FVideo_CaptureFormat_UseBest = true;
    win::Double FVideo_FrameRate = 0.0;
    win::WideString FMPEG_Audio_Decoder;
    win::WideString FMPEG_Video_Decoder;
    TMWDVVideoResolution FDV_Decoder_Video_Resolution = TMWDVVideoResolution::DVR_FULL;
    win::Boolean FAudio_RecordAudio = true;
    win::Boolean FAudio_PlayAudio = true;
    win::WideString FAudio_OutputDevice = u"Default DirectSound Device";

    // Source stages.
    win::WideString FAudio_CaptureDevice;
    win::WideString FAudio_CaptureFormat;
    win::Boolean FAudio_CaptureFormat_UseBest = true;
    win::WideString FAudio_CaptureLine;
    win::Integer FScreen_Capture_Left = 0;
    win::Integer FScreen_Capture_Top = 0;
    win::Integer FScreen_Capture_Right = 640;
    win::Integer FScreen_Capture_Bottom = 480;
    win::Boolean FScreen_Capture_FullScreen = false;
    win::Integer FScreen_Capture_Display_Index = 0;
    win::Double FScreen_Capture_FrameRate = 10.0;
    win::Boolean FScreen_Capture_Grab_Mouse_Cursor = true;

    // Output stages.
    win::Boolean FVideo_Use_Compression = true;
    win::Boolean FVideo_Use_Compression_DecodeUncompressedToRGB = true;
    win::WideString FVideo_Codec;
    TMWInterleaving FVideo_AVI_Interleaving = TMWInterleaving::Int_None;
    win::Boolean FVideo_AVI_10_Compability = false;
    win::Boolean FAudio_Use_Compression = true;
    win::WideString FAudio_Codec_Name;
    win::Integer FAudio_Codec_SampleRate = 44100;
    win::Integer FAudio_Codec_BPS = 16;
    win::Integer FAudio_Codec_Channels = 2;
    win::Boolean FAudio_LAME_UseInAVI = false;
    win::Integer FAudio_LAME_CBR_Bitrate = 192;
    win::Boolean FAudio_LAME_VBR_Mode = false;
    win::Integer FAudio_LAME_VBR_Min_Bitrate = 128;
    win::Integer FAudio_LAME_VBR_Max_Bitrate = 192;
    win::Integer FAudio_LAME_VBR_Quality = 10;
    win::Integer FAudio_LAME_Encoding_Quality = 10;
    win::Integer FAudio_LAME_Sample_Rate = 44100;
    TMWLameChannelsMode FAudio_LAME_Channels_Mode = TMWLameChannelsMode::CH_Standard_Stereo;
    win::Boolean FAudio_LAME_Copyright = false;
    win::Boolean FAudio_LAME_CRC_Protected = false;
    win::Boolean FAudio_LAME_Disable_Short_Blocks = false;
    win::Boolean FAudio_LAME_Enable_Xing_VBR_Tag = false;
    win::Boolean FAudio_LAME_Force_Mono = false;
    win::Boolean FAudio_LAME_Keep_All_Frequencies = false;
    win::Boolean FAudio_LAME_Mode_Fixed = false;
    win::Boolean FAudio_LAME_Original = false;
    win::Boolean FAudio_LAME_Strictly_Enforce_VBR_Min_Bitrate = false;
    win::Boolean FAudio_LAME_Strict_ISO_Compilance = false;
    win::Boolean FAudio_LAME_Voice_Encoding_Mode = false;
    win::Boolean FDV_Capture_Type2 = false;
    TMWDVVideoFormat FDV_Capture_Video_Format = TMWDVVideoFormat::DVF_PAL;
    win::Integer FDV_Capture_Audio_Channels = 2;
    win::Integer FDV_Capture_Audio_SampleRate = 44100;

    // Switches of later areas that the assembly reads; each becomes a
    // published property with its area and keeps its default until then.
    win::Boolean FNetwork_Streaming_Enabled = false;
    win::Boolean FNetwork_Streaming_Audio_Enabled = false;
    win::Boolean FVideo_ResizeOrCrop_Enabled = false;
    TMWRotateMode FVideo_Rotation = TMWRotateMode::rt_None;
    win::Boolean FVideo_Effects_Enabled = false;
    win::Boolean FAudio_Effects_Enabled = false;
    win::Boolean FAudio_Frame_Capture_Enabled = false;
    win::Boolean FAudio_VU_Meters_Enabled = false;
    win::Boolean FIP_Camera_Audio_Capture = false;
    win::WideString FVideo_Renderer_Deinterlace_Mode;
    win::Boolean FVideo_Renderer_Deinterlace_UseDefault = false;

    // ---- Windows Media settings (PixhaulMain6_WindowsMedia.cpp) ----------------------
    TMWWMVMode FWMV_Mode = TMWWMVMode::MW_WM_InternalProfile;
    win::WideString FWMV_Internal_Profile_Name = u"Windows Media Video 9 for Local Network (768 kbps)";
    win::WideString FWMV_External_Profile_File_Name;
    win::WideString FWMV_V8_Profile_Name;
    win::WideString FWMV_Custom_Profile_Name;
    win::WideString FWMV_Custom_Profile_Description;
    win::WideString FWMV_Custom_Profile_Language;
    win::WideString FWMV_Custom_Video_Codec;
    win::WideString FWMV_Custom_Audio_Codec;
    win::WideString FWMV_Custom_Audio_Format;
    win::WideString FWMV_Custom_Audio_rfc1766langID;
    TMWWMVStreamMode FWMV_Custom_Video_Mode = TMWWMVStreamMode::MW_SM_CBR;
    TMWWMVStreamMode FWMV_Custom_Audio_Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::Integer FWMV_Custom_Video_Bitrate = 0;
    win::Integer FWMV_Custom_Video_PeakBitRate = 0;
    win::Integer FWMV_Custom_Video_Buffer_Size = 0;
    win::Integer FWMV_Custom_Video_Width = 0;
    win::Integer FWMV_Custom_Video_Height = 0;
    win::Integer FWMV_Custom_Audio_PeakBitrate = 0;
    win::Double FWMV_Custom_Video_FrameRate = 0.0;
    std::uint8_t FWMV_Custom_Video_KeyFrameInterval = 0;
    std::uint8_t FWMV_Custom_Video_PeakBufferSizeSeconds = 0;
    std::uint8_t FWMV_Custom_Video_Quality = 0;
    std::uint8_t FWMV_Custom_Video_Smoothness = 0;
    std::uint8_t FWMV_Custom_Audio_PeakBufferSize = 0;
    TMWTVSystem FWMV_Custom_Video_TVSystem = TMWTVSystem::MW_TS_PAL;
    win::Boolean FWMV_Custom_Video_SizeSameAsInput = false;
    win::Boolean FWMV_Custom_Video_Buffer_UseDefault = false;
    win::Boolean FWMV_Custom_Video_StreamPresent = false;
    win::Boolean FWMV_Custom_Audio_StreamPresent = false;
    win::Integer FNetwork_Streaming_Maximum_Clients = 10;
    win::Integer FNetwork_Streaming_Network_Port = 100;
    win::Boolean FNetwork_Streaming_UseMain_WMV_Settings = false;
    win::WideString FNetwork_Streaming_WMV_Profile_Filename;
    win::WideString FNetwork_Streaming_URL;
};

}  // namespace pixhaul
