/*
 * Reads the game's options from their chunk and from the Mac ini into g_Options, g_MacIni, the
 * version numbers and some command-line settings. Options_Load fills a copy of g_Options and
 * checks the whole chunk before it changes any global, so a damaged chunk leaves the options in
 * use as they were. What the chunk does not set keeps the value g_Options had, such as a default
 * from Options_Reset. The chunk and the ini write the same version numbers, so the one read last
 * wins.
 */
#include "runner/options.h"

#include <cstdlib>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "foundation/io/ini_file.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "platform/http_client.h"
#include "platform/os_services.h"
#include "world/command_line.h"
#include "foundation/data_bytes.h"
#include "world/header_chunk.h"

MacIniSettings g_MacIni{};
int32_t g_VersionMajor = 0;
int32_t g_VersionMinor = 0;
int32_t g_VersionBuild = 0;

namespace {

// The cursor (bit 4) and bits 9 to 14.
constexpr uint64_t kDefaultOnFlags = OPTION_SHOW_CURSOR | 0x3Full << 9;
constexpr uint32_t kNewLayoutHead = 64;             // bytes before the constants
constexpr uint32_t kOldLayoutWords = 36;

char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Clears the pointers and the count as well, so a second call finds nothing to free.
void FreeConstants(RunnerOptions& o) {
    for (int32_t i = 0; i < o.constantCount; ++i) {
        MM_FREE(o.constantNames[i]);
        MM_FREE(o.constantValues[i]);
    }
    MM_FREE(o.constantNames);
    MM_FREE(o.constantValues);
    o.constantNames = nullptr;
    o.constantValues = nullptr;
    o.constantCount = 0;
}

void SetBit(uint64_t& flags, int bit, uint32_t word) {
    if (word != 0) {
        flags |= 1ull << bit;
    } else {
        flags &= ~(1ull << bit);
    }
}

// The old layout: one word per setting.
void ReadOldLayout(const uint8_t* p, RunnerOptions& o) {
    auto word = [&](int i) { return LoadU32(p + 4 * i); };
    // Pairs of a word index and the flag bit it controls: {6, 5} reads the word at byte 24 and
    // sets or clears bit 5. Indices missing here are mostly the value words read below.
    const int flagWords[][2] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {6, 5},   {7, 6},
                                {9, 7},   {13, 8},  {15, 9},  {16, 10}, {17, 11}, {18, 12}, {19, 13},
                                {20, 14}, {22, 15}, {23, 16}, {27, 17}, {29, 18}, {31, 20}, {32, 21},
                                {33, 22}};
    for (const auto& fw : flagWords) SetBit(o.flags, fw[1], word(fw[0]));
    // For bytecode version 4 and lower the word is not consulted, and bit 23 stays as g_Options
    // had it.
    if (g_GameHeader.bytecodeVersion > 4) SetBit(o.flags, 23, word(34));
    // These are cleared so that they are not inherited from g_Options; Options_Load sets the two
    // named ones again for the new runtime.
    o.flags &= ~((1ull << 24) | (1ull << 25) | OPTION_COLLISION_TREE | OPTION_ROUND_BOXES);
    o.valueA = static_cast<int32_t>(word(5));
    o.windowColour = word(8);
    o.valueB = static_cast<int32_t>(word(10));
    o.valueC = static_cast<int32_t>(word(11));
    o.valueD = static_cast<int32_t>(word(12));
    o.valueE = static_cast<int32_t>(word(14));
    o.valueF = static_cast<int32_t>(word(21));
    o.dataBlockOffset = word(26);
    o.optionG = word(28) != 0;
}

void ReadNewLayout(const uint8_t* p, RunnerOptions& o) {
    // The low half comes first. The high half is widened before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    o.flags = static_cast<uint64_t>(LoadU32(p + 8)) | static_cast<uint64_t>(LoadU32(p + 12)) << 32;
    o.valueA = static_cast<int32_t>(LoadU32(p + 16));
    o.windowColour = LoadU32(p + 20);
    o.valueB = static_cast<int32_t>(LoadU32(p + 24));
    o.valueC = static_cast<int32_t>(LoadU32(p + 28));
    o.valueD = static_cast<int32_t>(LoadU32(p + 32));
    o.valueE = static_cast<int32_t>(LoadU32(p + 36));
    o.valueF = static_cast<int32_t>(LoadU32(p + 40));
    o.dataBlockOffset = LoadU32(p + 52);
    o.optionG = LoadU32(p + 56) != 0;
}

// A boolean of the ini: "True", "False", else a number.
bool IniBool(const char* value) {
    // The match is case-sensitive, and other text goes through atoi: "1" is true, while "true" in
    // lower case reads as 0 and is false.
    if (strcmp(value, "True") == 0) return true;
    if (strcmp(value, "False") == 0) return false;
    return atoi(value) != 0;
}

