/*
 * Records a pin's samples in a file that lives as long as one run of the filter. Pause creates the
 * file before the state changes, Receive takes each sample through the pin's base checks to the
 * derived WriteSample, and EndOfStream or Stop lets FinishFile add its trailer and closes it. The
 * pin's stream works on the same descriptor and seek position under the file lock, or reopens the
 * last path when the file is closed. Locks are taken in the order filter, streaming, file, and two
 * atomic flags keep the completion and failure events from being sent twice.
 */
#include "platform/dshow/stock/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/com/ComApi.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

namespace win {

namespace {

HRESULT FromErrno(int err) {
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
}

// The largest offset a write may reach (off_t is signed).
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

// ---- SinkFile ----------------------------------------------------------------

SinkFile::~SinkFile() {
    Close();
}

// Whatever was open is closed first, so a failed call leaves the object closed with size 0, not on
// the former file.
HRESULT SinkFile::Create(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        // With O_CREAT a missing name means a missing folder on the way.
        return err == ENOENT || err == ENOTDIR ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : FromErrno(err);
    }
    fd_ = fd;
    size_ = 0;
    return S_OK;
}

// Nothing is truncated here: the size comes from the file itself, so a later Append continues
// after the bytes already there.
HRESULT SinkFile::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return err == ENOENT ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : FromErrno(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return FromErrno(err);
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return S_OK;
}

HRESULT SinkFile::Close() {
    if (fd_ < 0) return S_OK;
    const int fd = fd_;
    // Cleared before the system call, so the object counts as closed whatever close returns and
    // the destructor cannot close the same descriptor number again.
    fd_ = -1;
    size_ = 0;
    // The descriptor is gone even when close reports an error; it is not retried.
    return ::close(fd) == 0 ? S_OK : FromErrno(errno);
}

HRESULT SinkFile::WriteAt(uint64_t offset, const BYTE* data, std::size_t size) {
    if (fd_ < 0) return E_UNEXPECTED;
    if (size == 0) return S_OK;
    if (data == nullptr) return E_POINTER;
    // Subtracting instead of adding keeps the test itself from wrapping. At an offset of
    // kMaxOffset - 10, a size of 10 passes and 11 is refused.
    if (offset > kMaxOffset || size > kMaxOffset - offset) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    std::size_t done = 0;
    while (done < size) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped: of
        // 1000 bytes for offset 500, if 600 are taken, the next call writes 400 at offset 1100.
        // The descriptor's own file position is neither used nor moved.
        const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // The pieces written before the error did grow the file, so the size takes them in and
            // the next Append lands after them.
            size_ = std::max(size_, offset + done);
            return FromErrno(err);
        }
        if (n == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        done += static_cast<std::size_t>(n);
    }
    // Rewriting inside the file leaves the size alone: 40 bytes at offset 0 of a 1000 byte file
    // keep it at 1000. Writing beyond the end raises it to the end of the new bytes.
    size_ = std::max(size_, offset + size);
    return S_OK;
}

HRESULT SinkFile::ReadAt(uint64_t offset, BYTE* data, std::size_t size, std::size_t* read) {
    if (read != nullptr) *read = 0;
    if (fd_ < 0) return E_UNEXPECTED;
    if (size == 0) return S_OK;
    if (data == nullptr) return E_POINTER;
    if (offset > kMaxOffset) return S_OK;  // past any end
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        // Zero means the end of the file; the short count goes back with S_OK, not as an error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (read != nullptr) *read = done;
    return S_OK;
}

HRESULT SinkFile::SetSize(uint64_t size) {
    if (fd_ < 0) return E_UNEXPECTED;
    if (size > kMaxOffset) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno);
    // Changed only after the system agreed, so Append never works from a size the file does not
    // have.
    size_ = size;
    return S_OK;
}

HRESULT SinkFile::Flush() {
    if (fd_ < 0) return E_UNEXPECTED;
    return ::fdatasync(fd_) == 0 ? S_OK : FromErrno(errno);
}

// ---- FileSinkStream ----------------------------------------------------------

HRESULT FileSinkStream::QueryInterface(REFIID riid, void** ppvObject) {
    // The stream is a member of the filter with no reference count of its own. Handing all three
    // IUnknown methods to the pin means a reference held on the stream keeps the pin's count up,
    // and both answer for one COM object.
    return sink_.InputPin().QueryInterface(riid, ppvObject);
}
ULONG FileSinkStream::AddRef() {
    return sink_.InputPin().AddRef();
}
ULONG FileSinkStream::Release() {
    return sink_.InputPin().Release();
}

