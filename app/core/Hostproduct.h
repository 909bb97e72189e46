// Unit Hostproduct: what the utility tells the host product's other programs
// (the launcher's two questions, the ACPI service's radio notices) and where
// the keyboard's small display sits.
#pragma once

#include <cstdint>
#include <string>

// The launcher's window class, and the ACPI service's window title.
inline constexpr char kLauncherClass[] = "ZPD-LAUNCHER-{186D85F0-7453-4e4a-8CAE-F460E6EB47DD}";
inline constexpr char kAcpiServiceTitle[] = "MarvokAcpiService";
// What the ACPI service is told when the radio goes off and comes back on.
inline constexpr std::uint32_t kAcpiRadioOff = 1988;
inline constexpr std::uint32_t kAcpiRadioOn = 1989;

// The answer to "is any stored network in range?" (1979): the registered
// message name "MarvokZPDLauncher_WLANCompare_YES" or "..._No".
std::string LauncherCompareAnswer();

// The nine status names registered on every status question (1983).
inline constexpr const char* kLauncherStatusNames[] = {
    "WLAN_Status_NoCard",    "WLAN_Status_Disable",          "WLAN_Status_RFOFF",
    "WLAN_Status_Checking",  "WLAN_Status_Connected",        "WLAN_Status_Disconnected",
    "WLAN_Status_AdHocMode", "WLAN_Status_AdHocMode_NoLink", "WLAN_Status_LinkInternet",
};
// The answer to "what is the link status?" (1983); empty when nothing is to
// be answered (no adapter initialised and neither no-adapter state known).
std::string LauncherStatusAnswer();

// The display library (libLcdBridge.so in ProgramFolder) fills `rect`
// (zeroed first) with the keyboard display's left, top, right and bottom.
// False when the library or its export is missing: the panel stays put.
bool ReadDisplayRect(std::int32_t (&rect)[4]);
