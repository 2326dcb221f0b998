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
// PixhaulMain6_Output.cpp: the output stages; PixhaulMain6_OutputWebM.cpp:
// the custom and WebM output stages; PixhaulMain6_OutputFFMPEG.cpp: the
// FFMPEG output stages; PixhaulMain6_Lists.cpp: the
// device and codec queries; PixhaulMain6_Display.cpp: the window procedure,
// painting and the display settings; PixhaulMain6_DV.cpp: the DV transport;
// PixhaulMain6_OSD.cpp: the on-screen display; PixhaulMain6_VideoStages.cpp:
// the video processing stages; PixhaulMain6_Frames.cpp: the frame callbacks
// and frame access; PixhaulMain6_VideoEffects.cpp: the effect store;
// PixhaulMain6_PIP.cpp: picture in picture); each later area adds its own
// file.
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
// streaming thread or the channel-scan thread), so OnError can fire on any
// of them. The shell takes no locks; Status and StopRequested, which the
// channel-scan thread reads, are atomic. The DV event thread touches no
// field of the component: it gets the window handle, its own reference to
// the transport and its own stop state when it starts (PixhaulMain6_DV.cpp).
// Stop asks it to end and waits for it (dispatching the messages sent to the
// GUI thread meanwhile); a Stop from inside the handler of that thread's own
// message leaves the join for later, once the handler has returned. The
// channel-scan thread copies its parameters and holds its own tuner; a
// component destroyed from inside the scan's own event lets go of that
// thread, which ends by itself (PixhaulMain6_TVTuner.h).
// The frame events run on the effects filter's streaming thread under the
// frame lock (FrameLock); a Stop called there is posted to the GUI thread,
// which stops once the handler has returned.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "component/PixhaulMain6_AudioFrames.h"
#include "component/PixhaulMain6_Frames.h"
#include "component/PixhaulMain6_OSD.h"
#include "component/PixhaulMain6_TVTuner.h"
#include "graph/PHClasses6.h"
#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_AudioEffectsHost.h"
#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_CustomEncoders.h"
#include "graph/PHClasses6_FFMPEGEncoder.h"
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

// What the DV event thread and the GUI thread share: the stop request the
// GUI thread makes and the end the thread reports. Thread contract: any
// thread; `stop` and `done` are atomic, `mutex` guards the wait on `wake`.
struct TMWDVPoll {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable wake;

    void RequestStop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
    }
};

