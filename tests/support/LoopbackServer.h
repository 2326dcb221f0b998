// The listening half of the test servers: a TCP socket on 127.0.0.1 with a
// port of its own (port 0), one thread accepting, one thread a connection
// running the server's Serve. Stop shuts every socket down (ending any
// recv or send a connection is blocked in) and joins the threads.
//
// Thread contract: made, started and stopped on the test's thread; Serve
// runs on the connections' threads; Spawn and Stopping from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
public:
    // serve(fd) answers one connection; the socket is closed after it.
    explicit LoopbackServer(std::function<void(int)> serve) : serve_(std::move(serve)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address = Loopback(0);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listen_, 16);
        port_ = PortOf(listen_);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        stopped_.notify_all();
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        // Threads may spawn threads until they see the stop: join until none is left.
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty()) break;
            for (auto& t : threads) t.join();
        }
    }
    bool Stopping() const { return stopping_; }
    // Blocks until Stop: a peer that has gone silent.
    void WaitForStop() {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
    }
    // Runs work on a thread of its own that Stop joins; nothing once stopping.
    void Spawn(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (!stopping_) threads_.emplace_back(std::move(work));
    }
    int Port() const { return port_; }

    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    static int PortOf(int fd) {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

private:
    void Accept() {
        for (;;) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            open_.push_back(fd);
            threads_.emplace_back([this, fd] {
                serve_(fd);
                std::lock_guard done(mutex_);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                std::erase(open_, fd);
            });
        }
    }

    std::function<void(int)> serve_;
    int listen_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;  // guards open_ and threads_
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::vector<int> open_;
    std::vector<std::thread> threads_;
};

}  // namespace testsupport
