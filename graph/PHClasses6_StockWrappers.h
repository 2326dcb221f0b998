// Wrappers of the stock filters the graph assembly and the chains build
// with: the Smart Tee and the Infinite Pin Tee that split a stream, the File
// writer and the maker's dump filter that end a chain in a file, the Null
// Renderer, the audio renderer with its volume and balance, the audio
// capture source with its audio output, and the MPEG-2 demultiplexer.
//
// Each follows the wrapper protocol (PHClasses6_Wrappers.h): its constructor
// sets the display name its filter enters the graph under (hosts may change
// it to tell instances apart, as "Video Smart Tee"), and Init creates the
// filter: by class identifier through InitCLSID, with no filter-added notice,
// or, for the audio renderer and the audio source, by friendly name through
// TDSCatFilter.Init, which delivers it.
//
// Thread contract: every class here is used on the thread that builds the
// graph (the application's GUI thread) and holds no locks.
#pragma once

#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/Interfaces_Mpeg2.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// "Smart Tee": one input, a capture and a preview output.
// Thread contract: as TDSBaseFilter.
class TDSSmartTee : public TDSBaseFilter {
public:
    TDSSmartTee();
    ~TDSSmartTee() override;

    win::AnsiString ClassName() const override { return "TDSSmartTee"; }

    win::Boolean Init(win::IFilterGraph2* Graph) override;
};

// "Inf Tee": one input and as many outputs as are connected, plus one. It
// remembers the pin its input was connected to, so that a stage that left
// the input unconnected can be undone (CheckConnection).
// Thread contract: as TDSBaseFilter.
class TDSInfTee : public TDSBaseFilter {
public:
    TDSInfTee();
    ~TDSInfTee() override;

    win::AnsiString ClassName() const override { return "TDSInfTee"; }

    // Releases UpstreamPin, then the base Clear.
    void Clear() override;
    // Intelligent connect of Pin to input pin 1 (E_FAIL without it); on S_OK
    // UpstreamPin becomes the pin the input is now connected to.
    win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) override;
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // False without UpstreamPin or input pin 1; True when the input is
    // connected; otherwise whether connecting it to UpstreamPin again (by
    // ConnectIn) gives S_OK.
    win::Boolean CheckConnection(win::IFilterGraph2* Graph);

    // The pin the tee's input was last connected to by ConnectIn.
    win::ComPtr<win::IPin> UpstreamPin;
};

// "File Writer": the stock file writer, or (InitEx) a writer chosen by
// friendly name in DevEnum's category.
// Thread contract: as TDSBaseFilter; DevEnum is used on the same thread.
class TDSFileWriter : public TDSBaseFilter {
public:
    TDSFileWriter();
    ~TDSFileWriter() override;

    win::AnsiString ClassName() const override { return "TDSFileWriter"; }

    // Releases FileSink2 and FileSink and clears IntfAvailable, then the
    // base Clear.
    void Clear() override;
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Binds the entry of DevEnum named FriendlyName and adds it to the graph
    // under that name; True only when it is bound and in the graph. False
    // without DevEnum or graph, for a blank name or one the category does not
    // list. No text, no filter-added notice.
    win::Boolean InitEx(win::IFilterGraph2* Graph, const win::WideString& FriendlyName);
    // Takes IFileSinkFilter2, or only when the filter has none IFileSinkFilter;
    // IntfAvailable tells whether one was taken. False without a filter.
    win::Boolean InitIntf();
    // Stores FileName and, once a sink interface is held, gives the filter
    // the name exactly as given (with no media type). A failure is reported
    // as "Unable to set file name: <name>".
    void SetFileName(const win::WideString& AFileName);

    win::WideString FileName;
    win::Boolean IntfAvailable = false;
    win::ComPtr<win::IFileSinkFilter> FileSink;
    win::ComPtr<win::IFileSinkFilter2> FileSink2;
    // The category InitEx searches; not owned: the host that made it keeps it
    // alive while the wrapper uses it.
    TMWSysDevEnum* DevEnum = nullptr;
};

// "Dump": the maker's dump filter, which writes the bytes it receives to
// the file it is given.
// Thread contract: as TDSBaseFilter.
class TDSDump : public TDSBaseFilter {
public:
    TDSDump();
    ~TDSDump() override;

