// TMWPixhaul6: graph assembly (CaptureMain and its seventeen steps), the
// multi-screen and audio renderer connections, the debug files, the
// teardown of a run (Clear) and the component's own text dump of a graph.
//
// Assembly is a pin pipeline over CurrentVideoPin and CurrentAudioPin: each
// stage connects its input to the current pin and, when it succeeds, hands
// its own output pin on. A failed stage is reported and assembly goes on;
// the graph is run whatever the stages reported.
#include <stdexcept>
#include <string>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

namespace {

win::WideString Decimal(long long Value) {
    return win::Utf8ToWide(std::to_string(Value));
}

bool IsAudioMode(TMWMode Mode) {
    return Mode == TMWMode::Mode_Audio_Capture || Mode == TMWMode::Mode_Audio_Preview;
}

bool IsVideoMode(TMWMode Mode) {
    return Mode == TMWMode::Mode_Video_Capture || Mode == TMWMode::Mode_Video_Preview;
}

bool IsDirectStream(TMWOutputFormat Format) {
    return Format == TMWOutputFormat::Format_DirectStream_DV ||
           Format == TMWOutputFormat::Format_DirectStream_MPEG;
}

win::WideString FilterNameOf(win::IBaseFilter* Filter) {
    win::FILTER_INFO info;
    if (Filter == nullptr || win::FAILED(Filter->QueryFilterInfo(&info))) return {};
    if (info.pGraph != nullptr) info.pGraph->Release();
    return info.achName;
}

// The pin's name, its direction and the filter it belongs to.
win::WideString PinNameOf(win::IPin* Pin, win::PIN_DIRECTION* Direction = nullptr,
                          win::ComPtr<win::IBaseFilter>* Owner = nullptr) {
    win::PIN_INFO info;
    if (Pin == nullptr || win::FAILED(Pin->QueryPinInfo(&info))) return {};
    win::ComPtr<win::IBaseFilter> owner;
    owner.Attach(info.pFilter);
    if (Direction != nullptr) *Direction = info.dir;
    if (Owner != nullptr) *Owner = owner;
    return info.achName;
}

}  // namespace

// ---- CaptureMain ------------------------------------------------------------------------

