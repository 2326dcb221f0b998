#include "platform/dshow/stock/FileWriter.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/com/ComApi.h"
#include "platform/com/Storage.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/FileSink.h"

namespace win {

namespace {

class FileWriter;

// The input pin's IStream: reading, writing and seeking in the file being
// written, as a multiplexer does to rewrite its header. It shares the pin's
// identity and has one seek position, back at 0 for each new file. While
// the writer is stopped (or after end of stream) each call opens the file of
// the last run as it is and closes it again.
// Thread contract: any thread; the calls are serialised by the writer's file
// lock, which also guards the seek position.
class PinStream final : public IStream {
public:
    explicit PinStream(FileWriter& writer) : writer_(writer) {}
    virtual ~PinStream() = default;
    PinStream(const PinStream&) = delete;
    PinStream& operator=(const PinStream&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override {
        if (ppstm != nullptr) *ppstm = nullptr;
        return E_NOTIMPL;
    }

private:
    FileWriter& writer_;
};

// The File writer. Samples of a MEDIATYPE_Stream connection that carry a
// start time are written at that byte offset, as a multiplexer's are; every
// other sample (and every sample of any other type, whose times are times,
// not places in the file) is written at the end of the file.
// Thread contract: as FileSinkFilter; the input pin's IStream from any
// thread.
class FileWriter final : public FileSinkFilter {
public:
    FileWriter() : FileSinkFilter(CLSID_FileWriter, u"in"), stream_(*this) {}

    void* FindPinInterface(REFIID riid) override {
        if (riid == IID_IStream || riid == IID_ISequentialStream) return static_cast<IStream*>(&stream_);
        return nullptr;
    }

    // The stream's work, with the file lock held (see AccessFile).
    template <class Op>
    HRESULT WithStream(Op&& op) {
        return AccessFile([&](SinkFile& file) { return op(file, position_); });
    }
    template <class Op>
    HRESULT WithStreamName(Op&& op) {
        return AccessFile([&](SinkFile& file) { return op(file, FileNameLocked()); });
    }

protected:
    void FileCreated() override {
        position_ = 0;
        byPosition_ = InputPin().CurrentMediaType().majortype == MEDIATYPE_Stream;
    }

    HRESULT WriteSample(IMediaSample* pSample, SinkFile& file) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        const LONG length = std::clamp<LONG>(pSample->GetActualDataLength(), 0, pSample->GetSize());
        if (length == 0) return S_OK;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        if (byPosition_ && SUCCEEDED(pSample->GetTime(&start, &end))) {
            if (start < 0) return E_INVALIDARG;
            return file.WriteAt(static_cast<uint64_t>(start), data, static_cast<std::size_t>(length));
        }
        return file.Append(data, static_cast<std::size_t>(length));
    }

private:
    PinStream stream_;
    // The file lock's.
    uint64_t position_ = 0;
    bool byPosition_ = false;
};

HRESULT PinStream::QueryInterface(REFIID riid, void** ppvObject) {
    return writer_.InputPin().QueryInterface(riid, ppvObject);
}
ULONG PinStream::AddRef() {
    return writer_.InputPin().AddRef();
}
ULONG PinStream::Release() {
    return writer_.InputPin().Release();
}

HRESULT PinStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return writer_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        std::size_t read = 0;
        HRESULT hr = file.ReadAt(position, static_cast<BYTE*>(pv), cb, &read);
        if (FAILED(hr)) return hr;
        position += read;
        if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(read);
        return S_OK;
    });
}

HRESULT PinStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return writer_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        HRESULT hr = file.WriteAt(position, static_cast<const BYTE*>(pv), cb);
        if (FAILED(hr)) return hr;
        position += cb;
        if (pcbWritten != nullptr) *pcbWritten = cb;
        return S_OK;
    });
}

HRESULT PinStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    if (dwOrigin != STREAM_SEEK_SET && dwOrigin != STREAM_SEEK_CUR && dwOrigin != STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    return writer_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        const uint64_t base = dwOrigin == STREAM_SEEK_SET   ? 0
                              : dwOrigin == STREAM_SEEK_CUR ? position
                                                            : file.Size();
        const int64_t move = dlibMove.QuadPart;
        constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        uint64_t target = 0;
        if (move < 0) {
            const uint64_t back =
                move == std::numeric_limits<int64_t>::min() ? kMax + 1 : static_cast<uint64_t>(-move);
            if (back > base) return STG_E_INVALIDFUNCTION;  // before the start
            target = base - back;
        } else {
            if (static_cast<uint64_t>(move) > kMax - std::min(base, kMax)) return STG_E_INVALIDFUNCTION;
            target = base + static_cast<uint64_t>(move);
        }
        position = target;
        if (plibNewPosition != nullptr) plibNewPosition->QuadPart = target;
        return S_OK;
    });
}

HRESULT PinStream::SetSize(ULARGE_INTEGER libNewSize) {
    return writer_.WithStream([&](SinkFile& file, uint64_t&) { return file.SetSize(libNewSize.QuadPart); });
}

HRESULT PinStream::Commit(DWORD) {
    return writer_.WithStream([&](SinkFile& file, uint64_t&) { return file.Flush(); });
}

HRESULT PinStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    return writer_.WithStreamName([&](SinkFile& file, const std::u16string& name) -> HRESULT {
        STATSTG stat{};
        stat.type = STGTY_STREAM;
        stat.cbSize.QuadPart = file.Size();
        stat.grfMode = STGM_READWRITE;
        if ((grfStatFlag & STATFLAG_NONAME) == 0) {
            auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
            if (text == nullptr) return STG_E_INSUFFICIENTMEMORY;
            std::copy(name.begin(), name.end(), text);
            text[name.size()] = u'\0';
            stat.pwcsName = text;
        }
        *pstatstg = stat;
        return S_OK;
    });
}

}  // namespace

void RegisterFileWriter() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_FileWriter;
        entry.factory = ComClassFactory<FileWriter>();
        entry.friendlyName = u"File writer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {
            RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Stream, GUID_NULL}}, true, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
