#include "builtins/file/zip_builtins.h"

#include "foundation/console.h"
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
    // A destination outside the save area takes no entry: answered as an
    // archive that could not be unpacked, not as one whose entries all came.
    int32_t entries = 0;
    if (destinationPath[0] != '\0') {
        entries = Unzip(archivePath, destinationPath, 0, 0, nullptr);
    } else {
        DebugConsole->Output("Unable to decompress into %s\n", destination ? destination : "");
    }
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = entries;
    result.flags = 0;
    result.kind = KIND_REAL;
}