void TMWPixhaul6::CaptureMain() {
    // Sends a debug step text in debug mode.
    const auto step = [this](const char16_t* Text) {
        if (FDebug_Mode) OnErrorS(Text);
    };
    try {
        const TMWMode mode = FMode;
        const bool audioMode = IsAudioMode(mode);
        const bool directStream = IsDirectStream(FOutput_Format);

        // 1. Reset from the previous run: the last frame goes, and the first
        // frame of this run counts as changed. No streaming thread runs now,
        // so the frame lock is free.
        AudioInputMixer.Reset();
        FrameBuffer.clear();
        FrameBufferSize = 0;
        FrameWidth = 0;
        FrameHeight = 0;
        PreviousFrame = std::make_unique<win::TBitmap>();
        FramesStopping = false;
        if (QuerySource) QuerySource->Clear();
        if (mode == TMWMode::Mode_Audio_Capture) FAudio_RecordAudio = true;

        // 2. The graph, its builder and its control interfaces.
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                              win::IID_IFilterGraph2, FilterGraph.put_void());
        win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                              win::IID_ICaptureGraphBuilder2, CaptureGraphBuilder.put_void());
        if (CaptureGraphBuilder) CaptureGraphBuilder->SetFiltergraph(FilterGraph.get());
        MainScreenFillParams();
        if (FilterGraph) {
            FilterGraph->QueryInterface(win::IID_IMediaControl, MediaControl.put_void());
            FilterGraph->QueryInterface(win::IID_IMediaSeeking, MediaSeeking.put_void());
            FilterGraph->QueryInterface(win::IID_IMediaEvent, MediaEvent.put_void());
            // The graph tells the panel when it has events (a device lost).
            win::ComPtr<win::IMediaEventEx> notify;
            if (win::SUCCEEDED(FilterGraph->QueryInterface(win::IID_IMediaEventEx, notify.put_void())) && notify)
                notify->SetNotifyWindow(reinterpret_cast<win::OAHWND>(Handle()), kGraphEventMessage, 0);
            if (GraphCallbacks) GraphCallbacks->AssignToGraph(FilterGraph.get());
        }

        // 3. The source of the mode.
        switch (mode) {
            case TMWMode::Mode_Video_Capture:
            case TMWMode::Mode_Video_Preview:
                AddDeviceSource();
                break;
            case TMWMode::Mode_Audio_Capture:
            case TMWMode::Mode_Audio_Preview:
                // Without the video device's audio there is no video source
                // and the renderer is not touched.
                if (FVideo_CaptureDevice_IsAudioSource) AddDeviceSource();
                break;
            case TMWMode::Mode_Screen_Capture:
            case TMWMode::Mode_Screen_Preview:
                AddScreenCaptureSource();
                InitMainRenderer();
                break;
            case TMWMode::Mode_IP_Capture:
            case TMWMode::Mode_IP_Preview:
                AddIPCameraSource();
                InitMainRenderer();
                break;
        }

        // 4. Video processing.
        if (!audioMode) {
            step(u"Debug mode: Step 4");
            if (PIPSources && PIPSources->Count() > 0) AddPIPDevices();
            if (FVideo_ResizeOrCrop_Enabled) AddResize();
            if (FVideo_Rotation != TMWRotateMode::rt_None) AddRotate();
            AddVideoEffects();
            AddVideoFilters();
            step(u"Debug mode: Step 5");
        }

        // 5. Audio, when it is wanted.
        if (FAudio_RecordAudio || FAudio_PlayAudio || FNetwork_Streaming_Audio_Enabled) {
            if (CaptureSource && CaptureSource->IsAudioSource && FVideo_CaptureDevice_IsAudioSource)
                CurrentAudioPin = CaptureSource->AudioPin;
            else
                AddAudioSource();
            if (CurrentAudioPin && FAudio_Effects_Enabled) AddAudioEffects();
            if (CurrentAudioPin && FAudio_Frame_Capture_Enabled) AddAudioFrameCapture();
            if (CurrentAudioPin && FAudio_VU_Meters_Enabled) AddVUMeter();
        }

        // 6. Network streaming: tees in front of the chains, the streaming
        // writer on output 1 of each, the chains going on from output 2.
        if (FNetwork_Streaming_Enabled) {
            if (CurrentVideoPin && !audioMode) {
                VideoInfTee = std::make_unique<TDSInfTee>();
                InsertTee(*VideoInfTee, u"Video Inf Tee", CurrentVideoPin, 1,
                          u"Unable to connect Video Inf Tee to video output pin.");
            }
            if (CurrentAudioPin && FNetwork_Streaming_Audio_Enabled) {
                AudioInfTee = std::make_unique<TDSInfTee>();
                InsertTee(*AudioInfTee, u"Audio Inf Tee", CurrentAudioPin, 1,
                          u"Unable to connect Audio Inf Tee to audio output pin.");
            }
            AddWMVNetworkStreaming();
            if (VideoInfTee) {
                if (VideoInfTee->CheckConnection(FilterGraph.get())) {
                    VideoInfTee->GetOutPin(2, CurrentVideoPin);
                } else {
                    VideoInfTee->GetOutPin(1, CurrentVideoPin);
                    OnErrorS(u"Unable to get Video Inf Tee output pin.");
                }
            }
            if (AudioInfTee) {
                if (AudioInfTee->CheckConnection(FilterGraph.get())) {
                    AudioInfTee->GetOutPin(2, CurrentAudioPin);
                } else {
                    AudioInfTee->GetOutPin(1, CurrentAudioPin);
                    OnErrorS(u"Unable to get Audio Inf Tee output pin.");
                }
            }
        }

        // 7. Video outputs and the preview.
        if (mode == TMWMode::Mode_Video_Capture || mode == TMWMode::Mode_Screen_Capture ||
            mode == TMWMode::Mode_IP_Capture) {
            if (!FNetwork_Streaming_Enabled) {
                if (!(mode == TMWMode::Mode_Video_Capture && directStream)) {
                    VideoSmartTee = std::make_unique<TDSSmartTee>();
                    InsertTee(*VideoSmartTee, u"Video Smart Tee", CurrentVideoPin, 2,
                              u"Unable to connect Video Smart Tee to video output pin.");
                }
                ConnectPreview(CurrentVideoPin.get());
            } else if (VideoInfTee) {
                win::ComPtr<win::IPin> preview;
                VideoInfTee->GetOutPin(2, preview);
                ConnectPreview(preview.get());
            }
            if (!directStream) {
                if (FNetwork_Streaming_Enabled) {
                    if (VideoInfTee) VideoInfTee->GetOutPin(3, CurrentVideoPin);
                } else if (VideoSmartTee) {
                    VideoSmartTee->GetOutPin(1, CurrentVideoPin);
                }
                AddVideoOutput();
            }
        } else {
            step(u"Debug mode: Step 6");
            if (CurrentVideoPin && RendererInputPin) ConnectPreview(CurrentVideoPin.get());
        }

        // 8. Audio outputs.
        if (mode == TMWMode::Mode_Video_Capture || mode == TMWMode::Mode_Screen_Capture ||
            mode == TMWMode::Mode_Audio_Capture) {
            const bool streamedAudio = FNetwork_Streaming_Enabled && FNetwork_Streaming_Audio_Enabled;
            if (!streamedAudio && FAudio_RecordAudio && FAudio_PlayAudio && CurrentAudioPin &&
                !(mode == TMWMode::Mode_Video_Capture && directStream)) {
                AudioSmartTee = std::make_unique<TDSSmartTee>();
                InsertTee(*AudioSmartTee, u"Audio Smart Tee", CurrentAudioPin, 1, nullptr);
            }
            if (FAudio_RecordAudio) AddAudioOutput();
        }

        // 9. The audio renderer.
        if (FAudio_PlayAudio) {
            if (filter_wrapper::TrimBlanks(FAudio_OutputDevice).empty())
                FAudio_OutputDevice = u"Default DirectSound Device";
            AudioOutput = std::make_unique<TDSAudioOutput>();
            AudioOutput->DevEnum = AudioRendererEnum.get();
            AudioOutput->FriendlyName = FAudio_OutputDevice;
            AudioOutput->Name = FAudio_OutputDevice;
            InitFilter(AudioOutput.get());
            ConnectAudioRenderer();
        }
        step(u"Debug mode: Step 7");

        // 10. The renderer's settings.
        if (Renderer && Renderer->Filter && !audioMode) {
            SwallowingExceptions([&] {
                Renderer->VideoWidth = VideoWidth;
                Renderer->VideoHeight = VideoHeight;
                switch (FVideo_Renderer) {
                    case TMWVideoRenderer::VR_VideoRenderer:
                        Renderer->Update_VR(FilterGraph.get());
                        break;
                    case TMWVideoRenderer::VR_VMR9:
                        Renderer->Update_VMR9(FilterGraph.get());
                        break;
                    case TMWVideoRenderer::VR_EVR:
                        Renderer->Update_EVR(FilterGraph.get());
                        break;
                    case TMWVideoRenderer::VR_NONE:
                        break;
                }
            });
        }
        step(u"Debug mode: Step 8 - 1");

        // 11. The dropped-frames interface again, and the stored video effects.
        if (!audioMode) {
            if (IsVideoMode(mode) && CaptureSource)
                CaptureSource->FindDroppedFramesIntf(CaptureGraphBuilder.get());
            step(u"Debug mode: Step 8 - 2");
            if (FVideo_Effects_Enabled && VideoEffects && VideoEffects->InitIntf() &&
                VideoEffects->EffectsPro) {
                for (const auto& effect : VideoEffectList)
                    if (effect) VideoEffects->Effects45->AddEffect(effect->Effect);
            }
            step(u"Debug mode: Step 8 - 3");
            step(u"Debug mode: Step 8 - 4");
        }

        // 12. The audio frame grabber buffers continuously.
        if (FAudio_Frame_Capture_Enabled && AudioFrameGrabber && AudioFrameGrabber->Grabber) {
            AudioFrameGrabber->Grabber->SetOneShot(win::FALSE);
            AudioFrameGrabber->Grabber->SetBufferSamples(win::TRUE);
        }
        step(u"Debug mode: Step 8 - 5");

        // 13. Volume and balance of the audio renderer.
        SwallowingExceptions([&] {
            if (!AudioOutput) return;
            if (AudioOutput->InitIntf()) {
                AudioOutput->SetVolume(AudioOutputVolume);
                AudioOutput->SetBalance(AudioOutputBalance);
            } else {
                OnErrorS(u"Unable to init Audio output interface.");
            }
        });
        step(u"Debug mode: Step 9");

        // 14. The graph as it is about to run.
        SaveDebugFiles(u"grf_run.grf", u"log_run.txt");

        // 15. Run. A refusal is reported; the run counts as started anyway.
        const win::HRESULT run =
            MediaControl ? MaskedGraphCall([&] { return MediaControl->Run(); }) : win::E_POINTER;
        FStatus = TMWStatus::Status_WORK;
        if (win::FAILED(run)) OnErrorS(u"Unable to run the graph: " + win::Utf8ToWide(win::HResultName(run)));
        step(u"Debug mode: Step 10");

        // 16. The DV event thread.
        if (CaptureSource && CaptureSource->DeviceType == TMWDeviceType::DT_DV) StartDVThread();
        step(u"Debug mode: Step 11");

        // 17. The running graph.
        SaveDebugFiles(u"grf_last.grf", u"log_last.txt");
    } catch (...) {
        OnErrorS(u"Unknown error during capture.");
        Stop();
    }
}

