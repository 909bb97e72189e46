// A second process for the window-message tests.
//   winmsg_peer register NAME...          print the registered number of each name
//   winmsg_peer receive CLASS TITLE N     make a window, print "MSG WPARAM LPARAM" per
//                                         message (answering MSG + WPARAM), end after N
//   winmsg_peer post CLASS TITLE MSG N    post MSG N times to the window, wParam 0..N-1
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/winmsg/winmsg.h"

namespace wm = qz::wm;

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "register") == 0) {
        for (int i = 2; i < argc; ++i)
            std::printf("%u\n", wm::RegisterWindowMessage(argv[i]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "receive") == 0) {
        QCoreApplication app(argc, argv);
        const int expected = std::atoi(argv[4]);
        int received = 0;
        wm::MessageWindow window(argv[2], argv[3], [&](wm::Msg m, wm::WParam w, wm::LParam l) {
            if (m == wm::WM_DESTROY)  // the window's own end
                return wm::LResult{0};
            std::printf("%u %llu %lld\n", m, static_cast<unsigned long long>(w),
                        static_cast<long long>(l));
            std::fflush(stdout);
            ++received;
            return static_cast<wm::LResult>(m + w);
        });
        std::fputs("ready\n", stderr);
        const qz::Millis deadline = qz::NowMs() + 20000;
        while (received < expected && qz::NowMs() < deadline)
            qz::WaitPumping(5);
        return received == expected ? 0 : 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "post") == 0) {
        const wm::Hwnd target = wm::FindWindow(argv[2], argv[3]);
        if (!target)
            return 3;
        const wm::Msg msg = static_cast<wm::Msg>(std::strtoul(argv[4], nullptr, 0));
        const int count = std::atoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            if (!wm::PostMessage(target, msg, static_cast<wm::WParam>(i), -i))
                return 4;
        }
        return 0;
    }
    return 2;
}
