// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bench's side of a school's server: a thread of its own copies every kept run of the local
// store (runs and Timing recordings, their labels and deletions) to the school's PostgreSQL, in
// the order they were kept and each once: the run's UUID is the key, so a run sent again after a
// crash or a lost connection changes nothing. The local store stays the bench's own; whatever the
// server does, nothing is lost there.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace runvela::school {

struct Settings {
    std::string connection; // a libpq connection string ("host=... dbname=...") or "service=NAME"
    std::string bench;      // the bench's name, with its runs on the server
};

// RUNVELA_SCHOOL, and the bench's name from RUNVELA_BENCH or else the host name; none without
// RUNVELA_SCHOOL.
std::optional<Settings> SettingsFromEnvironment();

struct SenderState {
    bool connected = false;
    int waiting = 0;     // kept runs not known to be on the server
    std::string message; // what the connection is, or why there is none; for the user
};

class Sender {
public:
    // Starts sending the runs of the store at `store`; `pause`: how often it looks for news when
    // not woken, and the least wait before connecting again.
    Sender(std::filesystem::path store, Settings settings,
           std::chrono::milliseconds pause = std::chrono::milliseconds(500));
    // Never waits long for the server: a thread still waiting for it is left to end by itself.
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    SenderState state() const;
    // A run was kept or changed: look now.
    void wake();
    // Until the server holds every kept run as it is kept, or `atMost` passed; false then.
    bool waitUntilSent(std::chrono::milliseconds atMost);

    struct Shared; // between the sender and its thread, which may outlive it

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace runvela::school
