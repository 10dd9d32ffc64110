// Game-wide settings: the options chunk OPTN of the game data file (flags,
// window colour, the game's constants) and the [Mac] section of the
// "options.ini" next to the game file.
#pragma once
#include <cstdint>

class IniFile;

// Bits of the option flags that the engine reads.
constexpr uint64_t OPTION_FULL_SCREEN = 1ull << 0;
constexpr uint64_t OPTION_AUDIO_ENGINE = 1ull << 2;     // SOND/AUDO/AGRP go to the audio engine
constexpr uint64_t OPTION_SHOW_CURSOR = 1ull << 4;
constexpr uint64_t OPTION_SET_DISPLAY_MODE = 1ull << 7;
constexpr uint64_t OPTION_ERRORS_FATAL = 1ull << 21;    // every shown error ends the game
constexpr uint64_t OPTION_UNSET_IS_NUMBER = 1ull << 22; // unset variables read 12345678.9
constexpr uint64_t OPTION_COLLISION_TREE = 1ull << 26;
constexpr uint64_t OPTION_ROUND_BOXES = 1ull << 27;

struct RunnerOptions {
    uint64_t flags;
    bool fullScreen;           // flag bit 0 unless "-inawindow"
    int32_t valueA, valueB, valueC, valueD, valueE, valueF;  // kept
    uint32_t windowColour;     // with alpha 0xFF
    uint32_t dataBlockOffset;  // kept
    bool optionG;              // kept
    uint32_t drawColour;       // "@@DrawColour": current and start-of-game drawing colour
    uint32_t startDrawColour;
    // The game's constants (copies), "@@" settings taken out.
    int32_t constantCount;
    char** constantNames;
    char** constantValues;
};
extern RunnerOptions g_Options;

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

int32_t Options_GetConstantCount();
const char* Options_GetConstantName(int32_t index);   // null outside the list
const char* Options_GetConstantValue(int32_t index);  // null outside the list

bool Options_UseAudioEngine();
// The collision-tree model: the new runtime or option bit 26.
bool Options_UseCollisionTree();
