// The binary interface of the Steam API library the runner loads at run time,
// the generation whose client is "SteamClient017" (the one that serves all
// twenty interface versions the runner asks for): the entry points looked
// up by name, the interfaces by version string with their virtual tables,
// the object the library calls back into, and the records it hands over.
// Layouts are the library's on Linux and macOS (GCC/Clang, Itanium C++ ABI).
#pragma once
#include <cstdint>

#include "net/steam/steam_interfaces.h"
#include "net/steam/steam_records.h"
#include "net/steam/steam_types.h"

// What the runner registers for a callback or a call result. The library
// keeps the pointer, sets and clears the registered flag in
// m_nCallbackFlags, and from inside SteamAPI_RunCallbacks calls slot 0 with a
// callback's record, or slot 1 with a call result's record, its I/O-failure
// flag and its call handle (either form may come for either kind, so both
// serve both). There is no virtual destructor: it would take slots 0 and 1.
class CCallbackBase {
public:
    static constexpr uint8_t k_ECallbackFlagsRegistered = 0x01;
    static constexpr uint8_t k_ECallbackFlagsGameServer = 0x02;

    virtual void Run(void* record) = 0;                                              // 0
    virtual void Run(void* record, bool ioFailure, SteamAPICall call) = 0;           // 1
    // The size of the record this object takes.
    virtual int GetCallbackSizeBytes() = 0;                                          // 2

    uint8_t m_nCallbackFlags = 0;
    // The record id; the runner sets it before registering (a call result is
    // registered with its handle only).
    int32_t m_iCallback = 0;

protected:
    CCallbackBase() = default;
    ~CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
};
static_assert(sizeof(CCallbackBase) == sizeof(void*) + 8, "vtable pointer, flags byte, record id");

// The interfaces the runner asks for, by version string (steam_core.cpp
// lists them in their order); the first the library does not serve ends the
// asking. Where the ones the runner calls sit in that order:
constexpr int32_t kSteamInterfaceCount = 20;
enum SteamInterfaceSlot : int32_t {
    kSteamUser = 0,
    kSteamFriends = 1,
    kSteamUtils = 2,
    kSteamUserStats = 5,
    kSteamApps = 6,
    kSteamRemoteStorage = 8,
    kSteamScreenshots = 9,
    kSteamUGC = 13,
};

// The entry points, by name (C linkage, the platform's C calling convention).
extern "C" {
using SteamInitSafeFn = bool (*)();
using SteamShutdownFn = void (*)();
using SteamRunCallbacksFn = void (*)();
using SteamClientFn = ISteamClient* (*)();
using SteamGetHSteamUserFn = HSteamUser (*)();
using SteamGetHSteamPipeFn = HSteamPipe (*)();
using SteamRegisterCallbackFn = void (*)(CCallbackBase* object, int id);
using SteamUnregisterCallbackFn = void (*)(CCallbackBase* object);
using SteamRegisterCallResultFn = void (*)(CCallbackBase* object, SteamAPICall call);
using SteamUnregisterCallResultFn = void (*)(CCallbackBase* object, SteamAPICall call);
}
