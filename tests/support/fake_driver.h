#pragma once
// A driver for tests: adapters attached by index, each with a scripted CTS line.

#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace runvela::testing {

class FakeDriver : public Driver {
public:
    static constexpr std::int32_t noAdapter = 0x100; // low byte zero on purpose

    // An adapter at this index; its line reads the levels in turn ('1' = CTS on), the last holds.
    void attach(int index, std::string levels = "0", bool dsr = true) {
        adapters_[index] = Adapter{levels, dsr, 0, {}, false, 0};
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
        const auto open = openHandles.find(handle);
        if (open == openHandles.end())
            return 1;
        const auto found = adapters_.find(open->second);
        if (found == adapters_.end() || found->second.readsFail)
            return 2;
        Adapter& adapter = found->second;
        const char level = adapter.levels[std::min(adapter.next, adapter.levels.size() - 1)];
        ++adapter.next;
        *status = (level == '1' ? ctsBit : 0u) | (adapter.dsr ? dsrBit : 0u);
        return 0;
    }

    std::string openFailure(std::int32_t index) override {
        const auto found = failures_.find(index);
        return found == failures_.end() ? std::string() : found->second;
    }

    std::map<std::uint32_t, int> openHandles; // handle -> adapter index
    std::vector<std::uint32_t> closed;
    int opens = 0;

private:
    struct Adapter {
        std::string levels = "0";
        bool dsr = true;
        std::int32_t openStatus = 0;
        std::string openFailure;
        bool readsFail = false;
        std::size_t next = 0;
    };
    std::map<int, Adapter> adapters_;
    std::map<int, std::string> failures_; // index -> why its last open failed
    std::uint32_t nextHandle_ = 100;
};

} // namespace runvela::testing
