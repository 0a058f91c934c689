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
        adapters_[index] = Adapter{levels, dsr};
    }
    void detach(int index) { adapters_.erase(index); }
    void failOpen(int index, std::int32_t status) { adapters_[index].openStatus = status; }
    // From now on, reads through handles opened on this index fail.
    void failReads(int index, bool fail = true) { adapters_[index].readsFail = fail; }

    std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) override {
        ++opens;
        const auto found = adapters_.find(index);
        if (found == adapters_.end())
            return noAdapter;
        if (found->second.openStatus != 0)
            return found->second.openStatus;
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

    std::map<std::uint32_t, int> openHandles; // handle -> adapter index
    std::vector<std::uint32_t> closed;
    int opens = 0;

private:
    struct Adapter {
        std::string levels = "0";
        bool dsr = true;
        std::int32_t openStatus = 0;
        bool readsFail = false;
        std::size_t next = 0;
    };
    std::map<int, Adapter> adapters_;
    std::uint32_t nextHandle_ = 100;
};

} // namespace runvela::testing
