// qzwlan-host: the host product's side of the utility's window messages. It
// plays the launcher and the ACPI service (printing what they receive), sends
// any message to the utility's main window, and injects the system's power,
// session, display and device events.
#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/winmsg/winmsg.h"

namespace wm = qz::wm;

namespace {

// Class name used both by the launcher listener and by ask's temporary window.
constexpr char kLauncherClass[] = "ZPD-LAUNCHER-{186D85F0-7453-4e4a-8CAE-F460E6EB47DD}";
// The ACPI listener uses this one string as both its window class and its title.
constexpr char kAcpiTitle[] = "MarvokAcpiService";
// The utility's main window is looked up by this class alone, with any title matching.
constexpr char kUtilityClass[] = "TMain_Form";

// Set from the signal handler and polled by RunUntilSignalled between pumping slices; it is atomic
// so that the handler's write is seen by the loop.
std::atomic<bool> g_stop{false};

// Installed for SIGINT and SIGTERM. It only sets the flag, so the listening window is torn down by
// the normal scope exit.
void OnSignal(int) {
    g_stop = true;
}

void PrintUsage(FILE* to) {
    std::fputs(
        "usage: qzwlan-host launcher            act as the launcher; print what it receives\n"
        "       qzwlan-host acpi                act as the ACPI service; print what it receives\n"
        "       qzwlan-host ask compare|status [--timeout MS]\n"
        "                                       ask the utility (1979 / 1983), print the answer\n"
        "       qzwlan-host post N [WPARAM LPARAM]\n"
        "                                       post message N to the utility's main window\n"
        "       qzwlan-host event suspend|resume|query-suspend|query-suspend-failed|\n"
        "                         display|device|theme\n"
        "       qzwlan-host event console-disconnect|console-connect [--session N]\n"
        "                                       send a system event to every window\n"
        "                                       (console events name session N, default 1)\n"
        "Numbers are decimal or 0x hex.\n",
        to);
}

// A mistake on the command line: what was wrong, one line, exit status 2.
int Wrong(const std::string& what) {
    // Returns 2 so that every caller can write return Wrong(...) and main passes the usage-error
    // status straight out; 1 is kept for runtime failures and 0 for success.
    std::fprintf(stderr, "qzwlan-host: %s (qzwlan-host --help shows the usage)\n", what.c_str());
    return 2;
}

// Decimal or 0x hex, optionally negative; a leading zero does not mean octal.
std::optional<long long> ParseNumber(const char* text) {
    // Null text, such as a missing argv entry, gives no number rather than being read.
    if (text == nullptr)
        return std::nullopt;
    std::string_view t(text);
    // A single leading minus is taken off here and applied at the end, so "-0x1F" gives -31 and
    // "-10" gives -10.
    const bool negative = !t.empty() && t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    int base = 10;
    // The prefix must be followed by at least one character: "0x" alone stays base 10 and then
    // fails at the 'x'. "010" is ten, not eight.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    // from_chars would accept a minus sign by itself, so a second sign as in "--5" is rejected
    // here, as are "+5" and an empty remainder.
    if (t.empty() || t.front() == '-' || t.front() == '+')
        return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    // Trailing text fails, since "12ab" stops early at 'a'. So does a value beyond long long,
    // which from_chars reports as result_out_of_range.
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return negative ? -v : v;
}

std::string BadNumber(const char* what, const char* text) {
    return std::string("bad ") + what + " \"" + text + "\": expected a decimal or 0x hex number";
}

// Prints the registered name when the message has one, else its decimal number. Both parameters
// follow only if either is non-zero, e.g. "1979" or "1983 0 5". The flush lets a reader of piped
// stdout see each message as it arrives.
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

// The handlers are installed before the loop. The flag is checked between 50 ms pumping slices, so
// a signal ends the loop within about one slice.
void RunUntilSignalled() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop)
        qz::WaitPumping(50);
}

