#include "platform/dshow/stock/Mpeg2Demultiplexer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

// The largest packet a program stream holds: a start code, a 16-bit length
// and that many bytes.
constexpr std::size_t kMaxPacket = 6 + 0xFFFF;
constexpr LONG kOutputBuffers = 8;
constexpr LONG kOutputBufferBytes = static_cast<LONG>(kMaxPacket + 2);

constexpr BYTE kProgramEnd = 0xB9;
constexpr BYTE kPackHeader = 0xBA;
constexpr BYTE kSystemHeader = 0xBB;
constexpr BYTE kProgramStreamMap = 0xBC;
constexpr BYTE kPaddingStream = 0xBE;
constexpr BYTE kPrivateStream2 = 0xBF;

constexpr uint64_t kPtsModulus = uint64_t{1} << 33;

// The packets that carry the PES header after their length (and so may
// carry a PTS): every stream id but the few the standard exempts.
bool HasPesHeader(BYTE id) {
    switch (id) {
        case kProgramStreamMap:
        case kPaddingStream:
        case kPrivateStream2:
        case 0xF0:  // ECM
        case 0xF1:  // EMM
        case 0xF2:  // DSM-CC
        case 0xF8:  // ITU-T H.222.1 type E
        case 0xFF:  // program stream directory
            return false;
        default:
            return id > kSystemHeader;
    }
}

// A 33-bit time stamp from its five bytes (with their marker bits).
uint64_t ReadTimeStamp(const BYTE* p) {
    return (static_cast<uint64_t>((p[0] >> 1) & 0x07) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) |
           static_cast<uint64_t>(p[4] >> 1);
}

// Where the payload of a PES packet with a header begins, and its PTS.
// False for a header that runs past the packet.
bool ParsePesHeader(const BYTE* packet, std::size_t size, std::size_t& payload, bool& hasPts, uint64_t& pts) {
    hasPts = false;
    std::size_t at = 6;
    if (at >= size) {
        payload = size;
        return true;
    }
    if ((packet[at] & 0xC0) == 0x80) {
        // The MPEG-2 header: flags, a header length, then the fields.
        if (at + 3 > size) return false;
        const BYTE flags = packet[at + 1];
        const std::size_t headerLength = packet[at + 2];
        payload = at + 3 + headerLength;
        if (payload > size) return false;
        if ((flags & 0x80) != 0) {
            if (headerLength < 5) return false;
            pts = ReadTimeStamp(packet + at + 3);
            hasPts = true;
        }
        return true;
    }
    // The MPEG-1 header: stuffing, an optional buffer size, then the times.
    while (at < size && packet[at] == 0xFF)
        ++at;
    if (at < size && (packet[at] & 0xC0) == 0x40) at += 2;
    if (at >= size) return false;
    if ((packet[at] & 0xF0) == 0x20) {
        if (at + 5 > size) return false;
        pts = ReadTimeStamp(packet + at);
        hasPts = true;
        at += 5;
    } else if ((packet[at] & 0xF0) == 0x30) {
        if (at + 10 > size) return false;
        pts = ReadTimeStamp(packet + at);
        hasPts = true;
        at += 10;
    } else if (packet[at] == 0x0F) {
        at += 1;
    } else {
        return false;
    }
    payload = at;
    return true;
}

// The pins of the filter when the enumerator was made.
// Thread contract: one client thread at a time.
class PinSnapshotEnumerator : public ComObject<IEnumPins> {
public:
    PinSnapshotEnumerator(std::vector<ComPtr<IPin>> pins, std::size_t position)
        : pins_(std::move(pins)), position_(position) {}

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
        if (ppPins == nullptr) return E_POINTER;
        if (pcFetched == nullptr && cPins != 1) return E_POINTER;
        ULONG fetched = 0;
        while (fetched < cPins && position_ < pins_.size())
            ppPins[fetched++] = ComPtr<IPin>(pins_[position_++]).Detach();
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cPins ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cPins) override {
        if (position_ + cPins > pins_.size()) {
            position_ = pins_.size();
            return S_FALSE;
        }
        position_ += cPins;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = MakeCom<PinSnapshotEnumerator>(pins_, position_).Detach();
        return S_OK;
    }

private:
    std::vector<ComPtr<IPin>> pins_;
    std::size_t position_;
};

