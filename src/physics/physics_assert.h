// The physics library stops the process on a failed internal check, so no
// value it would check ever reaches it: the engine checks first and refuses
// the call. In debug mode ("-debug", or "Debug" in options.ini) a refused
// call is reported through the handler installed here, as the library's own
// check would have been.
#pragma once
#include <cmath>

// Makes PhysicsAssertHandler the handler and empties the context text.
void PhysicsInstallAssertHandler();
// Removes the handler (refusals are silent again).
void PhysicsRemoveAssertHandler();
bool PhysicsAssertHandlerInstalled();
// With condition false: "<expression> <context>" as a non-fatal error report.
void PhysicsAssertHandler(bool condition, const wchar_t* expression);
// Copies at most 511 characters of the text into the context, only while the
// handler is installed.
void PhysicsSetAssertContext(const char* text);

// Reports a refused value through the installed handler (nothing without
// one) and answers false, so that checks read `if (!ok) return Refuse(L"..")`.
inline bool PhysicsRefuse(const wchar_t* expression) {
    PhysicsAssertHandler(false, expression);
    return false;
}

// The largest magnitude a length, speed, force or mass may have when it
// reaches the library: beyond it sums of squares overflow and the solver's
// own checks fail.
constexpr float kPhysicsValueLimit = 1.0e9f;

inline bool PhysicsValueOk(float v) { return std::isfinite(v) && std::fabs(v) <= kPhysicsValueLimit; }
inline bool PhysicsValuesOk(float a, float b) { return PhysicsValueOk(a) && PhysicsValueOk(b); }