// ---- The sources of step 3 ------------------------------------------------------------------

std::unique_ptr<TDSVideoCaptureSource> TMWPixhaul6::NewCaptureSource(bool WithMpegDecoders) {
    auto source = std::make_unique<TDSVideoCaptureSource>();
    FillVidCap(*source, WithMpegDecoders);
    return source;
}

void TMWPixhaul6::AddDeviceSource() {
    const bool videoMode = IsVideoMode(FMode);
    CaptureSource = NewCaptureSource(true);
    TDSVideoCaptureSource& source = *CaptureSource;
    source.Init(FilterGraph.get(), CaptureGraphBuilder.get());
    // Sent through the guard: a handler that raises cannot end the run.
    if (FDebug_Mode && OnError) OnErrorS(u"Devicetype = " + Decimal(static_cast<int>(source.DeviceType)));

    if (videoMode) {
        Renderer->VideoRenderer = FVideo_Renderer;
        Renderer->Init_Renderer(FilterGraph.get(), PIPSources ? PIPSources->Count() : 0);
        Renderer->VideoWidth = VideoWidth;
        Renderer->VideoHeight = VideoHeight;
    } else {
        Renderer->Init_None(FilterGraph.get());
    }

    if (source.Crossbar && CrossbarConnections && CrossbarConnections->Count() > 0) {
        try {
            for (win::Integer i = 0; i < CrossbarConnections->Count(); ++i) {
                auto* route = dynamic_cast<TMWCrossBarConnections*>(CrossbarConnections->Items(i));
                if (route == nullptr) throw std::invalid_argument("not a crossbar route");
                source.Crossbar->Route(route->OutputIndex, route->InputIndex);
            }
        } catch (...) {
            OnErrorS(u"Unable to route crossbar connections.");
        }
    }

    source.InitDevice(FilterGraph.get());
    // A direct-stream DV recording is written by the source's own chain: its
    // sink is the one a change of file on the fly goes to.
    if (const TDSFileWriter& writer = *source.AVIEncoder->FileWriter; writer.IntfAvailable)
        FileSink = SinkOf(writer.FileSink, writer.FileSink2);
    if (source.IsAudioSource) {
        VideoWidth = source.VideoWidth;
        VideoHeight = source.VideoHeight;
    }
    CurrentVideoPin = source.VideoPin;
    if (FDebug_Mode) OnErrorS(u"Debug mode: Step 1");
    if (!CurrentVideoPin) {
        if (!source.FindVideoOutputPin()) OnErrorS(u"Unable to get video capture device video output pin.");
        CurrentVideoPin = source.VideoPin;
    }

    if (videoMode) {
        SwallowingExceptions([&] {
            if (!CurrentVideoPin) return;
            source.FindDroppedFramesIntf(CaptureGraphBuilder.get());
            if (source.DeviceType != TMWDeviceType::DT_MPEG2_ONLY &&
                source.DeviceType != TMWDeviceType::DT_DV &&
                source.DeviceType != TMWDeviceType::DT_MPEG2_HDV) {
                source.ApplyVideoFormat(FVideo_CaptureFormat, FVideo_CaptureFormat_UseBest, FVideo_FrameRate);
                VideoWidth = source.VideoWidth;
                VideoHeight = source.VideoHeight;
            }
        });
        if (FDebug_Mode) OnErrorS(u"Debug mode: Step 2");
    } else if (!CurrentVideoPin && source.CaptureFilter && source.CaptureFilter->Filter) {
        GetFreePinWithMediaType(source.CaptureFilter->Filter.get(), win::PINDIR_OUTPUT, win::MEDIATYPE_Video,
                                CurrentVideoPin);
    }

    // The renderer is ready once made: no wait is needed before its input
    // pin, whichever renderer it is.
    if (CurrentVideoPin) {
        Renderer->GetInPin(0, RendererInputPin);
        if (FDebug_Mode) OnErrorS(u"Debug mode: Step 3");
    }
}

