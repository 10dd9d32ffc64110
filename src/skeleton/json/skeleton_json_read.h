// What the two halves of the skeleton JSON reader share: the read in
// progress, the failure helper and small value readers.
#pragma once
#include <cstdint>

#include "skeleton/json/json.h"
#include "skeleton/json/skeleton_json.h"

struct SkeletonData;
struct Animation;

struct SkeletonRead {
    SkeletonJson* json;
    SkeletonData* data;
    float scale;

    // Records the error (text1 + text2) and answers false.
    bool Fail(const char* text1, const char* text2);
    // The member's string, failing with "Missing required key: " when absent.
    bool RequireString(Json* map, const char* key, const char** out);
    // The member itself, failing the same way.
    bool RequireItem(Json* map, const char* key, Json** out);
};

// r, g, b, a from an eight-digit hexadecimal text; -1 for a component that is
// not two hexadecimal digits, and for all four when the text is not eight long.
void SkeletonJson_ReadColor(const char* text, float* r, float* g, float* b, float* a);

bool SkeletonJson_ReadAnimation(SkeletonRead* read, Json* map, Animation** out);
