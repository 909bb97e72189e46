// Unit Information: the adapter list as the driver library gives it, the
// initialisation of the selected adapter and the driver steps of bringing an
// adapter up and restarting it.
#pragma once

#include <cstdint>
#include <string>

struct LinkInfo;

// Reads the adapter list into AdapterList (QZ_GetAdapterList(list, 0)).
void ReadAdapterList();
// The list as last read: the count (at most 50 whatever the library wrote),
// a name (at most 200 bytes, also without a terminator), and the state byte.
int ListedAdapterCount();
std::string ListedAdapterName(int index);
bool ListedAdapterDisabled();

// What the list as last read says about the adapter.
enum class ListedAdapter { None, Disabled, Usable };
ListedAdapter ListedAdapterState();

// Results of InitSelectedAdapter.
enum : int { kInitOk = 0, kInitNoAdapter = -1, kInitFailed = -2 };
// Reads the list and initialises the adapter named SelectedAdapterName.
// kInitOk also when that name is not listed: nothing is initialised then,
// which `initialised` tells apart.
int InitSelectedAdapter(bool* initialised = nullptr);

// After an initialisation outside Windows 2000: the utility takes the adapter
// from Windows zero configuration and notes whether that still manages it.
// True when it did so (the zero-configuration timer is then to run).
bool TakeAdapterFromZeroConfig();

// The adapter restart of a radio-on after a long radio-off: stop the driver
// library, disable and enable the adapter, rescan (100 ms between steps).
void RestartAdapter();

// ---- link state and the status poll ------------------------------------------

// The state text and network-type text of the driver's media status and link
// information (filled into `link`); returns the media status.
std::uint8_t GetLinkStateText(std::string& stateText, std::string& typeText, LinkInfo& link);

// Texts of the status poll, by control: the main window's status page and the
// panel's link area.
struct StatusPageTexts {
    std::string mac;     // General_mac
    std::string status;  // General_status
    bool linked = false;
    std::string profileName, ssid, type;        // General_Profilename, _ssid, _type
    std::string encryptionCaption, encryption;  // Ency_index, General_encryption
    std::string authentication;                 // General_Auth
    std::string speed;                          // General_speed
    int signal = 0, quality = 0;                // the two bars
    std::string signalText, qualityText;        // Signal_Bar_Num, Quality_Bar_Num
    std::string linkName;                       // panel Link_Name_Title
    std::string strengthTitle, statusTitle;     // panel Strength_Title, Status_Title
    std::string signalPicture;                  // panel Strength_Bar_Title; empty: hidden
    std::string ip, mask, gateway;              // General_ip, _submask, _gateway
};

// The texts of an encryption and an authentication code of
// QZ_GetStatusSecurityInfo, as the status page shows them.
void SecurityTexts(std::uint32_t encryption, std::uint32_t authentication, bool dot1x,
                   const std::string& eapName, StatusPageTexts& out);
// The driver's rate (100 bit/s) as "54 Mbps" or "5.5 Mbps".
std::string SpeedText(std::uint32_t rate);
// The panel's signal picture and status line of a signal percentage.
const char* SignalPictureName(int signal);
const char* SignalStatusTitle(int signal);
// An automatic private address (169.254.x.x, not x.169.254.x).
bool IsAutoPrivateAddress(const std::string& ip);

// One poll: reads the driver and the address library, keeps LinkUp and
// StatusLinkUp, renews the address when the link has just come up, runs or
// clears the reachability schedule. False, and nothing read or changed,
// while the adapter is not ready.
bool PollStatus(StatusPageTexts& out);

// ---- tray ----------------------------------------------------------------------

struct TrayIconState {
    int image = 0;
    std::string hint;
};
// The tray picture of a signal percentage while linked (1 to 5; 0 for none).
int TrayImageForSignal(int signal);
// One tray tick: the hint and picture the link calls for (reads the signal
// into SignalPercent and LinkQualityPercent).
TrayIconState ReadTrayIconState();

// ---- Windows zero configuration ----------------------------------------------

// 1 when Windows zero configuration manages the adapter, by the adapter's
// "ControlFlags"; a value that cannot be read counts as managed.
std::uint8_t ReadZeroConfigControlFlags();
// Managed: by the driver for administrators, by "ControlFlags" for others.
bool ZeroConfigManaged();
