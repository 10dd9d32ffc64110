// The process-wide table of paths, addressed by path index: the paths of the
// game data file's PATH chunk and the ones game code makes at run time.
// Slots are never reused; a deleted slot stays empty.
#pragma once
#include <cstdint>

class CPath;

void Path_Init();
void Path_Free();
// Fills the table from the PATH chunk (entry offsets count from the file's
// start). False, with the table left empty, when the chunk is damaged.
bool Path_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
int32_t Path_Count();
bool Path_Exists(int32_t index);
// Draws the path of the index (nothing when there is none): at its own
// points, or moved so that its first point is at (x, y).
void Path_Draw(int32_t index, bool absolute, float x, float y);
CPath* Path_Get(int32_t index);
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
int32_t Path_Add();
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t index);
bool Path_Assign(int32_t destination, int32_t source);
