// Game-wide settings: the options chunk OPTN of the game data file (flags,
// window colour, the game's constants) and the [Mac] section of the
// "options.ini" next to the game file.
#pragma once
#include <cstdint>

#include "world/running_game.h"

class IniFile;

// The flag bits and the options chunk's settings (g_Options) live in the
// record of the running game.

// The [Mac] section of options.ini and the version numbers shown by the debug
// overlay (also set by the constants VersionMajor and VersionMinor).
struct MacIniSettings {
    char* displayName;  // handed to the shell as the game's display name
    char* copyright;
    bool orientLandscape, orientLandscapeFlipped, orientPortrait, orientPortraitFlipped;
};
extern MacIniSettings g_MacIni;
extern int32_t g_VersionMajor, g_VersionMinor, g_VersionBuild;

enum class OptionsLoadResult { Loaded, WrongVersion, Damaged };

// Every option to its default (and the show-errors switch back on); frees the
// constants.
void Options_Reset();
// The OPTN payload; names are file offsets into the block of fileSize bytes.
// A new-layout chunk whose version word is not 2 is ignored (WrongVersion);
// a chunk whose fields or constants do not fit is Damaged (nothing applied).
OptionsLoadResult Options_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
void Options_ReadMacIni(IniFile* ini);
void Options_ReadMacVersion(IniFile* ini);
// Frees the [Mac] texts.
void Options_ReleaseMacIni();


bool Options_UseAudioEngine();
