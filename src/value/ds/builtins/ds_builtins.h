// The ds_* built-in functions: their registration, the two forms of the grid
// cell accessors and the switch between them, and the secure map files.
#pragma once
#include <cstdint>

struct RValue;
struct RefString;
class CInstance;

// Registers the 130 ds_* built-ins in their fixed order (a built-in's id is
// its registration index); the checked grid accessors are installed.
void InitDataStructureFunctions();

// Puts the checked (true) or the unchecked (false) routines under the names
// "ds_grid_set" and "ds_grid_get"; the names keep their ids.
void SetDsGridAccessMode(bool checked);

// Gives the ds_* built-ins that game code calls in its loops their short
// forms (for the plain case; the routines keep every other). The grid's two
// accessor forms differ only where the short forms leave the call to them.
void SetDsDirectForms();

// What ds_map_find_value (exists false) or ds_map_exists (exists true) of
// the map whose index is the real `map` answers for the string key `key`
// (a record the caller holds; no reference is taken), as their short forms
// answer it: false, with nothing done, where the routine must make the call.
bool DsMap_ReadAtStringKey(double map, RefString* key, bool exists, RValue* out);
// The same for ds_map_replace (replace true) and ds_map_set of `value` at
// such a key: the map keeps copies of key and value (the caller still holds
// and releases its value), and `answer` is the call's result.
bool DsMap_WriteAtStringKey(double map, RefString* key, const RValue& value, bool replace, double* answer);

// The unchecked grid accessors: no message and no report. A call that names
// no grid or a cell outside it is ignored (the read gives undefined), so they
// never touch memory outside a grid.
void DsGridSetUnchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void DsGridGetUnchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The 80-character device tag of the secure map files (and a zero byte), for
// the device identifier given; a new block the caller frees.
char* DeriveSecureSaveKey(const char* deviceId);
