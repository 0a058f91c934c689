// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_address.h"

#include <qrencode.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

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
    // Each result orders a kind of address for LanAddress: 0 a private IPv4 address, 1 another
    // IPv4 address, 2 an IPv6 address.
    std::array<int, 4> p{};
    if (Ipv4(address, p)) {
        // Loopback, link-local and "this network" addresses mean nothing to another device, so
        // they are ruled out before the private ranges are looked at.
        if (p[0] == 127 || (p[0] == 169 && p[1] == 254) || p[0] == 0)
            return -1;
        // The third private block covers only second numbers 16 to 31: 172.20.x.x ranks 0, but
        // 172.32.x.x ranks 1.
        const bool lan =
            p[0] == 10 || (p[0] == 192 && p[1] == 168) || (p[0] == 172 && p[1] >= 16 && p[1] <= 31);
        return lan ? 0 : 1;
    }
    // Text that was not IPv4 and has no colon is no address at all. The link-local prefix is
    // tested in both cases because rfind compares letters exactly.
    if (address.find(':') == std::string::npos || address == "::1" ||
        address.rfind("fe80", 0) == 0 || address.rfind("FE80", 0) == 0)
        return -1;
    return 2;
}

} // namespace

std::string LanAddress(const std::vector<std::string>& addresses) {
    std::string best;
    // One worse than the worst usable rank, so the first usable address is taken whatever its
    // kind.
    int bestRank = 3;
    for (const std::string& address : addresses) {
        const int rank = Rank(address);
        // The strict comparison keeps the first of equals: ranks -1, 1, 0, 0 choose the second
        // address, then the third, and the fourth changes nothing.
        if (rank >= 0 && rank < bestRank) {
            best = address;
            bestRank = rank;
        }
    }
    return best;
}

namespace {

// An interface's IPv4 or IPv6 address as text, added to `addresses`; other families are skipped.
void AddAddress(const sockaddr* address, std::vector<std::string>& addresses) {
    // An interface can be listed without an address, and then its pointer is null.
    if (address == nullptr)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = address->sa_family;
    const void* bytes = nullptr;
    if (family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (bytes != nullptr && inet_ntop(family, bytes, text, sizeof text) != nullptr)
        addresses.emplace_back(text);
}

} // namespace

std::vector<std::string> ThisComputersAddresses() {
    std::vector<std::string> addresses;
#ifdef _WIN32
    // The list's size is known only by asking: asked again when an adapter came in between.
    std::vector<unsigned char> buffer;
    // In and out: the call reads the buffer's size here and, when that is too small, writes the
    // size it needs, which the next round allocates.
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return addresses;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next)
            AddAddress(unicast->Address.lpSockaddr, addresses);
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if ((entry->ifa_flags & IFF_UP) != 0)
            AddAddress(entry->ifa_addr, addresses);
    freeifaddrs(list);
#endif
    return addresses;
}

std::string PageUrl(const std::string& host, std::uint16_t port, const std::string& path) {
    // Only an IPv6 host contains a colon; the brackets keep its colons apart from the one before
    // the port.
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + path;
}

QrCode QrCodeOf(const std::string& text) {
    QrCode code;
    // Version 0 lets the library pick the smallest symbol that holds the text, and the 8-bit mode
    // keeps upper and lower case.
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