// A pin's stream map when the enumerator was made.
// Thread contract: one client thread at a time.
class StreamIdMapEnumerator : public ComObject<IEnumStreamIdMap> {
public:
    StreamIdMapEnumerator(std::vector<STREAM_ID_MAP> maps, std::size_t position)
        : maps_(std::move(maps)), position_(position) {}

    HRESULT Next(ULONG cRequest, STREAM_ID_MAP* pStreamIdMap, ULONG* pcReceived) override {
        if (pStreamIdMap == nullptr) return E_POINTER;
        if (pcReceived == nullptr && cRequest != 1) return E_POINTER;
        ULONG fetched = 0;
        while (fetched < cRequest && position_ < maps_.size())
            pStreamIdMap[fetched++] = maps_[position_++];
        if (pcReceived != nullptr) *pcReceived = fetched;
        return fetched == cRequest ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cRecords) override {
        if (position_ + cRecords > maps_.size()) {
            position_ = maps_.size();
            return S_FALSE;
        }
        position_ += cRecords;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumStreamIdMap** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = MakeCom<StreamIdMapEnumerator>(maps_, position_).Detach();
        return S_OK;
    }

private:
    std::vector<STREAM_ID_MAP> maps_;
    std::size_t position_;
};

}  // namespace

// ---- Pins ----------------------------------------------------------------------

// The input: a program stream.
// Thread contract: as BaseInputPin.
class Mpeg2Demultiplexer::InputPin final : public BaseInputPin {
public:
    explicit InputPin(Mpeg2Demultiplexer& filter) : BaseInputPin(filter, u"MPEG-2 Stream"), demux_(filter) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt.Clear();
        mt.majortype = MEDIATYPE_Stream;
        mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
        mt.formattype = FORMAT_None;
        return S_OK;
    }
    HRESULT Receive(IMediaSample* pSample) override { return demux_.Receive(pSample); }
    HRESULT EndOfStream() override { return demux_.EndOfStream(); }
    HRESULT BeginFlush() override { return demux_.BeginFlush(); }
    HRESULT EndFlush() override { return demux_.EndFlush(); }
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        return demux_.NewSegment(tStart, tStop, dRate);
    }

    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    void StartFlush() { BaseInputPin::BeginFlush(); }
    void FinishFlush() { BaseInputPin::EndFlush(); }
    void Segment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
        BasePin::NewSegment(tStart, tStop, dRate);
    }

private:
    Mpeg2Demultiplexer& demux_;
};

// An output the application made: one media type, and the stream ids it
// carries.
// Thread contract: as BaseOutputPin; the stream map is guarded by the
// filter's mapMutex_; failed_ and discontinuity_ are the streaming thread's
// (reset while no sample flows).
class Mpeg2Demultiplexer::OutputPin final : public BaseOutputPin, public IMPEG2StreamIdMap {
public:
    OutputPin(Mpeg2Demultiplexer& filter, std::u16string name, const AM_MEDIA_TYPE& mt)
        : BaseOutputPin(filter, std::move(name)), demux_(filter), type_(mt) {}

    WIN_FORWARD_IUNKNOWN(BaseOutputPin)

