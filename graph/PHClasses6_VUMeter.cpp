#include "graph/PHClasses6_VUMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"

namespace pixhaul {

namespace {

constexpr win::Cardinal kTickMs = 50;

// The integer a handle stands for (handles are small table numbers).
int32_t HandleInteger(win::HBITMAP h) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(h));
}

template <class Event>
void FireImage(win::TBitmap* image, const TMWVUMeterEventImage& a, const TMWVUMeterEventImageH& h,
               const Event& i) {
    if (a) a(image);
    if (h) h(image->Handle());
    if (i) i(HandleInteger(image->Handle()));
}

std::unique_ptr<win::TBitmap> FilledBitmap(win::Integer width, win::Integer height, win::TColor color) {
    auto bitmap = std::make_unique<win::TBitmap>();
    bitmap->set_PixelFormat(win::TPixelFormat::pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas()->Brush().set_Color(color);
    bitmap->Canvas()->FillRect(win::Rect(0, 0, bitmap->Width(), bitmap->Height()));
    return bitmap;
}

}  // namespace

TDSVUMeter::TDSVUMeter()
    : Timer(std::make_unique<win::TTimer>(nullptr)),
      SimpleImage(std::make_unique<win::TBitmap>()),
      ProImage(std::make_unique<win::TBitmap>()),
      Values(std::make_unique<TVisualBuffer>()),
      Spectrum(std::make_unique<TDCSpectrum>()),
      snapshot_(std::make_unique<std::array<int32_t, VisualBufferValues>>()) {
    Name = u"VU Meter";
    MediaType = TDSSampleGrabberMediaType::SG_PCM;
    UseSampleCB = false;
    OnBufferCB = [this](double time, win::BYTE* buffer, win::Integer length) { BufferCB(time, buffer, length); };
    OnSampleCB = [this](double time, win::IMediaSample* sample) { SampleCB(time, sample); };
    Spectrum->OnVisualNotify = [this](PVisualBuffer data, int32_t minY, int32_t maxY, int32_t count,
                                      int32_t channels) { VisualData(data, minY, maxY, count, channels); };
    Timer->set_Enabled(false);
    Timer->set_Interval(kTickMs);
    Timer->OnTimer = [this](win::TObject* sender) { OnTimer(sender); };
    for (auto& row : *Values)
        row.fill(0);
    snapshot_->fill(0);
}

TDSVUMeter::~TDSVUMeter() {
    // The timer is ours and on this thread: once it is gone no tick can come.
    try {
        Timer->set_Enabled(false);
        Timer->OnTimer = nullptr;
        Timer.reset();
    } catch (...) {
    }
    // Detach the grabber, then wait for a buffer callback that was already
    // under way; after that nothing reaches the analyser.
    Clear();
    std::lock_guard wait(processLock_);
}

void TDSVUMeter::Start() {
    if (AnyS2()) DrawProPrepare();
    Timer->set_Enabled(true);
}

void TDSVUMeter::Stop() {
    Timer->set_Enabled(false);
    if (AnyS2()) DrawProFree();
}

void TDSVUMeter::ReadIn() {
    if (!Grabber) return;
    win::AmMediaType type;
    if (win::FAILED(Grabber->GetConnectedMediaType(&type))) return;
    if (type.subtype != win::MEDIASUBTYPE_PCM || type.formattype != win::FORMAT_WaveFormatEx ||
        type.pbFormat == nullptr || type.cbFormat < sizeof(win::WAVEFORMATEX))
        return;
    win::WAVEFORMATEX wfx;
    std::memcpy(&wfx, type.pbFormat, sizeof wfx);
    SampleBits = wfx.wBitsPerSample;
    SampleChannels = wfx.nChannels;
}

void TDSVUMeter::BufferCB(double, win::BYTE* Buffer, win::Integer BufferLen) {
    std::lock_guard lock(processLock_);
    Spectrum->Process(Buffer, BufferLen, static_cast<uint8_t>(std::clamp<win::Integer>(SampleBits, 0, 255)),
                      static_cast<uint8_t>(std::clamp<win::Integer>(SampleChannels, 0, 255)), false);
}

void TDSVUMeter::SampleCB(double, win::IMediaSample*) {}

void TDSVUMeter::VisualData(PVisualBuffer Data, int32_t, int32_t, int32_t NumSamples, int32_t Rows) {
    if (Data == nullptr) return;
    // The rows the analyser reported, as far as it writes them: the rest of
    // the block holds what an earlier call copied already.
    const auto rows = static_cast<std::size_t>(std::clamp<int32_t>(Rows, 0, VisualBufferChannels));
    const auto levels = static_cast<std::size_t>(std::clamp<int32_t>(Spectrum->Points / 2, 0, VisualBufferValues));
    std::lock_guard lock(ValuesLock);
    ValueCount = NumSamples;
    for (std::size_t r = 0; r < rows; ++r)
        std::copy_n((*Data)[r].begin(), levels, (*Values)[r].begin());
}

