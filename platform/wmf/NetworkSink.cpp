/*
 * Serves a live ASF stream over HTTP from a listening socket, with a poll loop on a thread of its
 * own. The writer's calls put bytes into per-client queues under one mutex and then write to a
 * pipe; the loop wakes, accepts peers, reads requests and sends the queues with non-blocking
 * calls. A client goes from connected to asked, then answered, then closing, and is erased by the
 * loop or by Close. Peers can connect after Open, and packets reach a client once OnHeader has
 * supplied the header its answer needs.
 */
#include "platform/wmf/NetworkSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/win32/WinError.h"
#include "platform/wmf/WMText.h"

namespace win {

namespace {

// A client may fall this far behind before it is dropped.
constexpr size_t kMaximumPendingBytes = 8u << 20;
// Bounds the text kept while a request has not ended: past 16384 bytes without a blank line,
// ReadLocked gives the client up.
constexpr size_t kMaximumRequestBytes = 16u << 10;

// One rule of the include or exclude list. The address is stored already masked, so RefusalLocked
// can compare it with a masked peer address directly.
struct AccessEntry {
    uint32_t address;  // host order
    uint32_t mask;
};

// Gives nothing for null, for a character outside ASCII and for text that inet_pton refuses. The
// range check comes before the narrowing cast, which would otherwise turn a wide character into an
// unrelated byte.
std::optional<uint32_t> ParseIPv4(const WCHAR* text) {
    if (!text) return std::nullopt;
    std::string narrow;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p > 0x7F) return std::nullopt;
        narrow += static_cast<char>(*p);
    }
    in_addr a{};
    if (inet_pton(AF_INET, narrow.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// Widens one char to one WCHAR, so the text has to be ASCII.
template <class Count>
HRESULT AnswerText(const std::string& text, WCHAR* buffer, Count* count) {
    return AnswerString(WideString(text.begin(), text.end()), buffer, count);
}

// One connection and its progress, guarded by the sink's mutex. It has no destructor that closes
// fd, so the code that erases a client must close the descriptor first.
struct Client {
    int fd = -1;
    std::string address;
    int port = 0;
    std::string request;
    bool asked = false;     // the request came in
    bool answered = false;  // "200 OK" and the header are queued
    bool mms = false;       // an MMS-over-HTTP player: chunks framed as "$H" and "$D"
    bool playing = false;   // asked for the stream, not for its header only
    bool closing = false;   // close once pending is sent
    std::string pending;
};

// Thread contract: as the header says.
class NetworkSink final : public ComObject<IWMWriterNetworkSink, IWMClientConnections2, IWMAddressAccess2> {
public:
    // The server thread uses this object's members, so it has to be joined before they are
    // destroyed.
    ~NetworkSink() override { Close(); }

    // ---- IWMWriterSink -------------------------------------------------------------------
    HRESULT OnHeader(const BYTE* data, DWORD size) override {
        if (!data && size) return E_POINTER;
        std::lock_guard lock(mutex_);
        header_.assign(reinterpret_cast<const char*>(data), size);
        // A new header begins a new run; the tail of an unfinished packet from the run before must
        // not be joined to its data.
        partial_.clear();
        ended_ = false;
        // Clients that asked before the stream began were left waiting by AnswerLocked. They are
        // answered here, ahead of the first packet.
        for (auto& c : clients_)
            if (c->asked && !c->answered) AnswerLocked(*c);
        Wake();
        return S_OK;
    }
    HRESULT IsRealTime(BOOL* p) override {
        if (!p) return E_POINTER;
        *p = TRUE;
        return S_OK;
    }
    // Units may be cut anywhere: bytes collect in partial_ and leave in pieces of kAsfPacketBytes.
    // With a packet size of P, a unit of P/2 bytes sends nothing, and a following unit of 2P sends
    // two packets and keeps P/2.
    HRESULT OnDataUnit(const BYTE* data, DWORD size) override {
        if (!data && size) return E_POINTER;
        std::lock_guard lock(mutex_);
        // Whole packets go out, so that a client joining now starts at one.
        partial_.append(reinterpret_cast<const char*>(data), size);
        size_t at = 0;
        for (; partial_.size() - at >= kAsfPacketBytes; at += kAsfPacketBytes)
            SendPacketLocked(std::string_view(partial_).substr(at, kAsfPacketBytes));
        // Erasing after the loop keeps the views passed to SendPacketLocked valid and moves the
        // remainder to the front just once.
        partial_.erase(0, at);
        Wake();
        return S_OK;
    }
    HRESULT OnEndWriting() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Queued bytes stay in place, unlike in Disconnect, so a client can still receive them
        // before its connection closes.
        for (auto& c : clients_) c->closing = true;
        Wake();
        return S_OK;
    }

    // ---- IWMWriterNetworkSink ------------------------------------------------------------
    HRESULT SetMaximumClients(DWORD n) override {
        std::lock_guard lock(mutex_);
        // Takes effect for later connections: clients beyond a lowered limit stay connected.
        maxClients_ = n;
        return S_OK;
    }
    HRESULT GetMaximumClients(DWORD* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(mutex_);
        *p = maxClients_;
        return S_OK;
    }
    HRESULT SetNetworkProtocol(WMT_NET_PROTOCOL protocol) override {
        return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
    }
    HRESULT GetNetworkProtocol(WMT_NET_PROTOCOL* p) override {
        if (!p) return E_POINTER;
        *p = WMT_PROTOCOL_HTTP;
        return S_OK;
    }
    HRESULT GetHostURL(WCHAR* url, DWORD* count) override {
        std::lock_guard lock(mutex_);
        if (listenFd_ < 0) return E_UNEXPECTED;  // no URL without a server listening
        // The buffer is zeroed and its last byte is not offered, so the name ends in a null even
        // if gethostname cuts it short.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0 || host[0] == 0) std::strcpy(host, "localhost");
        return AnswerText("http://" + std::string(host) + ":" + std::to_string(port_), url, count);
    }
    // listenFd_ marks the sink as open and is set after the socket and the pipe exist. A step that
    // fails before that closes what was made, and Open can be tried again.
    HRESULT Open(DWORD* portNumber) override {
        if (!portNumber) return E_POINTER;
        if (*portNumber > 65535) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (listenFd_ >= 0) return E_UNEXPECTED;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(*portNumber));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
            // Saved at once because close may overwrite errno.
            const int e = errno;
            ::close(fd);
            // A port below 1024 needs a privilege on Linux.
            return e == EACCES ? E_ACCESSDENIED : NS_E_PORT_IN_USE;
        }
        // For port 0 the system has picked a port; reading the bound address back is how port_ and
        // the caller learn it.
        socklen_t length = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        // Both ends are non-blocking: Serve can read until the pipe is empty, and Wake does not
        // stall its caller when the pipe is full.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(fd);
            return E_OUTOFMEMORY;
        }
        listenFd_ = fd;
        port_ = ntohs(addr.sin_port);
        *portNumber = static_cast<DWORD>(port_);
        stop_ = false;
        // The thread first takes mutex_, which is still held here, so it starts on finished state.
        thread_ = std::thread([this] { Serve(); });
        return S_OK;
    }
    HRESULT Disconnect() override {
        std::lock_guard lock(mutex_);
        for (auto& c : clients_) c->closing = true, c->pending.clear();
        Wake();
        return S_OK;
    }
    // Sets stop_ and wakes the loop under the lock, joins without it, then releases the
    // descriptors under it again. Joining with mutex_ held would deadlock, because Serve needs the
    // mutex to see stop_. A sink that is not open returns early, which lets the destructor follow
    // an explicit Close.
    HRESULT Close() override {
        {
            std::lock_guard lock(mutex_);
            if (listenFd_ < 0) return S_OK;
            stop_ = true;
            Wake();
        }
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        for (auto& c : clients_) ::close(c->fd);
        clients_.clear();
        ::close(listenFd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        // These values permit a new Open and turn Wake into a no-op, so it cannot write to a
        // descriptor number that has since been reused.
        listenFd_ = -1;
        wake_[0] = wake_[1] = -1;
        return S_OK;
    }

    // ---- IWMClientConnections2 -----------------------------------------------------------
    HRESULT GetClientCount(DWORD* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(mutex_);
        *p = static_cast<DWORD>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) {
            // GetClientInfo filters by the same test. The two must agree, since this count is the
            // range of its index.
            return c->asked && c->playing && !c->closing;
        }));
        return S_OK;
    }
    HRESULT GetClientInfo(DWORD index, WCHAR* address, DWORD* cchAddress, WCHAR* port, DWORD* cchPort, WCHAR* dns,
                          DWORD* cchDns) override {
        if (!cchAddress || !cchPort || !cchDns) return E_POINTER;
        std::lock_guard lock(mutex_);
        const Client* found = nullptr;
        DWORD n = 0;
        for (const auto& c : clients_) {
            if (!c->asked || !c->playing || c->closing) continue;
            // The index counts matching clients, not vector positions: with a header-only client
            // followed by two players, index 1 is the third entry.
            if (n++ == index) {
                found = c.get();
                break;
            }
        }
        if (!found) return E_INVALIDARG;
        // The peer's name is its address: a reverse lookup could block the
        // caller for seconds.
        if (HRESULT hr = AnswerText(found->address, address, cchAddress); FAILED(hr)) return hr;
        if (HRESULT hr = AnswerText(std::to_string(found->port), port, cchPort); FAILED(hr)) return hr;
        return AnswerText(found->address, dns, cchDns);
    }

    // ---- IWMAddressAccess2 ---------------------------------------------------------------
    HRESULT GetAccessEntryCount(WM_AETYPE type, DWORD* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(mutex_);
        auto* list = ListOf(type);
        if (!list) return E_INVALIDARG;
        *p = static_cast<DWORD>(list->size());
        return S_OK;
    }
    HRESULT RemoveAccessEntry(WM_AETYPE type, DWORD index) override {
        std::lock_guard lock(mutex_);
        auto* list = ListOf(type);
        if (!list || index >= list->size()) return E_INVALIDARG;
        list->erase(list->begin() + index);
        return S_OK;
    }
    HRESULT AddAccessEntryEx(WM_AETYPE type, const WCHAR* address, const WCHAR* mask) override {
        const auto a = ParseIPv4(address);
        const auto m = ParseIPv4(mask);
        if (!a || !m) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        auto* list = ListOf(type);
        if (!list) return E_INVALIDARG;
        // A stored address with bits outside its mask could not equal a masked peer. A mask of 0
        // stores address 0 and matches every peer.
        list->push_back({*a & *m, *m});
        return S_OK;
    }

