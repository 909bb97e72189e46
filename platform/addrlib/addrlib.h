// ADDRLIB (libaddrlib.so): the adapter's IP addresses by its MAC address.
#pragma once

#include <cstddef>

// Three NUL-terminated texts of 20 bytes.
struct IpInformation {
    char ip[20];
    char gateway[20];
    char mask[20];
};
static_assert(sizeof(IpInformation) == 60);
static_assert(offsetof(IpInformation, gateway) == 20);
static_assert(offsetof(IpInformation, mask) == 40);

extern "C" {
// Non-zero, with the 60-byte record filled, when `mac` (6 bytes) is the
// adapter's and it holds an address; zero, with the record untouched,
// otherwise. A link-local address has an empty gateway.
unsigned char GetIpInformation(const unsigned char* mac, IpInformation* out);
}
