// Points the sprites and instances at the skeletal animation subsystem:
// skeleton sprites loaded, drawn and released, skeleton instances made,
// copied and deleted with their instances.
#pragma once

void Skeleton_Install();
