// Unit Information: the adapter list as the driver library gives it, the
// initialisation of the selected adapter and the driver steps of bringing an
// adapter up and restarting it.
#pragma once

#include <string>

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
