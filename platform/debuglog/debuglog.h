// The original wrote diagnostics to an attached debugger; here they go to
// stderr when QZWLAN_DEBUG=1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qz {

inline bool DebugLogEnabled() {
    static const bool on = [] {
        const char* v = std::getenv("QZWLAN_DEBUG");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

inline void DebugLog(std::string_view text) {
    if (DebugLogEnabled()) {
        std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
    }
}

}  // namespace qz
