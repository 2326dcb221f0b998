/*
 * Keeps a compound file as a tree of elements in memory and serves it through COM storage, stream
 * and enumerator objects. Opening reads and parses the whole file at once; from then on the
 * objects work on the tree, and the file is touched again only when the complete image is written
 * back. Objects from one open share one document, whose single lock covers the tree, the open
 * counts and the stream positions. A direct storage edits its parent's tree in place, while a
 * transacted one edits a copy that Commit carries one level up. Children hold their parent
 * storage, so the root goes last and can write what is still unsaved.
 */
#include "platform/com/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/CompoundFile.h"
#include "platform/win32/WinFile.h"

namespace win {

namespace {

using cfb::Element;

// The guard at each method boundary: no exception leaves a method.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    // Bodies may use containers and strings freely, as a throw ends here as an HRESULT. Locks and
    // descriptors held in the body are released by unwinding before the error is returned.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        // Catches the rest, for example the std::length_error of a vector asked for more than it
        // can hold.
        return E_UNEXPECTED;
    }
}

// ---- Files -------------------------------------------------------------------

// The error for a name that is not there: a missing folder is told from a
// missing file, as on the platform.
HRESULT MissingError(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // Three cases: "x" has no slash and lies in ".", "/x" lies in "/", and "a/b/x" lies in "a/b".
    // If the folder cannot be examined for any reason, the answer is the missing path.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
}

// Takes the error as a value because MissingError calls stat, which may overwrite errno. The
// caller chooses the fallback, so an unlisted error reads as a read fault or a write fault
// according to what was being done.
HRESULT ErrorFromErrno(int err, const std::string& path, HRESULT otherwise) {
    switch (err) {
        case ENOENT:
            return MissingError(path);
        case ENOTDIR:
            return STG_E_PATHNOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return STG_E_ACCESSDENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return STG_E_MEDIUMFULL;
        case ENAMETOOLONG:
            return STG_E_INVALIDNAME;
        case EMFILE:
        case ENFILE:
            return STG_E_TOOMANYOPENFILES;
        case ENOMEM:
            return STG_E_INSUFFICIENTMEMORY;
        default:
            return otherwise;
    }
}

