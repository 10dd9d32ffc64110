// Extraction of zip archives into a folder of the save area: zip_unzip and
// the unpacking of a downloaded zipped game.
#pragma once
#include <cstdint>

// Extracts every entry of the archive into the destination folder (a
// resolved path), keeping the entries' relative paths. When a name buffer is
// given, "<destination>/<entry name>" of each entry below nameCapacity goes to
// names + i * nameStride, cut to nameStride - 1 characters (an empty text for
// an entry that was refused).
//
// Entries of size 0 (directories among them) write nothing. An entry whose
// name is absolute or climbs out with "..", one larger than a file can be
// written whole, and one whose data is damaged are reported on the debug
// console and not written; one that cannot be written is reported with its
// name, its path and the reason. The walk goes on. A written file gets the
// entry's low nine permission bits when they are not 0.
//
// Returns the number of entries in the archive, or 0 (after "Unable to open
// <archive> for decompression") when it cannot be opened or its entries'
// data overlaps (then nothing is written).
int32_t Unzip(const char* archive, const char* destination, int32_t nameCapacity, int32_t nameStride, char* names);

// True for an entry name that stays inside the folder it is extracted to:
// not empty, not absolute, and no ".." component ("/" and "\" both
// separate, since backslashes become "/" when the path is mapped).
bool Unzip_EntryNameIsSafe(const char* name);