private:
    std::vector<AccessEntry>* ListOf(WM_AETYPE type) {
        if (type == WM_AETYPE_INCLUDE) return &include_;
        if (type == WM_AETYPE_EXCLUDE) return &exclude_;
        return nullptr;
    }

    // Ends the poll in Serve early, so a change is acted on before the one-second timeout. Callers
    // hold mutex_. The result is ignored because a full pipe already holds bytes that will wake
    // the loop.
    void Wake() {
        if (wake_[1] >= 0) {
            const char b = 1;
            [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
        }
    }

    // Appends an MMS-over-HTTP chunk to out: its type, its length, a
    // sequence number and the length again, then the payload.
    void AppendChunk(std::string& out, uint16_t type, std::string_view payload, uint16_t flags) {
        // The length covers the payload and the 8 header bytes behind the first length field:
        // sequence 4, flags 2, second length 2. A payload of 1000 bytes gives 1008, written low
        // byte first as F0 03.
        const auto length = static_cast<uint16_t>(payload.size() + 8);
        const uint32_t sequence = sequence_++;
        const unsigned char head[12] = {
            static_cast<unsigned char>(type & 0xFF), static_cast<unsigned char>(type >> 8),
            static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(sequence & 0xFF), static_cast<unsigned char>((sequence >> 8) & 0xFF),
            static_cast<unsigned char>((sequence >> 16) & 0xFF), static_cast<unsigned char>(sequence >> 24),
            static_cast<unsigned char>(flags & 0xFF), static_cast<unsigned char>(flags >> 8),
            static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out.append(payload);
    }

    // Queues one data packet to every client that plays. The clients'
    // queues and the framed copy keep their room from packet to packet.
    void SendPacketLocked(std::string_view packet) {
        framed_.clear();
        for (auto& c : clients_) {
            // A client without its answer is skipped because the header has to come first in its
            // queue.
            if (!c->answered || c->closing || !c->playing) continue;
            // The 12 is the chunk head that AppendChunk adds, counted for plain clients too.
            if (c->pending.size() + packet.size() + 12 > kMaximumPendingBytes) {
                c->closing = true;  // too slow: it would hold the writer or eat memory
                c->pending.clear();
                continue;
            }
            if (!c->mms) {
                c->pending.append(packet);
                continue;
            }
            // Built for the first MMS client met and shared by the others, so they receive the
            // same bytes and sequence number.
            if (framed_.empty()) AppendChunk(framed_, 0x4424, packet, 0);  // "$D"
            c->pending += framed_;
        }
    }

    // Called by ReadLocked when a request ends and by OnHeader for waiting clients, so the later
    // of the two events sends the answer.
    void AnswerLocked(Client& c) {
        if (header_.empty()) return;  // answered once the stream begins
        c.pending = "HTTP/1.0 200 OK\r\nContent-Type: application/vnd.ms.wms-hdr.asfv1\r\n"
                    "Cache-Control: no-cache\r\nPragma: no-cache,features=\"broadcast\"\r\n"
                    "Connection: close\r\n\r\n";
        // A player's first request asks for the header only.
        if (c.mms) AppendChunk(c.pending, 0x4824, header_, 0x0C00);  // "$H"
        else c.pending += header_;
        c.answered = true;
        if (!c.playing) c.closing = true;
    }

    // The reason a peer is refused, or null.
    const char* RefusalLocked(uint32_t peer) const {
        auto matches = [&](const AccessEntry& e) { return (peer & e.mask) == e.address; };
        const bool included = include_.empty() || std::any_of(include_.begin(), include_.end(), matches);
        // An exclude match wins over an include match.
        if (!included || std::any_of(exclude_.begin(), exclude_.end(), matches))
            return "HTTP/1.0 403 Forbidden\r\nConnection: close\r\n\r\n";
        // Clients on their way out hold no place, but those yet to send a request do: with a limit
        // of 5, five silent connections make a sixth peer get the 503.
        const auto open = std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->closing; });
        if (static_cast<DWORD>(open) >= maxClients_)
            return "HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n\r\n";
        return nullptr;
    }

    // Loops until accept4 fails, since one poll event may stand for several waiting peers.
    void AcceptLocked() {
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (const char* refusal = RefusalLocked(ntohl(peer.sin_addr.s_addr))) {
                [[maybe_unused]] ssize_t n = ::send(fd, refusal, std::strlen(refusal), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            auto c = std::make_unique<Client>();
            c->fd = fd;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            c->address = text;
            c->port = ntohs(peer.sin_port);
            clients_.push_back(std::move(c));
        }
    }

    // False when the client is gone.
    bool ReadLocked(Client& c) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            // Later input is read and discarded, so that a close or an error behind it is still
            // noticed.
            if (c.asked) continue;  // nothing more is asked of a client
            c.request.append(buffer, static_cast<size_t>(n));
            // The search covers all the text received so far, which finds an end marker split
            // between two reads.
            if (c.request.find("\r\n\r\n") != std::string::npos || c.request.find("\n\n") != std::string::npos) {
                c.asked = true;
                c.mms = c.request.find("NSPlayer") != std::string::npos;
                c.playing = !c.mms || c.request.find("xPlayStrm=1") != std::string::npos;
                c.request.clear();
                AnswerLocked(c);
            } else if (c.request.size() > kMaximumRequestBytes) {
                return false;
            }
        }
    }

    bool WriteLocked(Client& c) {
        while (!c.pending.empty()) {
            const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.pending.erase(0, static_cast<size_t>(n));
        }
        // With the queue empty, false tells Serve to drop a client marked closing.
        return !c.closing;
    }

    void Serve() {
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                fds.clear();
                fds.push_back({listenFd_, POLLIN, 0});
                fds.push_back({wake_[0], POLLIN, 0});
                // POLLOUT is requested only while bytes wait: an idle socket is usually writable
                // and would make poll return at once, over and over.
                for (const auto& c : clients_)
                    fds.push_back({c->fd, static_cast<short>(POLLIN | (c->pending.empty() ? 0 : POLLOUT)), 0});
            }
            // The lock is not held here, so the writer and COM callers can go on while the loop
            // waits.
            if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
            std::lock_guard lock(mutex_);
            if (stop_) return;
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            if (fds[0].revents & POLLIN) AcceptLocked();
            // Walks clients_ and not the poll results, because AcceptLocked may just have added
            // clients that fds does not list. An idle client costs one recv that finds nothing.
            for (size_t i = 0; i < clients_.size();) {
                Client& c = *clients_[i];
                bool keep = ReadLocked(c);
                if (keep) keep = WriteLocked(c) || !c.pending.empty();
                if (keep) {
                    ++i;
                    continue;
                }
                ::close(c.fd);
                // The next client moves into this slot, so i stays as it is.
                clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    std::mutex mutex_;
    DWORD maxClients_ = 5;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    bool stop_ = false;
    bool ended_ = false;
    std::thread thread_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<AccessEntry> include_, exclude_;
    std::string header_;
    std::string partial_;  // the bytes of a packet not yet whole
    std::string framed_;   // the last packet as an MMS chunk
    uint32_t sequence_ = 0;
};

}  // namespace

// The new sink is not listening yet; its socket and thread come with Open.
HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** pp) {
    if (!pp) return E_POINTER;
    *pp = ComPtr<NetworkSink>(new NetworkSink()).Detach();
    return S_OK;
}

}  // namespace win
