// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sharing a run with the class: the server and what it is sent. The window calls update() with
// the record now and then (every 100 ms while a run goes on); each call sends the viewers the
// rows gained since the last, and the state when it changed.

#include "share_server.h"
#include "share_view.h"

#include <cstdint>
#include <string>

namespace runvela {

class ShareSession {
public:
    ShareSession();

    ShareServer& server() { return server_; }
    const ShareServer& server() const { return server_; }
    // Reads the record into both decimal separators' views and publishes what is new. The CSV
    // file is made anew at most once every `csvEveryNs` while the run grows, and at its end.
    // `timing`: the Timing window's table while it records, shown under the run; else null.
    void update(const RunRecord& record, std::int64_t nowNs, const SharedTiming* timing = nullptr);
    // After start(): the views begin afresh, so the first update sends everything.
    void restart();

    static constexpr std::int64_t csvEveryNs = 1'000'000'000;

private:
    struct View {
        explicit View(char separator) : feed(separator) {}
        ShareFeed feed;
        std::uint64_t run = 0;
        std::size_t rowsSent = 0;
        std::string state;
    };
    void publish(View& view, const RunRecord& record, bool csvDue, const SharedTiming* timing);

    ShareServer server_;
    View dot_{'.'}, comma_{','};
    std::int64_t lastCsvNs_ = 0;
    bool csvSent_ = false;
    std::string lastEnding_;
};

} // namespace runvela
