// The user's locale (from LC_ALL, the LC_* categories and LANG, with LOCPATH
// honoured) as a locale object for the *_l calls, so that formatting dates
// or mapping case never switches the process locale under other threads.
#pragma once
#include <locale.h>

// The locale the environment names, made again when the environment changed
// since the last call; the "C" locale when the named one cannot be had.
// Never null. Valid until a later call sees another environment.
locale_t UserLocale();
