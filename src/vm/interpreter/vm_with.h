// With-blocks of compiled code: an iterator record over the instances a
// target selects. Compiled code calls Begin, runs the body while the count
// is above 0 and after each visit Next returns true, and calls End always.
#pragma once
#include <cstdint>

class CInstance;

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** array;   // a null entry, then the instances still to visit; null when none
    CInstance** cursor;  // just past the next instance to visit
};

// Saves self and other, selects the instances and sets self and other for
// the first visit (the last selected instance). Returns the number of
// visits, 0 for none, -1 for a target a with-block cannot take.
int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
bool WithIterator_Next(WithIterator* it, CInstance** self);
// Frees the array and restores self and other.
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);
