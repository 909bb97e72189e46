/*
 * Runs an address release, or a release followed by a renewal, on a worker thread. IpReleaseBusy
 * lets only one such job run at a time: the start sets it and the thread clears it when it ends.
 * The thread finds the adapter's IP helper index by its description, then walks the interface
 * entries to that index for each step. Every wait goes through the worker's Sleep, so a stop
 * request ends the job between steps.
 */
#include "app/core/Ipreleasenew.h"

#include <optional>
#include <vector>

#include "app/core/AppState.h"
#include "platform/clock/clock.h"
#include "platform/iphelper/iphelper.h"

namespace ip = qz::iphelper;

namespace {

constexpr qz::Millis kEntryWaitMs = 10;
constexpr qz::Millis kRenewDelayMs = 2000;

// The IP helper's index of the adapter whose description holds the name
// (the last such adapter); none for an empty name, which every description
// would hold.
std::optional<std::uint32_t> FindAdapterIndex(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    std::vector<ip::AdapterInfo> adapters;
    if (ip::GetAdaptersInfo(adapters) != ip::NO_ERROR)
        return std::nullopt;
    std::optional<std::uint32_t> index;
    for (const ip::AdapterInfo& a : adapters) {
        if (a.description.find(name) != std::string::npos)
            index = a.index;
    }
    return index;
}

enum class Walk { Done, Failed, NotFound, Stopped };

// Walks the interface entries, waiting before each, and runs `act` on the
// first with that index.
template <class Act>
Walk WalkInterfaces(qz::WorkerThread& self, std::uint32_t index, Act act) {
    // A failed interface query counts the same as an absent index.
    std::vector<ip::InterfaceEntry> entries;
    if (ip::GetInterfaceInfo(entries) != ip::NO_ERROR)
        return Walk::NotFound;
    for (const ip::InterfaceEntry& entry : entries) {
        // False when the thread has been asked to stop.
        if (!self.Sleep(kEntryWaitMs))
            return Walk::Stopped;
        if (entry.index == index)
            return act(entry) == ip::NO_ERROR ? Walk::Done : Walk::Failed;
    }
    return Walk::NotFound;
}

void Execute(qz::WorkerThread& self, IpReleaseMode mode, const std::string& name) {
    const std::optional<std::uint32_t> index = FindAdapterIndex(name);
    if (!index)
        return;
    const Walk released = WalkInterfaces(self, *index, ip::IpReleaseAddress);
    // Renewal follows only a successful release; a stop during the two-second wait ends the thread
    // without renewing.
    if (mode == IpReleaseMode::ReleaseOnly || released != Walk::Done)
        return;
    if (!self.Sleep(kRenewDelayMs))
        return;
    WalkInterfaces(self, *index, ip::IpRenewAddress);
}

// Created on first use and shared by every start, so StopAll and Running cover all IPreleasenew
// threads.
qz::WorkerGroup& Threads() {
    static qz::WorkerGroup group("IPreleasenew");
    return group;
}

}  // namespace

bool StartIPreleasenew(IpReleaseMode mode, const std::string& adapterName) {
    std::uint8_t idle = 0;
    if (!IpReleaseBusy.compare_exchange_strong(idle, 1))
        return false;
    // The busy flag is cleared however Execute returns, including after a stop.
    Threads().Start([mode, name = adapterName](qz::WorkerThread& self) {
        Execute(self, mode, name);
        IpReleaseBusy = 0;
    });
    return true;
}

void StopIPreleasenewThreads() {
    Threads().StopAll();
}

int RunningIPreleasenewThreads() {
    return Threads().Running();
}
