// The form resource's pictures, compiled in as PNG files.
#pragma once

#include <cstdint>
#include <span>

// The tray icon's eleven 16x16 pictures in one strip.
std::span<const std::uint8_t> TrayIcon_ImagesPng();
// The four 16x16 pictures of the scan list and the profile list.
std::span<const std::uint8_t> List_ImagesPng();
