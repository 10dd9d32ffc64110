// The math built-in group: random numbers, number and type conversions,
// arrays, strings, trigonometry and geometry.
#pragma once

// Registers the group's 117 names in their fixed order (the second group of
// the start-up registration).
void InitMathFunctions();
