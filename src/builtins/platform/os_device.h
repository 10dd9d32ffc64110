// The platform queries behind the OS and device built-ins that other parts
// of the engine call directly, and the platform constants.
#pragma once

// The first two letters of the user's preferred language ("en" when the
// system names none) and the country code of the user's locale ("" when it
// has none); each read once and kept for the process.
const char* OS_GetLanguage();
const char* OS_GetRegion();
// Forgets the kept answers (tests).
void OS_ForgetLanguageAndRegion();
// True while an IPv4 interface other than the loopback is up and running.
bool OS_IsNetworkConnected();

// The platform's constant families, added at the end of the built-in
// constants (os_psp only for data older than version 2, the on-screen
// keyboard's only for newer data).
void AddPlatformConstants();