void TMWPixhaul6::InitMainRenderer() {
    Renderer->VideoRenderer = FVideo_Renderer;
    Renderer->Init_Renderer(FilterGraph.get(), PIPSources ? PIPSources->Count() : 0);
    Renderer->VideoWidth = VideoWidth;
    Renderer->VideoHeight = VideoHeight;
    Renderer->GetInPin(0, RendererInputPin);
}

// ---- Renderer connections ----------------------------------------------------------------------

void TMWPixhaul6::ConnectPreview(win::IPin* Pin) {
    if (MultiScreens && MultiScreens->Count() > 0) {
        ConfigureMultiscreen(Pin);
        return;
    }
    const win::HRESULT hr = FilterGraph ? FilterGraph->Connect(Pin, RendererInputPin.get()) : win::E_POINTER;
    if (win::FAILED(hr)) OnErrorS(u"Unable to connect video output pin to video renderer in.");
}

void TMWPixhaul6::InsertTee(TDSBaseFilter& Tee, const win::WideString& Name, win::ComPtr<win::IPin>& Pin,
                            win::Integer OutPin, const char16_t* Failure) {
    Tee.Name = Name;
    InitFilter(&Tee);
    if (Tee.ConnectIn(FilterGraph.get(), Pin.get()) != win::S_OK && Failure != nullptr) OnErrorS(Failure);
    Tee.GetOutPin(OutPin, Pin);
}