// The window lives until Listen returns after a signal, and the function returns 0. An exception
// thrown while creating the window reaches main's handler instead.
int Listen(int argc, char** argv, const char* className, const char* title, const char* what) {
    QCoreApplication app(argc, argv);
    // Every received message is printed, including those without a registered name, and is
    // answered with 0.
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

// The runtime folder is checked before the window is sought, so a missing folder is reported as
// its own error rather than as the utility not running. Both failures print to stderr and give
// nullopt.
std::optional<wm::Hwnd> UtilityOrSay() {
    if (wm::RuntimeFolder().empty()) {
        std::fprintf(stderr, "qzwlan-host: %s\n", wm::RuntimeFolderError().c_str());
        return std::nullopt;
    }
    const wm::Hwnd utility = Utility();
    if (!utility) {
        std::fputs(
            "qzwlan-host: QzWlan is not running (no window of it was found); start it first\n",
            stderr);
        return std::nullopt;
    }
    return utility;
}

// Exit status is 2 for a command-line mistake, 1 when the utility is not found or no accepted
// reply arrives in time, and 0 after printing the reply.
int Ask(int argc, char** argv) {
    if (argc < 3)
        return Wrong("ask needs what to ask: compare or status");
    const std::string what = argv[2];
    long long timeout = 5000;
    // Options are read after the question. --timeout may repeat and the last value wins; a
    // negative value is rejected, while 0 is allowed.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") != 0)
            return Wrong(std::string("unknown option \"") + argv[i] + "\" for ask");
        if (i + 1 >= argc)
            return Wrong("--timeout needs a number of milliseconds");
        auto v = ParseNumber(argv[++i]);
        if (!v || *v < 0)
            return Wrong(BadNumber("timeout", argv[i]));
        timeout = *v;
    }
    wm::Msg question;
    std::set<std::string> answers;
    if (what == "compare") {
        // Each question accepts only its own set of reply names, and anything else that reaches
        // the window is ignored.
        question = 1979;
        answers = {"MarvokZPDLauncher_WLANCompare_YES", "MarvokZPDLauncher_WLANCompare_No"};
    } else if (what == "status") {
        question = 1983;
        answers = {
            "WLAN_Status_NoCard",    "WLAN_Status_Disable",          "WLAN_Status_RFOFF",
            "WLAN_Status_Checking",  "WLAN_Status_Connected",        "WLAN_Status_Disconnected",
            "WLAN_Status_AdHocMode", "WLAN_Status_AdHocMode_NoLink", "WLAN_Status_LinkInternet"};
    } else {
        return Wrong("unknown question \"" + what + "\": expected compare or status");
    }
    QCoreApplication app(argc, argv);
    std::optional<std::string> answer;
    // The utility answers the launcher's window, so this is one for the time.
    wm::MessageWindow window(kLauncherClass, "", [&](wm::Msg m, wm::WParam, wm::LParam) {
        // Only the first accepted reply is kept. Later replies, and messages whose names are
        // outside the set, leave the answer unchanged.
        if (auto name = wm::RegisteredMessageName(m); name && answers.count(*name) && !answer) {
            answer = *name;
        }
        return wm::LResult{0};
    });
    // The listening window already exists before the utility is looked up and the question is
    // posted, so a reply that comes back at once has a window to land on.
    const auto utility = UtilityOrSay();
    if (!utility) {
        std::puts("no answer");
        return 1;
    }
    wm::PostMessage(*utility, question);
    // For example, a timeout of 5000 puts the deadline 5 s ahead. It is checked between 10 ms
    // pumping slices, so the wait ends within about one slice of it, or as soon as a reply is
    // taken.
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

// Only two forms are accepted: the message number alone, with both parameters 0, or the number
// followed by both WPARAM and LPARAM.
int Post(int argc, char** argv) {
    if (argc != 3 && argc != 5)
        return Wrong("post takes a message number, optionally followed by WPARAM and LPARAM");
    auto msg = ParseNumber(argv[2]);
    // The message number must fit 16 bits, 0 to 0xFFFF. The parameters are only checked to be
    // numbers and are then cast to the message-layer types.
    if (!msg || *msg < 0 || *msg > 0xFFFF) {
        return Wrong(BadNumber("message number", argv[2]) + " from 0 to 0xFFFF");
    }
    std::optional<long long> w = 0, l = 0;
    if (argc == 5) {
        w = ParseNumber(argv[3]);
        if (!w)
            return Wrong(BadNumber("WPARAM", argv[3]));
        l = ParseNumber(argv[4]);
        if (!l)
            return Wrong(BadNumber("LPARAM", argv[4]));
    }
    const auto utility = UtilityOrSay();
    if (!utility)
        return 1;
    // A failed post here means the window went away between the lookup and the post.
    if (!wm::PostMessage(*utility, static_cast<wm::Msg>(*msg), static_cast<wm::WParam>(*w),
                         static_cast<wm::LParam>(*l))) {
        std::fputs("qzwlan-host: QzWlan ended before the message reached it\n", stderr);
        return 1;
    }
    return 0;
}

// The event name picks one table row, which fixes the message and WPARAM; the row's LPARAM is used
// unless --session replaces it.
int Event(int argc, char** argv) {
    if (argc != 3 && argc != 5)
        return Wrong("event takes one event name, and for console events --session N");
    struct Row {
        const char* name;
        wm::Msg msg;
        wm::WParam wParam;
        wm::LParam lParam;
    };
    // The display row packs 1280 into the low 16 bits and 1024 into the high 16 bits of LPARAM,
    // with 32 as WPARAM. The console rows name session 1 unless --session is given.
    static const Row kEvents[] = {
        {"query-suspend", wm::WM_POWERBROADCAST, wm::PBT_APMQUERYSUSPEND, 0},
        {"query-suspend-failed", wm::WM_POWERBROADCAST, wm::PBT_APMQUERYSUSPENDFAILED, 0},
        {"suspend", wm::WM_POWERBROADCAST, wm::PBT_APMSUSPEND, 0},
        {"resume", wm::WM_POWERBROADCAST, wm::PBT_APMRESUMESUSPEND, 0},
        {"display", wm::WM_DISPLAYCHANGE, 32, 1280 | (1024 << 16)},
        {"device", wm::WM_DEVICECHANGE, wm::DBT_DEVNODES_CHANGED, 0},
        {"console-disconnect", wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_DISCONNECT, 1},
        {"console-connect", wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_CONNECT, 1},
        {"theme", wm::WM_THEMECHANGED, 0, 0},
    };
    for (const Row& row : kEvents) {
        if (std::strcmp(argv[2], row.name) != 0)
            continue;
        wm::LParam lParam = row.lParam;
        if (argc == 5) {
            // Only the session events name a session.
            if (row.msg != wm::WM_WTSSESSION_CHANGE)
                return Wrong(std::string("\"") + argv[2] + "\" takes no --session");
            if (std::strcmp(argv[3], "--session") != 0)
                return Wrong(std::string("unknown option \"") + argv[3] + "\"");
            const auto session = ParseNumber(argv[4]);
            // Session numbers must fit 32 bits, 0 to 0xFFFFFFFF.
            if (!session || *session < 0 || *session > 0xFFFFFFFF)
                return Wrong(std::string("bad session number \"") + argv[4] + "\"");
            lParam = static_cast<wm::LParam>(*session);
        }
        // The event is for QzWlan: without it, sending would look like success.
        if (!UtilityOrSay())
            return 1;
        // The broadcast's outcome is not checked, so once the utility has been found the exit
        // status is 0.
        wm::BroadcastMessage(row.msg, row.wParam, lParam, wm::BroadcastScope::User);
        return 0;
    }
    // Built from the table, so the list in the error always matches the rows, joined with ", " in
    // table order.
    std::string names;
    for (const Row& row : kEvents)
        names += std::string(names.empty() ? "" : ", ") + row.name;
    return Wrong(std::string("unknown event \"") + argv[2] + "\": expected one of " + names);
}

}  // namespace

// No command gives status 2 with the usage on stderr, --help gives 0 with it on stdout, an unknown
// command gives 2, and an exception from any command gives 1 with its text on stderr.
int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    try {
        if (command == "launcher" || command == "acpi") {
            // argc is at least 3 on this path, so argv[2] exists for the message.
            if (argc != 2)
                return Wrong(command + " takes no arguments, found \"" + argv[2] + "\"");
            if (command == "launcher")
                return Listen(argc, argv, kLauncherClass, "", "launcher");
            // The ACPI listener gets its name as both class and title, while the launcher gets an
            // empty title.
            return Listen(argc, argv, kAcpiTitle, kAcpiTitle, "ACPI service");
        }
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
    return Wrong("unknown command \"" + command +
                 "\": expected launcher, acpi, ask, post or event");
}
