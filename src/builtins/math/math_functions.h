// The math built-in group: random numbers, number and type conversions,
// arrays, strings, trigonometry and geometry.
#pragma once

// Registers the group's 117 names in their fixed order (the second group of
// the start-up registration).
void InitMathFunctions();

// Gives the number built-ins that loops call (abs, floor, ceil, sqr, sign,
// sqrt, array_length_1d) their short forms for a plain argument.
void SetMathShortForms();
