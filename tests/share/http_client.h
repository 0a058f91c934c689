// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain socket to a server this test started on 127.0.0.1: sends bytes as given and reads what
// comes back, so a test can send what no browser would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace runvela::testing {

class LoopbackSocket {
public:
    explicit LoopbackSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0)
            throw std::runtime_error("socket");
        timeval wait{5, 0}; // a server that says nothing fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect");
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void send(const std::string& bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
            received_ += "<send failed>";
    }
    // Reads until `text` has come (true) or the server closes or falls silent (false).
    bool readUntil(const std::string& text) {
        while (received_.find(text) == std::string::npos) {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything up to the server's closing.
    const std::string& readAll() {
        readUntil(std::string(1, '\0'));
        return received_;
    }
    const std::string& received() const { return received_; }

private:
    int fd_;
    std::string received_;
};

// One GET with "Connection: close": the whole answer.
inline std::string Get(std::uint16_t port, const std::string& path,
                       const std::string& method = "GET") {
    LoopbackSocket socket(port);
    socket.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return socket.readAll();
}

// "HTTP/1.1 404 Not Found\r\n…" → 404.
inline int StatusOf(const std::string& answer) {
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

} // namespace runvela::testing
