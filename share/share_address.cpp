// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_address.h"

#include <qrencode.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstdio>

namespace runvela {

namespace {

// The four numbers of a dotted IPv4 address; false for anything else.
bool Ipv4(const std::string& text, std::array<int, 4>& parts) {
    char end = 0;
    return std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3],
                       &end) == 4;
}

// Lower is better; -1 never.
int Rank(const std::string& address) {
    std::array<int, 4> p{};
    if (Ipv4(address, p)) {
        if (p[0] == 127 || (p[0] == 169 && p[1] == 254) || p[0] == 0)
            return -1;
        const bool lan =
            p[0] == 10 || (p[0] == 192 && p[1] == 168) || (p[0] == 172 && p[1] >= 16 && p[1] <= 31);
        return lan ? 0 : 1;
    }
    if (address.find(':') == std::string::npos || address == "::1" ||
        address.rfind("fe80", 0) == 0 || address.rfind("FE80", 0) == 0)
        return -1;
    return 2;
}

} // namespace

std::string LanAddress(const std::vector<std::string>& addresses) {
    std::string best;
    int bestRank = 3;
    for (const std::string& address : addresses) {
        const int rank = Rank(address);
        if (rank >= 0 && rank < bestRank) {
            best = address;
            bestRank = rank;
        }
    }
    return best;
}

std::vector<std::string> ThisComputersAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        const void* address = nullptr;
        if (family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (address != nullptr && inet_ntop(family, address, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

std::string PageUrl(const std::string& host, std::uint16_t port, const std::string& path) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + path;
}

QrCode QrCodeOf(const std::string& text) {
    QrCode code;
    QRcode* encoded = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (encoded == nullptr)
        return code;
    code.width = encoded->width;
    const std::size_t modules = static_cast<std::size_t>(code.width) * code.width;
    code.dark.resize(modules);
    for (std::size_t i = 0; i < modules; ++i)
        code.dark[i] = (encoded->data[i] & 1) != 0; // the lowest bit is the module's colour
    QRcode_free(encoded);
    return code;
}

} // namespace runvela