void TMWPixhaul6::ConfigureMultiscreen(win::IPin* Pin) {
    ScreenInfTee = std::make_unique<TDSInfTee>();
    ScreenInfTee->Name = u"Screen Inf Tee";
    InitFilter(ScreenInfTee.get());
    ScreenInfTee->ConnectIn(FilterGraph.get(), Pin);
    win::ComPtr<win::IPin> teeOut;
    win::ComPtr<win::IPin> rendererIn;
    ScreenInfTee->GetOutPin(1, teeOut);
    Renderer->GetInPin(0, rendererIn);
    if (FilterGraph) FilterGraph->Connect(teeOut.get(), rendererIn.get());
    for (win::Integer i = 0; i < MultiScreens->Count(); ++i) {
        auto* screen = dynamic_cast<TDSScreen*>(MultiScreens->Items(i));
        if (screen == nullptr) continue;
        screen->Deinterlace_Mode = FVideo_Renderer_Deinterlace_Mode;
        screen->Deinterlace_UseDefault = FVideo_Renderer_Deinterlace_UseDefault;
        screen->VideoWidth = VideoWidth;
        screen->VideoHeight = VideoHeight;
        screen->VideoRenderer = FVideo_Renderer;
        screen->Init_Renderer(FilterGraph.get(), 0);
        win::ComPtr<win::IPin> out;
        win::ComPtr<win::IPin> in;
        ScreenInfTee->GetOutPin(i + 2, out);
        screen->GetInPin(0, in);
        if (FilterGraph) FilterGraph->Connect(out.get(), in.get());
        screen->Update_Renderer(FilterGraph.get());
    }
}

