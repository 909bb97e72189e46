// Unit Pingthread: the Internet reachability test.
#pragma once

// One step of the reachability schedule. Called by the status poll each
// second while the adapter holds an ordinary (not automatic private) address.
void RunReachabilitySchedule();
