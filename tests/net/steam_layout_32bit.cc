// The Steam records, the Steam id and the callback object compiled for a
// 32-bit target: their layout checks are all static.
#include "net/steam_layout_checks.h"

static_assert(sizeof(void*) == 4, "built for a 32-bit target");