// Drops one leading double quote and, when there was one, the last character.
char* Unquoted(const char* value) {
    if (value[0] != '"') return CopyText(value);
    char* copy = CopyText(value + 1);
    size_t len = strlen(copy);
    // A value of "Game" in quotes is copied as Game with the closing quote, which is cut here. A
    // lone quote leaves an empty copy, which the length test protects.
    if (len > 0) copy[len - 1] = '\0';
    return copy;
}

}  // namespace

void Options_Reset() {
    // Has to come before the assignment below, which overwrites the only pointers to the
    // constants.
    FreeConstants(g_Options);
    g_Options = RunnerOptions{};
    g_Options.flags = kDefaultOnFlags;
    g_Options.valueA = 100;
    g_Options.windowColour = 0xFFFFFF;
    // "-noerrors" is the command line's: it holds for the game it loads.
    g_ErrorsAllAbort = false;
}

OptionsLoadResult Options_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 8) {
        ReportBadChunk("OPTN", "%u bytes hold no options", size);
        return OptionsLoadResult::Damaged;
    }
    RunnerOptions o = g_Options;
    // The copy shares its constant arrays with g_Options, which frees them further down, so it
    // starts with none of its own.
    o.constantCount = 0;
    o.constantNames = nullptr;
    o.constantValues = nullptr;
    // The top bit of the first word marks the new layout, whose second word is a version that has
    // to be 2. The size test above makes both words readable.
    const bool newLayout = static_cast<int32_t>(LoadU32(payload)) < 0;
    uint32_t constantsAt;
    if (newLayout) {
        if (LoadU32(payload + 4) != 2) return OptionsLoadResult::WrongVersion;
        if (size < kNewLayoutHead) {
            ReportBadChunk("OPTN", "%u bytes are too few for the options (%u needed)", size, kNewLayoutHead);
            return OptionsLoadResult::Damaged;
        }
        ReadNewLayout(payload, o);
        // The last word of the head is the constant count: byte 60 here with pairs from 64, byte
        // 140 in the old layout with pairs from 144.
        constantsAt = kNewLayoutHead - 4;
    } else {
        if (size < kOldLayoutWords * 4) {
            ReportBadChunk("OPTN", "%u bytes are too few for the options (%u needed)", size, kOldLayoutWords * 4);
            return OptionsLoadResult::Damaged;
        }
        ReadOldLayout(payload, o);
        constantsAt = (kOldLayoutWords - 1) * 4;
    }
    const uint32_t count = LoadU32(payload + constantsAt);
    const uint32_t pairsAt = constantsAt + 4;
    // The size tests above keep size - pairsAt from wrapping, and dividing avoids an overflow in 8
    // * count. A new-layout chunk of 80 bytes has room for 2 pairs.
    if (count > (size - pairsAt) / 8) {
        ReportBadChunk("OPTN", "%u constants do not fit in %u bytes", count, size - pairsAt);
        return OptionsLoadResult::Damaged;
    }
    // Each pair is checked before anything is applied; nameAt and valueAt below use the offsets
    // without testing them again.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameOffset = LoadU32(payload + pairsAt + 8 * i);
        uint32_t valueOffset = LoadU32(payload + pairsAt + 8 * i + 4);
        if (!NameFits(file, fileSize, nameOffset) || !NameFits(file, fileSize, valueOffset)) {
            ReportBadChunk("OPTN", "constant %u names a text outside the file", i);
            return OptionsLoadResult::Damaged;
        }
    }

    // The chunk is whole: apply it.
    FreeConstants(g_Options);
    if (g_NewRuntime) o.flags |= OPTION_COLLISION_TREE | OPTION_ROUND_BOXES;
    // A window asked for on the command line beats the game's full-screen flag.
    o.fullScreen = (o.flags & OPTION_FULL_SCREEN) != 0 && !g_CommandLine.inAWindow;
    o.windowColour |= 0xFF000000u;
    g_ErrorsAllAbort = (o.flags & OPTION_ERRORS_FATAL) != 0;

    auto nameAt = [&](uint32_t i) {
        return reinterpret_cast<const char*>(file + LoadU32(payload + pairsAt + 8 * i));
    };
    auto valueAt = [&](uint32_t i) {
        return reinterpret_cast<const char*>(file + LoadU32(payload + pairsAt + 8 * i + 4));
    };
    // The first pass acts on the two "@@" names and counts what is left; the second stores the
    // rest. Both must skip the same names, or the arrays sized by kept would overflow. Five
    // constants with one "@@SleepMargin" need 4 slots.
    uint32_t kept = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (strcmp(nameAt(i), "@@SleepMargin") == 0) {
            Timing_SetSleepMargin(atoi(valueAt(i)));
            --kept;
        } else if (strcmp(nameAt(i), "@@DrawColour") == 0) {
            // Base 0 takes decimal as well as hexadecimal with a 0x prefix.
            uint32_t colour = static_cast<uint32_t>(strtoul(valueAt(i), nullptr, 0));
            o.drawColour = colour;
            o.startDrawColour = colour;
            DrawSetColour(colour);
            --kept;
        }
    }
    if (kept > 0) {
        o.constantNames = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * kept));
        o.constantValues = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * kept));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = nameAt(i);
        if (strcmp(name, "@@SleepMargin") == 0 || strcmp(name, "@@DrawColour") == 0) continue;
        o.constantNames[o.constantCount] = CopyText(name);
        o.constantValues[o.constantCount] = CopyText(valueAt(i));
        ++o.constantCount;
        // The version constants also set the globals, but stay in the list like the others.
        if (strcmp(name, "VersionMajor") == 0) g_VersionMajor = atoi(valueAt(i));
        if (strcmp(name, "VersionMinor") == 0) g_VersionMinor = atoi(valueAt(i));
    }
    // The arrays pass to g_Options with this copy, so they are not freed here.
    g_Options = o;
    WindowSetColour(o.windowColour);
    return OptionsLoadResult::Loaded;
}

