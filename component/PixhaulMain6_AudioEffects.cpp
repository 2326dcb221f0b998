// The audio stages of a run (the audio-effects filter and the audio frame
// grabber), the audio frame callback, and the application's operations on
// the effect list that survives runs.
#include <cmath>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_SampleGrabbers.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"

namespace pixhaul {

using win::SUCCEEDED;

// ---- The audio frame callback ------------------------------------------------------------

TMWAudioFrameEventCB::TMWAudioFrameEventCB(TMWPixhaul6* AOwner) : win::TComponent(AOwner), FOwner(AOwner) {}

// Both interfaces answer with the same ISampleGrabberCB pointer, so a caller that asks for
// IUnknown twice gets the same address, as COM's identity rule demands. No reference is taken,
// because AddRef and Release here are constants and the component decides when the object goes.
win::HRESULT TMWAudioFrameEventCB::QueryInterface(win::REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return win::E_POINTER;
    if (riid == win::IID_IUnknown || riid == win::IID_ISampleGrabberCB) {
        *ppvObject = static_cast<win::ISampleGrabberCB*>(this);
        return win::S_OK;
    }
    *ppvObject = nullptr;
    // The out pointer has been nulled first, as COM requires of a refused interface, so a caller
    // that ignores the result does not go on with an old address.
    return win::E_NOINTERFACE;
}

win::HRESULT TMWAudioFrameEventCB::SampleCB(double /*SampleTime*/, win::IMediaSample* pSample) {
    // A return inside this lambda leaves only the lambda, so a skipped sample and a handler that
    // throws both end in the S_OK below and the stream goes on.
    SwallowingExceptions([&] {
        if (pSample == nullptr || FOwner == nullptr || !FOwner->OnAudioFrame) return;
        // GetTime's result is not looked at. Starting from 0 means that a sample without time
        // stamps reaches the handler with 0 instead of an uninitialised number.
        win::REFERENCE_TIME start = 0;
        win::REFERENCE_TIME stop = 0;
        pSample->GetTime(&start, &stop);
        // Milliseconds, the nearest (a half to the even neighbour).
        const auto ms = [](win::REFERENCE_TIME t) {
            // REFERENCE_TIME counts units of 100 ns, so 10,000 of them make a millisecond. With
            // the default rounding mode 25,000 gives 2.5 and becomes 2, 35,000 gives 3.5 and
            // becomes 4, and 333,667 becomes 33.
            return static_cast<int32_t>(std::nearbyint(static_cast<double>(t) / 10000.0));
        };
        // The bytes belong to the media sample, which goes back to its allocator after the
        // callback. A handler that wants to keep them has to copy them before it returns.
        win::BYTE* data = nullptr;
        pSample->GetPointer(&data);
        // The three format figures are those AddAudioFrameCapture read from the connected pin.
        // They are 0 when the format could not be read, so a handler must not divide by them
        // untested.
        FOwner->OnAudioFrame(data, pSample->GetActualDataLength(), FOwner->AudioFrameSampleRate,
                             FOwner->AudioFrameChannels, FOwner->AudioFrameBits, ms(start), ms(stop));
    });
    return win::S_OK;
}

// AddAudioFrameCapture registers this object with SetCallback mode 0, which selects SampleCB. This
// method is here because the interface demands it.
win::HRESULT TMWAudioFrameEventCB::BufferCB(double, win::BYTE*, win::LONG) { return win::S_OK; }

// ---- The stages ----------------------------------------------------------------------------

void TMWPixhaul6::AddAudioEffects() {
    // Splices the effects filter into the audio chain. CurrentAudioPin is the output pin the next
    // stage connects to: this stage takes it as its input and, on success, replaces it with the
    // filter's own output. On a failed Init or connection the pin stays as it was, so a later
    // stage attaches where this one would have.
    SwallowingExceptions([&] {
        TMWDSP& host = *AudioEffectsHost;
        // Both handlers are in place before Init, so errors raised there already reach OnErrorS.
        // They are assigned again at each call, so an OnFilterAdded that the application changed
        // between runs is picked up by the next one.
        host.OnError = [this](const win::WideString& Text) { OnErrorS(Text); };
        host.OnFilterAdded = OnFilterAdded;
        // Without a filter in the graph there is nothing to fill or connect, so this failure ends
        // the stage.
        if (!host.Init(FilterGraph.get())) {
            OnErrorS(u"Unable to init DSP filter.");
            return;
        }
        // This failure is reported but does not end the stage: the settings are still filled in
        // and the connection is still tried.
        if (!host.InitIntf()) OnErrorS(u"Unable to init DSP filter interface.");
        // Every setting reaches the filter before it is connected.
        host.Filters_Fill();
        // CurrentAudioPin is read by ConnectIn and overwritten by GetOut, so the two calls cannot
        // change places.
        if (SUCCEEDED(host.ConnectIn(FilterGraph.get(), CurrentAudioPin.get())))
            host.GetOut(CurrentAudioPin);
        else
            OnErrorS(u"Unable to connect DSP filter to audio pin.");
    });
}

void TMWPixhaul6::AddAudioFrameCapture() {
    // The figures are zeroed before anything can fail. Otherwise a run whose format cannot be read
    // would hand the handler the figures of the run before.
    AudioFrameBits = 0;
    AudioFrameSampleRate = 0;
    AudioFrameChannels = 0;
    SwallowingExceptions([&] {
        // Assigning the new grabber frees the one left from an earlier run, if there is one.
        AudioFrameGrabber = std::make_unique<TDSSampleGrabber>();
        TDSSampleGrabber& grabber = *AudioFrameGrabber;
        InitFilter(&grabber);
        if (grabber.InitIntf() && grabber.Grabber) {
            // The accepted type has to be set before the connection is made, since the sample
            // grabber uses it to choose which formats it takes. PCM keeps compressed audio away
            // from the handler.
            grabber.MediaType = TDSSampleGrabberMediaType::SG_PCM;
            grabber.SetMediaType();
            // Mode 0 asks for SampleCB, which gets the media sample and with it the time stamps
            // and the data length. Mode 1 would call BufferCB, which does nothing here.
            grabber.Grabber->SetCallback(AudioFrameCallback.get(), 0);
        }
        // The direct connection comes first, and ConnectIn is tried only when that one fails.
        bool connected = SUCCEEDED(grabber.ConnectDirectIn(FilterGraph.get(), CurrentAudioPin.get()));
        if (!connected) connected = SUCCEEDED(grabber.ConnectIn(FilterGraph.get(), CurrentAudioPin.get()));
        if (!connected) {
            // Saving the graph has its own exception guard. If the file cannot be written, control
            // still comes back here and the error below is still reported.
            if (FDebug_Mode)
                SwallowingExceptions(
                    [&] { SaveGraphFile(FilterGraph.get(), DebugFileName(u"connect_audio_output_to_sg.grf")); });
            OnErrorS(u"Unable to connect audio sample grabber to audio output.");
        } else if (grabber.Grabber) {
            // The format is asked of the connected pin because it is settled only by the
            // connection. The request made above names the subtype but no rate, channel count or
            // sample size.
            win::AmMediaType mt;
            // The format type is tested before the block is read as WAVEFORMATEX, since the
            // block's layout depends on it. If one of these tests fails, the three figures stay 0.
            if (SUCCEEDED(grabber.Grabber->GetConnectedMediaType(&mt)) && mt.subtype == win::MEDIASUBTYPE_PCM &&
                mt.formattype == win::FORMAT_WaveFormatEx) {
                if (const auto* wfx = mt.FormatAs<win::WAVEFORMATEX>()) {
                    // For 16-bit stereo at 48 kHz these become 16, 2 and 48000, and SampleCB
                    // passes them on with each sample.
                    AudioFrameBits = wfx->wBitsPerSample;
                    AudioFrameChannels = wfx->nChannels;
                    AudioFrameSampleRate = static_cast<win::Integer>(wfx->nSamplesPerSec);
                }
            }
        }
        // The pin is fetched into a local first, so CurrentAudioPin changes only if GetOut
        // succeeds.
        win::ComPtr<win::IPin> out;
        if (grabber.GetOut(out)) CurrentAudioPin = out;
    });
}

// ---- The effect list -----------------------------------------------------------------------

namespace {

// Runs `body` on the entry at Index when there is one; swallows whatever it
// raises.
template <class Body>
void WithEntry(TMWDSP* host, win::Integer Index, Body body) {
    // The operations that change an entry by Index come through here. A missing host counts as a
    // list without entries, and an Index that finds none is ignored without an error, so the
    // caller gets no sign that a setting was dropped.
    SwallowingExceptions([&] {
        if (host == nullptr) return;
        if (TMWDSPFilter* e = host->Filters_Get(Index)) body(*e);
    });
}

template <class T, class Body>
T FromEntry(TMWDSP* host, win::Integer Index, Body body) {
    // Value-initialised, so a numeric T gives 0 when the host or the entry is missing. The same
    // holds if the body throws, because the assignment is then never reached.
    T result{};
    WithEntry(host, Index, [&](TMWDSPFilter& e) { result = body(e); });
    return result;
}

// Keeps the low byte and drops the rest without clamping: 255 stays 255, 300 (0x12C) becomes 44
// (0x2C), and -1 becomes 255. Callers should therefore stay within 0 to 255.
uint8_t Low8(win::Integer v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

// Appends an entry to the list. Its position is the Index that the other calls take: the first
// effect added to an empty list is 0, the next is 1. Adding the same type twice makes two separate
// entries.
void TMWPixhaul6::Audio_Effects_Add(TMWAudioEffectType EffectType, win::Boolean Enabled) {
    SwallowingExceptions([&] {
        auto e = std::make_unique<TMWDSPFilter>();
        e->Type_ = AudioEffectFilterType(EffectType);
        e->EnabledDefault = Enabled;
        e->Channel = 0;
        AudioEffectsHost->Filters_Add(std::move(e));
        // The entry has been moved into the list, so e is empty by now and the new entry is
        // reached by its position. With two entries before, the count is now 3 and the index is 2.
        AudioEffectsHost->Filters_SetTime(AudioEffectsHost->Filters_Count() - 1, -1, -1);
    });
}

// After this no Index finds an entry, so calls with an index kept from before do nothing until
// effects are added again. The new entries are then numbered from 0.
void TMWPixhaul6::Audio_Effects_Clear() {
    SwallowingExceptions([&] { AudioEffectsHost->Filters_Clear(); });
}

// Valid indexes run from 0 to this count less one.
win::Integer TMWPixhaul6::Audio_Effects_Count() { return AudioEffectsHost ? AudioEffectsHost->Filters_Count() : 0; }

// Goes through the entry's setter, whereas Audio_Effects_Add writes the EnabledDefault field.
void TMWPixhaul6::Audio_Effects_Enable(win::Integer Index, win::Boolean Enabled) {
    WithEntry(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) { e.set_Enabled(Enabled); });
}

// Writes the entry's field directly. Entries start with channel 0, set in Audio_Effects_Add.
void TMWPixhaul6::Audio_Effects_SetCurrentChannel(win::Integer Index, uint8_t Channel) {
    WithEntry(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) { e.Channel = Channel; });
}

win::Integer TMWPixhaul6::Audio_Effects_Equalizer_Presets_GetCount() {
    return AudioEffectsHost ? static_cast<win::Integer>(AudioEffectsHost->PresetNames().size()) : 0;
}

win::WideString TMWPixhaul6::Audio_Effects_Equalizer_Presets_GetItem(win::Integer Index) {
    // The host is tested first because the lines after it depend on it. A position outside 0 to
    // count less one gives an empty name.
    if (!AudioEffectsHost || Index < 0 || Index >= Audio_Effects_Equalizer_Presets_GetCount()) return {};
    return AudioEffectsHost->PresetNames()[static_cast<std::size_t>(Index)];
}

// Index is the effect's position in the list here, while in Presets_GetItem it is the position of
// a preset. The preset itself is chosen by name, and GetItem lists the names.
void TMWPixhaul6::Audio_Effects_Equalizer_Preset_Set(win::Integer Index, const win::WideString& Name) {
    WithEntry(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) { e.set_Equalizer_Preset(Name); });
}

