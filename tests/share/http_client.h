// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain socket to a server this test started on 127.0.0.1: sends bytes as given and reads what
// comes back, so a test can send what no browser would.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <stdexcept>
#include <string>

namespace runvela::testing {

#ifdef _WIN32
// Windows' sockets, started for each socket (WSAStartup counts).
struct SocketLibrary {
    SocketLibrary() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSAStartup");
    }
    ~SocketLibrary() { WSACleanup(); }
};
using Socket = SOCKET;
constexpr Socket noSocket = INVALID_SOCKET;
constexpr int noSignal = 0;
inline void CloseSocket(Socket socket) {
    ::closesocket(socket);
}
#else
struct SocketLibrary {};
using Socket = int;
constexpr Socket noSocket = -1;
constexpr int noSignal = MSG_NOSIGNAL;
inline void CloseSocket(Socket socket) {
    ::close(socket);
}
#endif

class LoopbackSocket {
public:
    explicit LoopbackSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ == noSocket)
            throw std::runtime_error("socket");
            // A server that says nothing fails the test instead of hanging it.
#ifdef _WIN32
        const DWORD wait = 5000;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                     sizeof wait);
#else
        const timeval wait{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
#endif
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            CloseSocket(fd_);
            throw std::runtime_error("connect");
        }
    }
    ~LoopbackSocket() {
        CloseSocket(fd_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void send(const std::string& bytes) {
        if (::send(fd_, bytes.data(), static_cast<int>(bytes.size()), noSignal) < 0)
            received_ += "<send failed>";
    }
    // Reads until `text` has come (true) or the server closes or falls silent (false).
    bool readUntil(const std::string& text) {
        while (received_.find(text) == std::string::npos) {
            char buffer[4096];
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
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
    const std::string& received() const {
        return received_;
    }

private:
    SocketLibrary library_; // before the socket, gone after it
    Socket fd_;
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