// The transport mode code of a DV command (DV_PLAY for values outside the
// table), and the event code of a transport mode: the command with that
// mode, or the mode code itself for the steps and modes without a command.
win::LONG DVCommandToMode(TMWDVCommand Command);
win::Integer DVModeToEventCode(win::LONG Mode);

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
    TMWStatus Status() const { return FStatus.load(); }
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
    // Audio effects and audio frames (PixhaulMain6_AudioEffects.cpp)
    // =========================================================================

    // Insert the audio-effects stage into the audio path of the next run.
    win::Boolean Audio_Effects_Enabled() const { return FAudio_Effects_Enabled; }
    void set_Audio_Effects_Enabled(win::Boolean Value) { FAudio_Effects_Enabled = Value; }
    // Insert the audio frame grabber, which feeds OnAudioFrame.
    win::Boolean Audio_Frame_Capture_Enabled() const { return FAudio_Frame_Capture_Enabled; }
    void set_Audio_Frame_Capture_Enabled(win::Boolean Value) { FAudio_Frame_Capture_Enabled = Value; }

    // The effect list, which survives runs; during a run every call reaches
    // the running filter at once. Index is the place in the list (0 = the
    // first added); an Index outside the list does nothing (getters give 0)
    // and no call reports a failure. GUI thread.
    void Audio_Effects_Add(TMWAudioEffectType EffectType, win::Boolean Enabled);
    void Audio_Effects_Clear();
    win::Integer Audio_Effects_Count();
    // Switches the live effect only; nothing is stored.
    void Audio_Effects_Enable(win::Integer Index, win::Boolean Enabled);
    // The channel that the effect's later per-channel settings address.
    void Audio_Effects_SetCurrentChannel(win::Integer Index, uint8_t Channel);
    win::Integer Audio_Effects_Equalizer_Presets_GetCount();
    // "(Default)" .. "Techno"; empty outside 0..18.
    win::WideString Audio_Effects_Equalizer_Presets_GetItem(win::Integer Index);
    void Audio_Effects_Equalizer_Preset_Set(win::Integer Index, const win::WideString& Name);
    win::Integer Audio_Effects_Equalizer_Band_Get(win::Integer Index, win::Integer Band);
    void Audio_Effects_Equalizer_Band_Set(win::Integer Index, win::Integer Band, win::Integer Value);
    win::Double Audio_Effects_DynamicAmplify_GetCurrentAmp(win::Integer Index);

    // The settings of one effect, in the order of the arguments; they are
    // stored whatever the effect's kind and reach the filter when they
    // belong to it. Integers given for byte settings keep their low 8 bits.
    void Audio_Effects_Amplify(win::Integer Index, win::Integer Volume, win::Boolean Separate);
    void Audio_Effects_BandPass(win::Integer Index, win::Double CutoffHigh, win::Double CutoffLow,
                                win::Boolean Separate);
    void Audio_Effects_ChannelOrder(win::Integer Index, uint8_t Order);
    void Audio_Effects_Compressor(win::Integer Index, win::Double AttackTime, win::Double DecayTime,
                                  win::Double GainDB, win::Double Ratio, win::Double ThresholdDB);
    void Audio_Effects_DS_Chorus(win::Integer Index, win::Double Delay, win::Double Depth, win::Double Feedback,
                                 win::Double Frequency, win::Integer Phase, win::Boolean Waveform_Triangle,
                                 win::Double WetDryMix);
    void Audio_Effects_DS_Compressor(win::Integer Index, win::Double Attack, win::Double Gain, win::Double PreDelay,
                                     win::Double Ratio, win::Double Release, win::Double Threshold);
    void Audio_Effects_DS_Distortion(win::Integer Index, win::Double Edge, win::Double Gain,
                                     win::Double PostEQBandwidth, win::Double PostEQCenterFrequency,
                                     win::Double PreLowpassCutoff);
    // The fourth value sets nothing.
    void Audio_Effects_DS_Echo(win::Integer Index, win::Double Feedback, win::Double LeftDelay,
                               win::Double RightDelay, win::Double Unused, win::Boolean PanDelay_UseMax,
                               win::Double WetDryMix);
    void Audio_Effects_DS_Flanger(win::Integer Index, win::Double Delay, win::Double Depth, win::Double Feedback,
                                  win::Double Frequency, win::Integer Phase, win::Boolean Waveform_Triangle,
                                  win::Double WetDryMix);
    void Audio_Effects_DS_Gargle(win::Integer Index, win::Integer RateHz, win::Boolean WaveForm_Triangle);
    void Audio_Effects_DS_ParamEQ(win::Integer Index, win::Double Bandwidth, win::Double Center, win::Double Gain);
    void Audio_Effects_DS_Reverb(win::Integer Index, win::Double DecayHFRatio, win::Double DecayTime,
                                 win::Double Density, win::Double Diffusion, win::Double HFReference,
                                 const win::WideString& Preset, win::Integer Quality, win::Integer Reflections,
                                 win::Double ReflectionsDelay, win::Integer Reverb, win::Double ReverbDelay,
                                 win::Integer Room, win::Integer RoomHF, win::Double RoomRolloffFactor);
    void Audio_Effects_DS_WavesReverb(win::Integer Index, win::Double HighFreqRTRatio, win::Double InGain,
                                      win::Double ReverbMix, win::Double ReverbTime);
    void Audio_Effects_DynamicAmplify(win::Integer Index, win::Integer AttackTime, win::Integer MaxAmplification,
                                      win::Integer ReleaseTime);
    // The amplitude comes before the delay.
    void Audio_Effects_EchoDelay(win::Integer Index, win::Integer DelayAmp, win::Integer Delay,
                                 win::Boolean Highpass, win::Boolean KillMain, win::Integer NumDelays);
    void Audio_Effects_Equalizer(win::Integer Index, TMWFFTSize FFTSize, win::Boolean Separate);
    void Audio_Effects_Flanger(win::Integer Index, win::Double Delay, win::Double Frequency,
                               win::Boolean PhaseInvert, win::Boolean Separate);
    void Audio_Effects_HighPass(win::Integer Index, win::Integer Cutoff, win::Boolean Separate);
    void Audio_Effects_LowPass(win::Integer Index, win::Integer Cutoff, win::Boolean Separate);
    void Audio_Effects_Notch(win::Integer Index, win::Integer Cutoff, win::Boolean Separate);
    void Audio_Effects_ParametricEQ(win::Integer Index, win::Double Frequency, win::Double Gain, win::Double Q,
                                    win::Boolean Separate);
    void Audio_Effects_PhaseInvert(win::Integer Index, win::Boolean Invert, win::Boolean Separate);
    // Separate is set last.
    void Audio_Effects_Phaser(win::Integer Index, win::Integer Depth, win::Integer DryWetRatio,
                              win::Integer Feedback, win::Double Frequency, win::Boolean Separate,
                              win::Integer Stages, win::Double StartPhase);
    void Audio_Effects_PitchScale(win::Integer Index, TMWFFTSize FFTSize, win::Integer Pitch, win::Integer Quality,
                                  win::Boolean Separate);
    void Audio_Effects_PitchShift(win::Integer Index, win::Integer Pitch);
    void Audio_Effects_Sound3D(win::Integer Index, win::Integer Volume);
    void Audio_Effects_Tempo(win::Integer Index, win::Integer Tempo);
    void Audio_Effects_TrebleEnhancer(win::Integer Index, win::Integer Frequency, win::Boolean Separate,
                                      win::Integer Volume);
    void Audio_Effects_TrueBass(win::Integer Index, win::Integer Frequency, win::Boolean Separate,
                                win::Integer Volume);

    // Every audio buffer of the audio frame grabber, on its streaming
    // thread: the data, its length, the format read from the grabber's
    // connection, and the buffer's times in milliseconds.
    TMWAudioFrameEvent OnAudioFrame;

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

    // ---- IP camera source ---------------------------------------------------------
    // Camera address; the login in IP_Camera_Login and IP_Camera_Password.
    const win::WideString& IP_Camera_URL() const { return FIP_Camera_URL; }
    void set_IP_Camera_URL(const win::WideString& Value) { FIP_Camera_URL = Value; }
    TMWIPSource IP_Camera_Type() const { return FIP_Camera_Type; }
    void set_IP_Camera_Type(TMWIPSource Value) { FIP_Camera_Type = Value; }
    const win::WideString& IP_Camera_Login() const { return FIP_Camera_Login; }
    void set_IP_Camera_Login(const win::WideString& Value) { FIP_Camera_Login = Value; }
    const win::WideString& IP_Camera_Password() const { return FIP_Camera_Password; }
    void set_IP_Camera_Password(const win::WideString& Value) { FIP_Camera_Password = Value; }
    // Requested picture size; 0 x 0 is the camera's own.
    win::Integer IP_Camera_Width() const { return FIP_Camera_Width; }
    void set_IP_Camera_Width(win::Integer Value) { FIP_Camera_Width = Value; }
    win::Integer IP_Camera_Height() const { return FIP_Camera_Height; }
    void set_IP_Camera_Height(win::Integer Value) { FIP_Camera_Height = Value; }
    // Use the FFMPEG-based source filters.
    win::Boolean IP_Camera_FFMPEG_Capture() const { return FIP_Camera_FFMPEG_Capture; }
    void set_IP_Camera_FFMPEG_Capture(win::Boolean Value) { FIP_Camera_FFMPEG_Capture = Value; }
    // Take the camera's audio pin as the audio source.
    win::Boolean IP_Camera_Audio_Capture() const { return FIP_Camera_Audio_Capture; }
    void set_IP_Camera_Audio_Capture(win::Boolean Value) { FIP_Camera_Audio_Capture = Value; }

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
    // Format_Custom: the encoders and the multiplexer by friendly name, the
    // categories they are looked up in, and the writer used instead of the
    // stock File Writer (PixhaulMain6_OutputWebM.cpp).
    const win::WideString& Custom_Output_Video_Codec() const { return FCustom_Output_Video_Codec; }
    void set_Custom_Output_Video_Codec(const win::WideString& Value) { FCustom_Output_Video_Codec = Value; }
    const win::WideString& Custom_Output_Audio_Codec() const { return FCustom_Output_Audio_Codec; }
    void set_Custom_Output_Audio_Codec(const win::WideString& Value) { FCustom_Output_Audio_Codec = Value; }
    const win::WideString& Custom_Output_Mux_Filter_Name() const { return FCustom_Output_Mux_Filter_Name; }
    void set_Custom_Output_Mux_Filter_Name(const win::WideString& Value) { FCustom_Output_Mux_Filter_Name = Value; }
    const win::WideString& Custom_Output_Special_FileWriter_Filter_Name() const { return FCustom_Output_Special_FileWriter_Filter_Name; }
    void set_Custom_Output_Special_FileWriter_Filter_Name(const win::WideString& Value) { FCustom_Output_Special_FileWriter_Filter_Name = Value; }
    win::Boolean Custom_Output_Video_Codec_Use_Filters_Category() const { return FCustom_Output_Video_Codec_Use_Filters_Category; }
    void set_Custom_Output_Video_Codec_Use_Filters_Category(win::Boolean Value) { FCustom_Output_Video_Codec_Use_Filters_Category = Value; }
    win::Boolean Custom_Output_Audio_Codec_Use_Filters_Category() const { return FCustom_Output_Audio_Codec_Use_Filters_Category; }
    void set_Custom_Output_Audio_Codec_Use_Filters_Category(win::Boolean Value) { FCustom_Output_Audio_Codec_Use_Filters_Category = Value; }
    win::Boolean Custom_Output_Mux_Filter_Is_Encoder() const { return FCustom_Output_Mux_Filter_Is_Encoder; }
    void set_Custom_Output_Mux_Filter_Is_Encoder(win::Boolean Value) { FCustom_Output_Mux_Filter_Is_Encoder = Value; }
    win::Boolean Custom_Output_Special_FileWriter_Needed() const { return FCustom_Output_Special_FileWriter_Needed; }
    void set_Custom_Output_Special_FileWriter_Needed(win::Boolean Value) { FCustom_Output_Special_FileWriter_Needed = Value; }
    // Format_WebM: the VP8 encoder's target bitrate (kbit/s; 0: 2000), threads
    // (0: 1), deadline and end usage, and the Vorbis rate control (kbit/s,
    // quality in hundredths).
    win::Integer WebM_Video_Bitrate() const { return FWebM_Video_Bitrate; }
    void set_WebM_Video_Bitrate(win::Integer Value) { FWebM_Video_Bitrate = Value; }
    win::Integer WebM_Video_ThreadCount() const { return FWebM_Video_ThreadCount; }
    void set_WebM_Video_ThreadCount(win::Integer Value) { FWebM_Video_ThreadCount = Value; }
    TVP8QualityMode WebM_Video_Mode() const { return FWebM_Video_Mode; }
    void set_WebM_Video_Mode(TVP8QualityMode Value) { FWebM_Video_Mode = Value; }
    TVP8EndUsageMode WebM_Video_EndUsage() const { return FWebM_Video_EndUsage; }
    void set_WebM_Video_EndUsage(TVP8EndUsageMode Value) { FWebM_Video_EndUsage = Value; }
    TMWVorbisMode WebM_Audio_Mode() const { return FWebM_Audio_Mode; }
    void set_WebM_Audio_Mode(TMWVorbisMode Value) { FWebM_Audio_Mode = Value; }
    win::Integer WebM_Audio_Quality() const { return FWebM_Audio_Quality; }
    void set_WebM_Audio_Quality(win::Integer Value) { FWebM_Audio_Quality = Value; }
    win::Integer WebM_Audio_AvgBitRate() const { return FWebM_Audio_AvgBitRate; }
    void set_WebM_Audio_AvgBitRate(win::Integer Value) { FWebM_Audio_AvgBitRate = Value; }
    win::Integer WebM_Audio_MinBitRate() const { return FWebM_Audio_MinBitRate; }
    void set_WebM_Audio_MinBitRate(win::Integer Value) { FWebM_Audio_MinBitRate = Value; }
    win::Integer WebM_Audio_MaxBitRate() const { return FWebM_Audio_MaxBitRate; }
    void set_WebM_Audio_MaxBitRate(win::Integer Value) { FWebM_Audio_MaxBitRate = Value; }
    // True when the all-filters enumerator lists "Matroska Muxer".
    win::Boolean Filter_Exists_Matroska_Muxer();
    // The FFMPEG encoder's settings (PixhaulMain6_OutputFFMPEG.cpp): the
    // container and its codecs, the TV system (None: PAL or NTSC by the
    // input's frame rate), bitrates in kbit/s, the video buffer in kbit; 0
    // takes the input's value or the format's default.
    TMWFFMPEGOutputFormat FFMPEG_OutputFormat() const { return FFFMPEG_OutputFormat; }
    void set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat Value) { FFFMPEG_OutputFormat = Value; }
    TMWFFMPEGTVSystem FFMPEG_TVSystem() const { return FFFMPEG_TVSystem; }
    void set_FFMPEG_TVSystem(TMWFFMPEGTVSystem Value) { FFFMPEG_TVSystem = Value; }
    win::Integer FFMPEG_VideoBitrate() const { return FFFMPEG_VideoBitrate; }
    void set_FFMPEG_VideoBitrate(win::Integer Value) { FFFMPEG_VideoBitrate = Value; }
    win::Integer FFMPEG_VideoMinBitrate() const { return FFFMPEG_VideoMinBitrate; }
    void set_FFMPEG_VideoMinBitrate(win::Integer Value) { FFFMPEG_VideoMinBitrate = Value; }
    win::Integer FFMPEG_VideoMaxBitrate() const { return FFFMPEG_VideoMaxBitrate; }
    void set_FFMPEG_VideoMaxBitrate(win::Integer Value) { FFFMPEG_VideoMaxBitrate = Value; }
    win::Integer FFMPEG_VideoBufferSize() const { return FFFMPEG_VideoBufferSize; }
    void set_FFMPEG_VideoBufferSize(win::Integer Value) { FFFMPEG_VideoBufferSize = Value; }
    win::Integer FFMPEG_VideoWidth() const { return FFFMPEG_VideoWidth; }
    void set_FFMPEG_VideoWidth(win::Integer Value) { FFFMPEG_VideoWidth = Value; }
    win::Integer FFMPEG_VideoHeight() const { return FFFMPEG_VideoHeight; }
    void set_FFMPEG_VideoHeight(win::Integer Value) { FFFMPEG_VideoHeight = Value; }
    win::Integer FFMPEG_AspectRatioW() const { return FFFMPEG_AspectRatioW; }
    void set_FFMPEG_AspectRatioW(win::Integer Value) { FFFMPEG_AspectRatioW = Value; }
    win::Integer FFMPEG_AspectRatioH() const { return FFFMPEG_AspectRatioH; }
    void set_FFMPEG_AspectRatioH(win::Integer Value) { FFFMPEG_AspectRatioH = Value; }
    win::Integer FFMPEG_AudioBitrate() const { return FFFMPEG_AudioBitrate; }
    void set_FFMPEG_AudioBitrate(win::Integer Value) { FFFMPEG_AudioBitrate = Value; }
    win::Integer FFMPEG_AudioChannels() const { return FFFMPEG_AudioChannels; }
    void set_FFMPEG_AudioChannels(win::Integer Value) { FFFMPEG_AudioChannels = Value; }
    win::Integer FFMPEG_AudioSampleRate() const { return FFFMPEG_AudioSampleRate; }
    void set_FFMPEG_AudioSampleRate(win::Integer Value) { FFFMPEG_AudioSampleRate = Value; }
    win::Boolean FFMPEG_Interlace() const { return FFFMPEG_Interlace; }
    void set_FFMPEG_Interlace(win::Boolean Value) { FFFMPEG_Interlace = Value; }

    // =========================================================================
    // DV camcorder transport (PixhaulMain6_DV.cpp)
    // =========================================================================

    // Sends the transport mode of Command (DVCommandToMode) to the run's
    // capture source; True when put_Mode answers S_OK. False without a
    // running source or transport.
    win::Boolean DV_SendCommand(TMWDVCommand Command);
    // True while the run's capture source holds a transport.
    win::Boolean DV_Available();
    // Every change of the camcorder's transport mode while a DV run lasts,
    // as a TMWDVCommand ordinal (or the raw mode code where the command has
    // none). Fires on the GUI thread. Unassigned, the poll ends at the next
    // change it would report.
    TMWDVDeviceEvent OnDVDeviceEvent;

    // =========================================================================
    // Window procedure and display
    // =========================================================================

    // Renderer of the next run; defaults to VR_VMR9 when Filter_Supported_VMR9
    // says so at construction, else VR_VideoRenderer.
    TMWVideoRenderer Video_Renderer() const { return FVideo_Renderer; }
    void set_Video_Renderer(TMWVideoRenderer Value) { FVideo_Renderer = Value; }

    // Whether the Video Mixing Renderer 9 / the Enhanced Video Renderer is
    // installed (FilterEnum lists it) and joins a new graph. False on any
    // failure.
    win::Boolean Filter_Supported_VMR9();
    win::Boolean Filter_Supported_EVR();

    // ---- Window procedure and painting (PixhaulMain6_Display.cpp) ------------------
    // Mouse, wheel, key, focus and device-change messages become the events
    // below; the component's own messages (0x0D26 channel scan, 0x0D28 DV
    // transport, 0x0D29 motion) fire their events; painting, resizing and
    // display changes reach a windowless renderer. In the designer only the
    // inherited procedure runs.
    void WndProc(win::TMessage& Message) override;

    // ---- Published display properties --------------------------------------------
    // The panel's colour.
    win::TColor Background_Color() const { return FBackground_Color; }
    void set_Background_Color(win::TColor Value);
    TMWBGImageDrawMode Background_Image_DrawMode() const { return FBackground_Image_DrawMode; }
    void set_Background_Image_DrawMode(TMWBGImageDrawMode Value) { FBackground_Image_DrawMode = Value; }
    // Mirror the picture (VMR-9).
    win::Boolean Screen_Flip_Horizontal() const { return FScreen_Flip_Horizontal; }
    void set_Screen_Flip_Horizontal(win::Boolean Value) { FScreen_Flip_Horizontal = Value; }
    win::Boolean Screen_Flip_Vertical() const { return FScreen_Flip_Vertical; }
    void set_Screen_Flip_Vertical(win::Boolean Value) { FScreen_Flip_Vertical = Value; }
    // Fill the panel, ignoring the aspect ratio.
    win::Boolean Screen_Stretch() const { return FScreen_Stretch; }
    void set_Screen_Stretch(win::Boolean Value) { FScreen_Stretch = Value; }
    // Stored only: nothing reads it.
    win::Boolean Screen_FullScreen() const { return FScreen_FullScreen; }
    void set_Screen_FullScreen(win::Boolean Value) { FScreen_FullScreen = Value; }
    // Zoom in percent and its shift in video pixels. Negative values are
    // refused; while a graph runs every call re-applies the display.
    win::Integer Screen_Zoom_Ratio() const { return FScreen_Zoom_Ratio; }
    void set_Screen_Zoom_Ratio(win::Integer Value);
    win::Integer Screen_Zoom_ShiftX() const { return FScreen_Zoom_ShiftX; }
    void set_Screen_Zoom_ShiftX(win::Integer Value);
    win::Integer Screen_Zoom_ShiftY() const { return FScreen_Zoom_ShiftY; }
    void set_Screen_Zoom_ShiftY(win::Integer Value);
    // The VMR-9 deinterlace mode by name (see the mode list), or leave the
    // renderer's own.
    const win::WideString& Video_Renderer_Deinterlace_Mode() const { return FVideo_Renderer_Deinterlace_Mode; }
    void set_Video_Renderer_Deinterlace_Mode(const win::WideString& Value) {
        FVideo_Renderer_Deinterlace_Mode = Value;
    }
    win::Boolean Video_Renderer_Deinterlace_UseDefault() const { return FVideo_Renderer_Deinterlace_UseDefault; }
    void set_Video_Renderer_Deinterlace_UseDefault(win::Boolean Value) {
        FVideo_Renderer_Deinterlace_UseDefault = Value;
    }
    // Stored only: the extra windows are used whenever the list has entries.
    win::Boolean MultiScreen_Enabled() const { return FMultiScreen_Enabled; }
    void set_MultiScreen_Enabled(win::Boolean Value) { FMultiScreen_Enabled = Value; }

    // ---- Display operations ----------------------------------------------------------
    // Loads a picture (any format GDI+ reads) as the panel's background;
    // False, nothing changed, when it cannot be read or sized.
    win::Boolean Background_Image_SetFromFile(const win::WideString& FileName);
    // Hides the background picture.
    void Background_Image_Clear();
    // The display settings into the renderer, then its update on the graph.
    void Screen_Update();
    // Extra video windows, each fed by the preview branch of the next run.
    win::Integer MultiScreen_AddScreen(win::HWND Handle, win::Integer Width, win::Integer Height);
    void MultiScreen_Clear();
    // Change entry Index and update its renderer; nothing for a bad index.
    void MultiScreen_SetParameters(win::Integer Index, win::Boolean Stretch, win::Boolean FlipHorizontal,
                                   win::Boolean FlipVertical);
    void MultiScreen_UpdateSize(win::Integer Index, win::Integer Width, win::Integer Height);
    // The cursor's screen position.
    win::Integer Mouse_GetCursorPositionX();
    win::Integer Mouse_GetCursorPositionY();
    // The VMR-9's deinterlace technologies by name (empty for other
    // renderers), and the list's entries.
    void Video_Renderer_Deinterlace_Modes_Fill();
    win::Integer Video_Renderer_Deinterlace_Modes_GetCount();
    win::WideString Video_Renderer_Deinterlace_Modes_GetItem(win::Integer Index);

    // ---- Display events (all on the GUI thread) ----------------------------------------
    TMWMouseLeftDownEvent OnMouseLeftDown;
    TMWMouseLeftUpEvent OnMouseLeftUp;
    TMWMouseLeftDoubleClickEvent OnMouseLeftDoubleClick;
    TMWMouseRightDownEvent OnMouseRightDown;
    TMWMouseRightUpEvent OnMouseRightUp;
    TMWMouseRightDoubleClickEvent OnMouseRightDoubleClick;
    TMWMouseMiddleDownEvent OnMouseMiddleDown;
    TMWMouseMiddleUpEvent OnMouseMiddleUp;
    TMWMouseMiddleDoubleClickEvent OnMouseMiddleDoubleClick;
    TMWMouseX1DownEvent OnMouseX1Down;
    TMWMouseX1UpEvent OnMouseX1Up;
    TMWMouseX1DoubleClickEvent OnMouseX1DoubleClick;
    TMWMouseX2DownEvent OnMouseX2Down;
    TMWMouseX2UpEvent OnMouseX2Up;
    TMWMouseX2DoubleClickEvent OnMouseX2DoubleClick;
    TMWMouseWheelUpEvent OnMouseWheelUp;
    TMWMouseWheelDownEvent OnMouseWheelDown;
    TMWKeyDown OnKeyDown;
    TMWKeyUp OnKeyUp;
    // Fired on the GUI thread by the window procedure for the message of the
    // motion callback.
    TMWMotionEvent OnMotion;
    TMWTVTunerTuneChannelsEvent OnTVTunerTuneChannels;

