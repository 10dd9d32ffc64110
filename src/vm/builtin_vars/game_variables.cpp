// Game-wide rows of the global group: score, lives and health, the game's
// identity and directories, and the instances of the current room.
#include <string>

#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "platform/paths.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"

using namespace builtin_vars;

namespace {

// Answers game code's reads and writes of game-wide variables through small getters and setters of
// one shared signature, reached from the row table at the end. Score, lives and health sit in the
// record behind the links; while that record is absent, getters give its start values and setters
// do nothing. The remaining rows are read-only and draw on the game header, the platform paths and
// the current room's instance lists. The instance parameter goes unused, and the index matters to
// instance_id alone.
constexpr int32_t kSubtypeNoMoreLives = 6;
constexpr int32_t kSubtypeNoMoreHealth = 9;
constexpr int32_t kNoone = -4;

GameScoreState* Score() { return g_BuiltinVariableLinks.scoreState; }

bool GetScore(CInstance*, int, RValue* result) {
    SetResultReal(result, Score() != nullptr ? Score()->score : 0);
    return true;
}

bool SetScore(CInstance*, int, RValue* value) {
    // Ties go to the even neighbour: 2.5 is stored as 2 and 3.5 as 4.
    if (Score() != nullptr) Score()->score = ValueRounded(value);
    return true;
}

bool GetLives(CInstance*, int, RValue* result) {
    SetResultReal(result, Score() != nullptr ? Score()->lives : -1);
    return true;
}

bool SetLives(CInstance*, int, RValue* value) {
    GameScoreState* s = Score();
    if (s == nullptr) return true;
    const int32_t old = s->lives;
    s->lives = ValueRounded(value);
    // Fires on the step from above 0 to 0 or below: 1 to 0 raises it, 0 to -1 does not. The new
    // count is stored first, so event code reads it. Rounding counts too: writing 0.4 stores 0.
    if (old > 0 && s->lives <= 0) PerformEventAll(EVENT_OTHER, kSubtypeNoMoreLives);
    return true;
}

bool GetHealth(CInstance*, int, RValue* result) {
    SetResultReal(result, Score() != nullptr ? Score()->health : 100.0);
    return true;
}

bool SetHealth(CInstance*, int, RValue* value) {
    GameScoreState* s = Score();
    if (s == nullptr) return true;
    const double old = s->health;
    s->health = ValueAsReal(value);
    // Health is not rounded, so 0.4 still counts as above 0. The negated comparison also takes NaN
    // as run out, which a plain <= 0 would miss.
    if (old > 0 && !(s->health > 0)) PerformEventAll(EVENT_OTHER, kSubtypeNoMoreHealth);
    return true;
}

bool GetGameId(CInstance*, int, RValue* result) {
    SetResultReal(result, g_GameHeader.gameId);
    return true;
}

bool GetGameGuid(CInstance*, int, RValue* result) {
    // Null makes a string value without text, not the empty text that the name getters fall back
    // to.
    SetResultString(result, nullptr);
    return true;
}

bool GetGameDisplayName(CInstance*, int, RValue* result) {
    // A header without a display name gives an empty text.
    SetResultString(result, g_GameHeader.displayName != nullptr ? g_GameHeader.displayName : "");
    return true;
}

bool GetGameProjectName(CInstance*, int, RValue* result) {
    SetResultString(result, g_GameHeader.projectName != nullptr ? g_GameHeader.projectName : "");
    return true;
}

// A directory as game code sees it: a copy ending in a separator. An empty
// text stays empty.
void SetResultDirectory(RValue* result, const char* directory) {
    // A std::string must not be built from null, hence the empty text in its place.
    std::string text = directory != nullptr ? directory : "";
    // The empty test comes first because back() needs at least one character. "/save" becomes
    // "/save/", while a text already ending in either separator is unchanged.
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
    SetResultString(result, text.c_str());
}

bool GetGameSaveId(CInstance*, int, RValue* result) {
    SetResultDirectory(result, GetSaveDirectoryC());
    return true;
}

bool GetWorkingDirectoryVariable(CInstance*, int, RValue* result) {
    SetResultDirectory(result, GetWorkingDirectory());
    return true;
}

bool GetTempDirectory(CInstance*, int, RValue* result) {
    SetResultDirectory(result, GetTemporaryDirectory());
    return true;
}

bool GetProgramDirectory(CInstance*, int, RValue* result) {
    const char* path = GetExecutablePath();
    std::string text = path != nullptr ? path : "";
    // Cuts at the last separator of either style: "/opt/game/runner" is cut at 9, leaving
    // "/opt/game", and SetResultDirectory adds the final separator again. A bare file name has no
    // cut and gives an empty text.
    const size_t cut = text.find_last_of("/\\");
    text = cut == std::string::npos ? std::string() : text.substr(0, cut);
    SetResultDirectory(result, text.c_str());
    return true;
}

bool GetInstanceCount(CInstance*, int, RValue* result) {
    SetResultReal(result, g_pCurrentRoomLists != nullptr ? g_pCurrentRoomLists->activeCount : 0);
    return true;
}

bool GetInstanceId(CInstance*, int index, RValue* result) {
    const CInstance* instance = RoomList_ActiveAt(g_pCurrentRoomLists, index);
    // An index for which the lookup finds no instance reads as -4.
    SetResultReal(result, instance != nullptr ? instance->i_id : kNoone);
    return true;
}

}  // namespace

// Moving, adding or dropping a row shifts the ids of those after it. A null setter marks a
// variable without a write path.
const BuiltinVariableDef g_GameVariableRows[] = {
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetGameGuid, nullptr},
    {"game_display_name", GetGameDisplayName, nullptr},
    {"game_project_name", GetGameProjectName, nullptr},
    {"game_save_id", GetGameSaveId, nullptr},
    {"working_directory", GetWorkingDirectoryVariable, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
};
// Computed here because the header declares the array without a size.
const int g_GameVariableRowCount = sizeof(g_GameVariableRows) / sizeof(g_GameVariableRows[0]);