void TDSVUMeter::OnTimer(win::TObject*) {
    try {
        {
            std::lock_guard lock(ValuesLock);
            snapshotCount_ = std::clamp<int32_t>(ValueCount, 0, SimplePeaks);
            *snapshot_ = (*Values)[0];
        }
        if (AnyS1()) DrawSimple();
        if (AnyS2()) DrawPro();
        if (OnValues) CalcValues();
    } catch (...) {
    }
}

void TDSVUMeter::DrawSimple() {
    const int32_t n = snapshotCount_;
    const int32_t* v = snapshot_->data();
    if (SimpleImage->Width() != n || SimpleImage->Height() != SimpleHeight) SimpleImage->SetSize(n, SimpleHeight);
    win::TCanvas* canvas = SimpleImage->Canvas();
    canvas->Pen().set_Color(S1BackColor);
    canvas->Brush().set_Color(S1BackColor);
    canvas->FillRect(win::Rect(0, 0, SimpleImage->Width(), SimpleImage->Height()));
    for (int32_t i = 0; i < n; ++i) {
        SimplePeak[i] -= 4;
        if (v[i] > SimplePeak[i]) SimplePeak[i] = v[i];
        // The colour is the plain integer sum, as the meter always drew it.
        const uint32_t color = static_cast<uint32_t>(S1MainColor) + 5u * static_cast<uint32_t>(SimplePeak[i]);
        canvas->Pen().set_Color(static_cast<win::TColor>(color));
        const int64_t top = int64_t{SimpleHeight} - SimplePeak[i];
        canvas->MoveTo(i, static_cast<win::Integer>(std::clamp<int64_t>(top, -1, SimpleHeight)));
        canvas->LineTo(i, SimpleHeight);
    }
    FireImage(SimpleImage.get(), OnImageS1, OnImageS1H, OnImageS1I);
}

void TDSVUMeter::DrawPro() {
    if (!ProWork || !ProTrail || !ProBack || !ProBars) return;
    const win::Integer H = ProHeight;
    const float F = static_cast<float>(Falloff);
    const int32_t* v = snapshot_->data();
    win::TCanvas* work = ProWork->Canvas();
    win::TCanvas* bars = ProBars->Canvas();
    work->Draw(0, 0, ProTrail.get());
    for (int b = 0; b < Bands; ++b) {
        int32_t L = 0;
        for (int i = BandTable[b]; i < BandTable[b + 1]; ++i)
            L = std::max(L, v[i]);
        L = L > INT32_MAX - 2 ? INT32_MAX : L + 2;
        if (L > H - 4) L = H - 4;
        BarLevel[b] -= F / 2;
        win::Integer y;
        if (static_cast<float>(L) > BarLevel[b]) {
            BarLevel[b] = static_cast<float>(L);
            y = L;
        } else {
            y = static_cast<win::Integer>(std::nearbyint(BarLevel[b]));
        }
        const win::Integer x = 8 * b + 2;
        work->CopyRect(win::Rect(x, H - y - 2, x + 6, 2 * H - y - 2), bars, win::Rect(2, H - y - 2, 8, 2 * H - y - 2));
        PeakHold[b] += 0.3f;
        if (PeakHold[b] > 8.0f) PeakLevel[b] -= F / 4;
        const auto p = static_cast<win::Integer>(
            std::clamp<float>(std::nearbyint(PeakLevel[b]), 0.0f, static_cast<float>(std::max(H - 4, 0))));
        if (BarLevel[b] < PeakLevel[b]) {
            work->CopyRect(win::Rect(x, H - p - 2, x + 6, H - p), bars, win::Rect(2, H - p - 2, 8, H - p));
        } else {
            PeakLevel[b] = BarLevel[b];
            PeakHold[b] = 0;
        }
    }
    Blendit(ProWork.get(), ProBack.get(), ProTrail.get(), 5);
    ProImage->Canvas()->Draw(0, 0, ProWork.get());
    FireImage(ProImage.get(), OnImageS2, OnImageS2H, OnImageS2I);
}

void TDSVUMeter::DrawProPrepare() {
    ProWork = FilledBitmap(ProWidth, ProHeight, S2BackColor2);
    ProTrail = FilledBitmap(ProWidth, ProHeight, S2FadeColor);
    ProBack = FilledBitmap(ProWidth, ProHeight, S2BackColor);
    ProBars = FilledBitmap(ProWidth, ProHeight, S2MainColor);
    ProImage->SetSize(ProWidth, ProHeight);
}

void TDSVUMeter::DrawProFree() {
    ProWork.reset();
    ProTrail.reset();
    ProBack.reset();
    ProBars.reset();
}

void TDSVUMeter::CalcValues() {
    try {
        // Levels in index order, each followed by ';'.
        std::u16string text;
        for (int32_t i = 0; i < snapshotCount_; ++i) {
            const std::string level = std::to_string((*snapshot_)[i]);
            text.append(level.begin(), level.end());
            text.push_back(u';');
        }
        OnValues(text);
    } catch (...) {
    }
}

}  // namespace pixhaul
