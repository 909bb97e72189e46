#include "app/Pingthread.h"

void RunReachabilitySchedule() {
    // The reachability test is not built yet: InternetReachable stays 0.
}
