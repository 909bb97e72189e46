// The monitors of the real display, recorded into the OS facts.
#pragma once

namespace qz::osinfo {

// Records QGuiApplication::screens() (bounds, available geometry as the work
// area, depth, the primary screen) with SetMonitors; nothing without a
// QGuiApplication or screens.
void RecordMonitors();

}  // namespace qz::osinfo
