// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_session.h"

#include "results_export.h"

namespace runvela {

// Turns a growing run record into publications for the share server, one view for each decimal
// separator. update() lets both feeds follow the record and decides once whether a CSV file is
// due; publish() then sends each view only what differs from the rows and state it last sent.
ShareSession::ShareSession() = default;

void ShareSession::restart() {
    dot_ = View('.');
    comma_ = View(',');
    csvSent_ = false;
    lastEnding_.clear();
}

void ShareSession::update(const RunRecord& record, std::int64_t nowNs, const SharedTiming* timing) {
    const std::size_t rowsBefore = dot_.feed.rows();
    const std::uint64_t runBefore = dot_.feed.run();
    dot_.feed.follow(record);
    comma_.feed.follow(record);
    const bool changed = dot_.feed.run() != runBefore || dot_.feed.rows() != rowsBefore ||
                         record.ending != lastEnding_;
    // The first CSV is due at once; later ones need a change and either a second since the last
    // file or an ended run. With rows gained every 100 ms, files go out at 0 s and 1.0 s.
    const bool csvDue =
        !csvSent_ || (changed && (nowNs - lastCsvNs_ >= csvEveryNs || !record.ending.empty()));
    if (csvDue) {
        lastCsvNs_ = nowNs;
        csvSent_ = true;
    }
    lastEnding_ = record.ending;
    publish(dot_, record, csvDue, timing);
    publish(comma_, record, csvDue, timing);
}

void ShareSession::publish(View& view, const RunRecord& record, bool csvDue,
                           const SharedTiming* timing) {
    SharePublication publication;
    publication.run = view.feed.run();
    const bool newRun = view.run != publication.run;
    if (newRun) {
        view.run = publication.run;
        view.rowsSent = 0;
    }
    // A new run's first rows, even none, tell the viewers to clear their table.
    if (newRun || view.rowsSent < view.feed.rows())
        publication.rows = view.feed.rowsJson(view.rowsSent);
    view.rowsSent = view.feed.rows();
    // The insert below lands before the closing brace and starts with a comma, so the state must
    // already have a member: {"a":1} becomes {"a":1,"timing":null}.
    std::string state = view.feed.stateJson();
    // The Timing table rides in the state: {…,"timing":{…}}.
    state.insert(state.size() - 1,
                 ",\"timing\":" + (timing != nullptr
                                       ? TimingViewJson(*timing, view.feed.decimalSeparator())
                                       : std::string("null")));
    // Compared with the timing table in place, so a change in that table alone is published too.
    const bool stateChanged = state != view.state;
    if (publication.rows.empty() && !stateChanged && !csvDue)
        return;
    view.state = state;
    publication.state = std::move(state);
    if (csvDue) {
        publication.csv = view.feed.csv();
        publication.fileName = CsvFileName(record.started);
    }
    server_.publish(view.feed.decimalSeparator(), std::move(publication));
}

} // namespace runvela