    win::AnsiString ClassName() const override { return "TDSDump"; }

    // As TDSFileWriter's.
    void Clear() override;
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    win::Boolean InitIntf();
    void SetFileName(const win::WideString& AFileName);

    win::WideString FileName;
    win::Boolean IntfAvailable = false;
    win::ComPtr<win::IFileSinkFilter> FileSink;
    win::ComPtr<win::IFileSinkFilter2> FileSink2;
};

// The sink interface a writer wrapper holds: the plain one, or the extended
// one (which is one too) when the filter gave only that; nil without either.
win::ComPtr<win::IFileSinkFilter> SinkOf(const win::ComPtr<win::IFileSinkFilter>& Sink,
                                         const win::ComPtr<win::IFileSinkFilter2>& Sink2);

// "Null Renderer": takes any stream and drops it.
// Thread contract: as TDSBaseFilter.
class TDSNullRenderer : public TDSBaseFilter {
public:
    TDSNullRenderer();
    ~TDSNullRenderer() override;

    win::AnsiString ClassName() const override { return "TDSNullRenderer"; }

    win::Boolean Init(win::IFilterGraph2* Graph) override;
};

// "Audio Output": the audio renderer named FriendlyName in the audio
// renderer category, with the component's volume (0..1000, 1000 full level)
// and balance (-100..100).
//
// Volume v maps onto the renderer's attenuation (v - 1000) * 10 hundredths
// of a decibel (0 is -10000, silence; anything above 1000 is full level);
// balance b onto b * 100. The getters invert the maps, rounding halves to
// even, and clamp, so a value written inside the range reads back as written.
//
// Thread contract: as TDSCatFilter.
class TDSAudioOutput : public TDSCatFilter {
public:
    TDSAudioOutput();
    ~TDSAudioOutput() override;

    win::AnsiString ClassName() const override { return "TDSAudioOutput"; }

    // Releases BasicAudio, then the base Clear.
    void Clear() override;

    // Takes the renderer's IBasicAudio; False without a filter or when it has none.
    win::Boolean InitIntf();
    // Store the value; with BasicAudio, send it (clamped) to the renderer and
    // report a refusal through OnErrorS.
    void SetVolume(win::Integer Value);
    void SetBalance(win::Integer Value);
    // The renderer's value in the component's scale, stored and returned; 0
    // without BasicAudio or when the renderer does not answer (reported).
    win::Integer GetVolume();
    win::Integer GetBalance();

    win::Integer Balance = 0;
    win::Integer Volume = 0;
    win::ComPtr<win::IBasicAudio> BasicAudio;
};

// "Audio Input": the audio capture source named FriendlyName in the audio
// capture category, with the output pin its audio leaves by.
// Thread contract: as TDSCatFilter.
class TDSAudioInput : public TDSCatFilter {
public:
    TDSAudioInput();
    ~TDSAudioInput() override;

    win::AnsiString ClassName() const override { return "TDSAudioInput"; }

    // Releases OutputPin, then the base Clear.
    void Clear() override;

    // OutputPin := the first output pin, in pin order, that offers a type of
    // a major type audio may come in (audio, interleaved, analog audio, the
    // MPEG-2 pack, PES and section streams, the MPEG-1 system stream, or
    // unset); unchanged when none does.
    void FindOutput();

    win::ComPtr<win::IPin> OutputPin;
};

// "MPEG-2 Demux": the MPEG-2 demultiplexer, whose output pins the host
// makes through Demultiplexer.
// Thread contract: as TDSBaseFilter.
class TDSMPEGDemux : public TDSBaseFilter {
public:
    TDSMPEGDemux();
    ~TDSMPEGDemux() override;

    win::AnsiString ClassName() const override { return "TDSMPEGDemux"; }

    // Releases Demultiplexer and clears IntfAvailable, then the base Clear.
    void Clear() override;
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes IMpeg2Demultiplexer; IntfAvailable tells whether it was taken.
    win::Boolean InitIntf();

    win::Boolean IntfAvailable = false;
    win::ComPtr<win::IMpeg2Demultiplexer> Demultiplexer;
};

}  // namespace pixhaul
