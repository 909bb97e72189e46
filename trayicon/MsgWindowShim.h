// Stop-gap until the shared window-message layer is in: an in-process hidden
// window with a procedure, registered messages and broadcast. Private to the
// tray icon; replaced by the shared layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nctray_shim {

using WndProc =
    std::function<std::intptr_t(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

std::uint32_t CreateMessageWindow(WndProc proc);
void DestroyMessageWindow(std::uint32_t hwnd);
std::intptr_t SendMessageTo(std::uint32_t hwnd, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam);
void BroadcastMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
std::uint32_t RegisterMessage(const std::string& name);

}  // namespace nctray_shim
