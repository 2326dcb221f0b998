/*
 * Turns a stream of audio buffers into one WAVE file, written front to back and then patched. Stop
 * to run is bracketed by StartFileLocked, which writes the header with placeholder sizes, and
 * FinishLocked, which fills them in; between them each buffer is appended to the data chunk. The
 * input pin hands its calls to the filter, which calls back into the pin for the base class
 * checks. File offsets remembered at the start are what the end patches, so the two must agree on
 * the layout. Start, append and finish share the running flag and the byte count.
 */
#include "filters/maker/WavDest.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>

#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/PcmTimeline.h"
#include "platform/dshow/stock/RiffWriter.h"
#include "platform/dshow/stock/StreamWriterFilter.h"

namespace filters {

namespace {

using namespace win;

constexpr DWORD FourCC(const char (&c)[5]) {
    return MAKEFOURCC(c[0], c[1], c[2], c[3]);
}

constexpr uint64_t kDefaultSizeLimit = 0xFFFFFFFFu;
// 8 + 8 + 8 + 4 bytes. FinishLocked overwrites the first 24; the last four stay zero from the
// fill, which reads as an empty table.
constexpr std::size_t kDs64Size = 28;  // RIFF size, data size, sample count, table length

HRESULT CheckWaveType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // The block alignment and the byte rate are divisors in FinishLocked, so a zero in either has
    // to be turned away here.
    if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nAvgBytesPerSec == 0 || wfx->nBlockAlign == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

class WavDest;

// Thread contract: as BaseInputPin; everything goes to the filter.
class WavDestInputPin final : public BaseInputPin {
public:
    WavDestInputPin(BaseFilter& filter, WavDest& dest) : BaseInputPin(filter, u"In"), dest_(dest) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return CheckWaveType(mt); }
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // The base class versions under other names: the overrides above go to the filter, and calling
    // them from there would recurse.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }

private:
    WavDest& dest_;
};

// Thread contract: as StreamWriterFilter. Receive and EndOfStream come
// from the upstream streaming thread; the run's state (the RIFF writer, the
// counts) is guarded by the run lock.
class WavDest final : public StreamWriterFilter {
public:
    WavDest() : StreamWriterFilter(pixhaul::CLSID_WavDest), riff_(Output()) {
        input_ = AddPin<WavDestInputPin>(*this, *this);
        AddOutputPin(u"Out", MEDIASUBTYPE_WAVE);
    }

    HRESULT Receive(IMediaSample* sample) {
        HRESULT hr = input_->CheckReceive(sample);
        // Anything but S_OK ends it, so a success code such as S_FALSE also keeps the sample out
        // of the file.
        if (hr != S_OK) return hr;
        SampleView v;
        if (HRESULT viewed = ViewSample(sample, v); FAILED(viewed)) return viewed;

        std::lock_guard lock(RunMutex());
        if (!running_) return VFW_E_WRONG_STATE;
        // Only a sample that carries a time can set the zero; one without a time is appended where
        // the file stands.
        if (v.hasTime && !zero_) zero_ = v.start;
        if (v.hasTime && wave_.wFormatTag == WAVE_FORMAT_PCM) {
            // The position is relative to the file's zero. With 44.1 kHz 16-bit stereo, a buffer
            // one second in belongs at byte 176400, and dataBytes_ says how far the file has got.
            // Compressed data is never padded, since silence has no fixed byte there.
            const uint64_t missing = PcmSilenceBefore(v.start - *zero_, wave_, dataBytes_, v.size);
            riff_.AppendFill(PcmSilenceByte(wave_), static_cast<std::size_t>(missing));
            dataBytes_ += missing;
        }
        riff_.Append(v.data, v.size);
        dataBytes_ += v.size;
        // The appends above return nothing that is looked at; one status read covers the silence
        // and the data.
        hr = riff_.Status();
        if (FAILED(hr)) ReportFailureLocked(hr);
        return hr;
    }

    HRESULT EndOfStream() {
        HRESULT hr = input_->CheckEndOfStream();
        if (hr != S_OK) return hr;
        {
            // The lock is held for the finishing only and is released before the end goes
            // downstream.
            std::lock_guard lock(RunMutex());
            if (!running_) return S_OK;
            hr = FinishLocked();
            if (FAILED(hr)) ReportFailureLocked(hr);
        }
        // The File writer closes its file and reports the end, as a renderer.
        OutputPin().DeliverEndOfStream();
        return S_OK;
    }