    // IMPEG2StreamIdMap
    HRESULT MapStreamId(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                        int iDataOffset) override {
        if (ulStreamId < kPackHeader || ulStreamId > 0xFF) return E_INVALIDARG;
        if (MediaSampleContent > MPEG2_PROGRAM_SYSTEM_HEADER || iDataOffset < 0) return E_INVALIDARG;
        if (ulSubstreamFilterValue != SUBSTREAM_FILTER_VAL_NONE && ulSubstreamFilterValue > 0xFF)
            return E_INVALIDARG;
        try {
            std::lock_guard lock(demux_.mapMutex_);
            STREAM_ID_MAP map{ulStreamId, MediaSampleContent, ulSubstreamFilterValue, iDataOffset};
            auto it = std::find_if(maps_.begin(), maps_.end(),
                                   [&](const STREAM_ID_MAP& m) { return m.stream_id == ulStreamId; });
            if (it != maps_.end())
                *it = map;
            else
                maps_.push_back(map);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT UnmapStreamId(ULONG culStreamId, ULONG* pulStreamId) override {
        if (culStreamId > 0 && pulStreamId == nullptr) return E_POINTER;
        std::lock_guard lock(demux_.mapMutex_);
        for (ULONG i = 0; i < culStreamId; ++i)
            std::erase_if(maps_, [&](const STREAM_ID_MAP& m) { return m.stream_id == pulStreamId[i]; });
        return S_OK;
    }
    HRESULT EnumStreamIdMap(IEnumStreamIdMap** ppIEnumStreamIdMap) override {
        if (ppIEnumStreamIdMap == nullptr) return E_POINTER;
        *ppIEnumStreamIdMap = nullptr;
        try {
            std::vector<STREAM_ID_MAP> maps;
            {
                std::lock_guard lock(demux_.mapMutex_);
                maps = maps_;
            }
            *ppIEnumStreamIdMap = MakeCom<StreamIdMapEnumerator>(std::move(maps), 0).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(type_, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }
    HRESULT Active() override {
        failed_ = false;
        discontinuity_ = true;
        return BaseOutputPin::Active();
    }

    // Under the filter lock.
    const AmMediaType& Type() const { return type_; }
    void SetType(const AM_MEDIA_TYPE& mt) { type_ = mt; }
    void MarkDeleted() { deleted_ = true; }

    // Under mapMutex_.
    const std::vector<STREAM_ID_MAP>& Maps() const { return maps_; }

    // The streaming thread's.
    bool failed_ = false;
    bool discontinuity_ = true;

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IMPEG2StreamIdMap) return static_cast<IMPEG2StreamIdMap*>(this);
        return BaseOutputPin::FindInterface(riid);
    }
    HRESULT CheckConnect(IPin* pin) override {
        if (deleted_) return VFW_E_NOT_FOUND;  // a reference kept past DeleteOutputPin
        return BaseOutputPin::CheckConnect(pin);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, kOutputBuffers);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, kOutputBufferBytes);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = alloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < kOutputBufferBytes ? E_FAIL : S_OK;
    }

private:
    Mpeg2Demultiplexer& demux_;
    AmMediaType type_;                 // filter lock
    bool deleted_ = false;             // filter lock
    std::vector<STREAM_ID_MAP> maps_;  // mapMutex_
};

// ---- The filter ------------------------------------------------------------------

Mpeg2Demultiplexer::Mpeg2Demultiplexer() : BaseFilter(CLSID_MPEG2Demultiplexer) {
    input_ = AddPin<InputPin>(*this);
}

Mpeg2Demultiplexer::~Mpeg2Demultiplexer() = default;

void* Mpeg2Demultiplexer::FindInterface(REFIID riid) {
    if (riid == IID_IMpeg2Demultiplexer) return static_cast<IMpeg2Demultiplexer*>(this);
    return BaseFilter::FindInterface(riid);
}

std::vector<ComPtr<IPin>> Mpeg2Demultiplexer::VisiblePinsLocked() {
    std::vector<ComPtr<IPin>> pins;
    pins.reserve(outputs_.size() + 1);
    pins.emplace_back(input_);
    for (OutputPin* pin : outputs_)
        pins.emplace_back(pin);
    return pins;
}

Mpeg2Demultiplexer::OutputPin* Mpeg2Demultiplexer::FindOutputLocked(std::u16string_view name) {
    for (OutputPin* pin : outputs_)
        if (pin->Name() == name) return pin;
    return nullptr;
}

HRESULT Mpeg2Demultiplexer::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    try {
        std::lock_guard lock(FilterLock());
        *ppEnum = MakeCom<PinSnapshotEnumerator>(VisiblePinsLocked(), 0).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Mpeg2Demultiplexer::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (Id == nullptr || ppPin == nullptr) return E_POINTER;
    *ppPin = nullptr;
    std::lock_guard lock(FilterLock());
    const std::u16string_view id(Id);
    IPin* found = input_->Name() == id ? static_cast<IPin*>(input_) : FindOutputLocked(id);
    if (found == nullptr) return VFW_E_NOT_FOUND;
    found->AddRef();
    *ppPin = found;
    return S_OK;
}

