// JSON.parse's reader of the common case: standard JSON with an object or
// array at its root, read straight into script values without a json-c tree.
#pragma once
#include <cstddef>

#include "value/rvalue.h"

// True with *result the value when the text lies within the subset the
// reader takes (see json_reader.cpp); the values are those the json-c
// tokener and JsonToValue would make of it. False, with *result undefined,
// for any other text, which the caller then hands to the tokener.
bool JS_ReadStandardJson(const char* text, size_t length, RValue* result);