    void SetSizeLimit(uint64_t limit) {
        std::lock_guard lock(FilterLock());
        // Takes effect at the next StartFileLocked, which copies it to runLimit_; a file being
        // written keeps the limit it started with.
        sizeLimit_ = limit;
    }

private:
    // A new file: the header up to the data chunk.
    HRESULT StartFileLocked() override {
        if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
        const AmMediaType& mt = input_->CurrentMediaType();
        const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
        if (wfx == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        wave_ = *wfx;
        riff_.Reset();
        riffAt_ = riff_.BeginList(FourCC("RIFF"), FourCC("WAVE"));
        // Room for a ds64 chunk, should the file outgrow the RIFF sizes.
        junkAt_ = riff_.Position();
        const uint64_t junk = riff_.BeginChunk(FourCC("JUNK"));
        riff_.AppendFill(0, kDs64Size);
        riff_.EndChunk(junk);
        const uint64_t fmt = riff_.BeginChunk(FourCC("fmt "));
        if (wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->cbSize == 0) {
            riff_.Append(wfx, sizeof(WAVEFORMATEX) - sizeof(WORD));  // the 16-byte PCM record every reader knows
        } else {
            // The smaller of what cbSize claims and what the block holds, so an overstated cbSize
            // cannot read past the format. A cbSize of 12 gives 18 + 12 = 30 bytes.
            const std::size_t size = std::min<std::size_t>(sizeof(WAVEFORMATEX) + wfx->cbSize, mt.cbFormat);
            riff_.Append(mt.pbFormat, size);
        }
        riff_.EndChunk(fmt);
        factAt_.reset();
        if (wfx->wFormatTag != WAVE_FORMAT_PCM) {
            const uint64_t fact = riff_.BeginChunk(FourCC("fact"));
            factAt_ = riff_.Position();
            // A placeholder; the count is known only in FinishLocked.
            riff_.AppendU32(0);
            riff_.EndChunk(fact);
        }
        dataAt_ = riff_.BeginChunk(FourCC("data"));
        dataBytes_ = 0;
        zero_.reset();
        runLimit_ = sizeLimit_;
        running_ = true;
        return riff_.Status();
    }

    // The sizes and the sample count.
    HRESULT FinishLocked() override {
        // Makes a second call harmless: after the stream's end has finished the file, a later call
        // finds running_ false and touches nothing.
        if (!running_) return S_OK;
        running_ = false;
        riff_.EndChunk(dataAt_);
        // PCM counts whole blocks: 176400 bytes at 4 a block are 44100 samples. Other formats are
        // estimated from the byte rate: 16000 bytes at 16000 bytes/s and 44.1 kHz also give 44100.
        const uint64_t samples =
            wave_.wFormatTag == WAVE_FORMAT_PCM
                ? dataBytes_ / wave_.nBlockAlign
                : static_cast<uint64_t>(std::llround(static_cast<double>(dataBytes_) * wave_.nSamplesPerSec /
                                                     wave_.nAvgBytesPerSec));
        if (factAt_) riff_.PatchU32(*factAt_, static_cast<uint32_t>(std::min<uint64_t>(samples, 0xFFFFFFFFu)));
        // A RIFF size leaves out its own code and size field, 8 bytes. It is taken after the data
        // chunk is closed.
        const uint64_t riffSize = riff_.Position() - 8;
        if (riffSize <= runLimit_) {
            riff_.EndChunk(riffAt_);
        } else {
            // RF64: the 32-bit sizes say "see ds64", which holds the true ones.
            riff_.PatchU32(riffAt_ - 4, FourCC("RF64"));
            riff_.PatchU32(riffAt_, 0xFFFFFFFFu);
            riff_.PatchU32(dataAt_, 0xFFFFFFFFu);
            riff_.PatchU32(junkAt_, FourCC("ds64"));
            const uint64_t sizes[3] = {riffSize, dataBytes_, samples};
            // Past the chunk's code and size field. The size field still says 28, which is right
            // for ds64 too.
            riff_.Patch(junkAt_ + 8, sizes, sizeof sizes);
        }
        return riff_.Flush();
    }

    WavDestInputPin* input_;

    uint64_t sizeLimit_ = kDefaultSizeLimit;  // filter lock

    // The run lock's.
    RiffWriter riff_;
    // The fixed part only; the extra bytes of a compressed format are written from the media type
    // and not kept.
    WAVEFORMATEX wave_;
    bool running_ = false;
    uint64_t riffAt_ = 0;  // the RIFF size field
    uint64_t junkAt_ = 0;  // the reserved chunk's code
    std::optional<uint64_t> factAt_;
    uint64_t dataAt_ = 0;  // the data size field
    uint64_t dataBytes_ = 0;
    uint64_t runLimit_ = kDefaultSizeLimit;
    std::optional<REFERENCE_TIME> zero_;
};

// Defined down here because the call needs WavDest to be a complete type.
HRESULT WavDestInputPin::Receive(IMediaSample* pSample) {
    return dest_.Receive(pSample);
}
HRESULT WavDestInputPin::EndOfStream() {
    return dest_.EndOfStream();
}

}  // namespace

void RegisterWavDest() {
    // A function's static is initialised once even when several threads arrive together, which is
    // what makes repeated calls harmless.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_WavDest;
        entry.factory = ComClassFactory<WavDest>();
        entry.friendlyName = u"WAV Dest";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Audio, GUID_NULL}}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {RegPinMediaType{MEDIATYPE_Stream, MEDIASUBTYPE_WAVE}}, false,
                                   false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

HRESULT SetWavDestSizeLimit(IBaseFilter* filter, uint64_t limit) {
    // The cast also yields null for a null filter, so that case ends in E_NOINTERFACE as well.
    auto* dest = dynamic_cast<WavDest*>(filter);
    if (dest == nullptr) return E_NOINTERFACE;
    dest->SetSizeLimit(limit);
    return S_OK;
}

}  // namespace filters
