// The device identifier: a text that stays the same on every run on the same
// machine (the secure map files are tied to it).
#pragma once

// Sets *text to a new copy (memory manager) of the identifier; the caller
// frees it. Never empty.
void GetDeviceIdString(char** text);