HRESULT Mpeg2Demultiplexer::CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) {
    if (ppIPin != nullptr) *ppIPin = nullptr;
    if (pMediaType == nullptr || pszPinName == nullptr || ppIPin == nullptr) return E_POINTER;
    try {
        std::lock_guard lock(FilterLock());
        const std::u16string name(pszPinName);
        if (name.empty()) return E_INVALIDARG;
        if (name == input_->Name() || FindOutputLocked(name) != nullptr) return VFW_E_DUPLICATE_NAME;
        OutputPin* pin = AddPin<OutputPin>(*this, name, *pMediaType);
        {
            std::lock_guard maps(mapMutex_);
            outputs_.push_back(pin);
        }
        pin->AddRef();
        *ppIPin = pin;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Mpeg2Demultiplexer::SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) {
    if (pszPinName == nullptr || pMediaType == nullptr) return E_POINTER;
    try {
        OutputPin* pin = nullptr;
        ComPtr<IPin> self;
        ComPtr<IPin> peer;
        ComPtr<IFilterGraph> graph;
        AmMediaType old;
        {
            std::lock_guard lock(FilterLock());
            pin = FindOutputLocked(pszPinName);
            if (pin == nullptr) return VFW_E_NOT_FOUND;
            if (!pin->IsConnected()) {
                pin->SetType(*pMediaType);
                return S_OK;
            }
            if (!IsStopped()) return VFW_E_NOT_STOPPED;
            if (pin->ConnectedPin()->QueryAccept(pMediaType) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
            graph = Graph();
            if (!graph) return VFW_E_NOT_IN_GRAPH;
            old = pin->Type();
            pin->SetType(*pMediaType);
            self = pin;
            peer = pin->ConnectedPin();
        }
        // The graph reconnects the pin; no filter lock is held meanwhile.
        ComPtr<IFilterGraph2> graph2;
        HRESULT hr = SUCCEEDED(graph.As(graph2)) ? graph2->ReconnectEx(self.get(), pMediaType)
                                                 : graph->Reconnect(self.get());
        if (SUCCEEDED(hr)) return hr;
        // Back as it was: the old connection could not be restored while the
        // pin offered only the new type.
        {
            std::lock_guard lock(FilterLock());
            pin->SetType(old);
        }
        if (!pin->IsConnected()) graph->ConnectDirect(self.get(), peer.get(), &old);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Mpeg2Demultiplexer::DeleteOutputPin(LPWSTR pszPinName) {
    if (pszPinName == nullptr) return E_POINTER;
    ComPtr<IPin> self;
    ComPtr<IPin> peer;
    ComPtr<IFilterGraph> graph;
    {
        std::lock_guard lock(FilterLock());
        OutputPin* pin = FindOutputLocked(pszPinName);
        if (pin == nullptr) return VFW_E_NOT_FOUND;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        self = pin;
        peer = pin->ConnectedPin();
        graph = Graph();
    }
    // Apart first, through the graph when the filter is in one; no filter
    // lock is held meanwhile.
    if (peer) {
        if (graph) {
            graph->Disconnect(peer.get());
            graph->Disconnect(self.get());
        } else {
            peer->Disconnect();
            self->Disconnect();
        }
    }
    std::lock_guard lock(FilterLock());
    auto* pin = static_cast<OutputPin*>(self.get());
    if (pin->IsConnected()) return VFW_E_NOT_STOPPED;  // the graph started meanwhile
    {
        std::lock_guard maps(mapMutex_);
        std::erase(outputs_, pin);
    }
    // The pin object stays with the filter (a reference to it keeps the
    // filter alive), hidden from EnumPins and FindPin and never to connect.
    pin->MarkDeleted();
    return S_OK;
}

void Mpeg2Demultiplexer::ResetParser() {
    pending_.clear();
    haveBase_ = false;
    basePts_ = 0;
    baseTime_ = 0;
    inputStart_ = 0;
    inputTimed_ = false;
}

HRESULT Mpeg2Demultiplexer::Pause() {
    std::lock_guard lock(FilterLock());
    if (IsStopped()) {
        ResetParser();
        try {
            std::size_t inputBytes = 0;
            ALLOCATOR_PROPERTIES props;
            if (IMemAllocator* allocator = input_->Allocator();
                allocator != nullptr && SUCCEEDED(allocator->GetProperties(&props)) && props.cbBuffer > 0)
                inputBytes = static_cast<std::size_t>(props.cbBuffer);
            // A held packet and a whole input sample fit without growing.
            pending_.reserve(kMaxPacket + inputBytes);
            targets_.reserve(outputs_.size() * 2 + 4);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return BaseFilter::Pause();
}

HRESULT Mpeg2Demultiplexer::Stop() {
    std::lock_guard lock(FilterLock());
    if (IsStopped()) return S_OK;
    // Refuse samples and decommit the outputs' allocators (waking a delivery
    // blocked in GetBuffer), then wait for the sample in flight.
    HRESULT hr = BaseFilter::Stop();
    DispatchingStreamLock held(streamLock_);
    ResetParser();
    return hr;
}

HRESULT Mpeg2Demultiplexer::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    HRESULT hr = input_->CheckReceive(pSample);
    if (hr != S_OK) return hr;
    try {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        const LONG length = std::clamp<LONG>(pSample->GetActualDataLength(), 0, pSample->GetSize());
        // After a break in the stream a packet begun before it cannot be finished.
        if (pSample->IsDiscontinuity() == S_OK) pending_.clear();
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        inputTimed_ = SUCCEEDED(pSample->GetTime(&start, &end));
        inputStart_ = inputTimed_ ? start : 0;
        pending_.insert(pending_.end(), data, data + length);
        Parse();
        return S_OK;
    } catch (const std::bad_alloc&) {
        ResetParser();
        return E_OUTOFMEMORY;
    }
}

void Mpeg2Demultiplexer::Parse() {
    const BYTE* b = pending_.data();
    const std::size_t n = pending_.size();
    std::size_t at = 0;
    while (at + 4 <= n) {
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1) {
            ++at;  // not in step: look for the next start code
            continue;
        }
        const BYTE code = b[at + 3];
        std::size_t size = 0;
        if (code == kProgramEnd) {
            size = 4;
        } else if (code == kPackHeader) {
            if (at + 5 > n) break;
            if ((b[at + 4] & 0xC0) == 0x40) {
                if (at + 14 > n) break;
                size = 14 + (b[at + 13] & 0x07);  // MPEG-2, with its stuffing
            } else if ((b[at + 4] & 0xF0) == 0x20) {
                size = 12;  // MPEG-1
            } else {
                ++at;  // not a pack header after all
                continue;
            }
        } else if (code > kPackHeader) {
            if (at + 6 > n) break;
            size = 6 + ((static_cast<std::size_t>(b[at + 4]) << 8) | b[at + 5]);
        } else {
            ++at;  // a start code of an elementary stream, outside any packet
            continue;
        }
        if (at + size > n) break;  // the rest comes with the next sample
        if (code != kProgramEnd) HandlePacket(b + at, size, code);
        at += size;
    }
    // Keep what may begin a packet: a packet the next sample completes, or
    // the last bytes (fewer than four) of a start code.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Mpeg2Demultiplexer::HandlePacket(const BYTE* packet, std::size_t size, BYTE streamId) {
    const bool pes = HasPesHeader(streamId);
    std::size_t payload = size;
    bool hasPts = false;
    uint64_t pts = 0;
    if (pes && !ParsePesHeader(packet, size, payload, hasPts, pts)) return;  // damaged: dropped

    bool hasTime = false;
    REFERENCE_TIME start = 0;
    if (hasPts) {
        if (!haveBase_) {
            haveBase_ = true;
            basePts_ = pts;
            baseTime_ = inputTimed_ ? inputStart_ : 0;
        }
        // Time stamps wrap at 2^33; a packet a little before the base is
        // earlier, not 26 hours later.
        int64_t delta = static_cast<int64_t>((pts - basePts_) % kPtsModulus);
        if (delta >= static_cast<int64_t>(kPtsModulus / 2)) delta -= static_cast<int64_t>(kPtsModulus);
        // Upstream's times are outside input: one near the end of the range
        // stays there rather than wrapping to the other end.
        if (__builtin_add_overflow(baseTime_, delta * 1000 / 9, &start))
            start = delta < 0 ? std::numeric_limits<REFERENCE_TIME>::min() : std::numeric_limits<REFERENCE_TIME>::max();
        hasTime = true;
    }

    targets_.clear();
    {
        std::lock_guard lock(mapMutex_);
        for (OutputPin* pin : outputs_) {
            for (const STREAM_ID_MAP& map : pin->Maps()) {
                if (map.stream_id != streamId) continue;
                const bool payloadOnly = pes && map.dwMediaSampleContent == MPEG2_PROGRAM_ELEMENTARY_STREAM;
                if (payloadOnly && map.ulSubstreamFilterValue != SUBSTREAM_FILTER_VAL_NONE &&
                    (payload >= size || static_cast<ULONG>(packet[payload]) != map.ulSubstreamFilterValue))
                    continue;
                targets_.push_back(Target{pin, payloadOnly, payloadOnly ? map.iDataOffset : 0});
            }
        }
    }
    for (const Target& target : targets_) {
        if (target.payloadOnly) {
            const std::size_t from = payload + static_cast<std::size_t>(target.dataOffset);
            if (from > size) continue;
            DeliverTo(target, packet + from, size - from, hasTime, start);
        } else {
            DeliverTo(target, packet, size, hasTime, start);
        }
    }
}

void Mpeg2Demultiplexer::DeliverTo(const Target& target, const BYTE* data, std::size_t size, bool hasTime,
                                   REFERENCE_TIME start) {
    OutputPin* pin = target.pin;
    if (!pin->IsConnected() || pin->failed_) return;
    ComPtr<IMediaSample> sample;
    if (FAILED(pin->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0)) || !sample) return;
    BYTE* out = nullptr;
    if (FAILED(sample->GetPointer(&out)) || out == nullptr ||
        static_cast<std::size_t>(sample->GetSize()) < size)
        return;
    std::memcpy(out, data, size);
    sample->SetActualDataLength(static_cast<LONG>(size));
    if (hasTime)
        sample->SetTime(&start, nullptr);
    else
        sample->SetTime(nullptr, nullptr);
    sample->SetSyncPoint(hasTime ? TRUE : FALSE);
    sample->SetDiscontinuity(pin->discontinuity_ ? TRUE : FALSE);
    pin->discontinuity_ = false;
    const HRESULT hr = pin->Deliver(sample.get());
    if (hr != S_OK) pin->failed_ = true;  // downstream wants no more until the next flush or run
}

bool Mpeg2Demultiplexer::CopyOutputs(std::vector<OutputPin*>& outputs) {
    try {
        std::lock_guard maps(mapMutex_);
        outputs = outputs_;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

HRESULT Mpeg2Demultiplexer::EndOfStream() {
    std::lock_guard lock(streamLock_);
    HRESULT hr = input_->CheckEndOfStream();
    if (hr != S_OK) return hr;
    pending_.clear();  // a torn last packet is dropped
    std::vector<OutputPin*> outputs;
    if (!CopyOutputs(outputs)) return E_OUTOFMEMORY;
    for (OutputPin* pin : outputs)
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    return S_OK;
}

// The flushes take no filter lock: they may come from a streaming thread, and
// connections do not change while samples flow.
HRESULT Mpeg2Demultiplexer::BeginFlush() {
    input_->StartFlush();
    std::vector<OutputPin*> outputs;
    if (!CopyOutputs(outputs)) return E_OUTOFMEMORY;
    // Downstream drops what it holds, which releases a delivery blocked there.
    for (OutputPin* pin : outputs)
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    return S_OK;
}

HRESULT Mpeg2Demultiplexer::EndFlush() {
    std::vector<OutputPin*> outputs;
    if (!CopyOutputs(outputs)) return E_OUTOFMEMORY;
    // The sample that was in flight when the flush began leaves first.
    {
        DispatchingStreamLock held(streamLock_);
        ResetParser();
        for (OutputPin* pin : outputs) {
            pin->failed_ = false;
            pin->discontinuity_ = true;
        }
        input_->FinishFlush();
    }
    for (OutputPin* pin : outputs)
        if (pin->IsConnected()) pin->DeliverEndFlush();
    return S_OK;
}

HRESULT Mpeg2Demultiplexer::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    input_->Segment(tStart, tStop, dRate);
    std::vector<OutputPin*> outputs;
    if (!CopyOutputs(outputs)) return E_OUTOFMEMORY;
    for (OutputPin* pin : outputs)
        if (pin->IsConnected()) pin->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---- Registration ------------------------------------------------------------------

void RegisterMpeg2Demultiplexer() {
    RegisteredFilter entry;
    entry.clsid = CLSID_MPEG2Demultiplexer;
    entry.factory = ComClassFactory<Mpeg2Demultiplexer>();
    entry.friendlyName = u"MPEG-2 Demultiplexer";
    entry.categories = {CLSID_LegacyAmFilterCategory};
    entry.merit = MERIT_NORMAL - 1;
    RegFilterPin input;
    input.direction = PINDIR_INPUT;
    input.mediaTypes = {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}};
    RegFilterPin output;
    output.direction = PINDIR_OUTPUT;
    output.many = true;
    output.zero = true;
    entry.pins = {input, output};
    FilterRegistry::Register(std::move(entry));
}

}  // namespace win
