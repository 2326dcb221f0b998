// The filter graph manager: saving a graph into a stream and loading it back
// (IPersistStream), as graph files keep it in their "ActiveMovieGraph" stream.
//
// The stored form is our own. Every number is little-endian; a GUID is its
// Data1 (4 bytes), Data2 (2), Data3 (2) and the 8 bytes of Data4; a text is
// a uint32 count of UTF-16 code units followed by the code units (2 bytes
// each, no terminator).
//
//   magic          4 bytes   "PXGF"
//   version        uint32    2 (1 is read too: it has no moniker names)
//   filter count   uint32
//   per filter, in the order they were added to the graph:
//     class        GUID      the filter's class identifier (IPersist)
//     name         text      its name in the graph, 1 to 127 code units
//     moniker      text      the display name of the device moniker that made
//                            the filter (IDeviceMonikerName), or empty
//   connection count uint32
//   per connection, upstream connections before the ones below them:
//     output filter  uint32  index into the filters above
//     output pin     text    the output pin's identifier (IPin::QueryId)
//     input filter   uint32  index into the filters above
//     input pin      text    the input pin's identifier
//     media type     the connection's type:
//       majortype, subtype   GUID each
//       bFixedSizeSamples, bTemporalCompression   int32 each
//       lSampleSize          uint32
//       formattype           GUID
//       cbFormat             uint32, followed by cbFormat bytes of format block
//
// Loading makes each filter through CoCreateInstance, or a device filter by
// binding the device of its moniker name (its class names no device), adds
// it under its stored name and connects the pins directly with the stored types. A load
// that fails part-way takes out every filter it added.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphTopology.h"

namespace win {

namespace {

constexpr uint8_t kMagic[4] = {'P', 'X', 'G', 'F'};
constexpr uint32_t kVersion = 2;
// The longest moniker display name a stored graph may hold.
constexpr uint32_t kMaxMonikerNameLength = 4096;
// The longest pin identifier a stored graph may hold.
constexpr uint32_t kMaxPinIdLength = 4096;
// Large blocks are read in pieces, so that a damaged length cannot make the
// reader reserve more than the stream holds.
constexpr uint32_t kReadPiece = 64 * 1024;

// Thread contract: a local of one call.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    void Bytes(const void* data, std::size_t size) {
        // resize and copy rather than insert: GCC 12 at -O3 takes an insert
        // into a just-cleared vector for an overflow.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        if (size != 0) std::memcpy(bytes_.data() + at, data, size);
    }
    void U16(uint16_t v) {
        for (int i = 0; i < 2; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Bytes(g.Data4, sizeof g.Data4);
    }
    void Text(const std::u16string& text) {
        U32(static_cast<uint32_t>(text.size()));
        for (char16_t c : text)
            U16(c);
    }
    void MediaType(const AM_MEDIA_TYPE& mt) {
        Guid(mt.majortype);
        Guid(mt.subtype);
        U32(static_cast<uint32_t>(mt.bFixedSizeSamples));
        U32(static_cast<uint32_t>(mt.bTemporalCompression));
        U32(mt.lSampleSize);
        Guid(mt.formattype);
        const uint32_t size = mt.pbFormat != nullptr ? mt.cbFormat : 0;
        U32(size);
        Bytes(mt.pbFormat, size);
    }

private:
    std::vector<uint8_t>& bytes_;
};

// Reads the stored form from a stream; the first failure sticks.
// Thread contract: a local of one call.
class Reader {
public:
    explicit Reader(IStream* stream) : stream_(stream) {}

    HRESULT Error() const { return error_; }
    bool Ok() const { return SUCCEEDED(error_); }