protected:
    // The background picture when no graph shows video (see Background_*).
    void Paint() override;

public:

    // =========================================================================
    // On-screen display (PixhaulMain6_OSD.cpp)
    // =========================================================================
    // Layers of pictures and text laid over the live video of a VR_VMR9 or
    // VR_EVR run, addressed by their place in OSDLayers. No method raises or
    // reports through OnError: each answers False on failure. The methods
    // that draw need GDI+ (GdiplusToken not 0).

    // The Direct3D device on the panel's window that makes the layers'
    // surfaces. False, with nothing kept, when it cannot be made.
    win::Boolean OSD_Init();
    // Releases the device; the layers keep their surfaces.
    win::Boolean OSD_Destroy();
    // Appends a transparent Width x Height layer at (Left, Top); Index is
    // not used.
    win::Boolean OSD_Layers_Create(win::Integer Index, win::Integer Left, win::Integer Top, win::Integer Width,
                                   win::Integer Height);
    // Hides the overlay, then frees the layer (or every layer).
    win::Boolean OSD_Layers_Delete(win::Integer Index);
    void OSD_Layers_Clear();
    // Lays the layer over the running renderer's picture, replacing the
    // layer shown before. True when a renderer took it.
    win::Boolean OSD_Layers_Apply(win::Integer Index);
    // Draws a picture file into the layer: its source rectangle (SrcWidth 0:
    // the whole picture) into the destination (DestWidth 0: the picture's
    // own size), pixels of TransColor left out when Transparent.
    win::Boolean OSD_Layers_Draw_ImageFromFile(win::Integer Index, const win::WideString& FileName,
                                               win::Integer Left, win::Integer Top);
    win::Boolean OSD_Layers_Draw_ImageFromFileEx(win::Integer Index, const win::WideString& FileName,
                                                 win::Integer SrcLeft, win::Integer SrcTop, win::Integer SrcWidth,
                                                 win::Integer SrcHeight, win::Integer DestLeft,
                                                 win::Integer DestTop, win::Integer DestWidth,
                                                 win::Integer DestHeight);
    win::Boolean OSD_Layers_Draw_ImageFromFile_Trans(win::Integer Index, const win::WideString& FileName,
                                                     win::Integer Left, win::Integer Top, win::TColor TransColor);
    win::Boolean OSD_Layers_Draw_ImageFromFile_TransEx(win::Integer Index, const win::WideString& FileName,
                                                       win::Integer SrcLeft, win::Integer SrcTop,
                                                       win::Integer SrcWidth, win::Integer SrcHeight,
                                                       win::Integer DestLeft, win::Integer DestTop,
                                                       win::Integer DestWidth, win::Integer DestHeight,
                                                       win::TColor TransColor);
    win::Boolean OSD_Layers_Draw_ImageFromFileMain(win::Integer Index, const win::WideString& FileName,
                                                   win::Integer SrcLeft, win::Integer SrcTop,
                                                   win::Integer SrcWidth, win::Integer SrcHeight,
                                                   win::Integer DestLeft, win::Integer DestTop,
                                                   win::Integer DestWidth, win::Integer DestHeight,
                                                   win::Boolean Transparent, win::TColor TransColor);
    // Text at (Left, Top) in a font of Size pixels of the family FontName
    // (False for a family that is not installed), in Color with Alpha.
    win::Boolean OSD_Layers_Draw_Text(win::Integer Index, win::Integer Left, win::Integer Top,
                                      const win::WideString& Text, const win::WideString& FontName,
                                      win::Integer Size, win::Boolean Bold, win::Boolean Italic,
                                      win::Boolean Underline, win::Boolean Strikeout, win::TColor Color,
                                      win::BYTE Alpha);
    // A new GDI bitmap of the layer (laid over transparent black); the
    // caller deletes it.
    win::Boolean OSD_Layers_GetHBitmap(win::Integer Index, std::uint32_t& HBitmap);
    win::Boolean OSD_Layers_GetHBitmapI(win::Integer Index, win::Integer& HBitmap);
    // The layer's opacity (clamped to 0..255) for its next apply.
    win::Boolean OSD_Layers_SetTransparency(win::Integer Index, win::Integer Value);

    // =========================================================================
    // VU meter (PixhaulMain6_VUMeter.cpp)
    // =========================================================================
    // Copied into the run's meter when the graph is built: a change during a
    // run takes effect at the next run.

    // Add the VU meter stage to the audio path.
    win::Boolean Audio_VU_Meters_Enabled() const { return FAudio_VU_Meters_Enabled; }
    void set_Audio_VU_Meters_Enabled(win::Boolean Value) { FAudio_VU_Meters_Enabled = Value; }
    // The simple image's background and its lines' base colour.
    win::TColor Audio_VU_Meters_Style1_BackColor() const { return FAudio_VU_Meters_Style1_BackColor; }
    void set_Audio_VU_Meters_Style1_BackColor(win::TColor Value) { FAudio_VU_Meters_Style1_BackColor = Value; }
    win::TColor Audio_VU_Meters_Style1_MainColor() const { return FAudio_VU_Meters_Style1_MainColor; }
    void set_Audio_VU_Meters_Style1_MainColor(win::TColor Value) { FAudio_VU_Meters_Style1_MainColor = Value; }
    // The pro image: the colour its trail fades toward, the first fills of
    // its work and trail images, its bars' colour, its size and fall speed.
    win::TColor Audio_VU_Meters_Style2_BackColor() const { return FAudio_VU_Meters_Style2_BackColor; }
    void set_Audio_VU_Meters_Style2_BackColor(win::TColor Value) { FAudio_VU_Meters_Style2_BackColor = Value; }
    win::TColor Audio_VU_Meters_Style2_BackColor2() const { return FAudio_VU_Meters_Style2_BackColor2; }
    void set_Audio_VU_Meters_Style2_BackColor2(win::TColor Value) { FAudio_VU_Meters_Style2_BackColor2 = Value; }
    win::TColor Audio_VU_Meters_Style2_FadeColor() const { return FAudio_VU_Meters_Style2_FadeColor; }
    void set_Audio_VU_Meters_Style2_FadeColor(win::TColor Value) { FAudio_VU_Meters_Style2_FadeColor = Value; }
    win::Integer Audio_VU_Meters_Style2_Falloff() const { return FAudio_VU_Meters_Style2_Falloff; }
    void set_Audio_VU_Meters_Style2_Falloff(win::Integer Value) { FAudio_VU_Meters_Style2_Falloff = Value; }
    win::Integer Audio_VU_Meters_Style2_Height() const { return FAudio_VU_Meters_Style2_Height; }
    void set_Audio_VU_Meters_Style2_Height(win::Integer Value) { FAudio_VU_Meters_Style2_Height = Value; }
    win::TColor Audio_VU_Meters_Style2_MainColor() const { return FAudio_VU_Meters_Style2_MainColor; }
    void set_Audio_VU_Meters_Style2_MainColor(win::TColor Value) { FAudio_VU_Meters_Style2_MainColor = Value; }
    win::Integer Audio_VU_Meters_Style2_Width() const { return FAudio_VU_Meters_Style2_Width; }
    void set_Audio_VU_Meters_Style2_Width(win::Integer Value) { FAudio_VU_Meters_Style2_Width = Value; }

    // The meter's images (owned by the meter, valid during the call, redrawn
    // at the next tick) and its values text; all on the GUI thread.
    TMWVUMeterEventImage OnAudioVUMeterImageS1;
    TMWVUMeterEventImageH OnAudioVUMeterImageS1H;
    TMWVUMeterEventImageI OnAudioVUMeterImageS1I;
    TMWVUMeterEventImage OnAudioVUMeterImageS2;
    TMWVUMeterEventImageH OnAudioVUMeterImageS2H;
    TMWVUMeterEventImageI OnAudioVUMeterImageS2I;
    TMWVUMeterEvent OnAudioVUMeterValues;

    // =========================================================================
    // Device and codec lists
    // =========================================================================

    // Refills the device lists (the five device categories), the codec lists
    // (names without "[no name]" or "DMO") and the all-filters list (names
    // without "[no name]") from the enumerators, as asked. Never raises.
    void RefreshLists(win::Boolean Devices, win::Boolean Codecs, win::Boolean Filters);

    // ---- DirectShow filter lists (PixhaulMain6_FilterLists.cpp) ---------------------------
    // Every graph the component builds refuses filters of these friendly
    // names (in any letter case).
    void DirectShow_Filters_Blacklist_Add(const win::WideString& Name);
    void DirectShow_Filters_Blacklist_Clear();
    win::Integer DirectShow_Filters_GetCount();
    win::WideString DirectShow_Filters_GetItem(win::Integer Index);
    // Video transform filters of normal merit or above that are not trusted.
    void DirectShow_Filters_ProblemFilters_Fill();
    win::Integer DirectShow_Filters_ProblemFilters_GetCount();
    win::WideString DirectShow_Filters_ProblemFilters_GetItem(win::Integer Index);
    win::Integer DirectShow_Filter_Merit_Get(const win::WideString& Name);
    win::Boolean DirectShow_Filter_Merit_Set(const win::WideString& Name, win::Integer Merit);
    win::Boolean DirectShow_Filter_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    void DirectShow_Filter_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    void Special_Filters_Fill();
    win::Integer Special_Filters_GetCount(TMWSpecFilterType Type);
    win::WideString Special_Filters_GetItem(TMWSpecFilterType Type, win::Integer Index);

    // ---- TV tuner and channel scan (PixhaulMain6_TVTuner.cpp) -----------------------------
    const win::WideString& TVTuner_Name() const { return FTVTuner_Name; }
    void set_TVTuner_Name(const win::WideString& Value) { FTVTuner_Name = Value; }
    const win::WideString& TVTuner_Country() const { return FTVTuner_Country; }
    void set_TVTuner_Country(const win::WideString& Value) { FTVTuner_Country = Value; }
    // "Cable" for the cable input, anything else for the antenna.
    const win::WideString& TVTuner_InputType() const { return FTVTuner_InputType; }
    void set_TVTuner_InputType(const win::WideString& Value) { FTVTuner_InputType = Value; }
    // "Default", "TV", "FM Radio", "AM Radio" or "DSS".
    const win::WideString& TVTuner_Mode() const { return FTVTuner_Mode; }
    void set_TVTuner_Mode(const win::WideString& Value) { FTVTuner_Mode = Value; }
    const win::WideString& TVTuner_TVFormat() const { return FTVTuner_TVFormat; }
    void set_TVTuner_TVFormat(const win::WideString& Value) { FTVTuner_TVFormat = Value; }
    // -1: tune TVTuner_Frequency (FM radio only).
    win::Integer TVTuner_Channel() const { return FTVTuner_Channel; }
    void set_TVTuner_Channel(win::Integer Value) { FTVTuner_Channel = Value; }
    win::Integer TVTuner_Frequency() const { return FTVTuner_Frequency; }
    void set_TVTuner_Frequency(win::Integer Value) { FTVTuner_Frequency = Value; }
    win::Integer TVTuner_FM_Tuning_StartFrequency() const { return FTVTuner_FM_Tuning_StartFrequency; }
    void set_TVTuner_FM_Tuning_StartFrequency(win::Integer Value) { FTVTuner_FM_Tuning_StartFrequency = Value; }
    win::Integer TVTuner_FM_Tuning_Step() const { return FTVTuner_FM_Tuning_Step; }
    void set_TVTuner_FM_Tuning_Step(win::Integer Value) { FTVTuner_FM_Tuning_Step = Value; }
    win::Integer TVTuner_FM_Tuning_StopFrequency() const { return FTVTuner_FM_Tuning_StopFrequency; }
    void set_TVTuner_FM_Tuning_StopFrequency(win::Integer Value) { FTVTuner_FM_Tuning_StopFrequency = Value; }
    // Read only: what the last TVTuner_Read found.
    win::Integer TVTuner_ChannelMin() const { return FTVTuner_ChannelMin; }
    win::Integer TVTuner_ChannelMax() const { return FTVTuner_ChannelMax; }
    win::Integer TVTuner_VideoSubChannel() const { return FTVTuner_VideoSubChannel; }
    win::Integer TVTuner_AudioSubChannel() const { return FTVTuner_AudioSubChannel; }
    win::Integer TVTuner_VideoFrequency() const { return FTVTuner_VideoFrequency; }
    win::Integer TVTuner_AudioFrequency() const { return FTVTuner_AudioFrequency; }
    win::Boolean TVTuner_Signal() const { return FTVTuner_Signal; }

    // Apply the properties to the tuner / read them back: on a graph of
    // their own while idle, on the run's tuner while running. Never raise.
    void TVTuner_Apply();
    void TVTuner_Read();
    win::Integer TVTuner_Countries_GetCount();
    win::WideString TVTuner_Countries_GetItem(win::Integer Index);
    // The first row named exactly Country; empty when none.
    win::WideString TVTuner_Countries_GetPreferredFormatForCountry(const win::WideString& Country);
    win::Integer TVTuner_Devices_GetCount();
    win::WideString TVTuner_Devices_GetItem(win::Integer Index);
    win::Integer TVTuner_Modes_GetCount();
    win::WideString TVTuner_Modes_GetItem(win::Integer Index);
    win::Integer TVTuner_TVFormats_GetCount();
    win::WideString TVTuner_TVFormats_GetItem(win::Integer Index);
    // Starts a channel scan of the running preview on a thread of its own;
    // a scan still running is asked to end and waited for first (refused
    // from inside OnTVTunerTuneChannels).
    void TVTuner_TuneChannels_Start();
    // Asks the scan to end before its next step; it still sends its final step.
    void TVTuner_TuneChannels_Stop();
    // The TV tuner of Video_CaptureDevice, by an idle device query.
    win::WideString Video_CaptureDevice_TV_Tuner_Name();

    // ---- Crossbar routing (PixhaulMain6_Crossbar.cpp) -------------------------------------
    // The name of a physical connector type; "Unknown Type" outside the table.
    static win::WideString Crossbar_GetPhysicalPinName(win::Integer PinType);
    // Rebuilds the crossbar model from Video_CaptureDevice while idle and
    // empties the queued routes; True when the device has a crossbar.
    win::Boolean Video_CaptureDevice_CrossBar_Init();
    win::Integer Video_CaptureDevice_CrossBar_Outputs_GetCount();
    win::WideString Video_CaptureDevice_CrossBar_Outputs_GetItem(win::Integer Index);
    // Outputs are named in any letter case; inputs exactly.
    win::Integer Video_CaptureDevice_CrossBar_GetInputsForOutput_GetCount(const win::WideString& OutputName);
    win::WideString Video_CaptureDevice_CrossBar_GetInputsForOutput_GetItem(const win::WideString& OutputName,
                                                                           win::Integer Index);
    win::WideString Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(const win::WideString& OutputName);
    void Video_CaptureDevice_CrossBar_GetRelated(const win::WideString& InputName, const win::WideString& OutputName,
                                                 win::WideString& RelatedInputName,
                                                 win::WideString& RelatedOutputName);
    void Video_CaptureDevice_CrossBar_GetRelated_Main(const win::WideString& InputName,
                                                      const win::WideString& OutputName,
                                                      win::WideString& RelatedInputName,
                                                      win::WideString& RelatedOutputName);
    // Queues the route (and with ConnectRelated the related one) for every
    // following run; refused during a run.
    win::Boolean Video_CaptureDevice_CrossBar_Connect(const win::WideString& InputName,
                                                      const win::WideString& OutputName,
                                                      win::Boolean ConnectRelated);
    void Video_CaptureDevice_CrossBar_ClearConnections();
    // The crossbar model of any device, on a graph of its own; False on any
    // failure or when the device has no crossbar.
    win::Boolean GetVideoCaptureDeviceCrossbar(const win::WideString& DeviceName, win::TObjectList& OutputPins,
                                               win::TStringList& OutputNames, win::TObjectList& Inputs,
                                               win::TObjectList& Connections);

    // ---- The lists and device queries (PixhaulMain6_Lists.cpp) -------------------------
    // Counts and items of the lists; 0 or the empty text on any failure or a
    // bad index. The renderer list skips the entries named "<ignore>".
    win::Integer Video_CaptureDevices_GetCount();
    win::WideString Video_CaptureDevices_GetItem(win::Integer Index);
    win::Integer Audio_CaptureDevices_GetCount();
    win::WideString Audio_CaptureDevices_GetItem(win::Integer Index);
    win::Integer Audio_OutputDevices_GetCount();
    win::WideString Audio_OutputDevices_GetItem(win::Integer Index);
    win::Integer Audio_Codecs_GetCount();
    win::WideString Audio_Codecs_GetItem(win::Integer Index);
    win::Integer Video_Codecs_GetCount();
    win::WideString Video_Codecs_GetItem(win::Integer Index);
    win::Integer Audio_CaptureDevice_Formats_GetCount();
    win::WideString Audio_CaptureDevice_Formats_GetItem(win::Integer Index);
    win::Integer Audio_CaptureDevice_Lines_GetCount();
    win::WideString Audio_CaptureDevice_Lines_GetItem(win::Integer Index);
    win::Integer Video_CaptureDevice_Formats_GetCount();
    win::WideString Video_CaptureDevice_Formats_GetItem(win::Integer Index);
    win::Integer Video_CaptureDevice_FrameRates_GetCount();
    win::WideString Video_CaptureDevice_FrameRates_GetItem(win::Integer Index);
    // The idle device query fills QuerySource's lists; nothing during a run.
    void Video_CaptureDevice_Formats_Fill();
    void Video_CaptureDevice_FrameRates_Fill();
    void Audio_CaptureDevice_Formats_Fill();
    void Audio_CaptureDevice_Lines_Fill();
    // The device path of video input Index; empty when out of range.
    win::WideString Video_CaptureDevice_GetDeviceID(win::Integer Index);
    // False outside a run.
    win::Boolean Video_CaptureDevice_SignalPresent();
    // From the run's source, else (ranges only) from the device's own filter.
    win::Boolean Video_CaptureDevice_VideoAdjust_GetRanges(TMWVideoCapAdjust Adjust, win::Integer& Min,
                                                           win::Integer& Max, win::Integer& Step,
                                                           win::Integer& Default, win::Boolean& Auto);
    win::Boolean Video_CaptureDevice_VideoAdjust_GetValue(TMWVideoCapAdjust Adjust, win::Integer& Value,
                                                          win::Boolean& Auto);
    win::Boolean Video_CaptureDevice_VideoAdjust_SetValue(TMWVideoCapAdjust Adjust, win::Integer Value,
                                                          win::Boolean Auto);
    // The running renderer's volume (0..1000) and balance (-100..100); 0 or
    // nothing outside a run.
    win::Integer Audio_OutputDevice_GetVolume();
    void Audio_OutputDevice_SetVolume(win::Integer Value);
    win::Integer Audio_OutputDevice_GetBalance();
    void Audio_OutputDevice_SetBalance(win::Integer Value);
    // The kind of Video_CaptureDevice, on a graph of its own.
    TMWDeviceType Video_CaptureDevice_Detect_Type();
    // Video_CaptureDevice has an output pin of an audio-like type.
    win::Boolean Video_CaptureDevice_HasInternalAudioOutput();
    // The devices' and codecs' property pages: whether there are any, and
    // showing them (no parent window).
    win::Boolean Video_CaptureDevice_SettingsDialog_Exists();
    void Video_CaptureDevice_SettingsDialog_Show();
    win::Boolean Audio_CaptureDevice_SettingsDialog_Exists();
    void Audio_CaptureDevice_SettingsDialog_Show();
    win::Boolean Audio_Codec_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    void Audio_Codec_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    win::Boolean Video_Codec_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    void Video_Codec_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page);
    // The pages of the hardware encoder named by
    // Video_CaptureDevice_InternalMPEGEncoder_Name (KSCATEGORY_ENCODER).
    void Video_CaptureDevice_InternalMPEGEncoder_ShowDialog();
    // The run's input line level (Level percent, or automatic gain); True
    // without a mixer.
    win::Boolean Audio_CaptureDevice_SetVolume(win::Integer Level, win::Boolean Auto);
    // Copies the capture-source settings of the run into Source.
    void FillVidCap(TDSVideoCaptureSource& Source, bool WithMpegDecoders = true);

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
    // Video processing stages (PixhaulMain6_VideoStages.cpp)
    // =========================================================================

    // Add the resize / crop stage.
    win::Boolean Video_ResizeOrCrop_Enabled() const { return FVideo_ResizeOrCrop_Enabled; }
    void set_Video_ResizeOrCrop_Enabled(win::Boolean Value) { FVideo_ResizeOrCrop_Enabled = Value; }
    // rm_CropOnly crops only; the others resize with that interpolation.
    TMWResizeMode Video_Resize_Mode() const { return FVideo_Resize_Mode; }
    void set_Video_Resize_Mode(TMWResizeMode Value) { FVideo_Resize_Mode = Value; }
    // Target size; 0 x 0 keeps the cropped size.
    win::Integer Video_Resize_NewWidth() const { return FVideo_Resize_NewWidth; }
    void set_Video_Resize_NewWidth(win::Integer Value) { FVideo_Resize_NewWidth = Value; }
    win::Integer Video_Resize_NewHeight() const { return FVideo_Resize_NewHeight; }
    void set_Video_Resize_NewHeight(win::Integer Value) { FVideo_Resize_NewHeight = Value; }
    // Keep the aspect ratio with borders.
    win::Boolean Video_Resize_LetterBox() const { return FVideo_Resize_LetterBox; }
    void set_Video_Resize_LetterBox(win::Boolean Value) { FVideo_Resize_LetterBox = Value; }
    // Pixels cut from each edge.
    win::Integer Video_Crop_Left() const { return FVideo_Crop_Left; }
    void set_Video_Crop_Left(win::Integer Value) { FVideo_Crop_Left = Value; }
    win::Integer Video_Crop_Top() const { return FVideo_Crop_Top; }
    void set_Video_Crop_Top(win::Integer Value) { FVideo_Crop_Top = Value; }
    win::Integer Video_Crop_Right() const { return FVideo_Crop_Right; }
    void set_Video_Crop_Right(win::Integer Value) { FVideo_Crop_Right = Value; }
    win::Integer Video_Crop_Bottom() const { return FVideo_Crop_Bottom; }
    void set_Video_Crop_Bottom(win::Integer Value) { FVideo_Crop_Bottom = Value; }
    // Anything but rt_None adds the rotate stage.
    TMWRotateMode Video_Rotation() const { return FVideo_Rotation; }
    void set_Video_Rotation(TMWRotateMode Value) { FVideo_Rotation = Value; }

    // =========================================================================
    // Frame callbacks and frame access (PixhaulMain6_Frames.cpp)
    // =========================================================================

    // The latest frame as the component's own bitmap (it keeps owning it;
    // left as passed before the first frame). Under the frame lock: on the
    // GUI thread the wait dispatches sent messages; inside a frame handler
    // it goes ahead. Never raises.
    void Frame_GetCurrent(win::TBitmap*& Bitmap);
    // Its handle, or 0.
    win::HBITMAP Frame_GetCurrentH();
    win::Integer Frame_GetCurrentI();
    // Saves the latest frame as an image file (zoomed, then resized, as the
    // settings say; JPEG with Quality). Nothing before the first frame or on
    // any failure; holds the frame lock until the picture is copied.
    void Frame_Save(const win::WideString& FileName, TMWImageFormat Format, win::Integer Quality);
    // Sends the motion settings to the running effects filter.
    void MotionDetection_Update();

    // The frame callback and the motion callback the effects filter calls,
    // on its streaming thread; Owner is the component.
    static int32_t VideoCallback24(void* Owner, win::HWND Window, void* Data, int32_t Size, int32_t Width,
                                   int32_t Height, int64_t StartTime, int64_t StopTime, bool* Flag);
    static int32_t MotionCB(void* Owner, const uint8_t* Matrix, int32_t Count, int32_t Level);

    // The window procedure's share of the frame area: the motion message
    // (OnMotion on the GUI thread) and a Stop asked for on another thread.
    // True when the message was one of them.
    bool HandleFrameMessage(win::TMessage& Message);

    // The message the run's graph posts to the panel when it has events for
    // the application (IMediaEventEx::SetNotifyWindow).
    static constexpr win::UINT kGraphEventMessage = 0x0D2C;
    // The window procedure's share of run control: drains the graph's
    // events; a capture device lost mid-run is reported and the run stopped,
    // so what was recorded is finished. True for kGraphEventMessage.
    bool HandleGraphEventMessage(win::TMessage& Message);

    win::Boolean Frame_Save_Resize() const { return FFrame_Save_Resize; }
    void set_Frame_Save_Resize(win::Boolean Value) { FFrame_Save_Resize = Value; }
    win::Integer Frame_Save_Resize_Width() const { return FFrame_Save_Resize_Width; }
    void set_Frame_Save_Resize_Width(win::Integer Value) { FFrame_Save_Resize_Width = Value; }
    win::Integer Frame_Save_Resize_Height() const { return FFrame_Save_Resize_Height; }
    void set_Frame_Save_Resize_Height(win::Integer Value) { FFrame_Save_Resize_Height = Value; }
    // Scale factor applied before resizing.
    win::Double Frame_Save_ZoomRatio() const { return FFrame_Save_ZoomRatio; }
    void set_Frame_Save_ZoomRatio(win::Double Value) { FFrame_Save_ZoomRatio = Value; }
    // The lowest similarity (percent) at which a frame counts as unchanged.
    win::Integer Video_Changed_Frame_Difference_Value() const { return FVideo_Changed_Frame_Difference_Value; }
    void set_Video_Changed_Frame_Difference_Value(win::Integer Value) { FVideo_Changed_Frame_Difference_Value = Value; }
    win::Boolean Video_Changed_Frame_Get_Differential_Frame() const {
        return FVideo_Changed_Frame_Get_Differential_Frame;
    }
    void set_Video_Changed_Frame_Get_Differential_Frame(win::Boolean Value) {
        FVideo_Changed_Frame_Get_Differential_Frame = Value;
    }
    // Motion detection (sent at each run and by MotionDetection_Update).
    win::Boolean MotionDetection_Enabled() const { return FMotion.Enabled; }
    void set_MotionDetection_Enabled(win::Boolean Value) { FMotion.Enabled = Value; }
    win::Boolean MotionDetection_Compare_Red() const { return FMotion.Red; }
    void set_MotionDetection_Compare_Red(win::Boolean Value) { FMotion.Red = Value; }
    win::Boolean MotionDetection_Compare_Green() const { return FMotion.Green; }
    void set_MotionDetection_Compare_Green(win::Boolean Value) { FMotion.Green = Value; }
    win::Boolean MotionDetection_Compare_Blue() const { return FMotion.Blue; }
    void set_MotionDetection_Compare_Blue(win::Boolean Value) { FMotion.Blue = Value; }
    win::Boolean MotionDetection_Compare_Greyscale() const { return FMotion.Greyscale; }
    void set_MotionDetection_Compare_Greyscale(win::Boolean Value) { FMotion.Greyscale = Value; }
    win::Boolean MotionDetection_Highlight_Enabled() const { return FMotion.Highlight; }
    void set_MotionDetection_Highlight_Enabled(win::Boolean Value) { FMotion.Highlight = Value; }
    win::Integer MotionDetection_Highlight_Color() const { return FMotion.HighlightColor; }
    void set_MotionDetection_Highlight_Color(win::Integer Value) { FMotion.HighlightColor = Value; }
    win::Integer MotionDetection_Highlight_Threshold() const { return FMotion.HighlightThreshold; }
    void set_MotionDetection_Highlight_Threshold(win::Integer Value) { FMotion.HighlightThreshold = Value; }
    win::Integer MotionDetection_Matrix_Width() const { return FMotion.MatrixWidth; }
    void set_MotionDetection_Matrix_Width(win::Integer Value) { FMotion.MatrixWidth = Value; }
    win::Integer MotionDetection_Matrix_Height() const { return FMotion.MatrixHeight; }
    void set_MotionDetection_Matrix_Height(win::Integer Value) { FMotion.MatrixHeight = Value; }
    win::Integer MotionDetection_FrameInterval() const { return FMotion.FrameInterval; }
    void set_MotionDetection_FrameInterval(win::Integer Value) { FMotion.FrameInterval = Value; }
    win::Boolean MotionDetection_DropFrames_Enabled() const { return FMotion.DropFrames; }
    void set_MotionDetection_DropFrames_Enabled(win::Boolean Value) { FMotion.DropFrames = Value; }
    win::Integer MotionDetection_DropFrames_Threshold() const { return FMotion.DropThreshold; }
    void set_MotionDetection_DropFrames_Threshold(win::Integer Value) { FMotion.DropThreshold = Value; }

    // Fired on the effects filter's streaming thread, under the frame lock.
    TMWFrameEvent OnVideoFrame;
    TMWFrameEventH OnVideoFrameH;
    TMWFrameEventI OnVideoFrameI;
    // The frame handle comes first, the difference bitmap's second, in both.
    TMWChangedFrameEvent OnChangedFrame;
    TMWChangedFrameEventI OnChangedFrameI;

    // =========================================================================
    // Video effects (PixhaulMain6_VideoEffects.cpp)
    // =========================================================================
    // Every method stores into the effect list and, while a run is live,
    // sends the record to the filter; none raises.

    win::Boolean Video_Effects_Enabled() const { return FVideo_Effects_Enabled; }
    void set_Video_Effects_Enabled(win::Boolean Value) { FVideo_Effects_Enabled = Value; }
    win::Boolean ChromaKey_Enabled() const { return FChromaKey_Enabled; }
    void set_ChromaKey_Enabled(win::Boolean Value) { FChromaKey_Enabled = Value; }
    TMWChromaColor ChromaKey_Color() const { return FChromaKey_Color; }
    void set_ChromaKey_Color(TMWChromaColor Value);
    win::Integer ChromaKey_ContrastHigh() const { return FChromaKey_ContrastHigh; }
    void set_ChromaKey_ContrastHigh(win::Integer Value);
    win::Integer ChromaKey_ContrastLow() const { return FChromaKey_ContrastLow; }
    void set_ChromaKey_ContrastLow(win::Integer Value);
    const win::WideString& ChromaKey_ImageFilename() const { return FChromaKey_ImageFilename; }
    void set_ChromaKey_ImageFilename(const win::WideString& Value) { FChromaKey_ImageFilename = Value; }

    void Video_Effects_Text_Logo(win::Integer ID, win::Integer StartTime, win::Integer StopTime, win::Boolean Enabled,
                                 const win::WideString& Text, win::Integer Left, win::Integer Top,
                                 win::Boolean TransparentBackground, const win::WideString& FontName,
                                 win::Integer Unused, win::Integer FontSize, win::Boolean Style1, win::Boolean Style2,
                                 win::Boolean Style3, win::Boolean Style4, win::TColor FontColor,
                                 win::TColor BackgroundColor);
    void Video_Effects_Text_Logo_Plus(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                      win::Boolean Enabled, const win::WideString& Text, win::Integer Left,
                                      win::Integer Top, const win::WideString& FontName, win::Integer FontSize,
                                      win::Boolean Style1, win::Boolean Style2, win::Boolean Style3,
                                      win::Boolean Style4, win::Integer FontColor);
    void Video_Effects_Deinterlace_Blend(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                         win::Boolean Enabled, win::Integer P1, win::Integer P2, win::Double P3,
                                         win::Double P4);
    void Video_Effects_Deinterlace_CAVT(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                        win::Boolean Enabled, win::Integer P);
    void Video_Effects_Deinterlace_Triangle(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                            win::Boolean Enabled, win::Integer P);
    void Video_Effects_Denoise_Adaptive(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                        win::Boolean Enabled, win::Integer P1, win::Integer P2);
    void Video_Effects_Denoise_Mosquito(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                        win::Boolean Enabled);
    void Video_Effects_Denoise_CAST(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                    win::Boolean Enabled);
    void Video_Effects_Denoise_CAST_Params(win::Integer ID, win::Integer P1, win::Integer P2, win::Integer P3,
                                           win::Integer P4, win::Integer P5, win::Integer P6, win::Integer P7,
                                           win::Integer P8, win::Integer P9, win::Integer P10);
    void Video_Effects_Picture_Logo(const win::WideString& FileName, win::Integer ID, win::Integer StartTime,
                                    win::Integer StopTime, win::Boolean Enabled, win::Integer Left, win::Integer Top);
    void Video_Effects_Picture_Logo_Ex(const win::WideString& FileName, win::Integer ID, win::Integer StartTime,
                                       win::Integer StopTime, win::Boolean Enabled, win::Integer Left,
                                       win::Integer Top, win::HBITMAP Bitmap, win::Integer Value, win::TColor Color,
                                       win::Boolean ColorFlag);
    void Video_Effects_Picture_Logo_ExI(const win::WideString& FileName, win::Integer ID, win::Integer StartTime,
                                        win::Integer StopTime, win::Boolean Enabled, win::Integer Left,
                                        win::Integer Top, win::Integer Bitmap, win::Integer Value, win::TColor Color,
                                        win::Boolean ColorFlag);
    void Video_Effect_Ex(win::Integer ID, win::Integer StartTime, win::Integer StopTime, win::Boolean Enabled,
                         TMWEffectType EffectType, win::Double Value, const win::WideString& Params);
    void Video_Effects_Text_Logo_Plus_Parameters_Effect(win::Integer ID, TMWTextEffectMode Mode, win::Integer P1,
                                                        win::Integer P2, win::Integer P3, win::Integer P4);
    void Video_Effects_Text_Logo_Plus_Parameters_Gradient(win::Integer ID, win::Boolean Enabled,
                                                          TMWTextGradientMode Mode, win::Integer Color1,
                                                          win::Integer Color2);
    void Video_Effects_Text_Logo_Plus_Parameters_Rect(win::Integer ID, win::Boolean Enabled, win::Integer P1,
                                                      win::Integer P2);
    void Video_Effects_Text_Logo_Plus_Parameters_Rotate(win::Integer ID, TMWTextRotationMode Rotation,
                                                        TMWTextFlipMode Flip);
    void Video_Effects_Text_Logo_Plus_Parameters_Shape(win::Integer ID, win::Boolean Enabled, TMWTextShapeType Shape,
                                                       win::Integer P1, win::Integer P2, win::Integer P3,
                                                       win::Integer P4, win::Integer P5);
    void Video_Effects_Text_Logo_Plus_Parameters_Text(win::Integer ID, win::Boolean TransparentBackground,
                                                      win::Integer BackgroundColor, win::Boolean Flag1,
                                                      win::Boolean Flag2, TMWTextAlign Align,
                                                      TMWTextAntialiasingMode Antialiasing, TMWTextDrawMode DrawMode);
    void Video_Effects_Text_Logo_Plus_Parameters_Transparency(win::Integer ID, win::Integer Value);
    void Video_Effects_Text_Logo_Plus_Params_DateTimeMode(win::Integer ID, win::Boolean Enabled,
                                                          const win::WideString& Format);
    void Video_Effects_Text_Logo_Plus_Parameters_Update(win::Integer ID, win::Boolean Enabled);
    void Video_Effects_Remove(win::Integer ID);
    void Video_Effects_Clear();
    win::Boolean Video_Filters_Add(const win::WideString& Name);
    void Video_Filters_Clear();
    win::Boolean Video_Filters_Delete(const win::WideString& Name);

    // =========================================================================
    // Picture in picture (PixhaulMain6_PIP.cpp)
    // =========================================================================
    // Positions of the methods that change one entry count from 1;
    // PIP_Sources_Delete's from 0. None raises.

    TMWPIPMode PIP_Mode() const { return FPIP_Mode; }
    void set_PIP_Mode(TMWPIPMode Value) { FPIP_Mode = Value; }
    win::Boolean PIP_Sources_Add_VideoCaptureDevice(const win::WideString& Name, const win::WideString& Format,
                                                    win::Boolean UseBestFormat, win::Double FrameRate,
                                                    const win::WideString& Input, win::Integer Left, win::Integer Top,
                                                    win::Integer Width, win::Integer Height);
    // A network camera entry with the component's IP_Camera_* settings as
    // they are at this call.
    win::Boolean PIP_Sources_Add_IPCamera(win::Integer Left, win::Integer Top, win::Integer Width,
                                          win::Integer Height);
    win::Boolean PIP_Sources_Add_ScreenSource(win::Integer Left, win::Integer Top, win::Integer Width,
                                              win::Integer Height);
    // Empties the list. While a run is active the mixer's layers of the
    // removed entries are hidden, so no layer shows another entry's place.
    void PIP_Sources_Clear();
    // As Clear for the one entry; the layers after it keep their pictures
    // until the next run (the entries keep their layer numbers in the
    // running graph).
    win::Boolean PIP_Sources_Delete(win::Integer Index);
    win::Boolean PIP_Sources_SetSourcePosition(win::Integer Index, win::Integer Left, win::Integer Top,
                                               win::Integer Width, win::Integer Height);
    win::Boolean PIP_Sources_SetSourceSettings(win::Integer Index, win::Integer Transparency, win::Boolean FlipX,
                                               win::Boolean FlipY);
    win::Boolean PIP_Sources_ScreenSource_Update(win::Integer Index, win::Integer Left, win::Integer Top,
                                                 win::Boolean GrabMouseCursor);
    void PIP_Background_Color_Set(win::TColor Color) { PIPBackgroundColor = Color; }
    void PIP_Background_Image_Set(const win::WideString& FileName) { PIPBackgroundImage = FileName; }
    void PIP_Background_Image_Clear() { PIPBackgroundImage.clear(); }
    void PIP_CustomOutputSize_Set(win::Integer Width, win::Integer Height) {
        PIPCustomOutputWidth = Width;
        PIPCustomOutputHeight = Height;
    }
    void PIP_CustomOutputSize_Clear() { PIP_CustomOutputSize_Set(0, 0); }
    win::Integer PIP_Sources_Count() const { return PIPSources ? PIPSources->Count() : 0; }
    // Reads the crossbar of the named device on a graph of its own; the
    // inputs it can route to its "Video Decoder" output replace
    // PIPDeviceCrossbarInputs when it has that output.
    win::Boolean PIP_Sources_Device_GetCrossbar(const win::WideString& DeviceName);
    // The names of PIPDeviceCrossbarInputs.
    win::Integer PIP_Sources_Device_GetCrossbar_GetCount() const {
        return PIPDeviceCrossbarInputs ? PIPDeviceCrossbarInputs->Count() : 0;
    }
    win::WideString PIP_Sources_Device_GetCrossbar_GetItem(win::Integer Index) const;
    // The picture adjustment of the entries' devices: the ranges from the
    // last entry of that device name (or from the device opened on its own
    // when no entry has it); the value from and to every entry of that name
    // (the last answers). False without such an entry (or device) and
    // outside a run for the values.
    win::Boolean PIP_Video_CaptureDevice_VideoAdjust_GetRanges(const win::WideString& DeviceName,
                                                               TMWVideoCapAdjust Adjust, win::Integer& Min,
                                                               win::Integer& Max, win::Integer& Step,
                                                               win::Integer& Default, win::Boolean& Auto);
    win::Boolean PIP_Video_CaptureDevice_VideoAdjust_GetValue(const win::WideString& DeviceName,
                                                              TMWVideoCapAdjust Adjust, win::Integer& Value,
                                                              win::Boolean& Auto);
    win::Boolean PIP_Video_CaptureDevice_VideoAdjust_SetValue(const win::WideString& DeviceName,
                                                              TMWVideoCapAdjust Adjust, win::Integer Value,
                                                              win::Boolean Manual);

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
    // The trusted-filter list from the embedded text "TRUSTED_FILTERS".
    void LoadTrustedFilters();
    // The 20 TV format names.
    void TVTunerGetTVFormats();
    // The TV country table of 241 rows (cleared first).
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
    // What the DV event thread shares with the GUI thread: its stop request
    // and its end (PixhaulMain6_DV.cpp); nil without a thread.
    std::shared_ptr<TMWDVPoll> DVPoll;
    // DV event threads asked to end from inside their own message's handler:
    // each is blocked in SendMessage until the handler returns, so they are
    // joined by a message the panel posts itself once the handler has
    // returned (or by the next wait outside a handler, or the destructor).
    std::vector<std::jthread> RetiredDVThreads;
    // How deep the GUI thread is inside OnDVDeviceEvent handlers.
    win::Integer DVEventDepth = 0;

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
    win::Integer PIPCustomOutputWidth = 0;
    win::Integer PIPCustomOutputHeight = 0;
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
    // From OSD_Init to OSD_Destroy.
    win::ComPtr<win::IDirect3D9> Direct3D;
    win::ComPtr<win::IDirect3DDevice9> Direct3DDevice;

    // ---- Frames (the frame callback's state) ------------------------------------------------
    // Guards FrameBuffer, its sizes, FrameBitmap and PreviousFrame between the
    // frame callback (streaming thread) and the getters (GUI thread).
    TMWFrameLock FrameLock;
    // The window the frame callback answers to, taken when the effects
    // stage registers it (the streaming thread never asks for Handle()).
    std::atomic<win::HWND> FrameWindow{nullptr};
    // Set while Stop runs: motion results are then dropped, not sent.
    std::atomic<win::Boolean> FramesStopping{false};
    // Guards MotionText (written on the streaming thread, read on the GUI thread).
    std::mutex MotionTextLock;
    // The matrix size MotionText is written in: the one last sent to the
    // filter (the published values may change meanwhile on the GUI thread).
    std::atomic<win::Integer> MotionTextWidth{8};
    std::atomic<win::Integer> MotionTextHeight{8};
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
    win::Double FFrame_Save_ZoomRatio = 1.0;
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
    // The layer at Index; null for a bad index.
    TMWOSDLayer* OSDLayer(win::Integer Index) const;
    // Takes whatever layer the renderer shows off the picture; the
    // renderer's answer (S_OK for other renderers).
    win::HRESULT OSDHide();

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
    static const win::PropertyTable<TMWPixhaul6>& VUMeterProperties();
    static const win::PropertyTable<TMWPixhaul6>& OutputFFMPEGProperties();
    static const win::PropertyTable<TMWPixhaul6>& AudioEffectsProperties();
    static const win::PropertyTable<TMWPixhaul6>& WebMOutputProperties();
    static const win::PropertyTable<TMWPixhaul6>& WindowsMediaProperties();

    // ---- Run control ------------------------------------------------------------------
    // Calls the graph with the floating-point exceptions masked; the call's
    // result. E_FAIL when it raised.
    win::HRESULT MaskedGraphCall(const std::function<win::HRESULT()>& Call);
    // The graph's current position in 100 ns units; false outside a run or
    // when the query fails.
    bool CurrentPosition(win::REFERENCE_TIME& Position);
    // Asks the DV event thread of the run to end and waits for it,
    // dispatching sent messages, then joins it. From inside its own
    // message's handler the thread is only asked to end and kept for a
    // later join. Nothing without one.
    void WaitForDVThread();

    // ---- Graph assembly -------------------------------------------------------------
    // Builds and runs the graph of one run (seventeen steps); only Start
    // calls it, after Stop. Never raises: a failure ends in "Unknown error
    // during capture." and Stop.
    void CaptureMain();
    // Step 3's device branch: the capture source and the renderer.
    void AddDeviceSource();
    // The idle device query: QuerySource on Video_CaptureDevice, on the
    // component's own graph, only while Status_FREE. True when it holds
    // that device afterwards.
    bool IdleDeviceQuery();
    // Body on a new filter of the entry listed under Name in Enum (the last
    // match, any letter case), in a graph of its own under its listed name
    // (a filter out of any graph has none, and a property frame takes it for
    // its caption); nothing when the enumerator does not list it.
    static void WithNamedDevice(TMWSysDevEnum* Enum, const win::WideString& Name,
                         const std::function<void(win::IBaseFilter*)>& Body);
    // Through WithNamedDevice: whether the listed filter has the page, and
    // showing the page with no parent window. Nothing is shown for a name
    // not listed.
    static win::Boolean HasListedFilterPage(TMWSysDevEnum* Enum, const win::WideString& Name,
                                            TMWPropertyPage Page);
    static void ShowListedFilterPage(TMWSysDevEnum* Enum, const win::WideString& Name, TMWPropertyPage Page);
    // The scan thread runs TVTunerTuneChannels_Main.
    friend class TMWTuneChannelsThread;
    // The tuner work with the interfaces in hand.
    void TVTunerApply_Main(win::IAMTVTuner& Tuner, win::IAMAnalogVideoDecoder* Decoder);
    void TVTunerRead_Main(win::IAMTVTuner& Tuner);
    // The scan, on the scan thread, from the thread's copied parameters.
    void TVTunerTuneChannels_Main(TMWTuneChannelsThread& Thread);
    // Asks the current scan to end and waits for it, dispatching its steps;
    // false, with nothing waited for, from inside its own step.
    bool EndTuneChannels();
    // The crossbar's pins into the model lists; pins that do not answer are
    // left out.
    void ReadCrossbarModel(win::IAMCrossbar& Crossbar, win::TObjectList& OutputPins,
                           const std::function<void(const win::WideString&)>& AddOutputName,
                           win::TObjectList& Inputs);
    // The output listed under the name (first match, any letter case), the
    // position of the input named exactly so, the input of a device index.
    TMWCrossBarOutputPin* CrossbarOutput(const win::WideString& OutputName) const;
    win::Integer CrossbarInputPosition(const win::WideString& InputName) const;
    TMWCrossBarInputPin* CrossbarInputOfIndex(win::Integer Index) const;
    bool QueueCrossbarRoute(const win::WideString& InputName, const win::WideString& OutputName);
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
    // The DV event thread's body: polls the transport and sends each change
    // of mode to Window (message 0x0D28) until asked to stop or the window
    // answers 0. Runs on its own thread with only what it was given.
    static void DVEventsThreadProc(std::shared_ptr<TMWDVPoll> Poll, win::HWND Window,
                                   win::ComPtr<win::IAMExtTransport> Transport);

    // ---- Video stages, frames, effects, picture in picture --------------------------
    static const win::PropertyTable<TMWPixhaul6>& VideoProperties();
    // The entry at Position (from 1), or nil.
    TMWPIP* PIPSourceAt(win::Integer Position) const;
    // While a run is live: the effect record goes to the filter (added or
    // updated).
    void PushEffect(const CMWEffect& Effect, bool Added);
    bool EffectsLive() const;
    // Finds the entry of ID (or, with Create, makes one from ClearEffect's
    // defaults), lets Write fill it and pushes it; nothing for an unknown ID
    // without Create.
    void EditEffect(win::Integer ID, bool Create, const std::function<void(CMWEffect&)>& Write);
    // The frame callback's work, under the frame lock.
    void ReceiveFrame(const void* Data, int32_t Size, int32_t Width, int32_t Height, int64_t StartTime,
                      int64_t StopTime);
    void FireChangedFrame();
    // Takes the effects decoder out of the graph and frees it.
    void ClearAndFreeEffectsDecoder();
    // On a thread other than the GUI thread: posts the Stop to the GUI
    // thread and answers True (Stop then returns at once).
    bool StopFromOtherThread();
    // Copies the motion settings into the run's effects wrapper.
    void CopyMotionSettings();
    // The picture-in-picture stage's sources.
    bool AddPIPCaptureDevice(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin);
    bool AddPIPScreen(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin);
    bool AddPIPIPCamera(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin);
    // Places a new entry and appends it to PIPSources.
    void AppendPIPEntry(std::unique_ptr<TMWPIP> Entry, win::Integer Left, win::Integer Top, win::Integer Width,
                        win::Integer Height);
    // The layer's settings and place (or, in the automatic modes, the
    // entry's size from Size or from the pin), then Pin on mixer input
    // Layer + 1; Failure is reported when that connection fails. Pin is
    // released.
    bool ConnectPIPLayer(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin, const win::SIZE* Size,
                         const win::WideString& Failure);
    // A change of entry Index (from 1): while idle Idle edits the entry;
    // while running Live gets the mixer layer (0 for the main picture, the
    // entry's layer from the build). False for a position outside the list
    // or an entry not in the running graph.
    win::Boolean ChangePIPLayer(win::Integer Index, const std::function<void(TMWPIP&)>& Idle,
                                const std::function<void(win::Integer)>& Live);
    // The second video-effects filter in front of the plain video renderer.
    void AddEffectsDecoder();
    // Hides the running mixer's layer of an entry that leaves the list.
    void HidePIPLayer(const TMWPIP& Entry);
    // At the end of a run: every entry's wrappers release their filters.
    void ClearPIPSources();
    void ClearAndFreePIPMixer();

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
    // The FFMPEG encoder of the run with the settings, initialised, its
    // settings sent; the video stage connects its video first, an audio
    // capture run (which has no video stage) only its sound.
    void NewFFMPEGEncoder(bool WithVideo);
    void AddWebMOutput_Video();
    void AddWebMOutput_Audio();
    // The custom and WebM chains of a run, with the published settings;
    // WithVideo False for a run without a picture.
    void NewCustomEncoder(win::Boolean WithVideo);
    void NewWebMEncoder(win::Boolean WithVideo);
    void BuildCustomOutput();
    void BuildWebMOutput();
    void AddPCMOutput();
    void AddWMAOutput();
    // The WMV_ settings, the output file and the profile lists into a writer
    // (without the custom video settings unless Video).
    void SetWMVWriterSettings(TDSWMVEncoder& Writer, win::Boolean Video) const;
    void AddLAMEOutput(win::Boolean Mp3);

    // ---- Source stages ----------------------------------------------------------------
    void AddAudioSource();
    void AddIPCameraSource();
    // Gives the network source its settings, adds its filter and reaches
    // the camera (the run's source and the picture-in-picture entries);
    // false once it has reported why not.
    bool StartNetworkSource(TDSNetworkSource& Source, TMWIPSource Type, const win::WideString& URL,
                            win::Boolean UseFFMPEG, const win::WideString& Login, const win::WideString& Password,
                            win::Integer Width, win::Integer Height);
    void AddScreenCaptureSource();

    TMWMode FMode = TMWMode::Mode_Video_Capture;
    TMWOutputFormat FOutput_Format = TMWOutputFormat::Format_AVI;
    win::WideString FOutput_Filename;
    std::atomic<TMWStatus> FStatus{TMWStatus::Status_FREE};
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
    win::WideString FIP_Camera_URL;
    TMWIPSource FIP_Camera_Type = TMWIPSource::IP_HTTP_JPEG;
    win::WideString FIP_Camera_Login;
    win::WideString FIP_Camera_Password;
    win::Integer FIP_Camera_Width = 0;
    win::Integer FIP_Camera_Height = 0;
    win::Boolean FIP_Camera_FFMPEG_Capture = false;

    // Output stages.
    win::Boolean FVideo_Use_Compression = true;
    win::Boolean FVideo_Use_Compression_DecodeUncompressedToRGB = true;
    win::WideString FVideo_Codec;
    TMWInterleaving FVideo_AVI_Interleaving = TMWInterleaving::Int_None;
    win::Boolean FVideo_AVI_10_Compability = false;
    win::Boolean FAudio_Use_Compression = true;
    win::WideString FTVTuner_Name;
    win::WideString FTVTuner_Country;
    win::WideString FTVTuner_InputType;
    win::WideString FTVTuner_Mode;
    win::WideString FTVTuner_TVFormat;
    win::Integer FTVTuner_Channel = 0;
    win::Integer FTVTuner_Frequency = 0;
    win::Integer FTVTuner_FM_Tuning_StartFrequency = 80000000;
    win::Integer FTVTuner_FM_Tuning_Step = 50000;
    win::Integer FTVTuner_FM_Tuning_StopFrequency = 160000000;
    win::Integer FTVTuner_ChannelMin = 0;
    win::Integer FTVTuner_ChannelMax = 0;
    win::Integer FTVTuner_VideoSubChannel = 0;
    win::Integer FTVTuner_AudioSubChannel = 0;
    win::Integer FTVTuner_VideoFrequency = 0;
    win::Integer FTVTuner_AudioFrequency = 0;
    win::Boolean FTVTuner_Signal = false;
    // How deep the GUI thread is in OnTVTunerTuneChannels (GUI thread only).
    int TuneChannelsHandlerDepth = 0;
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
    TMWFFMPEGOutputFormat FFFMPEG_OutputFormat = TMWFFMPEGOutputFormat::FFMPEGOutputFormat_FLV;
    TMWFFMPEGTVSystem FFFMPEG_TVSystem = TMWFFMPEGTVSystem::FFMPEGTVSystem_None;
    win::Integer FFFMPEG_VideoBitrate = 0;
    win::Integer FFFMPEG_VideoMinBitrate = 0;
    win::Integer FFFMPEG_VideoMaxBitrate = 0;
    win::Integer FFFMPEG_VideoBufferSize = 0;
    win::Integer FFFMPEG_VideoWidth = 0;
    win::Integer FFFMPEG_VideoHeight = 0;
    win::Integer FFFMPEG_AspectRatioW = 0;
    win::Integer FFFMPEG_AspectRatioH = 0;
    win::Integer FFFMPEG_AudioBitrate = 0;
    win::Integer FFFMPEG_AudioChannels = 0;
    win::Integer FFFMPEG_AudioSampleRate = 0;
    win::Boolean FFFMPEG_Interlace = false;

    // Video stages, frames, effects, picture in picture.
    win::Boolean FVideo_ResizeOrCrop_Enabled = false;
    TMWResizeMode FVideo_Resize_Mode = TMWResizeMode::rm_NearestNeighbor;
    win::Integer FVideo_Resize_NewWidth = 0;
    win::Integer FVideo_Resize_NewHeight = 0;
    win::Boolean FVideo_Resize_LetterBox = true;
    win::Integer FVideo_Crop_Left = 0;
    win::Integer FVideo_Crop_Top = 0;
    win::Integer FVideo_Crop_Right = 0;
    win::Integer FVideo_Crop_Bottom = 0;
    TMWRotateMode FVideo_Rotation = TMWRotateMode::rt_None;
    win::Boolean FFrame_Save_Resize = false;
    win::Integer FFrame_Save_Resize_Width = 768;
    win::Integer FFrame_Save_Resize_Height = 576;
    win::Integer FVideo_Changed_Frame_Difference_Value = 0;
    win::Boolean FVideo_Changed_Frame_Get_Differential_Frame = false;
    struct MotionSettings {
        win::Boolean Enabled = false;
        win::Boolean Red = false;
        win::Boolean Green = false;
        win::Boolean Blue = false;
        win::Boolean Greyscale = true;
        win::Boolean Highlight = false;
        win::Integer HighlightColor = 0;
        win::Integer HighlightThreshold = 25;
        win::Integer MatrixWidth = 8;
        win::Integer MatrixHeight = 8;
        win::Integer FrameInterval = 0;
        win::Boolean DropFrames = false;
        win::Integer DropThreshold = 5;
    } FMotion;
    win::Boolean FVideo_Effects_Enabled = false;
    win::Boolean FChromaKey_Enabled = false;
    TMWChromaColor FChromaKey_Color = TMWChromaColor::Chroma_Green;
    win::Integer FChromaKey_ContrastHigh = 70;
    win::Integer FChromaKey_ContrastLow = 110;
    win::WideString FChromaKey_ImageFilename;
    TMWPIPMode FPIP_Mode = TMWPIPMode::PM_Custom;
    // The thread that made the component (its GUI thread).
    const std::thread::id GuiThread = std::this_thread::get_id();
    // Custom and WebM output.
    win::WideString FCustom_Output_Video_Codec;
    win::WideString FCustom_Output_Audio_Codec;
    win::WideString FCustom_Output_Mux_Filter_Name;
    win::WideString FCustom_Output_Special_FileWriter_Filter_Name;
    win::Boolean FCustom_Output_Video_Codec_Use_Filters_Category = false;
    win::Boolean FCustom_Output_Audio_Codec_Use_Filters_Category = false;
    win::Boolean FCustom_Output_Mux_Filter_Is_Encoder = false;
    win::Boolean FCustom_Output_Special_FileWriter_Needed = false;
    win::Integer FWebM_Video_Bitrate = 0;
    win::Integer FWebM_Video_ThreadCount = 0;
    TVP8QualityMode FWebM_Video_Mode = TVP8QualityMode::VP8Quality_BestQualityBetaDoNotUse;
    TVP8EndUsageMode FWebM_Video_EndUsage = TVP8EndUsageMode::VP8EndUsageMode_CBR;
    TMWVorbisMode FWebM_Audio_Mode = TMWVorbisMode::VorbisMode_Quality;
    win::Integer FWebM_Audio_Quality = 0;
    win::Integer FWebM_Audio_AvgBitRate = 0;
    win::Integer FWebM_Audio_MinBitRate = 0;
    win::Integer FWebM_Audio_MaxBitRate = 0;

    // Switches of later areas that the assembly reads; each becomes a
    // published property with its area and keeps its default until then.
    win::Boolean FNetwork_Streaming_Enabled = false;
    win::Boolean FNetwork_Streaming_Audio_Enabled = false;
    win::Boolean FAudio_Effects_Enabled = false;
    win::Boolean FAudio_Frame_Capture_Enabled = false;
    win::Boolean FIP_Camera_Audio_Capture = false;
    win::WideString FVideo_Renderer_Deinterlace_Mode;
    win::Boolean FVideo_Renderer_Deinterlace_UseDefault = false;

    // The VU meter's published settings.
    win::Boolean FAudio_VU_Meters_Enabled = false;
    win::TColor FAudio_VU_Meters_Style1_BackColor = win::clWhite;
    win::TColor FAudio_VU_Meters_Style1_MainColor = win::clLime;
    win::TColor FAudio_VU_Meters_Style2_BackColor = win::clWhite;
    win::TColor FAudio_VU_Meters_Style2_BackColor2 = win::clYellow;
    win::TColor FAudio_VU_Meters_Style2_FadeColor = win::clGray;
    win::Integer FAudio_VU_Meters_Style2_Falloff = 15;
    win::Integer FAudio_VU_Meters_Style2_Height = 100;
    win::TColor FAudio_VU_Meters_Style2_MainColor = win::clGreen;
    win::Integer FAudio_VU_Meters_Style2_Width = 200;
    // Display.
    win::TColor FBackground_Color = 0;
    TMWBGImageDrawMode FBackground_Image_DrawMode = TMWBGImageDrawMode::DM_Center;
    win::Boolean FScreen_Flip_Horizontal = false;
    win::Boolean FScreen_Flip_Vertical = false;
    win::Boolean FScreen_Stretch = false;
    win::Boolean FScreen_FullScreen = false;
    win::Integer FScreen_Zoom_Ratio = 0;
    win::Integer FScreen_Zoom_ShiftX = 0;
    win::Integer FScreen_Zoom_ShiftY = 0;
    win::Boolean FMultiScreen_Enabled = false;
    // False once the destructor runs: a handler that destroys the component
    // from inside the window procedure makes it return without touching it.
    std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);

    // Steps 2 to 8 of the window procedure: true when the message was
    // finished here.
    bool HandleInputMessage(win::TMessage& Message);
    // Step 9: painting, display changes and resizing for a windowless renderer.
    void ForwardToRenderer(win::TMessage& Message);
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
