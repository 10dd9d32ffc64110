// Built-in results that are arrays: one row of reals, or of reals and
// strings, made fresh in the result value.
#pragma once

struct RValue;

// One element of CreateValueArray: a string when text is not null, else the
// real.
struct ResultArrayItem {
    double real;
    const char* text;
};

// Makes `result` (released first) a new one-row array of the count values,
// in order.
void CreateRealArray(RValue* result, int count, const double* values);
// The same with reals and strings (each text copied into a new string).
void CreateValueArray(RValue* result, int count, const ResultArrayItem* items);
