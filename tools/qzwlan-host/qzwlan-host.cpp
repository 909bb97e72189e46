// qzwlan-host: the host product's side of the utility's window messages. It
// plays the launcher and the ACPI service (printing what they receive), sends
// any message to the utility's main window, and injects the system's power,
// session, display and device events.
#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/winmsg/winmsg.h"

namespace wm = qz::wm;

namespace {

constexpr char kLauncherClass[] = "ZPD-LAUNCHER-{186D85F0-7453-4e4a-8CAE-F460E6EB47DD}";
constexpr char kAcpiTitle[] = "MarvokAcpiService";
constexpr char kUtilityClass[] = "TMain_Form";

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

int Usage() {
    std::fputs(
        "usage: qzwlan-host launcher            act as the launcher; print what it receives\n"
        "       qzwlan-host acpi                act as the ACPI service; print what it receives\n"
        "       qzwlan-host ask compare|status [--timeout MS]\n"
        "                                       ask the utility (1979 / 1983), print the answer\n"
        "       qzwlan-host post N [WPARAM LPARAM]\n"
        "                                       post message N to the utility's main window\n"
        "       qzwlan-host event suspend|resume|query-suspend|display|device|\n"
        "                         console-disconnect|console-connect|theme\n"
        "                                       send a system event to every window\n",
        stderr);
    return 2;
}

std::optional<long long> ParseNumber(const char* text) {
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (*end != '\0' || errno != 0)
        return std::nullopt;
    return v;
}

void PrintMessage(wm::Msg msg, wm::WParam wParam, wm::LParam lParam) {
    std::string text;
    if (auto name = wm::RegisteredMessageName(msg)) {
        text = *name;
    } else {
        text = std::to_string(msg);
    }
    if (wParam != 0 || lParam != 0) {
        text += " " + std::to_string(wParam) + " " + std::to_string(lParam);
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void RunUntilSignalled() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop)
        qz::WaitPumping(50);
}

int Listen(int argc, char** argv, const char* className, const char* title, const char* what) {
    QCoreApplication app(argc, argv);
    wm::MessageWindow window(className, title, [](wm::Msg m, wm::WParam w, wm::LParam l) {
        if (m != wm::WM_DESTROY)  // our own window's end, not something received
            PrintMessage(m, w, l);
        return wm::LResult{0};
    });
    std::fprintf(stderr, "qzwlan-host: %s window ready\n", what);
    RunUntilSignalled();
    return 0;
}

wm::Hwnd Utility() {
    return wm::FindWindow(kUtilityClass, std::nullopt);
}

int Ask(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string what = argv[2];
    long long timeout = 5000;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            auto v = ParseNumber(argv[++i]);
            if (!v || *v < 0)
                return Usage();
            timeout = *v;
        } else {
            return Usage();
        }
    }
    wm::Msg question;
    std::set<std::string> answers;
    if (what == "compare") {
        question = 1979;
        answers = {"MarvokZPDLauncher_WLANCompare_YES", "MarvokZPDLauncher_WLANCompare_No"};
    } else if (what == "status") {
        question = 1983;
        answers = {
            "WLAN_Status_NoCard",    "WLAN_Status_Disable",          "WLAN_Status_RFOFF",
            "WLAN_Status_Checking",  "WLAN_Status_Connected",        "WLAN_Status_Disconnected",
            "WLAN_Status_AdHocMode", "WLAN_Status_AdHocMode_NoLink", "WLAN_Status_LinkInternet"};
    } else {
        return Usage();
    }
    QCoreApplication app(argc, argv);
    std::optional<std::string> answer;
    // The utility answers the launcher's window, so this is one for the time.
    wm::MessageWindow window(kLauncherClass, "", [&](wm::Msg m, wm::WParam, wm::LParam) {
        if (auto name = wm::RegisteredMessageName(m); name && answers.count(*name) && !answer) {
            answer = *name;
        }
        return wm::LResult{0};
    });
    const wm::Hwnd utility = Utility();
    if (!utility) {
        std::fputs("qzwlan-host: QzWlan is not running\n", stderr);
        std::puts("no answer");
        return 1;
    }
    wm::PostMessage(utility, question);
    const qz::Millis deadline = qz::NowMs() + timeout;
    while (!answer && qz::NowMs() < deadline)
        qz::WaitPumping(10);
    if (!answer) {
        std::puts("no answer");
        return 1;
    }
    std::printf("%s\n", answer->c_str());
    return 0;
}

int Post(int argc, char** argv) {
    if (argc != 3 && argc != 5)
        return Usage();
    auto msg = ParseNumber(argv[2]);
    std::optional<long long> w = 0, l = 0;
    if (argc == 5) {
        w = ParseNumber(argv[3]);
        l = ParseNumber(argv[4]);
    }
    if (!msg || !w || !l || *msg < 0 || *msg > 0xFFFF)
        return Usage();
    const wm::Hwnd utility = Utility();
    if (!utility || !wm::PostMessage(utility, static_cast<wm::Msg>(*msg),
                                     static_cast<wm::WParam>(*w), static_cast<wm::LParam>(*l))) {
        std::fputs("qzwlan-host: QzWlan is not running\n", stderr);
        return 1;
    }
    return 0;
}

int Event(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    struct Row {
        const char* name;
        wm::Msg msg;
        wm::WParam wParam;
        wm::LParam lParam;
    };
    static const Row kEvents[] = {
        {"query-suspend", wm::WM_POWERBROADCAST, wm::PBT_APMQUERYSUSPEND, 0},
        {"suspend", wm::WM_POWERBROADCAST, wm::PBT_APMSUSPEND, 0},
        {"resume", wm::WM_POWERBROADCAST, wm::PBT_APMRESUMESUSPEND, 0},
        {"display", wm::WM_DISPLAYCHANGE, 32, 1280 | (1024 << 16)},
        {"device", wm::WM_DEVICECHANGE, wm::DBT_DEVNODES_CHANGED, 0},
        {"console-disconnect", wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_DISCONNECT, 1},
        {"console-connect", wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_CONNECT, 1},
        {"theme", wm::WM_THEMECHANGED, 0, 0},
    };
    for (const Row& row : kEvents) {
        if (std::strcmp(argv[2], row.name) == 0) {
            wm::BroadcastMessage(row.msg, row.wParam, row.lParam, wm::BroadcastScope::User);
            return 0;
        }
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "launcher" && argc == 2) {
            return Listen(argc, argv, kLauncherClass, "", "launcher");
        }
        if (command == "acpi" && argc == 2)
            return Listen(argc, argv, kAcpiTitle, kAcpiTitle, "ACPI service");
        if (command == "ask")
            return Ask(argc, argv);
        if (command == "post")
            return Post(argc, argv);
        if (command == "event")
            return Event(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qzwlan-host: %s\n", e.what());
        return 1;
    }
    return Usage();
}
