// Feeds arbitrary bytes to the air file's reader (QZWLAN_AIR is edited by
// hand while the program runs). A refusal must say why; an air the reader
// accepts must also pass the check applied to airs changed in memory.
// Anything else (a crash, a sanitizer report, a hang) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/air.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qz::sim::AirResult result = qz::sim::ParseAir(text, "fuzz.json");
    if (result.air) {
        if (!qz::sim::CheckAir(*result.air).empty())
            std::abort();
    } else if (result.error.message.empty() || result.error.Text().empty()) {
        std::abort();
    }
    return 0;
}