    bool Bytes(void* data, uint32_t size) {
        if (!Ok()) return false;
        ULONG read = 0;
        HRESULT hr = size == 0 ? S_OK : stream_->Read(data, size, &read);
        if (FAILED(hr)) return Fail(hr);
        if (size != 0 && read != size) return Fail(VFW_E_CORRUPT_GRAPH_FILE);
        return true;
    }
    uint16_t U16() {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    GUID Guid() {
        GUID g;
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        Bytes(g.Data4, sizeof g.Data4);
        return g;
    }
    std::u16string Text(uint32_t maxLength) {
        std::u16string text;
        const uint32_t length = U32();
        if (!Ok()) return text;
        if (length > maxLength) {
            Fail(VFW_E_CORRUPT_GRAPH_FILE);
            return text;
        }
        for (uint32_t i = 0; i < length && Ok(); ++i)
            text.push_back(static_cast<char16_t>(U16()));
        return text;
    }
    bool MediaType(AmMediaType& mt) {
        mt.Clear();
        mt.majortype = Guid();
        mt.subtype = Guid();
        mt.bFixedSizeSamples = static_cast<BOOL>(U32());
        mt.bTemporalCompression = static_cast<BOOL>(U32());
        mt.lSampleSize = U32();
        mt.formattype = Guid();
        const uint32_t size = U32();
        std::vector<uint8_t> format;
        for (uint32_t done = 0; done < size && Ok();) {
            const uint32_t piece = std::min(kReadPiece, size - done);
            format.resize(done + piece);
            Bytes(format.data() + done, piece);
            done += piece;
        }
        if (!Ok()) return false;
        if (size != 0 && !mt.SetFormat(format.data(), size)) return Fail(E_OUTOFMEMORY);
        return true;
    }

    bool Fail(HRESULT hr) {
        if (Ok()) error_ = hr;
        return false;
    }

private:
    IStream* stream_;
    HRESULT error_ = S_OK;
};

struct StoredFilter {
    CLSID clsid;
    std::u16string name;
    std::u16string moniker;  // empty: made by its class
};

// The display name of the device moniker that made the filter; empty for
// any other filter.
std::u16string MonikerNameOf(IBaseFilter* filter) {
    ComPtr<IDeviceMonikerName> named;
    if (FAILED(filter->QueryInterface(IID_IDeviceMonikerName, named.put_void())) || !named) return {};
    LPOLESTR text = nullptr;
    if (named->GetMonikerDisplayName(&text) != S_OK || text == nullptr) return {};
    std::u16string name(text);
    CoTaskMemFree(text);
    return name;
}

struct StoredConnection {
    uint32_t outFilter;
    std::u16string outPin;
    uint32_t inFilter;
    std::u16string inPin;
    AmMediaType mediaType;
};

HRESULT WriteAll(IStream* stream, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ULONG written = 0;
        if (HRESULT hr = stream->Write(bytes.data() + done, piece, &written); FAILED(hr)) return hr;
        if (written == 0) return STG_E_MEDIUMFULL;
        done += written;
    }
    return S_OK;
}

}  // namespace

HRESULT FilterGraphManager::SerializeLocked(std::vector<uint8_t>& bytes) {
    bytes.clear();
    Writer out(bytes);
    out.Bytes(kMagic, sizeof kMagic);
    out.U32(kVersion);
    out.U32(static_cast<uint32_t>(filters_.size()));
    for (const FilterEntry& e : filters_) {
        CLSID clsid{};
        if (FAILED(e.filter->GetClassID(&clsid))) return VFW_E_NOT_ALLOWED_TO_SAVE;
        out.Guid(clsid);
        out.Text(e.name);
        out.Text(MonikerNameOf(e.filter.get()));
    }

    // Upstream first, so that a filter whose pins appear once its input is
    // connected (a splitter) has them when its outputs are reconnected.
    std::vector<ComPtr<IBaseFilter>> order = DownstreamFirstLocked();
    std::reverse(order.begin(), order.end());
    auto indexOf = [&](IBaseFilter* filter) -> std::optional<uint32_t> {
        auto it = FindEntryLocked(filter);
        if (it == filters_.end()) return std::nullopt;
        return static_cast<uint32_t>(it - filters_.begin());
    };
    std::vector<uint8_t> connections;
    Writer links(connections);
    uint32_t count = 0;
    for (const ComPtr<IBaseFilter>& filter : order) {
        const std::optional<uint32_t> from = indexOf(filter.get());
        for (const ComPtr<IPin>& pin : PinsOf(filter.get(), PINDIR_OUTPUT)) {
            ComPtr<IPin> peer = PeerOf(pin.get());
            if (!peer) continue;
            ComPtr<IBaseFilter> below = FilterOf(peer.get());
            const std::optional<uint32_t> to = indexOf(below.get());
            std::optional<AmMediaType> mt = ConnectionTypeOf(pin.get());
            if (!from || !to || !mt) continue;  // a peer outside this graph is not ours to keep
            links.U32(*from);
            links.Text(PinIdOf(pin.get()));
            links.U32(*to);
            links.Text(PinIdOf(peer.get()));
            links.MediaType(*mt);
            ++count;
        }
    }
    out.U32(count);
    out.Bytes(connections.data(), connections.size());
    return S_OK;
}

