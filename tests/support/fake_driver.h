// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A driver for tests: adapters attached by index, each with a scripted CTS line or a history.

#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace runvela::testing {

class FakeDriver : public Driver {
public:
    static constexpr std::int32_t noAdapter = 0x100; // low byte zero on purpose

    // An adapter at this index; its line reads the levels in turn ('1' = CTS on), the last holds.
    void attach(int index, std::string levels = "0", bool dsr = true) {
        Adapter adapter;
        adapter.levels = levels;
        adapter.dsr = dsr;
        adapter.initial = (levels.front() == '1' ? ctsBit : 0u) | (dsr ? dsrBit : 0u);
        adapters_[index] = adapter;
    }
    // An adapter whose line is given by its history: the word is `initial` from `sinceNs` on,
    // then each change in turn. Reads at an instant see the word as it was then; reads of the
    // line now see it as it is at `nowNs`.
    void attachHistory(int index, std::uint32_t initial, std::vector<LineChange> changes,
                       std::int64_t sinceNs = 0) {
        Adapter adapter;
        adapter.scripted = false;
        adapter.initial = initial;
        adapter.sinceNs = sinceNs;
        adapter.changes = std::move(changes);
        adapters_[index] = adapter;
    }
    void detach(int index) { adapters_.erase(index); }
    // Opens of this index fail with the status, and the driver gives the reason.
    void failOpen(int index, std::int32_t status, std::string reason = {}) {
        adapters_[index].openStatus = status;
        adapters_[index].openFailure = std::move(reason);
    }
    // From now on, reads through handles opened on this index fail.
    void failReads(int index, bool fail = true) { adapters_[index].readsFail = fail; }

    std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) override {
        ++opens;
        failures_.erase(index);
        const auto found = adapters_.find(index);
        if (found == adapters_.end())
            return noAdapter;
        if (found->second.openStatus != 0) {
            if (!found->second.openFailure.empty())
                failures_[index] = found->second.openFailure;
            return found->second.openStatus;
        }
        *handle = nextHandle_++;
        openHandles[*handle] = index;
        return 0;
    }

    std::int32_t closeAdapter(std::uint32_t handle) override {
        closed.push_back(handle);
        return openHandles.erase(handle) == 1 ? 0 : 1;
    }

    std::int32_t readLineStatus(std::uint32_t handle, std::uint32_t* status) override {
        return read(handle, nowNs, status);
    }

    std::int32_t readLineStatusAt(std::uint32_t handle, std::int64_t monotonicNs,
                                  std::uint32_t* status) override {
        instantsRead.push_back(monotonicNs);
        return read(handle, monotonicNs, status);
    }

    std::int32_t readLineChanges(std::uint32_t handle, std::int64_t sinceNs, LineChange* changes,
                                 std::int32_t capacity, std::int32_t* count) override {
        Adapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return 1;
        if (sinceNs < adapter->sinceNs)
            return tooOld;
        if (sinceNs > nowNs)
            return inFuture;
        std::int32_t copied = 0;
        for (const LineChange& change : adapter->changes)
            if (change.monotonicNs > sinceNs && change.monotonicNs <= nowNs && copied < capacity)
                changes[copied++] = change;
        *count = copied;
        return 0;
    }

    std::int32_t readObservedUpTo(std::uint32_t handle, std::int64_t* monotonicNs) override {
        Adapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return 1;
        *monotonicNs = std::min(nowNs, adapter->observedUpToNs);
        return 0;
    }
    std::string adapterName(std::uint32_t handle) override {
        const auto open = openHandles.find(handle);
        return open == openHandles.end() ? std::string() : "fake:" + std::to_string(open->second);
    }
    // Holds the driver's "complete up to" mark of this index's line at `ns`.
    void holdObservedAt(int index, std::int64_t ns) { adapters_[index].observedUpToNs = ns; }
    // Adds a change to this index's history now, as a capture thread records one it stamped
    // before.
    void record(int index, LineChange change) { adapters_[index].changes.push_back(change); }

    static constexpr std::int32_t tooOld = 3;
    static constexpr std::int32_t inFuture = 4;

    std::string openFailure(std::int32_t index) override {
        const auto found = failures_.find(index);
        return found == failures_.end() ? std::string() : found->second;
    }

    std::map<std::uint32_t, int> openHandles; // handle -> adapter index
    std::vector<std::uint32_t> closed;
    std::vector<std::int64_t> instantsRead; // by readLineStatusAt, in order
    int opens = 0;
    std::int64_t nowNs = std::numeric_limits<std::int64_t>::max();

private:
    struct Adapter {
        std::string levels = "0";
        bool dsr = true;
        std::int32_t openStatus = 0;
        std::string openFailure;
        bool readsFail = false;
        std::size_t next = 0;
        // A scripted line takes the next level at every read, whatever the instant, and its
        // history is the levels as read; a line with a history is read at the instant.
        bool scripted = true;
        std::uint32_t initial = 0;
        std::int64_t sinceNs = std::numeric_limits<std::int64_t>::min();
        std::vector<LineChange> changes;
        std::int64_t observedUpToNs = std::numeric_limits<std::int64_t>::max();
    };

    Adapter* adapterOf(std::uint32_t handle) {
        const auto open = openHandles.find(handle);
        if (open == openHandles.end())
            return nullptr;
        const auto found = adapters_.find(open->second);
        return found == adapters_.end() ? nullptr : &found->second;
    }

    std::int32_t read(std::uint32_t handle, std::int64_t instantNs, std::uint32_t* status) {
        Adapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return 1;
        if (adapter->readsFail)
            return 2;
        if (instantNs < adapter->sinceNs)
            return tooOld;
        if (instantNs > nowNs)
            return inFuture;
        if (!adapter->scripted) {
            std::uint32_t word = adapter->initial;
            for (const LineChange& change : adapter->changes)
                if (change.monotonicNs <= instantNs)
                    word = change.status;
            *status = word;
            return 0;
        }
        const char level = adapter->levels[std::min(adapter->next, adapter->levels.size() - 1)];
        ++adapter->next;
        *status = (level == '1' ? ctsBit : 0u) | (adapter->dsr ? dsrBit : 0u);
        const std::uint32_t before =
            adapter->changes.empty() ? adapter->initial : adapter->changes.back().status;
        if (*status != before) {
            const std::int64_t last = adapter->changes.empty()
                                          ? std::numeric_limits<std::int64_t>::min()
                                          : adapter->changes.back().monotonicNs;
            adapter->changes.push_back({std::max(instantNs, last + 1), *status});
        }
        return 0;
    }
    std::map<int, Adapter> adapters_;
    std::map<int, std::string> failures_; // index -> why its last open failed
    std::uint32_t nextHandle_ = 100;
};

} // namespace runvela::testing
