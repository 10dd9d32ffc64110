// The game built-in group: motion, motion planning, collision queries,
// instances, activation, rooms and game control, point and rectangle tests.
#pragma once

// Registers the group in its fixed order: 102 names, or 101 with the new
// runtime (instance_create is then left out). The second group of the
// start-up registration.
void InitGameFunctions();
