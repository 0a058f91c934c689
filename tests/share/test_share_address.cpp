// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace runvela {
namespace {

TEST(ShareAddress, ThePhonesReachTheLabNetworksAddress) {
    const struct {
        std::vector<std::string> addresses;
        std::string chosen;
    } cases[] = {
        {{"127.0.0.1", "::1", "192.168.1.20", "fe80::1"}, "192.168.1.20"},
        {{"127.0.0.1", "203.0.113.7", "10.4.0.9"}, "10.4.0.9"},
        {{"172.15.0.2", "172.16.0.2"}, "172.16.0.2"},
        {{"169.254.3.3", "2001:db8::5"}, "2001:db8::5"},
        {{"127.0.0.1", "::1", "fe80::2"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanAddress(c.addresses), c.chosen);
    EXPECT_EQ(PageUrl("192.168.1.20", 8765, "/ab/"), "http://192.168.1.20:8765/ab/");
    // Loopback is up on every computer this runs on.
    const std::vector<std::string> here = ThisComputersAddresses();
    EXPECT_NE(std::find(here.begin(), here.end(), "127.0.0.1"), here.end());
    EXPECT_EQ(PageUrl("2001:db8::5", 80, "/ab/"), "http://[2001:db8::5]:80/ab/");
}

TEST(ShareAddress, TheQrCodeIsASquareWithItsFinderPatterns) {
    const QrCode code = QrCodeOf("http://192.168.1.20:8765/0123456789abcdef0123456789abcdef/");
    // 57 bytes at level M need version 4: 33 modules a side.
    ASSERT_EQ(code.width, 33);
    ASSERT_EQ(code.dark.size(), 33u * 33u);
    // Each corner but the bottom right holds a finder: a dark ring of 7, a light ring, a dark 3×3.
    for (auto [x0, y0] : {std::pair{0, 0}, std::pair{26, 0}, std::pair{0, 26}}) {
        EXPECT_TRUE(code.at(x0, y0) && code.at(x0 + 6, y0 + 6) && code.at(x0 + 6, y0));
        EXPECT_FALSE(code.at(x0 + 1, y0 + 1) || code.at(x0 + 5, y0 + 5));
        EXPECT_TRUE(code.at(x0 + 3, y0 + 3) && code.at(x0 + 2, y0 + 4));
    }
}

} // namespace
} // namespace runvela
