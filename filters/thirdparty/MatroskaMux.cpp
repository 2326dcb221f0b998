/*
 * Muxes video and audio from the connected inputs into a WebM or Matroska byte stream through
 * libavformat, whose output goes to positions in the downstream stream. Connecting an input and
 * starting a run both judge its media type with the same function, and a run makes one track per
 * connected input. Samples arrive on several streaming threads and meet under the run lock, where
 * they are copied and held until a common time zero is chosen; later ones are written straight
 * through. The header must be written before a packet, and the trailer comes when the last track
 * ends or the base class finishes the file. The first failure of a run is kept in one status,
 * which stops further writing.
 */
#include "filters/thirdparty/MatroskaMux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "filters/thirdparty/VorbisFormat.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/PcmTimeline.h"
#include "platform/dshow/stock/StreamWriterFilter.h"

namespace filters {

namespace {

using namespace win;

// The byte stream the muxers give the File Writer.
constexpr GUID kMatroskaStream = GUID::Parse("{9B6E2C1A-3D47-4F58-8A0B-7C1E5D2F6A93}");
// Size of the buffer libavformat fills before it calls OnWrite, so small muxer writes are gathered
// into fewer downstream ones.
constexpr int kAvioBytes = 256 * 1024;
// A track that has sent nothing yet holds the others at most this long
// before the common zero is taken from what came.
constexpr REFERENCE_TIME kMaxStartHold = UNITS / 2;
// The 100 ns tick of DirectShow times as a libavutil time base; PutLocked rescales from it into
// the stream's own base.
constexpr AVRational kUnits = {1, static_cast<int>(UNITS)};
// Held bytes past this decide the zero whatever the times say.
constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

// Any serves the Matroska inputs, which take either sort; the two WebM inputs are bound to one
// sort each.
enum class PinKind : uint8_t { Video, Audio, Any };

// What a track of the file is, from its input's media type.
struct TrackFormat {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    // The FOURCC for video, the wFormatTag for audio; zero for Vorbis, which is recognised by its
    // own format.
    uint32_t tag = 0;
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    // Zero when the source states no frame duration; the stream then gets no average frame rate.
    REFERENCE_TIME frameTime = 0;
    int rate = 0;
    int channels = 0;
    int blockAlign = 0;
    std::vector<uint8_t> extradata;
};

// The result points into mt's format block, so it lives no longer than that block. On null,
// frameTime is left as it was. The size checks come before the casts because cbFormat may be
// smaller than the structure formattype promises.
const BITMAPINFOHEADER* PictureHeader(const AM_MEDIA_TYPE& mt, REFERENCE_TIME* frameTime) {
    if (mt.pbFormat == nullptr) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        *frameTime = vih->AvgTimePerFrame;
        return &vih->bmiHeader;
    }
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        *frameTime = vih->AvgTimePerFrame;
        return &vih->bmiHeader;
    }
    return nullptr;
}

// Vorbis's three headers as Matroska keeps them: Xiph lacing of the first two sizes.
std::vector<uint8_t> XiphLaced(const VorbisStreamFormat& f) {
    // The leading byte is the number of headers less one. The third header's size is not stored: a
    // reader takes what remains after the first two.
    std::vector<uint8_t> out{2};
    for (int k = 0; k < 2; ++k) {
        std::size_t size = f.headers[static_cast<std::size_t>(k)].size();
        // A size is a run of 255s closed by a smaller byte: 600 gives 255, 255, 90, and exactly
        // 255 gives 255, 0. The closing byte is needed even when it is zero, since it ends the
        // run.
        for (; size >= 255; size -= 255) out.push_back(255);
        out.push_back(static_cast<uint8_t>(size));
    }
    for (const auto& h : f.headers) out.insert(out.end(), h.begin(), h.end());
    return out;
}