win::HRESULT TMWPixhaul6::ConnectAudioRenderer() {
    if (AudioSmartTee) {
        AudioSmartTee->GetOutPin(2, CurrentAudioPin);
    } else if (AudioInfTee) {
        AudioInfTee->GetOutPin(AudioInfTee->PinsCount() > 3 ? 3 : 2, CurrentAudioPin);
    }
    if (!AudioOutput) return win::E_POINTER;
    return AudioOutput->ConnectIn(FilterGraph.get(), CurrentAudioPin.get());
}

// ---- Output stages by format ----------------------------------------------------------------

void TMWPixhaul6::AddVideoOutput() {
    switch (FOutput_Format) {
        case TMWOutputFormat::Format_AVI:
        case TMWOutputFormat::Format_MKV:
            AddAVIOutput_Video();
            break;
        case TMWOutputFormat::Format_WMV:
            AddWMVOutput_Video();
            break;
        case TMWOutputFormat::Format_DV:
            AddDVOutput_Video();
            break;
        case TMWOutputFormat::Format_Custom:
            AddCustomVideoOutput_Video();
            break;
        case TMWOutputFormat::Format_FFMPEG:
            AddFFMPEG_Video();
            break;
        case TMWOutputFormat::Format_WebM:
            AddWebMOutput_Video();
            break;
        case TMWOutputFormat::Format_PCM_ACM:
        case TMWOutputFormat::Format_WMA:
        case TMWOutputFormat::Format_LAME:
        case TMWOutputFormat::Format_DirectStream_DV:
        case TMWOutputFormat::Format_DirectStream_MPEG:
            // Audio-only formats have no video; the direct streams are
            // recorded by the capture source itself.
            break;
    }
}

void TMWPixhaul6::AddAudioOutput() {
    switch (FOutput_Format) {
        case TMWOutputFormat::Format_AVI:
        case TMWOutputFormat::Format_MKV:
            AddAVIOutput_Audio();
            break;
        case TMWOutputFormat::Format_WMV:
            AddWMVOutput_Audio();
            break;
        case TMWOutputFormat::Format_DV:
            AddDVOutput_Audio();
            break;
        case TMWOutputFormat::Format_PCM_ACM:
            AddPCMOutput();
            break;
        case TMWOutputFormat::Format_WMA:
            AddWMAOutput();
            break;
        case TMWOutputFormat::Format_LAME:
            AddLAMEOutput(true);
            break;
        case TMWOutputFormat::Format_Custom:
            AddCustomVideoOutput_Audio();
            break;
        case TMWOutputFormat::Format_FFMPEG:
            AddFFMPEG_Audio();
            break;
        case TMWOutputFormat::Format_WebM:
            AddWebMOutput_Audio();
            break;
        case TMWOutputFormat::Format_DirectStream_DV:
        case TMWOutputFormat::Format_DirectStream_MPEG:
            break;
    }
}

