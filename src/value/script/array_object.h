// Array objects: creation, the element store in internal slot 1, the element
// write and read, the Array hooks and the "length" accessor, the Array
// constructor and the Arguments get hook.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/rvalue.h"

class ZRObjectBase;

// The most elements one store may hold; a script asking for more gets a
// RangeError instead of an allocation it cannot have.
constexpr uint32_t JS_MAX_ARRAY_ELEMENTS = 1u << 24;

// result: an object value of a new, empty Array with room for n elements
// (n above the limit gives room for none).
void CreateArray(RValue* result, uint32_t capacity);
ZRObjectBase* JS_NewArray(uint32_t capacity);
// The element store of an Array or Arguments object, or null.
ZRObjectBase* JS_ElementStore(ZRObjectBase* obj);
// Writes one element (attributes 6), growing the store. False, with a
// RangeError thrown, for an index at or beyond the element limit.
bool JS_Array_SetElement(ZRObjectBase* store, uint32_t index, const RValue& value);
// Makes room for capacity slots (new ones unset); false beyond the limit.
bool JS_ElementStoreReserve(ZRObjectBase* store, uint32_t capacity);
// The count of an Array's store (its length); 0 for other objects.
uint32_t JS_ArrayLength(ZRObjectBase* obj);
// Appends at the store's count.
bool JS_ArrayPush(ZRObjectBase* array, const RValue& value);

int JS_Array_DefineOwnProperty(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag);
void JS_Array_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name);
void JS_Arguments_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name);

// 1 when A was handled as an array (R set), 0 when A is not an object or has
// no own property named by K. R is a counted copy.
int ArrayElementRead(const RValue& array, const RValue& key, RValue* result);

void JS_Array_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_IsArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Set-up: the Array prototype with its methods and the constructor.
void JS_InstallArray();
// The methods of Array.prototype (array_prototype.cpp).
void JS_InstallArrayPrototypeMethods(ZRObjectBase* prototype);
