/*
 * Keeps a table from numeric handle to procedure. Creating a window stores the procedure under the
 * next number from 0x10000. Sending looks the handle up and calls its procedure, and broadcasting
 * sends to every handle present when it starts. Registered message numbers are given out per name
 * from 0xC000. A static initializer gives the Qt tray backend a poster that delivers its callbacks
 * on a later event-loop turn, and a hook that broadcasts the "TaskbarCreated" message.
 */
#include "trayicon/MsgWindowShim.h"

#include <QTimer>
#include <map>

#include <vector>
#include "platform/shell/qtnotifybackend.h"

namespace nctray_shim {
namespace {
std::map<std::uint32_t, WndProc>& Windows() {
    static std::map<std::uint32_t, WndProc> w;
    return w;
}
std::uint32_t g_next = 0x10000;
// The Qt tray posts its callbacks here.
const bool g_posterSet = [] {
    qz::shell::QtNotifyBackend::SetPoster(
        [](std::uint32_t hwnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
            QTimer::singleShot(0, [=] { SendMessageTo(hwnd, msg, wParam, lParam); });
        },
        [] { BroadcastMessage(RegisterMessage("TaskbarCreated"), 0, 0); });
    return true;
}();
}  // namespace

std::uint32_t CreateMessageWindow(WndProc proc) {
    const std::uint32_t h = g_next++;
    Windows()[h] = std::move(proc);
    return h;
}

void DestroyMessageWindow(std::uint32_t hwnd) {
    Windows().erase(hwnd);
}

std::intptr_t SendMessageTo(std::uint32_t hwnd, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    auto it = Windows().find(hwnd);
    if (it == Windows().end())
        return 0;
    // Copied so that a procedure which destroys its own window does not free the function it is
    // running in.
    WndProc proc = it->second;
    return proc(msg, wParam, lParam);
}

void BroadcastMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // The handles are snapshotted first so that procedures may create or destroy windows while the
    // broadcast runs; a handle erased meanwhile just gets 0 from SendMessageTo.
    std::vector<std::uint32_t> handles;
    for (auto& [h, p] : Windows())
        handles.push_back(h);
    for (std::uint32_t h : handles)
        SendMessageTo(h, msg, wParam, lParam);
}

std::uint32_t RegisterMessage(const std::string& name) {
    static std::map<std::string, std::uint32_t> names;
    // The size is read before the insert, so the first distinct name gets 0xC000 and the next
    // 0xC001; asking again for a known name returns its first number.
    auto [it, added] = names.emplace(name, 0xC000 + static_cast<std::uint32_t>(names.size()));
    return it->second;
}

}  // namespace nctray_shim
