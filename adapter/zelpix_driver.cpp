#include "driver.h"

#include "zelpix.h"

namespace runvela {
namespace {

class ZelpixDriver final : public Driver {
public:
    std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) override {
        return OpenByIndex(index, handle);
    }
    std::int32_t closeAdapter(std::uint32_t handle) override { return CloseAdapter(handle); }
    std::int32_t readLineStatus(std::uint32_t handle, std::uint32_t* status) override {
        return ReadLineStatus(handle, status);
    }
    std::string openFailure(std::int32_t index) override {
        char reason[ZELPIX_REASON_SIZE];
        return OpenFailureReason(index, reason, sizeof reason) == ZELPIX_OK ? reason : "";
    }
};

} // namespace

Driver& zelpixDriver() {
    static ZelpixDriver driver;
    return driver;
}

} // namespace runvela