// The one judge of what can be muxed, used by CheckInput at connection and again by
// StartFileLocked, so a type accepted there maps to the same track here. An empty result means
// refusal.
std::optional<TrackFormat> TrackOf(const AM_MEDIA_TYPE& mt, PinKind kind, bool webm) {
    TrackFormat t;
    if (mt.majortype == MEDIATYPE_Video && kind != PinKind::Audio) {
        const BITMAPINFOHEADER* bih = PictureHeader(mt, &t.frameTime);
        if (bih == nullptr || bih->biWidth <= 0 || bih->biHeight == 0) return std::nullopt;
        t.type = AVMEDIA_TYPE_VIDEO;
        t.width = bih->biWidth;
        // A negative biHeight marks a top-down picture; the track header needs the magnitude.
        t.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        t.tag = bih->biCompression;
        t.bitsPerSample = bih->biBitCount;
        // VP8 and VP9 are matched by hand for both containers. Other FOURCCs are looked up in
        // libavformat's RIFF table for Matroska alone, so in WebM they leave the codec at NONE and
        // are refused below.
        if (t.tag == MAKEFOURCC('V', 'P', '8', '0')) {
            t.codec = AV_CODEC_ID_VP8;
        } else if (t.tag == MAKEFOURCC('V', 'P', '9', '0')) {
            t.codec = AV_CODEC_ID_VP9;
        } else if (!webm) {
            const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
            t.codec = av_codec_get_id(tags, t.tag);
        }
        if (t.codec == AV_CODEC_ID_NONE) return std::nullopt;
        return t;
    }
    if (mt.majortype == MEDIATYPE_Audio && kind != PinKind::Video) {
        t.type = AVMEDIA_TYPE_AUDIO;
        // Tried before the WAVEFORMATEX path because it is the one audio format WebM accepts here;
        // the next check turns away whatever else a WebM input is offered.
        if (const std::optional<VorbisStreamFormat> vorbis = VorbisFormatOf(mt)) {
            t.codec = AV_CODEC_ID_VORBIS;
            t.rate = static_cast<int>(vorbis->format.SamplesPerSec);
            t.channels = static_cast<int>(vorbis->format.Channels);
            t.extradata = XiphLaced(*vorbis);
            return t;
        }
        if (webm || mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
            mt.cbFormat < sizeof(WAVEFORMATEX))
            return std::nullopt;
        // Copied out rather than cast, so reading the fields does not depend on the alignment of
        // the format block.
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
        // Zeros are refused here because WriteLocked divides by the block size and by a byte rate
        // made from the sample rate and block size.
        if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0) return std::nullopt;
        t.rate = static_cast<int>(wfx.nSamplesPerSec);
        t.channels = wfx.nChannels;
        t.blockAlign = wfx.nBlockAlign;
        t.bitsPerSample = wfx.wBitsPerSample;
        t.tag = wfx.wFormatTag;
        if (wfx.wFormatTag == WAVE_FORMAT_PCM) {
            static constexpr AVCodecID kPcm[] = {AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE,
                                                 AV_CODEC_ID_PCM_S32LE};
            // The table is indexed by bytes per sample less one: 16 bits gives 16 / 8 - 1 = 1, the
            // S16LE entry. This check keeps the index within 0 to 3.
            if (wfx.wBitsPerSample % 8 != 0 || wfx.wBitsPerSample < 8 || wfx.wBitsPerSample > 32) return std::nullopt;
            t.codec = kPcm[wfx.wBitsPerSample / 8 - 1];
        } else {
            const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
            t.codec = av_codec_get_id(tags, wfx.wFormatTag);
            // cbSize is the source's claim, so it is capped by what the block holds: with an
            // 18-byte WAVEFORMATEX, a cbFormat of 30 and a cbSize of 40, 12 bytes are taken.
            const std::size_t extra = std::min<std::size_t>(wfx.cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
            t.extradata.assign(mt.pbFormat + sizeof(WAVEFORMATEX), mt.pbFormat + sizeof(WAVEFORMATEX) + extra);
        }
        if (t.codec == AV_CODEC_ID_NONE) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

class MatroskaMux;

// Thread contract: as BaseInputPin; everything goes to the filter.
class MkvInputPin final : public BaseInputPin {
public:
    MkvInputPin(MatroskaMux& mux, std::u16string name, PinKind kind);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // Lets the filter run the base class's checks. The pin's own Receive is overridden to call the
    // filter, so calling that from the filter would recurse.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    PinKind Kind() const { return kind_; }

protected:
    HRESULT CompleteConnect(IPin* receivePin) override;

private:
    MatroskaMux& mux_;
    PinKind kind_;
};

// A sample held while the common zero is unknown.
struct HeldPacket {
    int track;
    // An own copy, since the sample's buffer can be reused by its allocator once Receive has
    // returned.
    std::vector<uint8_t> data;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    // When false, start and stop are ignored and the packet goes to the track's next position.
    bool hasTime;
    bool key;
};

// What the muxer knows of one track during a run.
struct Track {
    MkvInputPin* pin = nullptr;
    TrackFormat format;
    // Owned by context_ and gone after CloseLocked; Receive and EndOfStream test context_ before
    // they use a track.
    AVStream* stream = nullptr;
    // Start of the first sample that carried a time. WriteHeldLocked takes the smallest of these
    // as the zero.
    std::optional<REFERENCE_TIME> firstTime;
    // Set by untimed samples too, so a track without times does not hold up the choice of zero.
    bool received = false;
    bool ended = false;
    int64_t lastDts = std::numeric_limits<int64_t>::min();  // in the stream's time base
    REFERENCE_TIME next = 0;  // where an untimed sample goes
    // PCM: what is written, so that a lost buffer becomes silence.
    bool pcm = false;
    // Rebuilt from the track format for the silence helpers; filled for PCM tracks only.
    WAVEFORMATEX wave{};
    // Counts source bytes and inserted silence together, so dividing it by the byte rate gives the
    // position where the PCM written so far ends.
    uint64_t pcmBytes = 0;
    std::vector<uint8_t> silence;  // made once, at the first gap
};

// The WebM and Matroska muxers.
// Thread contract: as StreamWriterFilter. Each input's Receive and
// EndOfStream come on its own upstream streaming thread; everything a run
// writes (the tracks, the held samples, the libavformat context and its
// output position) is guarded by the run lock.
class MatroskaMux final : public StreamWriterFilter {
public:
    WIN_FORWARD_IUNKNOWN(StreamWriterFilter)

    explicit MatroskaMux(bool webm)
        : StreamWriterFilter(webm ? pixhaul::CLSID_WebmMuxer : pixhaul::CLSID_MatroskaMuxer), webm_(webm) {
        // WebM has a fixed pair of inputs. Matroska starts with one and gains more as they are
        // connected.
        if (webm) {
            inputs_.push_back(AddPin<MkvInputPin>(*this, u"Video", PinKind::Video));
            inputs_.push_back(AddPin<MkvInputPin>(*this, u"Audio", PinKind::Audio));
        } else {
            AddInput();
        }
        AddOutputPin(u"Output", kMatroskaStream);
    }
    // Frees memory only. The trailer is FinishLocked's work, so a file still open here is not
    // completed.
    ~MatroskaMux() override { CloseLocked(); }

    HRESULT CheckInput(const MkvInputPin& pin, const AM_MEDIA_TYPE& mt) const {
        return TrackOf(mt, pin.Kind(), webm_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    void InputConnected() {
        if (webm_) return;
        std::lock_guard lock(FilterLock());
        // Adds an input only when none is free. If input 1 is unplugged and connected again while
        // input 2 is still free, nothing is added.
        if (std::none_of(inputs_.begin(), inputs_.end(), [](MkvInputPin* in) { return !in->IsConnected(); }))
            AddInput();
    }

    // Runs on the pin's streaming thread. The checks and the sample's view are done before the run
    // lock is taken, so that part does not hold up the other tracks.
    HRESULT Receive(MkvInputPin& pin, IMediaSample* sample) {
        HRESULT hr = pin.CheckReceive(sample);
        if (hr != S_OK) return hr;
        SampleView v;
        if (HRESULT viewed = ViewSample(sample, v); FAILED(viewed)) return viewed;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // GetTime answers S_OK only when both times are set; with a start alone it gives another
        // success code. Such a sample is passed on with stop equal to start, which WriteLocked
        // turns into a duration of zero.
        const bool hasStop = sample->GetTime(&start, &stop) == S_OK && stop > start;

        std::lock_guard lock(RunMutex());
        // There is no context before a file is opened, after it is finished, or when the run
        // started without a connected input.
        if (context_ == nullptr) return VFW_E_WRONG_STATE;
        const int index = TrackIndexOf(pin);
        if (index < 0) return VFW_E_WRONG_STATE;
        Track& t = tracks_[static_cast<std::size_t>(index)];
        // Audio packets all count as key frames; for video the sample's sync point decides.
        const bool key = t.format.type == AVMEDIA_TYPE_AUDIO || v.syncPoint;
        if (v.hasTime && !t.firstTime) t.firstTime = v.start;
        t.received = true;
        if (!zero_) {
            try {
                held_.push_back(HeldPacket{index, std::vector<uint8_t>(v.data, v.data + v.size), v.start,
                                           hasStop ? stop : v.start, v.hasTime, key});
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            heldBytes_ += v.size;
            // The new sample is already in the list, so it is written here along with the older
            // ones, in arrival order.
            if (StartDecidedLocked()) WriteHeldLocked();
        } else {
            // The sample's memory is passed without a copy, which is sound because the write
            // happens before Receive returns.
            WriteLocked(index, v.data, v.size, v.start, hasStop ? stop : v.start, v.hasTime, key);
        }
        // The status is sticky: after one failure WriteLocked does nothing and each later sample
        // gets the same error back.
        if (FAILED(status_)) ReportFailureLocked(status_);
        return status_;
    }

    HRESULT EndOfStream(MkvInputPin& pin) {
        HRESULT hr = pin.CheckEndOfStream();
        if (hr != S_OK) return hr;
        // Carries the decision out of the locked block, so that the end of stream is delivered
        // downstream without holding the run lock.
        bool allEnded = false;
        {
            std::lock_guard lock(RunMutex());
            // With no file open there is nothing to finish, and no end of stream is sent on from
            // here.
            if (context_ == nullptr) return S_OK;
            const int index = TrackIndexOf(pin);
            if (index >= 0) tracks_[static_cast<std::size_t>(index)].ended = true;
            allEnded = std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.ended; });
            if (allEnded) {
                hr = FinishLocked();
                if (FAILED(hr)) ReportFailureLocked(hr);
            } else if (!zero_ && StartDecidedLocked()) {
                WriteHeldLocked();
            }
        }
        // The File Writer closes its file and reports the end, as a renderer.
        if (allEnded) OutputPin().DeliverEndOfStream();
        // A failed finish has already gone to ReportFailureLocked, so the pin answers success.
        return S_OK;
    }

private:
    void AddInput() {
        const std::u16string name = NumberedInputName(static_cast<int>(inputs_.size()) + 1);
        // Room is made first so that push_back cannot throw once the pin exists; otherwise the
        // filter would have a pin that inputs_ does not list.
        inputs_.reserve(inputs_.size() + 1);
        inputs_.push_back(AddPin<MkvInputPin>(*this, name, PinKind::Any));
    }

    // The index is also the libavformat stream index, because OpenLocked creates the streams in
    // the order of tracks_. An input that was not connected when the file started gives -1.
    int TrackIndexOf(const MkvInputPin& pin) const {
        for (std::size_t i = 0; i < tracks_.size(); ++i)
            if (tracks_[i].pin == &pin) return static_cast<int>(i);
        return -1;
    }

    // A new file: the connected inputs' tracks and the header.
    HRESULT StartFileLocked() override {
        // Drops a context left from an earlier run before its tracks are replaced.
        CloseLocked();
        try {
            tracks_.clear();
            for (MkvInputPin* in : inputs_) {
                // Skipped inputs leave no gap: with only the WebM audio input connected, audio is
                // track 0.
                if (!in->IsConnected()) continue;
                std::optional<TrackFormat> f = TrackOf(in->CurrentMediaType(), in->Kind(), webm_);
                if (!f) return VFW_E_TYPE_NOT_ACCEPTED;
                Track t;
                t.pin = in;
                t.format = std::move(*f);
                const AVCodecID c = t.format.codec;
                t.pcm = c == AV_CODEC_ID_PCM_U8 || c == AV_CODEC_ID_PCM_S16LE || c == AV_CODEC_ID_PCM_S24LE ||
                        c == AV_CODEC_ID_PCM_S32LE;
                if (t.pcm) {
                    t.wave.wFormatTag = WAVE_FORMAT_PCM;
                    t.wave.nChannels = static_cast<WORD>(t.format.channels);
                    t.wave.nSamplesPerSec = static_cast<DWORD>(t.format.rate);
                    t.wave.nBlockAlign = static_cast<WORD>(t.format.blockAlign);
                    t.wave.wBitsPerSample = static_cast<WORD>(t.format.bitsPerSample);
                    // Computed rather than taken from the source, so that the byte rate agrees
                    // with the rate and block size used in the silence arithmetic.
                    t.wave.nAvgBytesPerSec = t.wave.nSamplesPerSec * t.wave.nBlockAlign;
                }
                tracks_.push_back(std::move(t));
            }
            held_.clear();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Without a track there is no file to write: the graph still runs.
        if (tracks_.empty()) return S_OK;
        HRESULT hr = OpenLocked();
        // OpenLocked returns from the middle on failure and leaves the partly built context for
        // this call to release. Receive then sees no context and refuses samples.
        if (FAILED(hr)) CloseLocked();
        return hr;
    }

    HRESULT OpenLocked() {
        if (avformat_alloc_output_context2(&context_, nullptr, webm_ ? "webm" : "matroska", nullptr) < 0 ||
            context_ == nullptr)
            return E_FAIL;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBytes));
        if (buffer == nullptr) return E_OUTOFMEMORY;
        // Write-only, so there is no read callback. The filter itself is the opaque pointer that
        // OnWrite and OnSeek cast back.
        context_->pb = avio_alloc_context(buffer, kAvioBytes, 1, this, nullptr, OnWrite, OnSeek);
        if (context_->pb == nullptr) {
            // The buffer belongs to the I/O context only once that exists; until then it must be
            // freed by hand.
            av_free(buffer);
            return E_OUTOFMEMORY;
        }
        // Reset before the header is written, because writing it can already call OnWrite, which
        // uses the position and the status.
        position_ = 0;
        size_ = 0;
        status_ = S_OK;
        for (Track& t : tracks_) {
            t.stream = avformat_new_stream(context_, nullptr);
            if (t.stream == nullptr) return E_OUTOFMEMORY;
            AVCodecParameters* par = t.stream->codecpar;
            const TrackFormat& f = t.format;
            par->codec_type = f.type;
            par->codec_id = f.codec;
            if (f.type == AVMEDIA_TYPE_VIDEO) {
                par->width = f.width;
                par->height = f.height;
                par->bits_per_coded_sample = f.bitsPerSample;
                // Raw video has one codec id for many pixel layouts, so the FOURCC must be kept to
                // tell them apart.
                if (f.codec == AV_CODEC_ID_RAWVIDEO) par->codec_tag = f.tag;
                if (f.frameTime > 0) {
                    // Dividing by the common divisor gives the smallest exact fraction: a frame
                    // time of 400000 gives 25/1, and 333667 gives 10000000/333667, about 29.97.
                    // AVRational holds ints, so a denominator that does not fit leaves the rate
                    // unset.
                    const int64_t g = std::gcd<int64_t, int64_t>(UNITS, f.frameTime);
                    if (f.frameTime / g <= std::numeric_limits<int>::max())
                        t.stream->avg_frame_rate =
                            AVRational{static_cast<int>(UNITS / g), static_cast<int>(f.frameTime / g)};
                }
            } else {
                par->sample_rate = f.rate;
                av_channel_layout_default(&par->ch_layout, f.channels);
                par->block_align = f.blockAlign;
                par->bits_per_coded_sample = f.bitsPerSample;
            }
            if (!f.extradata.empty()) {
                // libavcodec's readers may run past the end, so extradata must be followed by
                // zeroed padding that extradata_size does not count. The stream's parameters own
                // the memory and free it with the context.
                par->extradata = static_cast<uint8_t*>(av_mallocz(f.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (par->extradata == nullptr) return E_OUTOFMEMORY;
                std::memcpy(par->extradata, f.extradata.data(), f.extradata.size());
                par->extradata_size = static_cast<int>(f.extradata.size());
            }
            // Only a request: avformat_write_header may replace it with the container's own base,
            // which is why PutLocked reads it back from the stream.
            t.stream->time_base = kUnits;
        }
        packet_ = av_packet_alloc();
        if (packet_ == nullptr) return E_OUTOFMEMORY;
        // If a downstream write caused the failure, status_ holds its HRESULT, which says more
        // than E_FAIL.
        if (avformat_write_header(context_, nullptr) < 0) return FAILED(status_) ? status_ : E_FAIL;
        // av_write_trailer may be called only after a successful header, so FinishLocked tests
        // this flag.
        headerWritten_ = true;
        zero_.reset();
        heldBytes_ = 0;
        return S_OK;
    }

    // Releases everything the open file owns and can be called repeatedly or after a partial open.
    // It neither flushes nor writes a trailer.
    void CloseLocked() {
        if (context_ != nullptr) {
            if (context_->pb != nullptr) {
                // libavformat may have replaced the buffer given to it, so the current pointer is
                // freed. It goes first because avio_context_free leaves the buffer alone.
                av_freep(&context_->pb->buffer);
                avio_context_free(&context_->pb);
            }
            avformat_free_context(context_);
            context_ = nullptr;
        }
        av_packet_free(&packet_);
        headerWritten_ = false;
    }

    // Ends the file: what is held, then the trailer (duration, cues, seek head).
    HRESULT FinishLocked() override {
        if (context_ == nullptr) return S_OK;
        // A short run can end before the zero is chosen; without this its held samples would be
        // lost.
        if (!zero_) WriteHeldLocked();
        if (headerWritten_ && av_write_trailer(context_) < 0 && SUCCEEDED(status_)) status_ = E_FAIL;
        // Pushes the last buffered bytes through OnWrite. It must come before status_ is read,
        // since this write can fail too, and before CloseLocked frees the buffer.
        if (context_->pb != nullptr) avio_flush(context_->pb);
        const HRESULT hr = status_;
        CloseLocked();
        tracks_.clear();
        held_.clear();
        return hr;
    }

    // The common zero can be taken once every track has sent a sample or
    // ended, or half a second (or 64 MiB) of samples is held.
    bool StartDecidedLocked() const {
        if (std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.received || t.ended; }))
            return true;
        if (heldBytes_ > kMaxHeldBytes) return true;
        // Measures the spread of start times over the held samples of all tracks. The limit is
        // 5000000 units: a spread of exactly that still waits, 5333333 decides.
        REFERENCE_TIME oldest = std::numeric_limits<REFERENCE_TIME>::max();
        REFERENCE_TIME newest = std::numeric_limits<REFERENCE_TIME>::min();
        for (const HeldPacket& p : held_) {
            if (!p.hasTime) continue;
            oldest = std::min(oldest, p.start);
            newest = std::max(newest, p.start);
        }
        // With no timed sample held, oldest and newest keep their extreme starting values; the
        // first comparison then fails and keeps the subtraction from overflowing.
        return newest > oldest && newest - oldest > kMaxStartHold;
    }

    void WriteHeldLocked() {
        // The earliest first time becomes the zero, which keeps the offset between tracks: with
        // audio starting at 1500000 and video at 2000000, audio lands at 0 and video at 500000, 50
        // ms later.
        REFERENCE_TIME zero = std::numeric_limits<REFERENCE_TIME>::max();
        for (const Track& t : tracks_)
            if (t.firstTime) zero = std::min(zero, *t.firstTime);
        // Zero when no track has sent a time. It must be set before the loop, since WriteLocked
        // subtracts it.
        zero_ = zero == std::numeric_limits<REFERENCE_TIME>::max() ? 0 : zero;
        for (const HeldPacket& p : held_)
            WriteLocked(p.track, p.data.data(), static_cast<uint32_t>(p.data.size()), p.start, p.stop, p.hasTime,
                        p.key);
        held_.clear();
        held_.shrink_to_fit();
        heldBytes_ = 0;
    }

    void WriteLocked(int index, const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                     bool hasTime, bool key) {
        if (FAILED(status_) || size == 0) return;
        Track& t = tracks_[static_cast<std::size_t>(index)];
        const REFERENCE_TIME zero = zero_.value_or(0);
        // A sample that starts before the zero, as from a track that spoke up late, is moved to 0
        // because times in the file must not be negative.
        const REFERENCE_TIME at = hasTime ? std::max<REFERENCE_TIME>(start - zero, 0) : t.next;
        const REFERENCE_TIME duration = hasTime && stop > start ? stop - start : 0;
        // An untimed sample follows the previous one's end. After a sample without a stop time
        // that end is its start, so both get the same time.
        t.next = at + duration;
        if (t.pcm) {
            // A buffer the source lost becomes silence: players play PCM
            // on without looking at the times, and the sound would run ahead.
            uint64_t missing = hasTime ? PcmSilenceBefore(at, t.wave, t.pcmBytes, size) : 0;
            while (missing > 0 && SUCCEEDED(status_)) {
                // Silence goes out in pieces of at most one second, rounded to whole sample
                // frames. At 48000 Hz, 16-bit stereo a second is 192000 bytes, so a gap of 480000
                // goes out as 192000, 192000 and 96000.
                const uint64_t second = std::max<uint64_t>(t.wave.nAvgBytesPerSec / t.wave.nBlockAlign, 1) *
                                        t.wave.nBlockAlign;
                const auto n = static_cast<uint32_t>(std::min(missing, second));
                try {
                    // Kept at the largest piece needed so far and reused; a smaller piece takes
                    // just its first n bytes.
                    if (t.silence.size() < n) t.silence.assign(n, PcmSilenceByte(t.wave));
                } catch (const std::bad_alloc&) {
                    status_ = E_OUTOFMEMORY;
                    return;
                }
                // The piece starts where the written PCM ends: 96000 bytes at 192000 a second is
                // 5000000 units, half a second.
                const REFERENCE_TIME from = static_cast<REFERENCE_TIME>(t.pcmBytes * UNITS / t.wave.nAvgBytesPerSec);
                PutLocked(index, t.silence.data(), n, from, static_cast<REFERENCE_TIME>(n * UNITS / t.wave.nAvgBytesPerSec),
                          true);
                t.pcmBytes += n;
                missing -= n;
            }
            // Counted for untimed samples too, or the next timed one would appear to follow a gap.
            t.pcmBytes += size;
        }
        PutLocked(index, data, size, at, duration, key);
    }

    // One packet into the interleaving writer, `at` after the zero.
    void PutLocked(int index, const uint8_t* data, uint32_t size, REFERENCE_TIME at, REFERENCE_TIME duration,
                   bool key) {
        Track& t = tracks_[static_cast<std::size_t>(index)];
        const AVRational base = t.stream->time_base;
        // Rounds to the nearest tick of the stream's base; with a base of 1/1000, 333667 becomes
        // 33 and 666667 becomes 67.
        int64_t dts = av_rescale_q(at, kUnits, base);
        // A track's times never go back in the file, whatever came.
        if (dts < t.lastDts) dts = t.lastDts;
        t.lastDts = dts;
        av_packet_unref(packet_);
        packet_->data = const_cast<uint8_t*>(data);  // the muxer copies what it keeps
        packet_->size = static_cast<int>(size);
        packet_->stream_index = index;
        packet_->pts = packet_->dts = dts;
        packet_->duration = av_rescale_q(duration, kUnits, base);
        packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
        // libavformat may keep the packet until it can order it against the other streams, so file
        // order can differ from call order.
        const int written = av_interleaved_write_frame(context_, packet_);
        // The data was borrowed from the caller, so the reused packet must not keep a pointer to
        // it.
        packet_->data = nullptr;
        packet_->size = 0;
        // An error already set by OnWrite is kept, being the real cause.
        if (written < 0 && SUCCEEDED(status_)) status_ = E_FAIL;
    }

    // Called by libavformat when its buffer is full or flushed, within calls made under the run
    // lock. Writes carry an explicit position because the muxer returns to earlier parts of the
    // file to fill them in.
    static int OnWrite(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<MatroskaMux*>(opaque);
        if (FAILED(self->status_)) return AVERROR(EIO);
        const HRESULT hr = self->Output().WriteAt(self->position_, data, static_cast<std::size_t>(size));
        if (FAILED(hr)) {
            self->status_ = hr;
            return AVERROR(EIO);
        }
        self->position_ += static_cast<uint64_t>(size);
        // The size is the furthest point reached: writing 8 bytes at 40 in a file of 1000 leaves
        // position 48 and size 1000.
        self->size_ = std::max(self->size_, self->position_);
        return size;
    }

    // Moves the position without touching the output; the next OnWrite uses it. A size query
    // returns before the position changes.
    static int64_t OnSeek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<MatroskaMux*>(opaque);
        // AVSEEK_FORCE is a flag that can be combined with whence, so it is masked off before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return static_cast<int64_t>(self->size_);
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += static_cast<int64_t>(self->position_);
                break;
            case SEEK_END:
                offset += static_cast<int64_t>(self->size_);
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        self->position_ = static_cast<uint64_t>(offset);
        return offset;
    }

    const bool webm_;
    std::vector<MkvInputPin*> inputs_;  // owned by the base filter; filter lock; only added

    // The run lock's.
    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool headerWritten_ = false;
    std::vector<Track> tracks_;
    std::vector<HeldPacket> held_;
    std::size_t heldBytes_ = 0;
    // Empty until the common zero is chosen; that is what makes Receive hold samples rather than
    // write them.
    std::optional<REFERENCE_TIME> zero_;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
    // The first failure of the current file; OpenLocked clears it for the next one.
    HRESULT status_ = S_OK;
};

MkvInputPin::MkvInputPin(MatroskaMux& mux, std::u16string name, PinKind kind)
    : BaseInputPin(mux, std::move(name)), mux_(mux), kind_(kind) {}

HRESULT MkvInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return mux_.CheckInput(*this, mt);
}
HRESULT MkvInputPin::Receive(IMediaSample* pSample) {
    return mux_.Receive(*this, pSample);
}
HRESULT MkvInputPin::EndOfStream() {
    return mux_.EndOfStream(*this);
}
HRESULT MkvInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) mux_.InputConnected();
    return hr;
}