// ---- Debug files ----------------------------------------------------------------------------------

win::WideString TMWPixhaul6::DebugFileName(const win::WideString& FileName) const {
    // Only the join is mended: the folder's own trailing backslashes give way
    // to exactly one, so "c:\mw\" works and a network path keeps its "\\".
    win::WideString folder = FDebug_Dir;
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    return filter_wrapper::ThroughAnsi(folder + u"\\" + FileName);
}

void TMWPixhaul6::SaveDebugFiles(const win::WideString& GraphFile, const win::WideString& LogFile) {
    if (!FDebug_Mode) return;
    SwallowingExceptions([&] { SaveGraphFile(FilterGraph.get(), DebugFileName(GraphFile)); });
    SwallowingExceptions([&] { SaveGraphAsText(FilterGraph.get(), DebugFileName(LogFile)); });
}

void TMWPixhaul6::SaveGraphAsText(win::IFilterGraph* Graph, const win::WideString& FileName) {
    try {
        if (Graph == nullptr) return;
        TMWWideStringList lines;
        TMWFilterList filters(Graph);
        lines.Add(u"Filters count: " + Decimal(filters.Count()));
        lines.Add(u"");
        for (win::Integer f = 0; f < filters.Count(); ++f) {
            win::ComPtr<win::IBaseFilter> filter = filters.GetFilter(f);
            lines.Add(u"Filter name: " + FilterNameOf(filter.get()));
            TMWPinList pins(filter.get());
            for (win::Integer p = 0; p < pins.Count(); ++p) {
                win::ComPtr<win::IPin> pin = pins.GetPin(p);
                if (!pin) continue;
                win::PIN_DIRECTION direction = win::PINDIR_INPUT;
                const win::WideString name = PinNameOf(pin.get(), &direction);
                lines.Add(u"  Pin " + Decimal(p) +
                          (direction == win::PINDIR_OUTPUT ? u" - Output - " : u" - Input - ") + name);
                win::ComPtr<win::IPin> peer;
                if (pin->ConnectedTo(peer.put()) == win::S_OK && peer) {
                    win::ComPtr<win::IBaseFilter> peerFilter;
                    const win::WideString peerPin = PinNameOf(peer.get(), nullptr, &peerFilter);
                    lines.Add(u"    Connected to: " + FilterNameOf(peerFilter.get()) + u", " + peerPin);
                }
                TMWEnumMediaType types(pin.get());
                if (types.GetCount() > 0) {
                    lines.Add(u"    Mediatypes:");
                    for (win::Integer t = 0; t < types.GetCount(); ++t)
                        lines.Add(u"      " + types.GetMediaDescription(t));
                }
            }
            lines.Add(u"");
            lines.Add(u"");
        }
        lines.SaveToFile(FileName);
    } catch (...) {
    }
}

// ---- Clear ------------------------------------------------------------------------------------------

