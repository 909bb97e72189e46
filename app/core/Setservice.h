// Unit Setservice: the Set_Service thread, which re-sends the security
// settings of an apply at about 0, 4 and 9 seconds while the adapter settles.
#pragma once

#include "app/core/SecurityBlock.h"

// Starts a Set_Service thread with its own copy of `block`; it belongs to
// the apply in force.
void StartSet_Service(const TSecurityBlock& block);
// A new apply begins: the threads of earlier ones make no further driver
// call, and are stopped and joined.
void SupersedeSet_Service();
// Program end: every Set_Service thread is stopped and joined.
void StopSet_ServiceThreads();
// Set_Service threads that have not ended yet.
int RunningSet_ServiceThreads();