win::Integer TMWPixhaul6::Audio_Effects_Equalizer_Band_Get(win::Integer Index, win::Integer Band) {
    return FromEntry<win::Integer>(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) {
        // The sign is tested before the cast because Cardinal is unsigned: a Band of -1 would
        // otherwise arrive as 4294967295. A negative band reads as 0.
        return Band < 0 ? 0 : e.Equalizer_Band_Get(static_cast<win::Cardinal>(Band));
    });
}

void TMWPixhaul6::Audio_Effects_Equalizer_Band_Set(win::Integer Index, win::Integer Band, win::Integer Value) {
    WithEntry(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) {
        // A negative band is ignored, for the same reason as in the getter.
        if (Band >= 0) e.Equalizer_Band_Set(static_cast<win::Cardinal>(Band), Value);
    });
}

// Gives 0.0 when the index finds no entry, which a caller cannot tell from a real reading of 0.
win::Double TMWPixhaul6::Audio_Effects_DynamicAmplify_GetCurrentAmp(win::Integer Index) {
    return FromEntry<win::Double>(AudioEffectsHost.get(), Index,
                                  [](TMWDSPFilter& e) { return e.DynamicAmplify_CurrentAmplification(); });
}

// ---- Settings (the setters in alphabetical order of the settings) --------------------------------

