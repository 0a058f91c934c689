// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A driver for tests: adapters attached by index, each with a scripted CTS line or a history.

#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runvela::testing {

class FakeDriver : public Driver {
public:
    static constexpr std::int32_t noAdapter = 0x100; // low byte zero on purpose

    // An adapter at this index; its line reads the levels in turn ('1' = CTS on), the last holds.
    // Its history is the levels as read, each change at the instant read (readLineStatus() reads
    // at nowNs), after the latest instant readLineStatusAt() asked for before, which is its
    // observed mark (sinceNs, the far past, before the first). adapterName() gives `name`, or
    // "fake:<index>" without one.
    void attach(int index, std::string levels = "0", bool dsr = true, std::string name = {}) {
        Adapter adapter;
        adapter.levels = levels;
        adapter.dsr = dsr;
        adapter.initial = (levels.front() == '1' ? ctsBit : 0u) | (dsr ? dsrBit : 0u);
        adapter.name = std::move(name);
        adapters_[index] = adapter;
    }
    // An adapter whose line is given by its history: the word is `initial` from `sinceNs` on,
    // then each change in turn (in time order). Reads at an instant see the word as it was then;
    // reads of the line now see it as it is at `nowNs`. Its observed mark is nowNs, or lower
    // while held (holdObservedAt()).
    void attachHistory(int index, std::uint32_t initial, std::vector<LineChange> changes,
                       std::int64_t sinceNs = 0, std::string name = {}) {
        Adapter adapter;
        adapter.scripted = false;
        adapter.initial = initial;
        adapter.sinceNs = sinceNs;
        adapter.changes = std::move(changes);
        adapter.name = std::move(name);
        adapters_[index] = adapter;
    }
    // Adds a change to the history of the adapter at `index`, in its place by time: a change the
    // driver stamped earlier and records only now (hold the mark below it meanwhile).
    void record(int index, LineChange change) {
        std::vector<LineChange>& changes = adapters_[index].changes;
        changes.insert(std::upper_bound(changes.begin(), changes.end(), change.monotonicNs, later),
                       change);
    }
    // The observed mark of the adapter at `index` stays at `ns` (or nowNs, if lower) until
    // releaseObserved().
    void holdObservedAt(int index, std::int64_t ns) { adapters_[index].heldObservedNs = ns; }
    void releaseObserved(int index) { adapters_[index].heldObservedNs.reset(); }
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
        const std::int32_t read = this->read(handle, monotonicNs, status);
        if (read == 0)
            adapterOf(handle)->latestReadNs =
                std::max(adapterOf(handle)->latestReadNs, monotonicNs);
        return read;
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
        // Found, not scanned for: benchmarks read histories of 100,000 changes.
        std::int32_t copied = 0;
        for (auto next = std::upper_bound(adapter->changes.begin(), adapter->changes.end(),
                                          sinceNs, later);
             next != adapter->changes.end() && next->monotonicNs <= nowNs && copied < capacity;
             ++next)
            changes[copied++] = *next;
        *count = copied;
        return 0;
    }

    std::int32_t readObservedUpTo(std::uint32_t handle, std::int64_t* monotonicNs) override {
        if (monotonicNs == nullptr)
            return nullArgument;
        Adapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return 1;
        std::int64_t mark = adapter->scripted ? std::max(adapter->sinceNs, adapter->latestReadNs)
                                              : nowNs;
        if (adapter->heldObservedNs)
            mark = std::min(mark, *adapter->heldObservedNs);
        *monotonicNs = std::min(mark, nowNs);
        return 0;
    }

    std::string adapterName(std::uint32_t handle) override {
        const auto open = openHandles.find(handle);
        Adapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return {};
        return adapter->name.empty() ? "fake:" + std::to_string(open->second) : adapter->name;
    }

    static constexpr std::int32_t readFailed = 0x600; // the driver's: lines that cannot be read
    static constexpr std::int32_t tooOld = 3;
    static constexpr std::int32_t inFuture = 4;
    static constexpr std::int32_t nullArgument = 5;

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
        std::string name;
        // The latest instant readLineStatusAt() read a scripted line at.
        std::int64_t latestReadNs = std::numeric_limits<std::int64_t>::min();
        std::optional<std::int64_t> heldObservedNs;
    };

    static bool later(std::int64_t ns, const LineChange& change) { return ns < change.monotonicNs; }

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
            return readFailed;
        // The first instant of the clock lies before every history, whatever sinceNs a test gave.
        if (instantNs < adapter->sinceNs || instantNs == std::numeric_limits<std::int64_t>::min())
            return tooOld;
        if (instantNs > nowNs)
            return inFuture;
        if (!adapter->scripted) {
            const auto after = std::upper_bound(adapter->changes.begin(), adapter->changes.end(),
                                                instantNs, later);
            *status = after == adapter->changes.begin() ? adapter->initial : std::prev(after)->status;
            return 0;
        }
        const char level = adapter->levels[std::min(adapter->next, adapter->levels.size() - 1)];
        ++adapter->next;
        *status = (level == '1' ? ctsBit : 0u) | (adapter->dsr ? dsrBit : 0u);
        const std::uint32_t before =
            adapter->changes.empty() ? adapter->initial : adapter->changes.back().status;
        if (*status != before) {
            // After the last change and after the mark, as the driver records a scripted line.
            const std::int64_t last = adapter->changes.empty()
                                          ? std::numeric_limits<std::int64_t>::min()
                                          : adapter->changes.back().monotonicNs;
            const std::int64_t floor = std::max(last, adapter->latestReadNs);
            const std::int64_t after =
                floor == std::numeric_limits<std::int64_t>::max() ? floor : floor + 1;
            adapter->changes.push_back({std::max(instantNs, after), *status});
        }
        return 0;
    }
    std::map<int, Adapter> adapters_;
    std::map<int, std::string> failures_; // index -> why its last open failed
    std::uint32_t nextHandle_ = 100;
};

} // namespace runvela::testing
