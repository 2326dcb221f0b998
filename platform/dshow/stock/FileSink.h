// The base of the sinks that write what they receive to a file (the File
// writer, the maker's dump filter): one input pin, the file named through
// IFileSinkFilter and IFileSinkFilter2, and the file's life with the
// filter's state.
//
// Pausing from Stopped (with the input connected) creates the file, or
// truncates an existing one; when that fails the state change fails with the
// system's reason as an HRESULT (HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for
// a missing folder, HRESULT_FROM_WIN32(ERROR_INVALID_NAME) for no name or a
// name without a Linux form) and nothing is created. Samples are written as
// they arrive, paused or running, without waiting for the clock. End of
// stream closes the file and reports EC_COMPLETE as a renderer does (at
// once when running, else when the filter runs); Stop closes it. A write
// that fails is answered to the sender and reported once a run as
// EC_ERRORABORT, so that a full disk does not go unnoticed.
//
// Writes are plain system calls: nothing is buffered in the process, so
// what was written is in the file at once, and a closed file is complete.
// The input pin offers IStream (Seek, Read, Write, SetSize, Stat, Commit) on
// that file, so the filter upstream can seek and rewrite what it wrote (a
// multiplexer its header, an encoder its tag); it reaches the file of the
// last run after end of stream and after Stop too, for a filter that
// finishes at its own Stop. Derived sinks reach it the same way
// (AccessFile).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/Storage.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/Interfaces_Capture.h"

namespace win {

// A file a sink writes, by its system descriptor, with its size.
// Thread contract: not thread-safe; its owner guards it.
class SinkFile {
public:
    SinkFile() = default;
    ~SinkFile();
    SinkFile(const SinkFile&) = delete;
    SinkFile& operator=(const SinkFile&) = delete;

    // Creates the file, or truncates an existing one, for reading and
    // writing. HRESULT_FROM_WIN32 of the reason when it fails.
    HRESULT Create(const std::string& path);
    // Opens an existing file as it is.
    HRESULT Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Closes the file (nothing when it is closed); the reason when the
    // system reports a failure.
    HRESULT Close();

    // Writes all the bytes at the offset, growing the file as needed.
    HRESULT WriteAt(uint64_t offset, const BYTE* data, std::size_t size);
    // Writes the bytes at the end of the file.
    HRESULT Append(const BYTE* data, std::size_t size) { return WriteAt(size_, data, size); }
    // Reads up to `size` bytes at the offset; fewer only at the end.
    HRESULT ReadAt(uint64_t offset, BYTE* data, std::size_t size, std::size_t* read);
    HRESULT SetSize(uint64_t size);
    // Asks the system to put what was written on the disk.
    HRESULT Flush();
    uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

class FileSinkFilter;

// The input pin's IStream: reading, writing and seeking in the file being
// written. It shares the pin's identity and has one seek position, back at 0
// for each new file. While the sink is stopped (or after end of stream) each
// call opens the file of the last run as it is and closes it again.
// Thread contract: any thread; the calls are serialised by the sink's file
// lock, which also guards the seek position.
class FileSinkStream final : public IStream {
public:
    explicit FileSinkStream(FileSinkFilter& sink) : sink_(sink) {}
    virtual ~FileSinkStream() = default;
    FileSinkStream(const FileSinkStream&) = delete;
    FileSinkStream& operator=(const FileSinkStream&) = delete;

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
    FileSinkFilter& sink_;
};

// The sink's input pin.
// Thread contract: as BaseInputPin; everything goes to the filter.
class FileSinkInputPin final : public BaseInputPin {
public:
    FileSinkInputPin(FileSinkFilter& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    void StartFlush() { BaseInputPin::BeginFlush(); }
    void FinishFlush() { BaseInputPin::EndFlush(); }

protected:
    void* FindInterface(REFIID riid) override;

private:
    FileSinkFilter& sink_;
};

// Thread contract: as BaseFilter; the IFileSinkFilter2 methods come from any
// thread (serialised by the filter lock). Receive and EndOfStream come from
// the upstream streaming thread and hold the streaming lock; the file is
// guarded by the file lock (lock order: filter lock, streaming lock, file
// lock). WriteSample runs with the streaming lock and the file lock held.
class FileSinkFilter : public BaseFilter, public IFileSinkFilter2 {
public:
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IFileSinkFilter. The name is kept as given and used from the next
    // Pause from Stopped on; pmt, when given, is kept for GetCurFile.
    // E_POINTER for a null name.
    HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    // The name in COM task memory, and the type given with it (a cleared
    // record when none was); E_FAIL and null before a name was set.
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    // IFileSinkFilter2: 0 or AM_FILE_OVERWRITE (E_INVALIDARG for other
    // flags). The file is truncated at each start in either mode: keeping
    // the end of an older, longer file would leave its bytes after the new
    // data.
    HRESULT SetMode(DWORD dwFlags) override;
    HRESULT GetMode(DWORD* pdwFlags) override;

