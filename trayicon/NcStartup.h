// The start-up and shutdown of the component library's units, for the
// program's entry: made once after the monitors are known and before the
// forms, destroyed after the forms.
#pragma once

class TrayLibraryUnits {
public:
    // NcUxTheme, then NcCommon (FullColorSupported, CurrentXPColorScheme).
    TrayLibraryUnits();
    // Frees the theme services and unloads the visual-styles library.
    ~TrayLibraryUnits();
    TrayLibraryUnits(const TrayLibraryUnits&) = delete;
    TrayLibraryUnits& operator=(const TrayLibraryUnits&) = delete;
};
