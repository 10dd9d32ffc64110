// The gamepad mapping database: which raw button, axis or hat of a controller
// model plays which role. Built at start-up from the text held in the
// program, "gamecontrollerdb.txt" and SDL_GAMECONTROLLERCONFIG, and extended
// by the game; newest entries first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kGamepadControlCount = 21;
extern const char* const GamepadControlNames[kGamepadControlCount];

struct SGamepadEntry {
    int32_t kind = 0;  // 0 unmapped, 1 axis, 2 button, 3 hat
    int32_t index = -1;
    int32_t hatMask = -1;

    // Reads one control value ("a3", "b1", "h0.4"); false when refused.
    static bool FromString(SGamepadEntry* entry, const char* value);
};

struct SGamepadMapping {
    SGamepadMapping(const char* guid, const char* name);
    ~SGamepadMapping();
    SGamepadMapping(const SGamepadMapping&) = delete;
    SGamepadMapping& operator=(const SGamepadMapping&) = delete;

    SGamepadMapping* next = nullptr;
    char* guid;
    char* name;
    int32_t platform = -1;  // -1 not given, 0 Windows, 1 Mac OS X, 6 linux
    SGamepadEntry controls[kGamepadControlCount];

    static SGamepadMapping* s_pGPDatabaseEntries;

    // One mapping line into a new entry at the head of the list; null (and
    // nothing added) without two commas.
    static SGamepadMapping* CreateFromString(const char* line);
    // A whole text; the number of lines that gave an entry.
    static int CreateFromFileAsString(const uint8_t* bytes, size_t length);
    // The file from the save area, else the bundle; 0 when neither has it.
    static int CreateFromFile(const char* fileName);
    // The entry of this platform for the 16 GUID bytes, newest first.
    static SGamepadMapping* FindFromGUID(const uint8_t guid[16]);
    // Empties the list (tests; the engine never removes entries).
    static void ClearAll();
};

// The whole database as text, one line per entry, newest first.
std::string Gamepad_PrintMappings();

// Start-up: the text held in the program, the file, the environment.
void Gamepad_LoadMappings();

// Accepted lines for linux or for no platform also go to the controller back
// end's own mapping list. Until the back end installs its receiver they wait
// (in order); installing it hands them over; null stops the forwarding.
void Gamepad_SetMappingForward(void (*receiver)(const char* line));

// The platform value FindFromGUID matches: the os type games see.
constexpr int32_t kGamepadLookupPlatform = 1;
constexpr int32_t kGamepadPlatformLinux = 6;
