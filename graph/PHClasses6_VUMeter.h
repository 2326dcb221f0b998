// The VU meter wrapper TDSVUMeter: a sample grabber in the audio path whose
// buffers the spectrum analyser turns into levels, and whose 50 ms timer
// turns the latest levels into two meter images and a values text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "analysis/PHVUMeter6.h"
#include "graph/PHClasses6_SampleGrabbers.h"
#include "graph/PixhaulTypes6.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"

namespace pixhaul {

// The VU meter ("VU Meter"). Style 1 ("simple") draws one upright line per
// level with falling peaks; style 2 ("pro") draws 38 frequency bands as
// falling bars with held, falling peak marks over a fading trail.
//
// Thread contract: made, started, stopped and freed on the GUI thread, which
// owns the timer; OnTimer, the drawing and every event run there. BufferCB
// and VisualData run on the streaming thread and touch only Spectrum and,
// under ValuesLock, ValueCount and Values. The settings and handlers are
// set before Start, while no graph runs. The destructor detaches the
// grabber's callbacks and then waits for a buffer callback still under way,
// so none outlives the meter.
class TDSVUMeter : public TDSSampleGrabber {
public:
    // The 39 band edges of the pro image's 38 bands over the levels.
    static constexpr std::array<uint16_t, 39> BandTable = {
        1,   4,   9,   13,  18,  25,  30,  40,  50,  60,  70,  80,  85,  90,  100, 105, 110, 115, 120, 130,
        140, 150, 160, 180, 200, 210, 230, 250, 260, 270, 280, 290, 300, 340, 360, 400, 430, 460, 512};
    static constexpr int Bands = 38;
    static constexpr int SimpleHeight = 65;
    // As many simple peaks as the analyser can report levels.
    static constexpr int SimplePeaks = MaxFFTPoints / 2;

    TDSVUMeter();
    ~TDSVUMeter() override;

    win::AnsiString ClassName() const override { return "TDSVUMeter"; }

    // With an S2 event assigned, DrawProPrepare; then starts the timer.
    void Start();
    // Stops the timer; with an S2 event assigned, DrawProFree.
    void Stop();
    // SampleBits and SampleChannels from the connected type when it is PCM
    // with a WAVEFORMATEX block; otherwise both keep their values.
    void ReadIn();

    // The grabber's handlers (streaming thread).
    void BufferCB(double SampleTime, win::BYTE* Buffer, win::Integer BufferLen);
    void SampleCB(double SampleTime, win::IMediaSample* Sample);
    // The analyser's result (streaming thread, inside Process): under
    // ValuesLock, the count and the reported rows' levels.
    void VisualData(PVisualBuffer Data, int32_t MinY, int32_t MaxY, int32_t NumSamples, int32_t Rows);

    // A tick (GUI thread): the snapshot, then the drawing and reporting.
    void OnTimer(win::TObject* Sender);
    void DrawSimple();
    void DrawPro();
    void DrawProPrepare();
    void DrawProFree();
    void CalcValues();

    std::unique_ptr<win::TTimer> Timer;
    std::unique_ptr<win::TBitmap> ProBack;
    std::unique_ptr<win::TBitmap> ProWork;
    std::unique_ptr<win::TBitmap> ProBars;
    win::Integer SampleBits = 0;
    std::unique_ptr<win::TBitmap> SimpleImage;
    std::unique_ptr<win::TBitmap> ProImage;
    win::Integer SampleChannels = 0;
    std::unique_ptr<win::TBitmap> ProTrail;
    win::Integer Falloff = 15;
    std::array<float, Bands> BarLevel{};
    win::Integer ProHeight = 100;
    win::Integer ValueCount = 0;  // guarded by ValuesLock
    TMWVUMeterEventImage OnImageS1;
    TMWVUMeterEventImageH OnImageS1H;
    TMWVUMeterEventImageI OnImageS1I;
    TMWVUMeterEventImage OnImageS2;
    TMWVUMeterEventImageH OnImageS2H;
    TMWVUMeterEventImageI OnImageS2I;
    TMWVUMeterEvent OnValues;
    std::array<float, Bands> PeakLevel{};
    std::array<float, Bands> PeakHold{};
    std::array<int32_t, SimplePeaks> SimplePeak{};
    win::TColor S1BackColor = win::clWhite;
    win::TColor S1MainColor = win::clLime;
    win::TColor S2BackColor = win::clWhite;
    win::TColor S2BackColor2 = win::clYellow;
    win::TColor S2FadeColor = win::clGray;
    win::TColor S2MainColor = win::clGreen;
    std::unique_ptr<TVisualBuffer> Values;  // zero-filled; guarded by ValuesLock
    win::Integer ProWidth = 200;
    std::unique_ptr<TDCSpectrum> Spectrum;
    std::mutex ValuesLock;

private:
    bool AnyS1() const { return OnImageS1 || OnImageS1H || OnImageS1I; }
    bool AnyS2() const { return OnImageS2 || OnImageS2H || OnImageS2I; }

    // Held by BufferCB while it analyses, so that the destructor can wait
    // for a callback still under way. Taken before ValuesLock.
    std::mutex processLock_;
    // The tick's copy of row 0 and its count (GUI thread only).
    std::unique_ptr<std::array<int32_t, VisualBufferValues>> snapshot_;
    int32_t snapshotCount_ = 0;
};

}  // namespace pixhaul
