/*
 * Finds a present, enabled simulated adapter by its 6-byte MAC in the sim session and fills the
 * caller's record with dotted IPv4 texts for its address, gateway and mask.
 */
#include "platform/addrlib/addrlib.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/sim_core.h"

using qz::sim::AddressSource;
using qz::sim::Session;

namespace {

// Zero-fills the whole field before copying at most 19 bytes, so the text is always NUL-terminated
// and is truncated when longer.
void Put(char (&field)[20], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

}  // namespace

extern "C" unsigned char GetIpInformation(const unsigned char* mac, IpInformation* out) {
    Session s("GetIpInformation", qz::sim::Args(qz::sim::ArgBytes(mac, 6), qz::sim::ArgPtr(out)));
    if (mac == nullptr || out == nullptr)
        return 0;
    for (qz::sim::AdapterRt& a : s->Adapters()) {
        if (!a.present || a.disabled || std::memcmp(a.model.mac.data(), mac, 6) != 0)
            continue;
        // A matching adapter without media or without an address ends the search with zero.
        if (!a.media || a.addr == AddressSource::None)
            return 0;
        // The record is built locally and copied out in one step, so `out` stays untouched on
        // every failure path.
        IpInformation rec;
        Put(rec.ip, qz::sim::FormatIpv4(a.ip));
        Put(rec.gateway, a.gateway != 0 ? qz::sim::FormatIpv4(a.gateway) : std::string());
        Put(rec.mask, qz::sim::FormatIpv4(a.mask));
        std::memcpy(out, &rec, sizeof rec);
        return 1;
    }
    return 0;
}