void TMWPixhaul6::Clear() {
    // The last frame stays: Frame_GetCurrent and Frame_Save hand it out after
    // Stop, until the next run starts from an empty frame copy.
    CurrentAudioPin.Reset();
    CurrentVideoPin.Reset();
    AudioInputMixer.Reset();
    MediaControl.Reset();
    MediaSeeking.Reset();
    MediaEvent.Reset();

    ClearAndFree(NetworkSource);
    ClearAndFree(AudioInput);
    ClearAndFree(AudioOutput);
    ClearAndFree(PIPMixer);
    ClearAndFree(VideoEffects);
    ClearAndFree(ACMEncoder);
    ClearAndFree(LAMEEncoder);
    ClearAndFree(AVIEncoder);
    ClearAndFree(CustomEncoder);
    ClearAndFree(DVEncoder);
    ClearAndFree(ColorConverter);
    ClearAndFree(WMVEncoder);
    ClearAndFree(FFMPEGEncoder);
    ClearAndFree(WebMEncoder);
    // The streaming writer's Clear closes its network sink first.
    ClearAndFree(NetworkWMVEncoder);
    ClearAndFree(VideoInfTee);
    ClearAndFree(ScreenSource);
    ClearAndFree(VideoSmartTee);
    ClearAndFree(AudioSmartTee);
    ClearAndFree(ResizeFilter);
    ClearAndFree(EffectsDecoder);
    ClearAndFree(AudioFrameGrabber);
    ClearAndFree(AudioInfTee);
    ClearAndFree(ScreenInfTee);
    ClearAndFree(RotateFilter);
    SwallowingExceptions([&] { VUMeter.reset(); });

    SwallowingExceptions([&] { ClearPIPSources(); });
    // The effect list outlives the run: only the filter's interfaces go.
    SwallowingExceptions([&] {
        if (AudioEffectsHost) AudioEffectsHost->ClearIntf();
    });
    FileSink.Reset();
    RendererInputPin.Reset();
    ClearAndFree(CaptureSource);
    SwallowingExceptions([&] {
        if (QuerySource) QuerySource->Clear();
    });
    SwallowingExceptions([&] {
        if (Renderer) Renderer->Clear();
    });
    CaptureGraphBuilder.Reset();
    FilterGraph.Reset();
}

// ---- Stages of later areas ------------------------------------------------------------------------


// ---- Published properties of the assembly ---------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::AssemblyProperties() {
    using C = TMWPixhaul6;
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Video_CaptureDevice", &C::Video_CaptureDevice, &C::set_Video_CaptureDevice,
                       win::WideString()),
        win::Published("Video_CaptureDevice_IsAudioSource", &C::Video_CaptureDevice_IsAudioSource,
                       &C::set_Video_CaptureDevice_IsAudioSource, false),
        win::Published("Video_CaptureDevice_InternalMPEGEncoder_Name",
                       &C::Video_CaptureDevice_InternalMPEGEncoder_Name,
                       &C::set_Video_CaptureDevice_InternalMPEGEncoder_Name, win::WideString()),
        win::Published("Video_CaptureFormat", &C::Video_CaptureFormat, &C::set_Video_CaptureFormat,
                       win::WideString()),
        win::Published("Video_CaptureFormat_UseBest", &C::Video_CaptureFormat_UseBest,
                       &C::set_Video_CaptureFormat_UseBest, true),
        win::Published("Video_FrameRate", &C::Video_FrameRate, &C::set_Video_FrameRate, 0.0),
        win::Published("MPEG_Audio_Decoder", &C::MPEG_Audio_Decoder, &C::set_MPEG_Audio_Decoder,
                       win::WideString()),
        win::Published("MPEG_Video_Decoder", &C::MPEG_Video_Decoder, &C::set_MPEG_Video_Decoder,
                       win::WideString()),
        win::Published("DV_Decoder_Video_Resolution", &C::DV_Decoder_Video_Resolution,
                       &C::set_DV_Decoder_Video_Resolution, TMWDVVideoResolution::DVR_FULL),
        win::Published("Audio_RecordAudio", &C::Audio_RecordAudio, &C::set_Audio_RecordAudio, true),
        win::Published("Audio_PlayAudio", &C::Audio_PlayAudio, &C::set_Audio_PlayAudio, true),
        win::Published("Audio_OutputDevice", &C::Audio_OutputDevice, &C::set_Audio_OutputDevice,
                       win::WideString(u"Default DirectSound Device")),
    };
    return table;
}

}  // namespace pixhaul