// Owns one descriptor and closes it on every way out of the scope. Copying is disabled, since two
// owners would close the same number twice, perhaps after another thread had been given it for a
// different file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        // An error of close is lost here, so a writer that must know whether its data arrived
        // calls Close itself first.
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, answering the error of close itself (0 when none).
    int Close() {
        const int result = ::close(fd_);
        // Cleared whatever close answered, so that the destructor does not close the number a
        // second time.
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Reads up to limit bytes of a regular file.
HRESULT ReadFileBytes(const std::string& path, std::size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    // Non-blocking, so that a FIFO given as the name cannot hang the call.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ErrorFromErrno(errno, path, STG_E_READFAULT);
    struct stat st {};
    // Asks about the open descriptor and not the path, so the type check holds for the very file
    // that is read, even if the name is given to another file meanwhile.
    if (::fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno, path, STG_E_READFAULT);
    // A folder can be opened for reading, so it gets as far as this check and is refused here, as
    // are FIFOs and devices.
    if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
    // The size only saves reallocations; the loop below decides how much is read, so a file that
    // grows or shrinks meanwhile is still read to its actual end. The limit keeps a signature
    // check of a few bytes from reserving room for a huge file.
    out.reserve(std::min(limit, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
    uint8_t buffer[65536];
    while (out.size() < limit) {
        // Asks for no more than is still missing from the limit, so out cannot exceed it. With a
        // limit of 8 and 5 bytes already read, at most 3 are requested.
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ErrorFromErrno(errno, path, STG_E_READFAULT);
        if (got == 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return S_OK;
}

// Replaces the file by the bytes: they go to a new file in the same folder,
// which then takes the file's place, so that a failure leaves the old file
// whole. A symbolic link is written through, and an existing file's
// permissions are kept.
HRESULT WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::string target = path;
    // Finds the file behind a link, because a rename onto the link's own name would replace the
    // link and leave the file unchanged. The call fails for a file that does not exist yet, and
    // the path is then used as given.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;

    const std::size_t slash = target.find_last_of('/');
    // Keeps the slash when the file lies directly in the root folder: "/x" gives "/", where
    // cutting at the slash would give an empty name. The new file must be in the target's folder
    // because rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    // Shared by all threads of the process, so two writers at the same time get different names;
    // the process id separates them from other processes.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary =
            folder + "/.~stg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        // O_EXCL makes an existing name an error instead of opening it, so a file left by an
        // earlier process with the same id is not overwritten; the loop then tries the next
        // number. Other errors would recur and end the attempts at once.
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) return ErrorFromErrno(errno, target, STG_E_WRITEFAULT);
    }
    if (raw < 0) return STG_E_WRITEFAULT;
    FileDescriptor fd(raw);
    // Removes the temporary file on any failure after its creation. The error arrives as an
    // argument, read before unlink can change errno.
    auto fail = [&](int err) {
        ::unlink(temporary.c_str());
        return ErrorFromErrno(err, target, STG_E_WRITEFAULT);
    };
    // The new file was created with 0666 less the umask, so an existing file's own permission bits
    // have to be set before it takes that file's place.
    if (exists) (void)::fchmod(fd.get(), st.st_mode & 07777);
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers the 6
    // from offset 4. An interrupted call is repeated from the same offset.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail(errno);
        done += static_cast<std::size_t>(put);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the file's
    // name on a new file whose contents were not yet stored.
    if (::fsync(fd.get()) != 0) return fail(errno);
    // Some file systems report a failed write only at close, so this too is checked while the old
    // file is still in place.
    if (int err = fd.Close(); err != 0) return fail(err);
    // The one step that changes what others see: a reader that opens the name gets either the
    // whole old file or the whole new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    return S_OK;
}

// ---- Modes -------------------------------------------------------------------

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
// Flags known by name but refused. The remaining known flags pass the check, though
// STGM_NOSCRATCH, STGM_NOSNAPSHOT and STGM_DIRECT_SWMR change nothing in how the storages here
// work.
constexpr DWORD kUnsupportedModes = STGM_SIMPLE | STGM_PRIORITY | STGM_DELETEONRELEASE | STGM_CONVERT;
constexpr DWORD kKnownModes = kAccessMask | kShareMask | STGM_TRANSACTED | STGM_CREATE | STGM_NOSCRATCH |
                              STGM_NOSNAPSHOT | STGM_DIRECT_SWMR | kUnsupportedModes;

// Reading is the access value 0, so it cannot be tested as a bit; both helpers instead exclude the
// one opposite mode, and read-write passes both. The invalid access value 3 would pass both as
// well, so CheckModeFlags has to run first.
bool CanRead(DWORD mode) {
    return (mode & kAccessMask) != STGM_WRITE;
}
bool CanWrite(DWORD mode) {
    return (mode & kAccessMask) != STGM_READ;
}

// The flags every mode must get right; the callers add their own rules.
HRESULT CheckModeFlags(DWORD mode) {
    if ((mode & ~kKnownModes) != 0 || (mode & kUnsupportedModes) != 0) return STG_E_INVALIDFLAG;
    // Access and sharing are numbers inside their masks, not single bits. Access 3 is no mode, and
    // sharing values above STGM_SHARE_DENY_NONE (0x40), such as 0x50, are none either. No sharing
    // value at all passes here, but CheckElementMode refuses it for elements inside a file.
    if ((mode & kAccessMask) == kAccessMask || (mode & kShareMask) > STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

// ---- Elements ----------------------------------------------------------------

// Marks an element (when self) and everything below it as taken away.
void MarkReverted(Element& element, bool self) {
    // Without self the element keeps its own state: Revert cuts off what is open below a storage
    // while the storage itself stays usable.
    element.reverted = element.reverted || self;
    // An explicit list instead of recursion, so a deeply nested tree cannot exhaust the call
    // stack. The raw pointers stay valid because the tree still owns the elements, which is why
    // callers mark first and detach afterwards.
    std::vector<Element*> pending;
    for (const auto& child : element.children)
        pending.push_back(child.get());
    while (!pending.empty()) {
        Element* e = pending.back();
        pending.pop_back();
        e->reverted = true;
        for (const auto& child : e->children)
            pending.push_back(child.get());
    }
}

// Gives `to` a copy of what `from` holds (children, bytes, class, state bits).
void AssignContent(Element& to, const Element& from) {
    // The copy is complete before `to` is touched, so running out of memory leaves `to` as it was.
    // Its name, open count and reverted mark are not assigned: they belong to the element's place
    // in its own tree and to the objects that have it open.
    std::shared_ptr<Element> copy = cfb::CopyElement(from);
    to.children = std::move(copy->children);
    to.data = std::move(copy->data);
    to.clsid = from.clsid;
    to.stateBits = from.stateBits;
    to.creationTime = from.creationTime;
    to.modifiedTime = from.modifiedTime;
}

// Splits a 64-bit time into the low half and then the high half: 0x0000000100000002 becomes {2,
// 1}.
FILETIME ToFileTime(uint64_t t) {
    return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// A task-memory copy of a name, terminated; nullptr when memory runs out.
LPOLESTR TaskMemoryString(std::u16string_view s) {
    // One unit more than the name for the terminator: 3 characters take 4 units, 8 bytes. Whoever
    // receives the string frees it with CoTaskMemFree.
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (p == nullptr) return nullptr;
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = u'\0';
    return p;
}

// What Stat tells of one element.
struct ElementInfo {
    std::u16string name;
    DWORD type = STGTY_STREAM;
    uint64_t size = 0;
    CLSID clsid{};
    DWORD stateBits = 0;
    uint64_t creationTime = 0;
    uint64_t modifiedTime = 0;

    static ElementInfo Of(const Element& e) {
        // The values go in by position, so their order must follow the order of the fields above.
        return {e.name,        e.isStorage ? STGTY_STORAGE : STGTY_STREAM,
                e.data.size(), e.clsid,
                e.stateBits,   e.creationTime,
                e.modifiedTime};
    }

    HRESULT Fill(STATSTG* stat, DWORD mode, DWORD flag) const {
        *stat = STATSTG{};
        // With STATFLAG_NONAME the name stays null from the clearing above, and the caller has
        // nothing to free. If the copy of the name fails, the caller likewise finds a null name.
        if ((flag & STATFLAG_NONAME) == 0) {
            stat->pwcsName = TaskMemoryString(name);
            if (stat->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
        }
        stat->type = type;
        stat->cbSize.QuadPart = size;
        stat->mtime = ToFileTime(modifiedTime);
        stat->ctime = ToFileTime(creationTime);
        stat->grfMode = mode;
        stat->clsid = clsid;
        stat->grfStateBits = stateBits;
        return S_OK;
    }
};

// The state one open file shares among all its objects.
struct Document {
    // Not recursive, so the private helpers expect it to be held and do not take it. The
    // destructors of streams and storages do take it, so the last reference to one must not be
    // released while it is held.
    std::mutex mutex;
    std::u16string name;  // as the caller gave it
    std::string path;
    // With a direct root this is the same tree its storages edit, so writing it saves their
    // changes. A transacted root edits a copy, and its Commit writes that copy instead.
    std::shared_ptr<Element> root;  // the root storage's working tree
    bool dirty = false;             // changes not yet written by a direct root
};

// Writes the document if it changed. Called with its lock held.
HRESULT FlushDocument(Document& doc) {
    if (!doc.dirty) return S_OK;
    const std::vector<uint8_t> bytes = cfb::WriteCompoundFile(*doc.root);
    if (HRESULT hr = WriteWholeFile(doc.path, bytes); FAILED(hr)) return hr;
    // Cleared only after the file has been replaced, so after a failure the next Commit, or the
    // root's destructor, tries again.
    doc.dirty = false;
    return S_OK;
}

// ---- Enumerator ----------------------------------------------------------------

// A snapshot of a storage's elements.
//
// Thread contract: any thread; one lock guards the position.
class ElementEnumerator final : public ComObject<IEnumSTATSTG> {
public:
    ElementEnumerator(std::shared_ptr<const std::vector<ElementInfo>> elements, std::size_t position)
        : elements_(std::move(elements)), position_(position) {}

    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override {
        return Guarded([&]() -> HRESULT {
            if (pceltFetched) *pceltFetched = 0;
            // A caller who passes no count can learn the result only from the return code, which
            // is enough for one element but not for several.
            if (rgelt == nullptr || (pceltFetched == nullptr && celt != 1)) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(mutex_);
            ULONG fetched = 0;
            // With 3 elements and the position at 2, a request for 5 fills one entry, reports 1
            // and answers S_FALSE.
            while (fetched < celt && position_ < elements_->size()) {
                if (HRESULT hr = (*elements_)[position_].Fill(&rgelt[fetched], 0, STATFLAG_DEFAULT);
                    FAILED(hr)) {
                    // The call fails as a whole and reports a count of 0, so the caller would not
                    // know of the names already allocated; they are freed here.
                    for (ULONG i = 0; i < fetched; ++i)
                        CoTaskMemFree(rgelt[i].pwcsName);
                    return hr;
                }
                ++fetched;
                ++position_;
            }
            if (pceltFetched) *pceltFetched = fetched;
            return fetched == celt ? S_OK : S_FALSE;
        });
    }

    HRESULT Skip(ULONG celt) override {
        std::lock_guard lock(mutex_);
        // The position does not pass the size, so this cannot wrap. From position 1 of 3, a skip
        // of 5 finds 2 left, stops at 3 and answers S_FALSE.
        const std::size_t left = elements_->size() - position_;
        position_ += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumSTATSTG** ppenum) override {
        return Guarded([&]() -> HRESULT {
            // The clone shares the unchanging snapshot and copies only the position, so it lists
            // the same elements and then moves independently.
            if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(mutex_);
            *ppenum = MakeCom<ElementEnumerator>(elements_, position_).Detach();
            return S_OK;
        });
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const std::vector<ElementInfo>> elements_;
    std::size_t position_;
};

// ---- Storage -------------------------------------------------------------------

// A stream of a compound file.
//
// Thread contract: any thread; the document's lock guards the bytes and the
// seek position.
class CompoundStream final : public ComObject<IStream> {
public:
    // Called with the document's lock held.
    CompoundStream(std::shared_ptr<Document> doc, ComPtr<IStorage> parent, std::shared_ptr<Element> element,
                   DWORD mode, bool toFile, uint64_t position)
        : doc_(std::move(doc)),
          parent_(std::move(parent)),
          element_(std::move(element)),
          mode_(mode),
          toFile_(toFile),
          position_(position) {
        // A count above 0 makes OpenElement and CreateElement refuse the element. The destructor
        // takes it back, so each stream object, clones included, accounts for one.
        ++element_->openCount;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(doc_->mutex);
        if (element_->reverted) return STG_E_REVERTED;
        if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
        const std::vector<uint8_t>& data = element_->data;
        // Seek may leave the position beyond the end, where the subtraction would wrap, so that
        // case is tested first and reads 0 bytes with S_OK. With 10 bytes, position 8 and a
        // request for 5, n is 2 and the position becomes 10.
        const std::size_t n =
            position_ < data.size() ? std::min<std::size_t>(cb, data.size() - position_) : 0;
        if (n > 0) std::memcpy(pv, data.data() + position_, n);
        position_ += n;
        if (pcbRead) *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        return Guarded([&]() -> HRESULT {
            if (pcbWritten) *pcbWritten = 0;
            if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(doc_->mutex);
            if (element_->reverted) return STG_E_REVERTED;
            if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
            // Leaves before the resize, so writing nothing at a position beyond the end does not
            // lengthen the stream.
            if (cb == 0) return S_OK;
            // Cannot wrap: Seek keeps positions within INT64_MAX, and cb has only 32 bits.
            const uint64_t end = position_ + cb;
            if (end > cfb::kMaxStreamSize) return STG_E_MEDIUMFULL;
            std::vector<uint8_t>& data = element_->data;
            // resize fills a gap with zeros: 5 bytes written at position 20 of a 10-byte stream
            // make it 25 long, with zeros in 10 to 19. If memory runs out it throws before the
            // position or the dirty mark changes. A write is therefore done entirely or not at
            // all.
            if (end > data.size()) data.resize(static_cast<std::size_t>(end));
            std::memcpy(data.data() + position_, pv, cb);
            position_ = end;
            doc_->dirty = true;
            if (pcbWritten) *pcbWritten = cb;
            return S_OK;
        });
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard lock(doc_->mutex);
        if (element_->reverted) return STG_E_REVERTED;
        uint64_t from = 0;
        switch (dwOrigin) {
            case STREAM_SEEK_SET:
                break;
            case STREAM_SEEK_CUR:
                from = position_;
                break;
            case STREAM_SEEK_END:
                from = element_->data.size();
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        // Positions stay within 0 .. INT64_MAX.
        const int64_t move = dlibMove.QuadPart;
        // Negating the smallest int64_t would overflow, so 1 is added before the negation and
        // again afterwards as unsigned. For a move of -5 that is 4 + 1 = 5, which is refused when
        // the start is 3.
        if (move < 0 && static_cast<uint64_t>(-(move + 1)) + 1 > from) return STG_E_INVALIDFUNCTION;
        // Compares with the room left instead of adding first, as the sum might already be out of
        // range. The end of the data is no limit: a position beyond it is allowed, and Write fills
        // the gap.
        if (move > 0 && static_cast<uint64_t>(move) > static_cast<uint64_t>(INT64_MAX) - from)
            return STG_E_INVALIDFUNCTION;
        position_ =
            move < 0 ? from - (static_cast<uint64_t>(-(move + 1)) + 1) : from + static_cast<uint64_t>(move);
        if (plibNewPosition) plibNewPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        return Guarded([&]() -> HRESULT {
            std::lock_guard lock(doc_->mutex);
            if (element_->reverted) return STG_E_REVERTED;
            if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
            if (libNewSize.QuadPart > cfb::kMaxStreamSize) return STG_E_MEDIUMFULL;
            // Growth is filled with zeros. The seek position is not moved, so after shrinking it
            // may lie beyond the end, which Read and Write both allow for.
            element_->data.resize(static_cast<std::size_t>(libNewSize.QuadPart));
            doc_->dirty = true;
            return S_OK;
        });
    }

    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        return Guarded([&]() -> HRESULT {
            if (pcbRead) pcbRead->QuadPart = 0;
            if (pcbWritten) pcbWritten->QuadPart = 0;
            if (pstm == nullptr) return STG_E_INVALIDPOINTER;
            uint64_t read = 0;
            uint64_t written = 0;
            // Each way out after this point reports the counts reached so far, so a caller can
            // tell how much was copied before a failure.
            auto finish = [&](HRESULT hr) {
                if (pcbRead) pcbRead->QuadPart = read;
                if (pcbWritten) pcbWritten->QuadPart = written;
                return hr;
            };
            // Chunk by chunk, the lock released while the target writes (it
            // may be a stream of this very file).
            std::vector<uint8_t> chunk;
            // Copying 100000 bytes takes a chunk of 65536 and one of 34464. A request larger than
            // the rest of the stream ends at n == 0 and is a success; the caller sees the shorter
            // count.
            for (uint64_t left = cb.QuadPart; left > 0;) {
                {
                    std::lock_guard lock(doc_->mutex);
                    // Checked again for every chunk, because another thread may have destroyed the
                    // element, or written to it or moved the position, while the lock was
                    // released.
                    if (element_->reverted) return finish(STG_E_REVERTED);
                    if (!CanRead(mode_)) return finish(STG_E_ACCESSDENIED);
                    const std::vector<uint8_t>& data = element_->data;
                    const uint64_t available = position_ < data.size() ? data.size() - position_ : 0;
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<uint64_t>({left, available, 65536}));
                    if (n == 0) break;
                    // The bytes are copied out because the element's vector may be reallocated or
                    // shortened once the lock is gone.
                    chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(position_),
                                 data.begin() + static_cast<std::ptrdiff_t>(position_ + n));
                    position_ += n;
                }
                read += chunk.size();
                left -= chunk.size();
                ULONG put = 0;
                const HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &put);
                written += put;
                if (FAILED(hr)) return finish(hr);
            }
            return finish(S_OK);
        });
    }

    HRESULT Commit(DWORD) override {
        return Guarded([&]() -> HRESULT {
            std::lock_guard lock(doc_->mutex);
            if (element_->reverted) return STG_E_REVERTED;
            // On a direct path this writes the complete document, including changes made through
            // other streams. Below a transacted storage nothing is written, as the change waits
            // for that storage's Commit.
            return toFile_ ? FlushDocument(*doc_) : S_OK;
        });
    }

    HRESULT Revert() override {
        std::lock_guard lock(doc_->mutex);
        // A stream has no transaction of its own, so there is nothing to undo; only an enclosing
        // transacted storage can take its writes back.
        return element_->reverted ? STG_E_REVERTED : S_OK;
    }

    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        return Guarded([&]() -> HRESULT {
            if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(doc_->mutex);
            if (element_->reverted) return STG_E_REVERTED;
            return ElementInfo::Of(*element_).Fill(pstatstg, mode_, grfStatFlag);
        });
    }

    HRESULT Clone(IStream** ppstm) override {
        return Guarded([&]() -> HRESULT {
            if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
            *ppstm = nullptr;
            // The clone works on the same element with its own seek position, starting from the
            // current one. It does not pass through OpenElement, which would refuse an element
            // already open; the element stays closed to new opens until both streams are gone.
            std::lock_guard lock(doc_->mutex);
            if (element_->reverted) return STG_E_REVERTED;
            *ppstm = MakeCom<CompoundStream>(doc_, parent_, element_, mode_, toFile_, position_).Detach();
            return S_OK;
        });
    }

protected:
    ~CompoundStream() override {
        // The lock covers this body only and is released before the members are destroyed. That
        // order matters: dropping parent_ may destroy the storage, whose destructor takes the same
        // lock.
        std::lock_guard lock(doc_->mutex);
        --element_->openCount;
    }

private:
    std::shared_ptr<Document> doc_;
    ComPtr<IStorage> parent_;  // kept alive while the stream is open
    std::shared_ptr<Element> element_;
    const DWORD mode_;
    const bool toFile_;  // a change reaches the file with no transaction between
    uint64_t position_;  // guarded by doc_->mutex
};

// A storage of a compound file: the root or a sub-storage.
//
// Thread contract: any thread; the document's lock guards the tree.
class CompoundStorage final : public ComObject<IStorage> {
public:
    // The root, over a tree read or made. Nothing else refers to the document yet.
    static ComPtr<CompoundStorage> Root(std::u16string name, std::string path, std::shared_ptr<Element> tree,
                                        DWORD mode) {
        auto doc = std::make_shared<Document>();
        doc->name = std::move(name);
        doc->path = std::move(path);
        doc->root = tree;
        std::lock_guard lock(doc->mutex);
        return MakeCom<CompoundStorage>(std::move(doc), nullptr, std::move(tree), mode);
    }

    // Called with the document's lock held. `element` is the element opened:
    // the root's tree, or an element of the parent's tree.
    CompoundStorage(std::shared_ptr<Document> doc, ComPtr<CompoundStorage> parent,
                    std::shared_ptr<Element> element, DWORD mode)
        : doc_(std::move(doc)),
          parent_(std::move(parent)),
          mode_(mode),
          transacted_((mode & STGM_TRANSACTED) != 0),
          toFile_(!transacted_ && (!parent_ || parent_->toFile_)) {
        // The count goes on the element in the parent's tree, also for a transacted storage, since
        // that is where the parent looks when it is asked to open the name again.
        if (parent_) {
            opened_ = element;
            ++opened_->openCount;
        }
        if (transacted_) {
            // Changes are made on a copy; Commit copies them back.
            node_ = cfb::CopyElement(*element);
            // A sub-storage commits into the live element of its parent's tree, so base_ is that
            // element itself. The root has no tree above it and keeps a private copy of the last
            // committed state for Revert.
            base_ = parent_ ? element : cfb::CopyElement(*element);
        } else {
            node_ = std::move(element);
        }
    }

    HRESULT CreateStream(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                         IStream** ppstm) override {
        return Guarded([&]() -> HRESULT {
            if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
            *ppstm = nullptr;
            if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
            std::lock_guard lock(doc_->mutex);
            std::shared_ptr<Element> element;
            // The element is in the tree, and the document marked as changed, before the stream
            // object exists.
            if (HRESULT hr = CreateElement(pwcsName, grfMode, false, element); FAILED(hr)) return hr;
            *ppstm = MakeCom<CompoundStream>(doc_, this, std::move(element), grfMode, toFile_, 0).Detach();
            return S_OK;
        });
    }

    HRESULT OpenStream(LPCOLESTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                       IStream** ppstm) override {
        return Guarded([&]() -> HRESULT {
            if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
            *ppstm = nullptr;
            if (reserved1 != nullptr || reserved2 != 0) return STG_E_INVALIDPARAMETER;
            std::lock_guard lock(doc_->mutex);
            std::shared_ptr<Element> element;
            if (HRESULT hr = OpenElement(pwcsName, grfMode, false, element); FAILED(hr)) return hr;
            *ppstm = MakeCom<CompoundStream>(doc_, this, std::move(element), grfMode, toFile_, 0).Detach();
            return S_OK;
        });
    }

    HRESULT CreateStorage(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                          IStorage** ppstg) override {
        return Guarded([&]() -> HRESULT {
            if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
            *ppstg = nullptr;
            if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
            std::lock_guard lock(doc_->mutex);
            std::shared_ptr<Element> element;
            if (HRESULT hr = CreateElement(pwcsName, grfMode, true, element); FAILED(hr)) return hr;
            *ppstg = MakeCom<CompoundStorage>(doc_, this, std::move(element), grfMode).Detach();
            return S_OK;
        });
    }

    HRESULT OpenStorage(LPCOLESTR pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                        DWORD reserved, IStorage** ppstg) override {
        return Guarded([&]() -> HRESULT {
            if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
            *ppstg = nullptr;
            if (pstgPriority != nullptr || snbExclude != nullptr) return E_NOTIMPL;
            if (reserved != 0) return STG_E_INVALIDPARAMETER;
            std::lock_guard lock(doc_->mutex);
            std::shared_ptr<Element> element;
            if (HRESULT hr = OpenElement(pwcsName, grfMode, true, element); FAILED(hr)) return hr;
            *ppstg = MakeCom<CompoundStorage>(doc_, this, std::move(element), grfMode).Detach();
            return S_OK;
        });
    }

    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override { return E_NOTIMPL; }

    HRESULT Commit(DWORD) override {
        return Guarded([&]() -> HRESULT {
            std::lock_guard lock(doc_->mutex);
            if (Reverted()) return STG_E_REVERTED;
            // Changes of a direct storage are already in its parent's tree. They are written out
            // only if no storage above is transacted; otherwise they wait for that one's Commit.
            if (!transacted_) return toFile_ ? FlushDocument(*doc_) : S_OK;
            // A read-only storage refuses to create or destroy elements and to open any for
            // writing, so its copy has nothing to carry over.
            if (!CanWrite(mode_)) return S_OK;
            if (!parent_) {
                const std::vector<uint8_t> bytes = cfb::WriteCompoundFile(*node_);
                // The file comes first and the new base afterwards, so after a failed write Revert
                // still returns to the last state that was saved, and Commit can be tried again
                // with the changes intact.
                if (HRESULT hr = WriteWholeFile(doc_->path, bytes); FAILED(hr)) return hr;
                base_ = cfb::CopyElement(*node_);
                return S_OK;
            }
            // Moves the changes up one level. Replacing the children here disturbs no open object,
            // because while this storage is open the parent refuses to open the element again, and
            // this storage's own streams work on node_.
            AssignContent(*base_, *node_);
            doc_->dirty = true;
            // Under a direct path the change is written at once. If the parent, or a storage above
            // it, is transacted, it becomes part of that transaction and can still be reverted
            // there.
            return parent_->toFile_ ? FlushDocument(*doc_) : S_OK;
        });
    }

    HRESULT Revert() override {
        return Guarded([&]() -> HRESULT {
            std::lock_guard lock(doc_->mutex);
            if (Reverted()) return STG_E_REVERTED;
            if (!transacted_) return S_OK;
            // Has to come before the content is replaced: open streams and storages below hold
            // elements that are about to leave the tree. Marked, they answer STG_E_REVERTED
            // instead of taking writes that no Commit would pick up.
            MarkReverted(*node_, false);
            AssignContent(*node_, *base_);
            return S_OK;
        });
    }

    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) override {
        return Guarded([&]() -> HRESULT {
            if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
            *ppenum = nullptr;
            if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
            std::lock_guard lock(doc_->mutex);
            if (Reverted()) return STG_E_REVERTED;
            // The details are copied under the lock, so the enumerator works without the document,
            // and later changes to the storage do not appear in it.
            auto elements = std::make_shared<std::vector<ElementInfo>>();
            for (const auto& child : node_->children)
                elements->push_back(ElementInfo::Of(*child));
            std::sort(elements->begin(), elements->end(), [](const ElementInfo& a, const ElementInfo& b) {
                return cfb::CompareNames(a.name, b.name) < 0;
            });
            *ppenum = MakeCom<ElementEnumerator>(std::move(elements), 0).Detach();
            return S_OK;
        });
    }

    HRESULT DestroyElement(LPCOLESTR pwcsName) override {
        return Guarded([&]() -> HRESULT {
            if (pwcsName == nullptr) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(doc_->mutex);
            if (Reverted()) return STG_E_REVERTED;
            if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
            auto it = Find(pwcsName);
            if (it == node_->children.end()) return STG_E_FILENOTFOUND;
            // Unlike creation over an existing name, this does not refuse an open element. Objects
            // that have it open keep it in memory through their own reference and find the mark at
            // their next call, so the marking precedes the erase.
            MarkReverted(**it, true);
            node_->children.erase(it);
            doc_->dirty = true;
            return S_OK;
        });
    }

    HRESULT RenameElement(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT SetClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        return Guarded([&]() -> HRESULT {
            if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
            std::lock_guard lock(doc_->mutex);
            if (Reverted()) return STG_E_REVERTED;
            // Describes the working copy, so a transacted storage tells of its uncommitted state.
            // The root answers with the file name the caller gave, as its element's name is not
            // used for that.
            ElementInfo info = ElementInfo::Of(*node_);
            info.size = 0;
            if (!parent_) info.name = doc_->name;
            return info.Fill(pstatstg, mode_, grfStatFlag);
        });
    }

protected:
    ~CompoundStorage() override {
        // Uncommitted changes of a transacted storage end here with its copy. A direct sub-storage
        // writes nothing: it holds its parent, so the root is destroyed later and still finds the
        // document marked as changed.
        std::lock_guard lock(doc_->mutex);
        if (opened_) --opened_->openCount;
        // A direct root writes what is left at the latest now; there is no
        // one to tell of a failure, so Commit is the call that reports it.
        if (!parent_ && toFile_) (void)Guarded([&] { return FlushDocument(*doc_); });
    }

private:
    // Both are needed for a transacted storage: the parent marks the element in its own tree, and
    // that mark does not reach the copy in node_. In a direct sub-storage the two are the same
    // element.
    bool Reverted() const { return (opened_ && opened_->reverted) || node_->reverted; }

    // Expects the lock to be held. The iterator is valid only until the list of children changes.
    std::vector<std::shared_ptr<Element>>::iterator Find(std::u16string_view name) {
        return std::find_if(node_->children.begin(), node_->children.end(),
                            [&](const auto& child) { return cfb::CompareNames(child->name, name) == 0; });
    }

    // The rules for the mode of an element opened or created here.
    HRESULT CheckElementMode(DWORD grfMode, bool storage) const {
        if (HRESULT hr = CheckModeFlags(grfMode); FAILED(hr)) return hr;
        // Elements inside a file are opened exclusively only, which is the rule that openCount
        // enforces.
        if ((grfMode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
        if (!storage && (grfMode & STGM_TRANSACTED) != 0) return STG_E_INVALIDFLAG;
        // An element cannot be given more access than its storage has: a read-write stream is
        // refused in a read-only storage, and a readable one in a storage opened for writing only.
        if ((CanWrite(grfMode) && !CanWrite(mode_)) || (CanRead(grfMode) && !CanRead(mode_)))
            return STG_E_ACCESSDENIED;
        return S_OK;
    }

    HRESULT CreateElement(LPCOLESTR pwcsName, DWORD grfMode, bool storage, std::shared_ptr<Element>& out) {
        if (pwcsName == nullptr) return STG_E_INVALIDPOINTER;
        if (Reverted()) return STG_E_REVERTED;
        if (HRESULT hr = CheckElementMode(grfMode, storage); FAILED(hr)) return hr;
        // Still needed after the mode check, which lets a read-only element through in a read-only
        // storage; creating it would change that storage.
        if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
        const std::u16string_view name(pwcsName);
        if (!cfb::IsValidName(name)) return STG_E_INVALIDNAME;
        auto element = std::make_shared<Element>();
        element->name = name;
        element->isStorage = storage;
        if (auto it = Find(name); it != node_->children.end()) {
            // Creating "A" a second time fails without STGM_CREATE. With it, a new empty element
            // takes the old one's place in the list, whether the old one was a stream or a
            // storage, provided nobody has it open.
            if ((grfMode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
            if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
            MarkReverted(**it, true);
            *it = element;
        } else {
            node_->children.push_back(element);
        }
        // Set by the creation itself, so an element that is never written to is still saved.
        doc_->dirty = true;
        out = std::move(element);
        return S_OK;
    }

    HRESULT OpenElement(LPCOLESTR pwcsName, DWORD grfMode, bool storage, std::shared_ptr<Element>& out) {
        if (pwcsName == nullptr) return STG_E_INVALIDPOINTER;
        if (Reverted()) return STG_E_REVERTED;
        if (HRESULT hr = CheckElementMode(grfMode, storage); FAILED(hr)) return hr;
        if ((grfMode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
        auto it = Find(pwcsName);
        // An element of the other kind counts as missing: opening a storage by way of OpenStream
        // answers STG_E_FILENOTFOUND.
        if (it == node_->children.end() || (*it)->isStorage != storage) return STG_E_FILENOTFOUND;
        // One opening at a time, even if both would only read. More streams on the same element
        // come from Clone.
        if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
        out = *it;
        return S_OK;
    }

    std::shared_ptr<Document> doc_;
    ComPtr<CompoundStorage> parent_;  // kept alive while the storage is open; null for the root
    const DWORD mode_;
    const bool transacted_;
    // True only if neither this storage nor any above it is transacted: a direct storage inside a
    // transacted one has false, even under a direct root. Its initial value is computed from
    // parent_ and transacted_, so it must stay declared after them.
    const bool toFile_;  // a change reaches the file with no transaction between
    // Guarded by doc_->mutex:
    std::shared_ptr<Element> opened_;  // the element in the parent's tree (null for the root)
    // For a direct storage this is the element in the parent's tree itself, or the document's
    // root; for a transacted one it is a private copy.
    std::shared_ptr<Element> node_;    // what this storage works on
    // Null for a direct storage, so only code that has checked transacted_ may use it.
    std::shared_ptr<Element> base_;    // transacted: what Commit copies into, Revert copies from
};

// The native path of a file name; empty when it has none.
std::string NativePath(const WCHAR* name) {
    return FileNameToNative(std::u16string_view(name));
}

}  // namespace

HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
    return Guarded([&]() -> HRESULT {
        if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
        *ppstgOpen = nullptr;
        if (pwcsName == nullptr) return STG_E_INVALIDNAME;
        if (reserved != 0) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = CheckModeFlags(grfMode); FAILED(hr)) return hr;
        // A new file has to be writable, so STGM_READ is refused as a wrong flag, not as denied
        // access.
        if (!CanWrite(grfMode)) return STG_E_INVALIDFLAG;
        const std::string path = NativePath(pwcsName);
        if (path.empty()) return STG_E_INVALIDNAME;
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link counts as existing even when its
        // target is missing.
        if ((grfMode & STGM_CREATE) == 0 && ::lstat(path.c_str(), &st) == 0) return STG_E_FILEALREADYEXISTS;
        auto tree = std::make_shared<Element>();
        tree->isStorage = true;
        // An empty compound file is on disk before the caller gets the storage, also for a
        // transacted root. A bad folder or missing permission therefore shows now and not at the
        // first Commit.
        if (HRESULT hr = WriteWholeFile(path, cfb::WriteCompoundFile(*tree)); FAILED(hr)) return hr;
        *ppstgOpen = CompoundStorage::Root(pwcsName, path, std::move(tree), grfMode).Detach();
        return S_OK;
    });
}

HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen) {
    return Guarded([&]() -> HRESULT {
        if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
        *ppstgOpen = nullptr;
        if (pwcsName == nullptr) return STG_E_INVALIDNAME;
        if (pstgPriority != nullptr || snbExclude != nullptr) return E_NOTIMPL;
        if (reserved != 0) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = CheckModeFlags(grfMode); FAILED(hr)) return hr;
        if ((grfMode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
        const std::string path = NativePath(pwcsName);
        if (path.empty()) return STG_E_INVALIDNAME;
        std::vector<uint8_t> bytes;
        // Reads the complete file and closes it again, so the storage holds no descriptor while it
        // is open.
        if (HRESULT hr = ReadFileBytes(path, SIZE_MAX, bytes); FAILED(hr)) return hr;
        auto tree = std::make_shared<Element>();
        // The tree is handed to a storage only after it was parsed successfully; on failure the
        // caller's pointer stays null.
        if (HRESULT hr = cfb::ReadCompoundFile(bytes, *tree); FAILED(hr)) return hr;
        *ppstgOpen = CompoundStorage::Root(pwcsName, path, std::move(tree), grfMode).Detach();
        return S_OK;
    });
}

HRESULT StgIsStorageFile(const WCHAR* pwcsName) {
    return Guarded([&]() -> HRESULT {
        if (pwcsName == nullptr) return STG_E_INVALIDNAME;
        const std::string path = NativePath(pwcsName);
        if (path.empty()) return STG_E_INVALIDNAME;
        std::vector<uint8_t> bytes;
        // Reads only as many bytes as the signature has, so the size of the file does not matter.
        // S_OK speaks for those first bytes alone, and StgOpenStorage may still refuse the file. A
        // file that cannot be read gives an error, distinct from S_FALSE.
        if (HRESULT hr = ReadFileBytes(path, sizeof cfb::kSignature, bytes); FAILED(hr)) return hr;
        return cfb::HasSignature(bytes) ? S_OK : S_FALSE;
    });
}

}  // namespace win
