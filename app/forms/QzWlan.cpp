// Program entry.
#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/forms/Startup.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // One heap for every thread: the few worker and Qt threads allocate
    // little, and each arena of its own would keep pages resident for good.
    mallopt(M_ARENA_MAX, 1);
#endif
    QApplication app(argc, argv);
    return ProgramEntry();
}
