// The system the game runs on, as the game sees it: os_type, os_device,
// os_version, os_browser, browser_width and browser_height.
#pragma once
#include <cstdint>

// The OS type code of this platform (the value of os_macosx).
double OS_GetType();
// major << 24 | (minor << 12) & 0xFFF000 | patch & 0xFFF, from a version text
// such as "10.14.6" (missing parts are 0).
int32_t OS_PackVersion(const char* release);
// The running system's packed version.
int32_t OS_GetVersion();
// Registers the six read-only variables, in that order.
void AddPlatformVariables();