void Options_ReadMacVersion(IniFile* ini) {
    if (ini == nullptr) return;
    // A missing key answers null and leaves the present value alone; the same holds for the other
    // keys read from the ini.
    if (const char* v = ini->ReadString("Mac", "DisplayName", nullptr)) {
        MM_FREE(g_MacIni.displayName);
        g_MacIni.displayName = Unquoted(v);
    }
    if (const char* v = ini->ReadString("Mac", "Copyright", nullptr)) {
        MM_FREE(g_MacIni.copyright);
        g_MacIni.copyright = Unquoted(v);
    }
    if (const char* v = ini->ReadString("Mac", "MajorVersion", nullptr)) g_VersionMajor = atoi(v);
    if (const char* v = ini->ReadString("Mac", "MinorVersion", nullptr)) g_VersionMinor = atoi(v);
    if (const char* v = ini->ReadString("Mac", "BuildVersion", nullptr)) g_VersionBuild = atoi(v);
}

void Options_ReadMacIni(IniFile* ini) {
    if (ini == nullptr) return;
    Options_ReadMacVersion(ini);
    const struct {
        const char* key;
        bool* field;
    } orientations[] = {{"OrientLandscape", &g_MacIni.orientLandscape},
                        {"OrientLandscapeFlipped", &g_MacIni.orientLandscapeFlipped},
                        {"OrientPortrait", &g_MacIni.orientPortrait},
                        {"OrientPortraitFlipped", &g_MacIni.orientPortraitFlipped}};
    for (const auto& o : orientations) {
        if (const char* v = ini->ReadString("Mac", o.key, nullptr)) *o.field = IniBool(v);
    }
    // Called even when the ini names no orientation, with the values already held. The arguments
    // pair the two unflipped settings first, unlike the table above.
    OS_SetOptionsOrientations(g_MacIni.orientLandscape, g_MacIni.orientPortrait, g_MacIni.orientLandscapeFlipped,
                              g_MacIni.orientPortraitFlipped);
    if (const char* v = ini->ReadString("Mac", "Debug", nullptr)) {
        // A zero switches off a debug mode that was already set, but leaves the overlay flags as
        // they are.
        if (atoi(v) != 0) {
            g_CommandLine.debugMode = true;
            g_CommandLine.debugOverlayFlags = 2;
        } else {
            g_CommandLine.debugMode = false;
        }
    }
    if (const char* v = ini->ReadString("Mac", "Trace", nullptr)) g_CommandLine.trace = atoi(v) != 0;
    // The largest HTTP response body the game takes, in whole megabytes.
    if (const char* v = ini->ReadString("Mac", "HttpResponseLimitMB", nullptr)) {
        const long megabytes = strtol(v, nullptr, 10);
        // The client caps it at what a response's 32-bit length holds.
        if (megabytes > 0) HttpClient_SetBodyLimit(static_cast<int64_t>(megabytes < 4096 ? megabytes : 4096) << 20);
    }
}

void Options_ReleaseMacIni() {
    MM_FREE(g_MacIni.displayName);
    MM_FREE(g_MacIni.copyright);
    // Nulls the freed texts, so a later read of the ini does not free them twice, and resets the
    // orientations too.
    g_MacIni = MacIniSettings{};
}

bool Options_UseAudioEngine() { return (g_Options.flags & OPTION_AUDIO_ENGINE) != 0; }