HRESULT FileSinkStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return sink_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        std::size_t read = 0;
        HRESULT hr = file.ReadAt(position, static_cast<BYTE*>(pv), cb, &read);
        if (FAILED(hr)) return hr;
        // Moves by what was really read, so a read at the end returns S_OK with 0 bytes and leaves
        // the position in place.
        position += read;
        if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(read);
        return S_OK;
    });
}

HRESULT FileSinkStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return sink_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        // A failed write leaves the position unchanged and the reported count at 0, even when part
        // of the data had reached the file.
        HRESULT hr = file.WriteAt(position, static_cast<const BYTE*>(pv), cb);
        if (FAILED(hr)) return hr;
        position += cb;
        if (pcbWritten != nullptr) *pcbWritten = cb;
        return S_OK;
    });
}

// The new position may lie past the end of the file; seeking alone does not change the size, only
// a later write there does.
HRESULT FileSinkStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    if (dwOrigin != STREAM_SEEK_SET && dwOrigin != STREAM_SEEK_CUR && dwOrigin != STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    return sink_.WithStream([&](SinkFile& file, uint64_t& position) -> HRESULT {
        const uint64_t base = dwOrigin == STREAM_SEEK_SET   ? 0
                              : dwOrigin == STREAM_SEEK_CUR ? position
                                                            : file.Size();
        const int64_t move = dlibMove.QuadPart;
        constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        uint64_t target = 0;
        if (move < 0) {
            // Negating the smallest int64_t would overflow, so its magnitude, kMax + 1, is given
            // directly. For an ordinary move of -30 from base 100, back is 30 and the target 70; a
            // move of -101 is refused.
            const uint64_t back =
                move == std::numeric_limits<int64_t>::min() ? kMax + 1 : static_cast<uint64_t>(-move);
            if (back > base) return STG_E_INVALIDFUNCTION;  // before the start
            target = base - back;
        } else {
            // Keeps the target within int64_t. The min stops the subtraction from wrapping should
            // base be above kMax; in that case only a move of 0 passes.
            if (static_cast<uint64_t>(move) > kMax - std::min(base, kMax)) return STG_E_INVALIDFUNCTION;
            target = base + static_cast<uint64_t>(move);
        }
        position = target;
        if (plibNewPosition != nullptr) plibNewPosition->QuadPart = target;
        return S_OK;
    });
}

HRESULT FileSinkStream::SetSize(ULARGE_INTEGER libNewSize) {
    // The seek position stays where it was, even when the file becomes shorter than it.
    return sink_.WithStream([&](SinkFile& file, uint64_t&) { return file.SetSize(libNewSize.QuadPart); });
}

HRESULT FileSinkStream::Commit(DWORD) {
    // The commit flags are not looked at: each commit waits for fdatasync, since the writes
    // themselves have already gone to the system.
    return sink_.WithStream([&](SinkFile& file, uint64_t&) { return file.Flush(); });
}

