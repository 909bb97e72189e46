/*
 * Wraps the driver library's adapter list, read into the shared AdapterList, with bounds-checked
 * accessors. It also drives the library to initialise the adapter whose name matches
 * SelectedAdapterName. ListedAdapterState folds the count and the state byte into one answer.
 */
#include "app/Information.h"

#include <algorithm>
#include <cstring>

#include "app/AppState.h"
#include "app/General.h"
#include "platform/qnzlib/qnzlib.h"

void ReadAdapterList() {
    QZ_GetAdapterList(&AdapterList, 0);
}

int ListedAdapterCount() {
    // The library's count is clamped to QZ_MAX_ADAPTERS, so the accessors never index past the
    // name table.
    return static_cast<int>(
        std::min<std::uint32_t>(AdapterList.count, static_cast<std::uint32_t>(QZ_MAX_ADAPTERS)));
}

std::string ListedAdapterName(int index) {
    if (index < 0 || index >= ListedAdapterCount())
        return {};
    const char* name = AdapterList.names[index];
    // strnlen stops at the buffer size, so a name that fills the buffer without a terminator is
    // still read.
    return std::string(name, strnlen(name, QZ_ADAPTER_NAME_SIZE));
}

bool ListedAdapterDisabled() {
    return AdapterList.state == 1;
}

ListedAdapter ListedAdapterState() {
    if (ListedAdapterCount() == 0)
        return ListedAdapter::None;
    return ListedAdapterDisabled() ? ListedAdapter::Disabled : ListedAdapter::Usable;
}

int InitSelectedAdapter(bool* initialised) {
    if (initialised != nullptr)
        *initialised = false;
    // The statistics baseline is flagged on every call, even when no adapter is listed.
    StatisticsBaselinePending = 1;
    ReadAdapterList();
    const int count = ListedAdapterCount();
    if (count == 0)
        return kInitNoAdapter;
    for (int i = 0; i < count; ++i) {
        if (ListedAdapterName(i) != SelectedAdapterName)
            continue;
        // Only the first matching name is tried. Its list position is made the default before
        // QZ_Initialize, whose zero result means failure.
        QZ_SetDefaultAdapterIndex(i);
        if (QZ_Initialize(0) == 0)
            return kInitFailed;
        if (initialised != nullptr)
            *initialised = true;
        return kInitOk;
    }
    return kInitOk;
}

bool TakeAdapterFromZeroConfig() {
    if (NotWindows2000.load() == 0)
        return false;
    QZ_EnableZeroConfig(0);
    ZeroConfigActive = QZ_IsXPConfig() != 0 ? 1 : 0;
    return true;
}

void RestartAdapter() {
    const char* guid = QZ_GetNicGuid();
    // A null GUID becomes an empty string.
    NicGuid = guid != nullptr ? guid : "";
    QZ_Stop();
    WaitPumpingMessages(100);
    QZ_NicChangeState(NicGuid.c_str(), 0);
    WaitPumpingMessages(100);
    QZ_NicChangeState(NicGuid.c_str(), 1);
    WaitPumpingMessages(100);
    QZ_Rescan();
}
