// The in-memory file object behind the file_text_* and file_bin_* built-ins:
// the whole file is read when it is opened and, when it was opened for
// writing, written back whole to the save area when it is closed. Callers
// pass paths they have already mapped.
#pragma once
#include <cstdint>

struct RValue;

struct LoadSaveFile {
    // Growable byte store (alignment 1): size is the allocated, addressable
    // length; used is the high-water mark of written bytes, which is what
    // closing writes back.
    uint8_t* data;
    int32_t capacity;  // bytes allocated; grows by doubling
    int32_t size;
    int32_t used;
    int32_t position;
    uint8_t text;       // opened with "t"
    char* path;         // where closing writes, or null
    uint8_t writeBack;  // opened with "w", "a" or "+"
};

// mode: any of r, w, a, t, b and "+". "r"/"a" read the file (bundle first,
// then save area); "w", "a" and "+" write it back on close; "w" starts empty,
// "a" positions at the end. With "t" a leading UTF-8 byte-order mark is
// skipped. Null when reading was asked for alone and the file cannot be read.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// Writes the file back when it was opened for writing; true unless that
// write failed. Frees the object.
bool LoadSave_fclose(LoadSaveFile* f);
int32_t LoadSave_ftell(LoadSaveFile* f);
// origin 0 start, 1 relative, 2 back from the end; others are ignored.
int32_t LoadSave_fseek(LoadSaveFile* f, int32_t offset, int32_t origin);
bool LoadSave_feof(LoadSaveFile* f);
bool LoadSave_feoln(LoadSaveFile* f);
// The byte at the position as a signed 8-bit number, or -1 at the end (the
// position still moves one on).
int LoadSave_fgetc(LoadSaveFile* f);
int32_t LoadSave_fread(void* dst, int32_t elementSize, int32_t count, LoadSaveFile* f);
int32_t LoadSave_fwrite(const void* src, int32_t elementSize, int32_t count, LoadSaveFile* f);
// Reads a number as strtod does from the position (never past the data) into
// result as a real; returns the characters used.
int32_t LoadSave_freadreal(LoadSaveFile* f, RValue* result);
// Writes text with every line feed not preceded by a carriage return written
// as carriage return + line feed; returns the bytes written.
int32_t LoadSave_fputs(LoadSaveFile* f, const char* text);

// The file's bytes and their count.
const uint8_t* LoadSave_GetData(const LoadSaveFile* f);
int32_t LoadSave_GetSize(const LoadSaveFile* f);
