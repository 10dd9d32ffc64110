// zip_unzip: unpacks a zip archive into a directory of the save area.
#pragma once
#include "value/abi/builtin.h"

// (archive name, destination directory) -> the number of entries of the
// archive, or 0 when it cannot be opened. The archive is taken from the save
// area when it is there, else from the bundle.
void F_ZipUnzip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
