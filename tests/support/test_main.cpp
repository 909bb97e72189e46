// The main of every test binary. QZ_TEST_THREAD_DELAY_MS=N slows every worker
// thread's start and join by N ms of real time, so that a run shows races
// between the threads and the virtual clock every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/clock/clock.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* text = std::getenv("QZ_TEST_THREAD_DELAY_MS"); text != nullptr && *text) {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (*end != '\0' || ms < 0 || ms > 10000) {
            std::fprintf(stderr, "QZ_TEST_THREAD_DELAY_MS must be 0 to 10000 ms, not '%s'\n", text);
            return 2;
        }
        qz::SetThreadDelayForTests(ms);
    }
    return RUN_ALL_TESTS();
}