bool RegisterMuxer(bool webm) {
    RegisteredFilter entry;
    entry.clsid = webm ? pixhaul::CLSID_WebmMuxer : pixhaul::CLSID_MatroskaMuxer;
    // The flag is captured by value because the factory runs after RegisterMuxer has returned.
    entry.factory = [webm](ComPtr<IUnknown>& made) -> HRESULT {
        // An exception must not cross the COM boundary, so running out of memory becomes an
        // HRESULT.
        try {
            made = MakeCom<MatroskaMux>(webm)->GetUnknown();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    };
    entry.friendlyName = webm ? u"WebM Muxer" : u"Matroska Muxer";
    entry.categories = {CLSID_LegacyAmFilterCategory};
    entry.merit = MERIT_DO_NOT_USE;
    if (webm) {
        entry.pins = {RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Video, pixhaul::MEDIASUBTYPE_VP80}}},
                      RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Audio, pixhaul::MEDIASUBTYPE_Vorbis2}}},
                      RegFilterPin{PINDIR_OUTPUT, {RegPinMediaType{MEDIATYPE_Stream, kMatroskaStream}}}};
    } else {
        // GUID_NULL stands for any subtype here; which ones can be muxed is settled by TrackOf at
        // connection.
        entry.pins = {RegFilterPin{PINDIR_INPUT,
                                   {RegPinMediaType{MEDIATYPE_Video, GUID_NULL}, RegPinMediaType{MEDIATYPE_Audio, GUID_NULL}},
                                   false, true, false},
                      RegFilterPin{PINDIR_OUTPUT, {RegPinMediaType{MEDIATYPE_Stream, kMatroskaStream}}, false, false,
                                   false}};
    }
    return FilterRegistry::Register(std::move(entry));
}

}  // namespace

void RegisterMatroskaMuxers() {
    // A static local is initialised once, even with several threads calling, so later calls do
    // nothing. Matroska is registered only if WebM succeeded, and a failure is not retried.
    static const bool registered = RegisterMuxer(true) && RegisterMuxer(false);
    (void)registered;
}

}  // namespace filters
