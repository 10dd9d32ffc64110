// The table of the ten best scores with player names, kept in "hiscore.dat"
// in the save area: read at start-up, written at shutdown when it changed.
#pragma once
#include <cstdint>

struct RefString;

constexpr int32_t kHighscoreEntries = 10;

// The display texts (reference-counted; the highscore_set_* built-ins
// replace them): font name, caption, the name of an empty entry, close text.
struct HighscoreTexts {
    RefString* font;
    RefString* caption;
    RefString* nobody;
    RefString* escape;
};
extern HighscoreTexts g_HighscoreTexts;

// Sets the default display texts when none are set yet.
void Highscore_InitTexts();
// Every entry gets the empty-entry name and the value 0; the changed flag
// stays as it is.
void HighscoreReset();
void HighscoreClear();
// Inserts above the first entry whose value is lower; nothing when none is.
void HighscoreAdd(const char* name, int32_t value);
// Places 1 to 10; others give 0 and null.
int32_t HighscoreValue(int32_t place);
const char* HighscoreName(int32_t place);
void HighscoreSet(int32_t place, const char* name, int32_t value);
// The table window: nothing on this platform.
void HighscoreShow(int32_t place);
bool HighscoreChanged();
int32_t HighscoreLastPlace();
// Reads "hiscore.dat" from the save area (every read bounded by the file's
// length); a missing, short or wrongly tagged file leaves the table alone.
void HighscoreLoad();
// The same over the bytes of a file.
void HighscoreLoadBytes(const uint8_t* data, int64_t size);
// Writes "hiscore.dat" when the table changed, through a temporary file so
// that a failed write keeps the previous file; a failure is logged.
void HighscoreSave();
// Start-up: the default texts, a reset table and the file read.
void Highscore_Startup();
