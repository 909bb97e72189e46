// Unit Pingthread: the Internet reachability test. While the adapter has a
// link and an address, the status poll starts now and then a Ping_Thread that
// pings a first fixed address and, when that is silent, a second one, and
// keeps the answer in InternetReachable.
#pragma once

// The two addresses, tried in this order. Documentation addresses (RFC 5737):
// they name no real host, should an echo ever leave the machine.
inline constexpr char kInternetTestAddress1[] = "192.0.2.1";
inline constexpr char kInternetTestAddress2[] = "198.51.100.1";

// Echo parameters of each try.
inline constexpr int kPingTimeoutMs = 5000;
inline constexpr int kPingPacketSize = 64;

// One step of the schedule; the status poll calls it each second while the
// link is up and the adapter holds an ordinary (not automatic private)
// address. Starts a check when none has answered yet on every sixth step,
// and on every 61st step in any case.
void RunPingSchedule();

// One check as a Ping_Thread runs it: its result goes to InternetReachable,
// except when the link is down or the thread is stopped meanwhile.
void StartPing_Thread();
// Program end: every check is stopped (an echo out is given up) and joined.
void StopPing_Threads();
// Checks that have not ended yet.
int RunningPing_Threads();
