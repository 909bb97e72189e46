// The program's state: the globals the units share, the forms and the worker
// threads among them. One home, and one reset for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/ProfileRecord.h"
#include "app/ProfileView.h"
#include "app/SecurityBlock.h"

// ---- start-up (set up once, live for the whole run) ------------------------
extern std::string ProgramFolder;  // folder of the program file, with trailing '/'
extern std::string SkinFolder;     // ProgramFolder + "skin/"
extern int ScreenWidth;
extern int ScreenHeight;
extern std::uint8_t BringUpPending;  // the one-shot adapter bring-up still has to run
extern std::uint8_t IsAdministrator;
extern std::string UserName;
extern std::string ProfileKeyPath;  // under HKEY_CURRENT_USER
extern std::string StateKeyPath;    // under HKEY_CURRENT_USER
extern std::string UiKeyPath;       // under HKEY_LOCAL_MACHINE
extern std::uint8_t FirstRunAfterInstall;
extern std::string OsNameText;
extern int OsCode;
extern std::string OsServicePackText;
// Read by worker threads as well (Set_Service).
extern std::atomic<std::uint8_t> NotWindows2000;

// ---- adapter ---------------------------------------------------------------
// 1 at load; 0 while no adapter is initialised. Worker threads read it.
extern std::atomic<std::uint8_t> AdapterReady;

// ---- profiles --------------------------------------------------------------
// The edit buffer the dialogs, the wizard and the panel build a profile in.
extern ProfileRecord CurrentProfileRecord;
// Name of the profile last connected.
extern std::string CurrentProfileName;
// Set when the main window's profile list needs rebuilding.
extern std::uint8_t ProfileListDirty;
// Set while Windows zero configuration manages the adapter.
extern std::uint8_t ZeroConfigActive;
// The texts through which the forms hand one network to the properties
// dialog and back.
extern TProfileView ProfileView;
// The properties dialog was opened for a new profile from the view, or to
// edit a stored one; set just before it shows, cleared by its load.
extern std::uint8_t NewProfileFromView;
extern std::uint8_t EditingProfile;
// The certificate list the sub-dialog shows (the driver library's), and the
// store text of the certificate chosen last.
extern const struct CertListNode* CertificateListHead;
extern char CertificateBuffer[256];

// ---- security --------------------------------------------------------------
// The security settings last pushed to the adapter.
extern TSecurityBlock SecurityBlock;
// Whether the last applied profile uses 802.1x, and its EAP method's name
// ("MD5", "GTC", "TLS", "LEAP", "TTLS" or "PEAP"); read by the status page.
extern std::uint8_t Applied8021x;
extern std::string AppliedEapTypeText;

// Tests: every value above back to what it is when the program loads.
void ResetAppStateForTest();
