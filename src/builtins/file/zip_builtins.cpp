#include "builtins/file/zip_builtins.h"

#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/unzip.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* archive = ZRGetString(args, 0);
    const char* destination = ZRGetString(args, 1);
    char archivePath[kPathAreaSize];
    if (!FileExistsInSaveArea(archive) && FileExistsInBundle(archive)) {
        ResolveBundlePath(archivePath, archive, sizeof archivePath);
    } else {
        ResolveSavePath(archivePath, archive, sizeof archivePath);
    }
    char destinationPath[kPathAreaSize];
    ResolveSavePath(destinationPath, destination, sizeof destinationPath);
    const int32_t entries = Unzip(archivePath, destinationPath, 0, 0, nullptr);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = entries;
    result.flags = 0;
    result.kind = KIND_REAL;
}