#define PH_AE_BODY(...) WithEntry(AudioEffectsHost.get(), Index, [&](TMWDSPFilter& e) { __VA_ARGS__; })

// PH_AE_BODY turns its arguments into one comma expression inside the lambda, so the setters run
// from left to right. If one throws, those after it are skipped, those before it stay set, and
// WithEntry swallows the exception. The macro picks up the parameter by the name Index, so each
// method that uses it must keep that name.
void TMWPixhaul6::Audio_Effects_Amplify(win::Integer Index, win::Integer Volume, win::Boolean Separate) {
    PH_AE_BODY(e.set_Amplify_Separate(Separate), e.set_Amplify_Volume(Volume));
}

// CutoffHigh comes before CutoffLow. Both are doubles, so the compiler accepts them swapped.
void TMWPixhaul6::Audio_Effects_BandPass(win::Integer Index, win::Double CutoffHigh, win::Double CutoffLow,
                                         win::Boolean Separate) {
    PH_AE_BODY(e.set_BandPass_CutoffHigh(CutoffHigh), e.set_BandPass_CutoffLow(CutoffLow),
               e.set_BandPass_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_ChannelOrder(win::Integer Index, uint8_t Order) {
    PH_AE_BODY(e.set_ChannelOrder_Order(Order));
}

// Five doubles in a row, ordered by the settings' names and not by signal flow. A new setting put
// in the middle would shift the arguments of existing calls without a compile error.
void TMWPixhaul6::Audio_Effects_Compressor(win::Integer Index, win::Double AttackTime, win::Double DecayTime,
                                           win::Double GainDB, win::Double Ratio, win::Double ThresholdDB) {
    PH_AE_BODY(e.set_Compressor_AttackTime(AttackTime), e.set_Compressor_DecayTime(DecayTime),
               e.set_Compressor_GainDB(GainDB), e.set_Compressor_Ratio(Ratio),
               e.set_Compressor_ThresholdDB(ThresholdDB));
}

void TMWPixhaul6::Audio_Effects_DS_Chorus(win::Integer Index, win::Double Delay, win::Double Depth,
                                          win::Double Feedback, win::Double Frequency, win::Integer Phase,
                                          win::Boolean Waveform_Triangle, win::Double WetDryMix) {
    // Phase is widened to Int64 in braces, which would refuse to compile if the conversion could
    // lose bits. The flanger's setter below takes the same parameter without this step.
    PH_AE_BODY(e.set_DS_Chorus_Delay(Delay), e.set_DS_Chorus_Depth(Depth), e.set_DS_Chorus_Feedback(Feedback),
               e.set_DS_Chorus_Frequency(Frequency), e.set_DS_Chorus_Phase(win::Int64{Phase}),
               e.set_DS_Chorus_Waveform_Triangle(Waveform_Triangle), e.set_DS_Chorus_WetDryMix(WetDryMix));
}

void TMWPixhaul6::Audio_Effects_DS_Compressor(win::Integer Index, win::Double Attack, win::Double Gain,
                                              win::Double PreDelay, win::Double Ratio, win::Double Release,
                                              win::Double Threshold) {
    PH_AE_BODY(e.set_DS_Compressor_Attack(Attack), e.set_DS_Compressor_Gain(Gain),
               e.set_DS_Compressor_PreDelay(PreDelay), e.set_DS_Compressor_Ratio(Ratio),
               e.set_DS_Compressor_Release(Release), e.set_DS_Compressor_Threshold(Threshold));
}

void TMWPixhaul6::Audio_Effects_DS_Distortion(win::Integer Index, win::Double Edge, win::Double Gain,
                                              win::Double PostEQBandwidth, win::Double PostEQCenterFrequency,
                                              win::Double PreLowpassCutoff) {
    PH_AE_BODY(e.set_DS_Distortion_Edge(Edge), e.set_DS_Distortion_Gain(Gain),
               e.set_DS_Distortion_PostEQBandwidth(PostEQBandwidth),
               e.set_DS_Distortion_PostEQCenterFrequency(PostEQCenterFrequency),
               e.set_DS_Distortion_PreLowpassCutoff(PreLowpassCutoff));
}

// The unnamed fourth double is accepted and dropped, so its value has no effect. It still holds
// its place in the argument list: removing it would shift PanDelay_UseMax and WetDryMix for
// callers.
void TMWPixhaul6::Audio_Effects_DS_Echo(win::Integer Index, win::Double Feedback, win::Double LeftDelay,
                                        win::Double RightDelay, win::Double /*Unused*/, win::Boolean PanDelay_UseMax,
                                        win::Double WetDryMix) {
    PH_AE_BODY(e.set_DS_Echo_Feedback(Feedback), e.set_DS_Echo_LeftDelay(LeftDelay),
               e.set_DS_Echo_PanDelay_UseMax(PanDelay_UseMax), e.set_DS_Echo_RightDelay(RightDelay),
               e.set_DS_Echo_WetDryMix(WetDryMix));
}

void TMWPixhaul6::Audio_Effects_DS_Flanger(win::Integer Index, win::Double Delay, win::Double Depth,
                                           win::Double Feedback, win::Double Frequency, win::Integer Phase,
                                           win::Boolean Waveform_Triangle, win::Double WetDryMix) {
    PH_AE_BODY(e.set_DS_Flanger_Delay(Delay), e.set_DS_Flanger_Depth(Depth), e.set_DS_Flanger_Feedback(Feedback),
               e.set_DS_Flanger_Frequency(Frequency), e.set_DS_Flanger_Phase(Phase),
               e.set_DS_Flanger_Waveform_Triangle(Waveform_Triangle), e.set_DS_Flanger_WetDryMix(WetDryMix));
}

void TMWPixhaul6::Audio_Effects_DS_Gargle(win::Integer Index, win::Integer RateHz, win::Boolean WaveForm_Triangle) {
    PH_AE_BODY(e.set_DS_Gargle_RateHz(RateHz), e.set_DS_Gargle_WaveForm_Triangle(WaveForm_Triangle));
}

void TMWPixhaul6::Audio_Effects_DS_ParamEQ(win::Integer Index, win::Double Bandwidth, win::Double Center,
                                           win::Double Gain) {
    PH_AE_BODY(e.set_DS_ParamEQ_Bandwidth(Bandwidth), e.set_DS_ParamEQ_Center(Center), e.set_DS_ParamEQ_Gain(Gain));
}

void TMWPixhaul6::Audio_Effects_DS_Reverb(win::Integer Index, win::Double DecayHFRatio, win::Double DecayTime,
                                          win::Double Density, win::Double Diffusion, win::Double HFReference,
                                          const win::WideString& Preset, win::Integer Quality,
                                          win::Integer Reflections, win::Double ReflectionsDelay,
                                          win::Integer Reverb, win::Double ReverbDelay, win::Integer Room,
                                          win::Integer RoomHF, win::Double RoomRolloffFactor) {
    // Fourteen setters in the order written: five values go in before Preset and eight after it.
    // Keep Preset in its place unless its setter is known not to touch the other values.
    PH_AE_BODY(e.set_DS_Reverb_DecayHFRatio(DecayHFRatio), e.set_DS_Reverb_DecayTime(DecayTime),
               e.set_DS_Reverb_Density(Density), e.set_DS_Reverb_Diffusion(Diffusion),
               e.set_DS_Reverb_HFReference(HFReference), e.set_DS_Reverb_Preset(Preset),
               e.set_DS_Reverb_Quality(Quality), e.set_DS_Reverb_Reflections(Reflections),
               e.set_DS_Reverb_ReflectionsDelay(ReflectionsDelay), e.set_DS_Reverb_Reverb(Reverb),
               e.set_DS_Reverb_ReverbDelay(ReverbDelay), e.set_DS_Reverb_Room(Room), e.set_DS_Reverb_RoomHF(RoomHF),
               e.set_DS_Reverb_RoomRolloffFactor(RoomRolloffFactor));
}

void TMWPixhaul6::Audio_Effects_DS_WavesReverb(win::Integer Index, win::Double HighFreqRTRatio, win::Double InGain,
                                               win::Double ReverbMix, win::Double ReverbTime) {
    PH_AE_BODY(e.set_DS_WavesReverb_HighFreqRTRatio(HighFreqRTRatio), e.set_DS_WavesReverb_InGain(InGain),
               e.set_DS_WavesReverb_ReverbMix(ReverbMix), e.set_DS_WavesReverb_ReverbTime(ReverbTime));
}

// The casts reinterpret a negative number as a large unsigned one, so -1 becomes 4294967295. The
// same goes for the other settings cast to Cardinal below; pass 0 or more.
void TMWPixhaul6::Audio_Effects_DynamicAmplify(win::Integer Index, win::Integer AttackTime,
                                               win::Integer MaxAmplification, win::Integer ReleaseTime) {
    PH_AE_BODY(e.set_DynamicAmplify_AttackTime(static_cast<win::Cardinal>(AttackTime)),
               e.set_DynamicAmplify_MaxAmplification(static_cast<win::Cardinal>(MaxAmplification)),
               e.set_DynamicAmplify_ReleaseTime(static_cast<win::Cardinal>(ReleaseTime)));
}

// DelayAmp comes before Delay in the parameters, although the setters run the other way round.
// NumDelays keeps its low byte, so 256 would arrive as 0.
void TMWPixhaul6::Audio_Effects_EchoDelay(win::Integer Index, win::Integer DelayAmp, win::Integer Delay,
                                          win::Boolean Highpass, win::Boolean KillMain, win::Integer NumDelays) {
    PH_AE_BODY(e.set_EchoDelay_Delay(static_cast<win::Cardinal>(Delay)),
               e.set_EchoDelay_DelayAmp(static_cast<win::Cardinal>(DelayAmp)), e.set_EchoDelay_Highpass(Highpass),
               e.set_EchoDelay_KillMain(KillMain), e.set_EchoDelay_NumDelays(Low8(NumDelays)));
}

void TMWPixhaul6::Audio_Effects_Equalizer(win::Integer Index, TMWFFTSize FFTSize, win::Boolean Separate) {
    // The public FFT size is translated by ToDCFFTSize, as in Audio_Effects_PitchScale, so the
    // application never handles the filter's own type.
    PH_AE_BODY(e.set_Equalizer_FFTSize(ToDCFFTSize(FFTSize)), e.set_Equalizer_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_Flanger(win::Integer Index, win::Double Delay, win::Double Frequency,
                                        win::Boolean PhaseInvert, win::Boolean Separate) {
    PH_AE_BODY(e.set_Flanger_Delay(Delay), e.set_Flanger_Frequency(Frequency), e.set_Flanger_PhaseInvert(PhaseInvert),
               e.set_Flanger_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_HighPass(win::Integer Index, win::Integer Cutoff, win::Boolean Separate) {
    PH_AE_BODY(e.set_HighPass_Cutoff(static_cast<win::Cardinal>(Cutoff)), e.set_HighPass_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_LowPass(win::Integer Index, win::Integer Cutoff, win::Boolean Separate) {
    PH_AE_BODY(e.set_LowPass_Cutoff(static_cast<win::Cardinal>(Cutoff)), e.set_LowPass_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_Notch(win::Integer Index, win::Integer Cutoff, win::Boolean Separate) {
    PH_AE_BODY(e.set_Notch_Cutoff(static_cast<win::Cardinal>(Cutoff)), e.set_Notch_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_ParametricEQ(win::Integer Index, win::Double Frequency, win::Double Gain,
                                             win::Double Q, win::Boolean Separate) {
    PH_AE_BODY(e.set_ParametricEQ_Frequency(Frequency), e.set_ParametricEQ_Gain(Gain), e.set_ParametricEQ_Q(Q),
               e.set_ParametricEQ_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_PhaseInvert(win::Integer Index, win::Boolean Invert, win::Boolean Separate) {
    PH_AE_BODY(e.set_PhaseInvert_Invert(Invert), e.set_PhaseInvert_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_Phaser(win::Integer Index, win::Integer Depth, win::Integer DryWetRatio,
                                       win::Integer Feedback, win::Double Frequency, win::Boolean Separate,
                                       win::Integer Stages, win::Double StartPhase) {
    // Four of the integers pass through Low8, so a value above 255 wraps instead of stopping at
    // the top: a Depth of 256 is set as 0.
    PH_AE_BODY(e.set_Phaser_Depth(Low8(Depth)), e.set_Phaser_DryWetRatio(Low8(DryWetRatio)),
               e.set_Phaser_Feedback(Low8(Feedback)), e.set_Phaser_Frequency(Frequency),
               e.set_Phaser_Stages(Low8(Stages)), e.set_Phaser_StartPhase(StartPhase),
               e.set_Phaser_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_PitchScale(win::Integer Index, TMWFFTSize FFTSize, win::Integer Pitch,
                                           win::Integer Quality, win::Boolean Separate) {
    // Three conversions meet here: the FFT size is translated, Pitch becomes unsigned and Quality
    // keeps its low byte.
    PH_AE_BODY(e.set_PitchScale_FFTSize(ToDCFFTSize(FFTSize)),
               e.set_PitchScale_Pitch(static_cast<win::Cardinal>(Pitch)), e.set_PitchScale_Quality(Low8(Quality)),
               e.set_PitchScale_Separate(Separate));
}

void TMWPixhaul6::Audio_Effects_PitchShift(win::Integer Index, win::Integer Pitch) {
    PH_AE_BODY(e.set_PitchShift_Pitch(static_cast<win::Cardinal>(Pitch)));
}

void TMWPixhaul6::Audio_Effects_Sound3D(win::Integer Index, win::Integer Volume) {
    PH_AE_BODY(e.set_Sound3D_Volume(static_cast<win::Cardinal>(Volume)));
}

// Tempo stays signed on its way to the setter, so negative values arrive unchanged, unlike Pitch
// in the two methods above.
void TMWPixhaul6::Audio_Effects_Tempo(win::Integer Index, win::Integer Tempo) { PH_AE_BODY(e.set_Tempo_Tempo(Tempo)); }

void TMWPixhaul6::Audio_Effects_TrebleEnhancer(win::Integer Index, win::Integer Frequency, win::Boolean Separate,
                                               win::Integer Volume) {
    // Frequency is passed signed and Volume unsigned, so only a negative Volume turns into a large
    // number. Audio_Effects_TrueBass does the same.
    PH_AE_BODY(e.set_TrebleEnhancer_Frequency(Frequency), e.set_TrebleEnhancer_Separate(Separate),
               e.set_TrebleEnhancer_Volume(static_cast<win::Cardinal>(Volume)));
}

void TMWPixhaul6::Audio_Effects_TrueBass(win::Integer Index, win::Integer Frequency, win::Boolean Separate,
                                         win::Integer Volume) {
    PH_AE_BODY(e.set_TrueBass_Frequency(Frequency), e.set_TrueBass_Separate(Separate),
               e.set_TrueBass_Volume(static_cast<win::Cardinal>(Volume)));
}

#undef PH_AE_BODY

// ---- Published properties ------------------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::AudioEffectsProperties() {
    using C = TMWPixhaul6;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and later calls share the same table.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Audio_Effects_Enabled", &C::Audio_Effects_Enabled, &C::set_Audio_Effects_Enabled, false),
        win::Published("Audio_Frame_Capture_Enabled", &C::Audio_Frame_Capture_Enabled,
                       &C::set_Audio_Frame_Capture_Enabled, false),
    };
    return table;
}

}  // namespace pixhaul
