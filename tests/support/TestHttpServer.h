// A small HTTP server on 127.0.0.1 for the network camera tests: it
// listens on a port of its own (port 0), reads each request's head and
// hands it to the test's handler, which writes whatever answer the case
// needs (a still, an endless multipart stream, a 401, garbage, silence).
//
// Thread contract: made and destroyed on the test's thread; the handler runs
// on the connections' threads (LoopbackServer). Destruction shuts every
// socket down (ending a handler's Send or WaitForStop) and joins them.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace testsupport {

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string Header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    // One client connection as the handler sees it.
    class Connection {
    public:
        explicit Connection(int fd, TestHttpServer& server) : fd_(fd), server_(server) {}
        // False once the peer or the server has gone.
        bool Send(std::string_view bytes) {
            while (!bytes.empty()) {
                const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // Waits until the server stops: a camera that has gone silent.
        void WaitForStop() { server_.listener_.WaitForStop(); }
        bool Stopping() const { return server_.listener_.Stopping(); }
        // Closes the connection after this answer.
        void Close() { keepOpen_ = false; }
        bool KeepOpen() const { return keepOpen_; }

    private:
        int fd_;
        TestHttpServer& server_;
        bool keepOpen_ = true;
    };

    using Handler = std::function<void(const Request&, Connection&)>;

    explicit TestHttpServer(Handler handler)
        : handler_(std::move(handler)), listener_([this](int fd) { Serve(fd); }) {}
    ~TestHttpServer() { Stop(); }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void Stop() { listener_.Stop(); }

    int Port() const { return listener_.Port(); }
    // "http://127.0.0.1:<port><path>", with "user:password@" when given.
    std::string Url(const std::string& path, const std::string& login = {}) const {
        return "http://" + (login.empty() ? std::string() : login + "@") + "127.0.0.1:" + std::to_string(Port()) +
               path;
    }
    int Requests() const { return requests_; }
    std::vector<Request> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // ---- Answers the cases share
    static std::string Ok(std::string_view type, std::string_view body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }
    static std::string Unauthorized() {
        return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
               "Content-Length: 0\r\n\r\n";
    }
    // "Basic " followed by base64 of user:password.
    static std::string BasicCredentials(std::string_view login) {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out = "Basic ";
        std::size_t i = 0;
        for (; i + 2 < login.size(); i += 3) {
            const unsigned v = (static_cast<unsigned char>(login[i]) << 16) |
                               (static_cast<unsigned char>(login[i + 1]) << 8) | static_cast<unsigned char>(login[i + 2]);
            for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
        }
        if (i + 1 == login.size()) {
            const unsigned v = static_cast<unsigned char>(login[i]) << 16;
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += "==";
        } else if (i + 2 == login.size()) {
            const unsigned v = (static_cast<unsigned char>(login[i]) << 16) | (static_cast<unsigned char>(login[i + 1]) << 8);
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += kAlphabet[(v >> 6) & 63];
            out += '=';
        }
        return out;
    }

private:
    void Serve(int fd) {
        Connection connection(fd, *this);
        std::string buffer;
        while (connection.KeepOpen() && !listener_.Stopping()) {
            Request request;
            if (!ReadHead(fd, buffer, request)) break;
            ++requests_;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(request);
            }
            handler_(request, connection);
        }
    }

    static bool ReadHead(int fd, std::string& buffer, Request& request) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t space = first.find(' ');
        request.method = first.substr(0, space);
        request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            request.headers[name] = line.substr(value);
        }
        return true;
    }

    Handler handler_;
    std::mutex mutex_;  // guards seen_
    std::atomic<int> requests_{0};
    std::vector<Request> seen_;
    // Last: its threads stop before the fields above go.
    LoopbackServer listener_;
};

}  // namespace testsupport
