// The user's locale (from LC_ALL, the LC_* categories and LANG, with LOCPATH
// honoured) as a locale object for the *_l calls, so that formatting dates
// or mapping case never switches the process locale under other threads.
#pragma once
#include <locale.h>

// The locale the environment names, read at the first call (the game's own
// code cannot change the environment); the "C" locale when the named one
// cannot be had. Never null. Valid until a later call after
// UserLocale_Reread sees another environment.
locale_t UserLocale();

// For a program that changed its environment: the next UserLocale reads it
// again (and keeps the object it had when nothing it reads changed).
void UserLocale_Reread();