    FileSinkInputPin& InputPin() const { return *input_; }

    // ---- What the pin asks ---------------------------------------------
    // Every type by default.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE&) { return S_OK; }
    // An interface the input pin offers besides its own and IStream,
    // without a reference, or nullptr (the default).
    virtual void* FindPinInterface(REFIID) { return nullptr; }
    // The input pin's IStream, without a reference.
    IStream* PinStream() { return &stream_; }
    HRESULT Receive(IMediaSample* pSample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();

protected:
    FileSinkFilter(const CLSID& clsid, std::u16string pinName);

    void* FindInterface(REFIID riid) override;

    // Writes one sample to the open file.
    virtual HRESULT WriteSample(IMediaSample* pSample, SinkFile& file) = 0;
    // The file was just created for a new run (file lock held).
    virtual void FileCreated() {}
    // The file is about to close at end of stream or at Stop, once a run
    // (file lock held): a format that ends with a trailer writes it here.
    virtual HRESULT FinishFile(SinkFile&) { return S_OK; }

    // Runs op(file) with the file lock held on the file of the last run.
    // While the file is closed (stopped, or after end of stream) it is opened
    // as it is for this call only. E_UNEXPECTED before any file was created.
    template <class Op>
    HRESULT AccessFile(Op&& op) {
        std::lock_guard lock(fileMutex_);
        if (file_.IsOpen()) return op(file_);
        if (lastPath_.empty()) return E_UNEXPECTED;
        SinkFile once;
        HRESULT hr = once.Open(lastPath_);
        if (FAILED(hr)) return hr;
        hr = op(once);
        HRESULT closed = once.Close();
        return FAILED(hr) ? hr : FAILED(closed) ? closed : hr;
    }
    // The name the file of the last run was created with (file lock held).
    const std::u16string& FileNameLocked() const { return lastName_; }

private:
    friend class FileSinkStream;

    // The stream's work, with the file lock held (see AccessFile).
    template <class Op>
    HRESULT WithStream(Op&& op) {
        return AccessFile([&](SinkFile& file) { return op(file, position_); });
    }

    // Opens the file of the run again after end of stream closed it.
    HRESULT EnsureOpenLocked();
    void ReportFailure(HRESULT hr);
    void SendComplete();

    FileSinkInputPin* input_;

    // The filter lock's.
    std::u16string name_;
    bool hasName_ = false;
    AmMediaType nameType_;
    bool hasNameType_ = false;
    DWORD mode_ = 0;

    // Held by Receive and EndOfStream; Stop and EndFlush wait on it.
    StreamingLock streamLock_;

    // The file lock's.
    std::mutex fileMutex_;
    SinkFile file_;
    std::string lastPath_;     // the Linux path of the last run's file
    std::u16string lastName_;  // its name as given
    uint64_t position_ = 0;    // the pin stream's seek position

    FileSinkStream stream_{*this};

    std::atomic<bool> completeSent_{false};
    std::atomic<bool> failureSent_{false};
};

}  // namespace win