HRESULT FilterGraphManager::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraphManager::IsDirty() {
    std::lock_guard lock(graphLock_);
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT FilterGraphManager::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        std::vector<uint8_t> bytes;
        if (HRESULT hr = SerializeLocked(bytes); FAILED(hr)) return hr;
        if (HRESULT hr = WriteAll(pStm, bytes); FAILED(hr)) return hr;
        if (fClearDirty) dirty_ = false;
        return S_OK;
    });
}

HRESULT FilterGraphManager::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (pcbSize == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        std::vector<uint8_t> bytes;
        if (HRESULT hr = SerializeLocked(bytes); FAILED(hr)) return hr;
        pcbSize->QuadPart = bytes.size();
        return S_OK;
    });
}

HRESULT FilterGraphManager::Load(IStream* pStm) {
    if (pStm == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (state_.load(std::memory_order_acquire) != State_Stopped) return VFW_E_NOT_STOPPED;

        // Everything is read and checked before the graph changes.
        Reader in(pStm);
        uint8_t magic[4] = {};
        in.Bytes(magic, sizeof magic);
        if (in.Ok() && std::memcmp(magic, kMagic, sizeof magic) != 0) return VFW_E_INVALID_FILE_FORMAT;
        const uint32_t version = in.U32();
        if (in.Ok() && version != 1 && version != kVersion) return VFW_E_INVALID_FILE_VERSION;
        std::vector<StoredFilter> stored;
        const uint32_t filterCount = in.U32();
        for (uint32_t i = 0; i < filterCount && in.Ok(); ++i) {
            StoredFilter f;
            f.clsid = in.Guid();
            f.name = in.Text(MAX_FILTER_NAME - 1);
            if (version >= 2) f.moniker = in.Text(kMaxMonikerNameLength);
            if (in.Ok() && f.name.empty()) in.Fail(VFW_E_CORRUPT_GRAPH_FILE);
            if (in.Ok()) stored.push_back(std::move(f));
        }
        std::vector<StoredConnection> links;
        const uint32_t linkCount = in.U32();
        for (uint32_t i = 0; i < linkCount && in.Ok(); ++i) {
            StoredConnection c;
            c.outFilter = in.U32();
            c.outPin = in.Text(kMaxPinIdLength);
            c.inFilter = in.U32();
            c.inPin = in.Text(kMaxPinIdLength);
            in.MediaType(c.mediaType);
            if (in.Ok() && (c.outFilter >= stored.size() || c.inFilter >= stored.size()))
                in.Fail(VFW_E_CORRUPT_GRAPH_FILE);
            if (in.Ok()) links.push_back(std::move(c));
        }
        if (!in.Ok()) return in.Error();

        std::vector<ComPtr<IBaseFilter>> made;
        auto undo = [&](HRESULT hr) {
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                RemoveFilterLocked(it->get());
            return hr;
        };
        for (const StoredFilter& f : stored) {
            ComPtr<IBaseFilter> filter;
            if (HRESULT hr = f.moniker.empty() ? CoCreateInstance(f.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                                                  IID_IBaseFilter, filter.put_void())
                                               : BindDeviceFilter(f.moniker, filter);
                FAILED(hr))
                return undo(hr);
            if (HRESULT hr = AddFilterLocked(filter.get(), f.name.c_str()); FAILED(hr)) return undo(hr);
            made.push_back(std::move(filter));
        }
        for (const StoredConnection& c : links) {
            ComPtr<IPin> out;
            ComPtr<IPin> inPin;
            if (FAILED(made[c.outFilter]->FindPin(c.outPin.c_str(), out.put())) || !out ||
                FAILED(made[c.inFilter]->FindPin(c.inPin.c_str(), inPin.put())) || !inPin)
                return undo(VFW_E_NOT_FOUND);
            if (DirectionOf(out.get()) != PINDIR_OUTPUT || DirectionOf(inPin.get()) != PINDIR_INPUT)
                return undo(VFW_E_CORRUPT_GRAPH_FILE);
            if (HRESULT hr = out->Connect(inPin.get(), &c.mediaType); FAILED(hr)) return undo(hr);
        }
        dirty_ = false;
        return S_OK;
    });
}

}  // namespace win
