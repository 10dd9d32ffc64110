// The enumerator of an object's property names: for-in, Object.keys and
// getOwnPropertyNames, the JSON writer and the debugger's object view.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class ZRObjectBase;

struct JSIterator {
    ZRObjectBase* object;
    int32_t state;  // 0 own variables, 1 elements, 2 finished
    int32_t index;
    int32_t filter;  // 1: enumerable properties only; 0: all
    bool walkPrototypes;
    bool includeInternal;  // names beginning with "[["
    ZRObjectBase* origin;
    JSIterator* prototypeIterator;
};

// {object, state 0 (2 when there is nothing to walk), index 0, filter, both
// flags clear, no origin, no prototype iterator}.
void JS_InitIterator(JSIterator* it, ZRObjectBase* object, int32_t filter);
// The next name as a new string value in *name (the caller releases it);
// false, with *name undefined, when the enumeration is finished.
bool JS_IteratorNext(JSIterator* it, RValue* name);
// Frees the prototype iterators an iterator made (not the iterator itself).
void JS_IteratorRelease(JSIterator* it);

// One line "name = value\n" per own property, internal ones included; a new
// memory-manager text the caller frees.
char* JS_ObjectToText(ZRObjectBase* object);
