/*
 * Starts NcUxTheme, then NcCommon; destruction shuts down NcCommon, then the theme services, then
 * NcUxTheme.
 */
#include "trayicon/NcStartup.h"

#include "trayicon/NcCommon.h"
#include "trayicon/NcThemeSrv.h"
#include "trayicon/NcUxTheme.h"

TrayLibraryUnits::TrayLibraryUnits() {
    NcUxThemeStartup();
    NcCommonStartup();
}

TrayLibraryUnits::~TrayLibraryUnits() {
    NcCommonShutdown();
    NcThemeSrvShutdown();
    NcUxThemeShutdown();
}