HRESULT FileSinkStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    return sink_.AccessFile([&](SinkFile& file) -> HRESULT {
        // The name of the last created file, which can differ from the one SetFileName has stored
        // for the next run.
        const std::u16string& name = sink_.FileNameLocked();
        STATSTG stat{};
        stat.type = STGTY_STREAM;
        stat.cbSize.QuadPart = file.Size();
        stat.grfMode = STGM_READWRITE;
        if ((grfStatFlag & STATFLAG_NONAME) == 0) {
            // The caller owns this text and releases it with CoTaskMemFree. The record is built in
            // a local first, so running out of memory leaves the caller's one cleared.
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

// ---- FileSinkInputPin ------------------------------------------------------------

FileSinkInputPin::FileSinkInputPin(FileSinkFilter& filter, std::u16string name)
    : BaseInputPin(filter, std::move(name)), sink_(filter) {}

HRESULT FileSinkInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return sink_.CheckMediaType(mt);
}
HRESULT FileSinkInputPin::Receive(IMediaSample* pSample) {
    return sink_.Receive(pSample);
}
HRESULT FileSinkInputPin::EndOfStream() {
    return sink_.EndOfStream();
}
HRESULT FileSinkInputPin::BeginFlush() {
    return sink_.BeginFlush();
}
HRESULT FileSinkInputPin::EndFlush() {
    return sink_.EndFlush();
}

void* FileSinkInputPin::FindInterface(REFIID riid) {
    // Asked first, so a derived sink's FindPinInterface cannot replace the pin's IStream; it does
    // come before the base pin's own interfaces.
    if (riid == IID_IStream || riid == IID_ISequentialStream) return sink_.PinStream();
    if (void* found = sink_.FindPinInterface(riid); found != nullptr) return found;
    return BaseInputPin::FindInterface(riid);
}

// ---- FileSinkFilter ----------------------------------------------------------------

FileSinkFilter::FileSinkFilter(const CLSID& clsid, std::u16string pinName) : BaseFilter(clsid) {
    input_ = AddPin<FileSinkInputPin>(*this, std::move(pinName));
}

void* FileSinkFilter::FindInterface(REFIID riid) {
    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
        return static_cast<IFileSinkFilter2*>(this);
    return BaseFilter::FindInterface(riid);
}

HRESULT FileSinkFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    if (pszFileName == nullptr) return E_POINTER;
    try {
        // Both copies are made before the lock is taken and the members change, so running out of
        // memory leaves the earlier name and type whole. A file already being written is not
        // affected, as Pause keeps its own copy of the path.
        std::u16string name(pszFileName);
        AmMediaType type;
        if (pmt != nullptr) {
            type = *pmt;
            // The assignment returns no result, so a format size that differs from the source is
            // how a failed copy of the format block shows.
            if (type.cbFormat != pmt->cbFormat) return E_OUTOFMEMORY;
        }
        std::lock_guard lock(FilterLock());
        name_ = std::move(name);
        hasName_ = true;
        nameType_ = std::move(type);
        hasNameType_ = pmt != nullptr;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT FileSinkFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (ppszFileName == nullptr) return E_POINTER;
    *ppszFileName = nullptr;
    if (pmt != nullptr) *pmt = AM_MEDIA_TYPE();
    std::lock_guard lock(FilterLock());
    if (!hasName_) return E_FAIL;
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::copy(name_.begin(), name_.end(), text);
    text[name_.size()] = u'\0';
    if (pmt != nullptr && hasNameType_) {
        // The name is handed over only after the type was copied; on failure it is freed here and
        // the caller's pointer stays null.
        if (HRESULT hr = CopyMediaType(pmt, &nameType_); FAILED(hr)) {
            CoTaskMemFree(text);
            return hr;
        }
    }
    *ppszFileName = text;
    return S_OK;
}

HRESULT FileSinkFilter::SetMode(DWORD dwFlags) {
    if ((dwFlags & ~AM_FILE_OVERWRITE) != 0) return E_INVALIDARG;
    std::lock_guard lock(FilterLock());
    mode_ = dwFlags;
    return S_OK;
}

HRESULT FileSinkFilter::GetMode(DWORD* pdwFlags) {
    if (pdwFlags == nullptr) return E_POINTER;
    std::lock_guard lock(FilterLock());
    *pdwFlags = mode_;
    return S_OK;
}

HRESULT FileSinkFilter::Pause() {
    std::lock_guard lock(FilterLock());
    // Only the step from Stopped starts a new file. Going from Running back to Paused keeps the
    // open one and its contents.
    if (IsStopped() && input_->IsConnected()) {
        try {
            // The name reaches the system only through its exact Linux form.
            const std::string path = hasName_ ? FileNameToNative(name_) : std::string();
            if (path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
            std::lock_guard fileLock(fileMutex_);
            if (HRESULT hr = file_.Create(path); FAILED(hr)) return hr;
            // Set only once the file exists, so after a failed Create the stream and AccessFile
            // still reach the file of the run before.
            lastPath_ = path;
            lastName_ = name_;
            position_ = 0;
            // Called before the base class leaves Stopped, so a derived sink can read the
            // connection's type and set itself up ahead of the first sample.
            FileCreated();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        failureSent_.store(false);
        completeSent_.store(false);
    }
    // Comes after the file was made, so a path that cannot be created leaves the filter Stopped.
    HRESULT hr = BaseFilter::Pause();
    if (FAILED(hr)) {
        std::lock_guard fileLock(fileMutex_);
        file_.Close();
    }
    return hr;
}

HRESULT FileSinkFilter::Run(REFERENCE_TIME tStart) {
    std::lock_guard lock(FilterLock());
    HRESULT hr = BaseFilter::Run(tStart);
    if (FAILED(hr)) return hr;
    // End of stream that came while paused completes now.
    if (input_->AtEndOfStream()) SendComplete();
    return hr;
}

HRESULT FileSinkFilter::Stop() {
    std::lock_guard lock(FilterLock());
    // A second Stop returns here and does not touch the file or the flags.
    if (IsStopped()) return S_OK;
    HRESULT hr = BaseFilter::Stop();  // refuses samples from now on
    // The sample in flight is written before the file closes.
    DispatchingStreamLock held(streamLock_);
    {
        std::lock_guard fileLock(fileMutex_);
        // A file that end of stream already finished and closed is skipped, so its trailer is not
        // written twice.
        HRESULT finished = file_.IsOpen() ? FinishFile(file_) : S_OK;
        HRESULT closed = file_.Close();
        // The earliest failure is the one returned: the base class's, then the trailer's, then the
        // close's.
        if (SUCCEEDED(hr)) hr = FAILED(finished) ? finished : closed;
    }
    completeSent_.store(false);
    return hr;
}

// Serves samples that come after end of stream, for instance once a flush has ended. The file is
// opened without truncating, so they add to what the run has written.
HRESULT FileSinkFilter::EnsureOpenLocked() {
    if (file_.IsOpen()) return S_OK;
    if (lastPath_.empty()) return E_UNEXPECTED;
    return file_.Open(lastPath_);
}

void FileSinkFilter::ReportFailure(HRESULT hr) {
    // The exchange lets just the first failure through; the flag is cleared when Pause next
    // creates a file, so later failing samples in the run stay quiet.
    if (!failureSent_.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
}

void FileSinkFilter::SendComplete() {
    // Run and EndOfStream can get here from different threads; whichever exchanges the flag first
    // sends the event.
    if (!completeSent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT FileSinkFilter::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    // Goes to the base pin's Receive, since the pin's own override leads back here. Any answer but
    // S_OK, including a success code such as S_FALSE, is passed to the sender and nothing is
    // written.
    HRESULT hr = input_->CheckReceive(pSample);
    if (hr != S_OK) return hr;
    {
        std::lock_guard fileLock(fileMutex_);
        hr = EnsureOpenLocked();
        if (SUCCEEDED(hr)) hr = WriteSample(pSample, file_);
    }
    // The file lock is already released here, so the event is not sent while holding it.
    if (FAILED(hr)) ReportFailure(hr);
    return hr;
}

HRESULT FileSinkFilter::EndOfStream() {
    std::lock_guard lock(streamLock_);
    HRESULT hr = input_->CheckEndOfStream();
    if (hr != S_OK) return hr;
    {
        std::lock_guard fileLock(fileMutex_);
        // The file is closed even when its trailer fails, and the trailer's error takes precedence
        // over the close's.
        hr = file_.IsOpen() ? FinishFile(file_) : S_OK;
        const HRESULT closed = file_.Close();
        if (SUCCEEDED(hr)) hr = closed;
    }
    if (FAILED(hr)) ReportFailure(hr);
    // While paused, nothing is sent here; Run finds the pin at end of stream and sends it then.
    if (State() == State_Running) SendComplete();
    // A failure to finish the file reaches the application as the error event; the sender is still
    // told that its end of stream was accepted.
    return S_OK;
}

// The flushes take no filter lock: they may come from a streaming thread.
HRESULT FileSinkFilter::BeginFlush() {
    // The streaming lock is not taken, since a Receive may be holding it and the flush has to
    // begin without waiting for that sample.
    input_->StartFlush();
    return S_OK;
}

HRESULT FileSinkFilter::EndFlush() {
    // The sample in flight when the flush began is written first.
    DispatchingStreamLock held(streamLock_);
    // Under the streaming lock, so the pin accepts samples again only when no earlier one is still
    // being written. What is already in the file stays there.
    input_->FinishFlush();
    // The data after the flush has its own end of stream, which may report completion again.
    completeSent_.store(false);
    return S_OK;
}

}  // namespace win
