// The ini built-ins keep one open ini document at a time; compiled code reads
// reals through a direct entry.
#pragma once

// ini_read_real for compiled code: the real at section and key, the default
// when it is absent or reads as NaN, or (after the report) when no ini is
// open.
double IniReadRealDirect(const char* section, const char* key, double def);

// Game end: the open ini, if any, is written when it has a name and unsaved
// changes, then destroyed.
void Ini_Release();
