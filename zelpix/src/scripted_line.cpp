#include "scripted_line.h"

#include "zelpix.h"

namespace zelpix {

bool ScriptedLine::readStatus(std::uint32_t& status) {
    const char level = levels_[next_];
    if (next_ + 1 < levels_.size()) {
        ++next_;
    }
    status = ZELPIX_DSR_ON | (level == '1' ? ZELPIX_CTS_ON : 0u);
    return true;
}

} // namespace zelpix
