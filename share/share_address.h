// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the class finds the page: this computer's address on the lab's network, the page's URL,
// and the URL as a QR code's modules (libqrencode) for the window to paint.

#include <cstdint>
#include <string>
#include <vector>

namespace runvela {

// The address students' phones reach this computer at, from its addresses: a private IPv4
// address (192.168.x.x, 10.x.x.x, 172.16–31.x.x) first, then any other IPv4 address, then a
// global IPv6 one; loopback and link-local never. Empty when none fits.
std::string LanAddress(const std::vector<std::string>& addresses);

// This computer's addresses on its network interfaces that are up (IPv4 and IPv6, as text).
std::vector<std::string> ThisComputersAddresses();

// "http://192.168.1.20:8765/<token>/"; an IPv6 host goes in brackets.
std::string PageUrl(const std::string& host, std::uint16_t port, const std::string& path);

// The QR code of `text` (error correction M): a square of modules, row by row, true for dark.
// Empty when the text cannot be encoded.
struct QrCode {
    int width = 0;
    std::vector<bool> dark; // width × width

    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
};
QrCode QrCodeOf(const std::string& text);

} // namespace runvela
