// The score and trophy service's base address (scheme and host, no trailing
// slash) that the web API scripts put before their paths.
#pragma once

const char* GameWebApi_GetBase();
// Replaces the base address (a copy is kept); null restores the default.
void GameWebApi_SetBase(const char* base);
