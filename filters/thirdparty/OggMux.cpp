#include "filters/thirdparty/OggMux.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <random>
#include <vector>

#include "filters/thirdparty/VorbisFormat.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/FileSink.h"
#include "platform/dshow/stock/StreamWriterFilter.h"

namespace filters {

namespace {

using namespace win;

// Thread contract: as FileSinkFilter; the Ogg stream and the held packet
// belong to the file lock (WriteSample, FileCreated and FinishFile run with
// it held).
class OggMux final : public FileSinkFilter {
public:
    OggMux() : FileSinkFilter(pixhaul::CLSID_OggMultiplexer, u"Vorbis In") {}
    ~OggMux() override { Reset(); }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return VorbisFormatOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    void FileCreated() override {
        Reset();
        // A new logical stream a file: its serial number tells it apart
        // when files are chained.
        ogg_stream_init(&stream_, static_cast<int>(std::random_device{}() & 0x7FFFFFFF));
        open_ = true;
        headersWritten_ = false;
        finished_ = false;
        held_.clear();
        hasHeld_ = false;
        granule_ = 0;
        packetNo_ = 0;
        firstStart_.reset();
    }

    HRESULT WriteSample(IMediaSample* sample, SinkFile& file) override {
        if (!open_ || finished_) return VFW_E_WRONG_STATE;
        if (HRESULT hr = WriteHeaders(file); FAILED(hr)) return hr;
        SampleView v;
        if (HRESULT hr = ViewSample(sample, v); FAILED(hr)) return hr;
        if (v.size == 0) return S_OK;
        int64_t granule = granule_;
        LONGLONG mediaStart = 0;
        LONGLONG mediaStop = 0;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
            granule = mediaStop;
        } else if (sample->GetTime(&start, &stop) == S_OK) {
            // Counted from the first packet's start, which is granule 0.
            if (!firstStart_) firstStart_ = start;
            granule = (stop - *firstStart_) * rate_ / UNITS;
        }
        // The one held back goes now: it was not the last.
        if (hasHeld_) {
            if (HRESULT hr = PutHeld(file, false); FAILED(hr)) return hr;
        }
        try {
            held_.assign(v.data, v.data + v.size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        hasHeld_ = true;
        heldGranule_ = std::max(granule, granule_);
        return S_OK;
    }

    HRESULT FinishFile(SinkFile& file) override {
        if (!open_ || finished_) return S_OK;
        finished_ = true;
        HRESULT hr = WriteHeaders(file);
        if (SUCCEEDED(hr)) {
            if (hasHeld_) {
                hr = PutHeld(file, true);
            } else {
                // No audio came: an empty last packet still ends the stream.
                ogg_packet end{};
                end.e_o_s = 1;
                end.granulepos = granule_;
                end.packetno = packetNo_++;
                ogg_stream_packetin(&stream_, &end);
            }
        }
        if (SUCCEEDED(hr)) hr = Pages(file, true);
        Reset();
        return hr;
    }

private:
    void Reset() {
        if (open_) ogg_stream_clear(&stream_);
        open_ = false;
    }

    HRESULT WriteHeaders(SinkFile& file) {
        if (headersWritten_) return S_OK;
        const std::optional<VorbisStreamFormat> f = VorbisFormatOf(InputPin().CurrentMediaType());
        if (!f) return VFW_E_NOT_CONNECTED;
        rate_ = f->format.SamplesPerSec;
        for (int k = 0; k < 3; ++k) {
            const auto& h = f->headers[static_cast<std::size_t>(k)];
            ogg_packet p{};
            p.packet = const_cast<unsigned char*>(h.data());  // libogg copies it
            p.bytes = static_cast<long>(h.size());
            p.b_o_s = k == 0 ? 1 : 0;
            p.granulepos = 0;
            p.packetno = packetNo_++;
            ogg_stream_packetin(&stream_, &p);
            // The identification header has a page of its own, and the
            // audio starts on a fresh page after the other two.
            if (k == 0 || k == 2) {
                if (HRESULT hr = Pages(file, true); FAILED(hr)) return hr;
            }
        }
        headersWritten_ = true;
        return S_OK;
    }

    HRESULT PutHeld(SinkFile& file, bool last) {
        ogg_packet p{};
        p.packet = held_.data();
        p.bytes = static_cast<long>(held_.size());
        p.e_o_s = last ? 1 : 0;
        p.granulepos = heldGranule_;
        p.packetno = packetNo_++;
        granule_ = heldGranule_;
        ogg_stream_packetin(&stream_, &p);
        hasHeld_ = false;
        return Pages(file, last);
    }

    // Writes the pages that are complete, or with `flush` everything.
    HRESULT Pages(SinkFile& file, bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream_, &page) != 0 : ogg_stream_pageout(&stream_, &page) != 0) {
            if (HRESULT hr = file.Append(page.header, static_cast<std::size_t>(page.header_len)); FAILED(hr)) return hr;
            if (HRESULT hr = file.Append(page.body, static_cast<std::size_t>(page.body_len)); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // The file lock's (see the class comment).
    ogg_stream_state stream_{};
    bool open_ = false;
    bool headersWritten_ = false;
    bool finished_ = false;
    std::vector<BYTE> held_;  // capacity kept across packets
    bool hasHeld_ = false;
    int64_t heldGranule_ = 0;
    int64_t granule_ = 0;
    int64_t packetNo_ = 0;
    int64_t rate_ = 1;
    std::optional<REFERENCE_TIME> firstStart_;
};

}  // namespace

void RegisterOggMux() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_OggMultiplexer;
        entry.factory = ComClassFactory<OggMux>();
        entry.friendlyName = u"Ogg Multiplexer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {{MEDIATYPE_Audio, pixhaul::MEDIASUBTYPE_Vorbis2}}}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
