// ini_*: one open ini document at a time, from a file or from a text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/file/file_internal.h"
#include "builtins/file/ini_builtins.h"
#include "value/abi/runtime_error.h"
#include "foundation/io/ini_file.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// One pointer holds the open document, and every built-in here works on it. Opening first closes
// the previous document through CloseOpenIni, so at most one exists at a time. Reads, writes and
// deletions fetch it through OpenIniOrReport and do nothing further when it is null. Closing
// flushes the document, destroys it and hands back its text, which F_IniClose returns to the
// script and the other callers free unread.
IniFile* g_OpenIni = nullptr;

constexpr const char* kReadUndefined = "Trying to read from undefined INI file";
constexpr const char* kChangeUndefined = "Trying to change undefined INI file";

// The old value is released first, while kind and flags still tell whether it needs freeing.
void SetReal(RValue& result, double d)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = d;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// Closes the open ini: written when named and changed; answers its text (a
// block the caller frees), or null when none was open.
char* CloseOpenIni()
{
    if (!g_OpenIni) return nullptr;
    // Flush needs the living document, so it comes before the delete. Clearing the pointer
    // afterwards makes a second close a harmless null answer instead of a second delete.
    char* text = g_OpenIni->Flush();
    delete g_OpenIni;
    g_OpenIni = nullptr;
    return text;
}

// Reporting does not replace the null check: the null pointer is still returned, and each caller
// has to test it.
IniFile* OpenIniOrReport(const char* message)
{
    if (!g_OpenIni) Error_Show_Action(message, false);
    return g_OpenIni;
}

// Null arguments become empty strings, so the section and key lookups get a real string from the
// built-ins.
const char* Text(RValue* args, int index)
{
    const char* text = ZRGetString(args, index);
    return text ? text : "";
}

double ReadReal(const char* section, const char* key, double def)
{
    IniFile* ini = OpenIniOrReport(kReadUndefined);
    if (!ini) return def;
    IniKey* k = ini->GetKey(section, key);
    // The default covers only a missing key. A value that is present but not numeric goes through
    // atof, so "abc" reads as 0 and "12px" as 12, whatever the default is.
    return k ? atof(k->value) : def;
}

}  // namespace

void Ini_Release() { MM_FREE(CloseOpenIni()); }

double IniReadRealDirect(const char* section, const char* key, double def)
{
    // A value that reads as no number at all ("nan", edited into a save by
    // hand) counts as absent: compiled code clamps and compares what it reads,
    // and NaN passes every clamp.
    const double v = ReadReal(section ? section : "", key ? key : "", def);
    // With a stored "nan" and a default of 5, atof gives NaN and 5 is returned.
    return std::isnan(v) ? def : v;
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = ZRGetString(args, 0);
    MM_FREE(CloseOpenIni());
    // This document is built without a file name; its text is handed to the script by F_IniClose.
    g_OpenIni = new IniFile();
    g_OpenIni->ParseText(text ? text : "");
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // A null name returns before the close, so the document already open stays open.
    if (!name) return;
    MM_FREE(CloseOpenIni());
    g_OpenIni = new IniFile(name, false);
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char* text = CloseOpenIni();
    // The string is set before the block is freed. With no ini open, text is null and the result
    // is set from null.
    RValue_SetString(&result, text);
    MM_FREE(text);
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    IniFile* ini = OpenIniOrReport(kReadUndefined);
    // With no ini open the result is left untouched; the default is used only when a document is
    // open but lacks the key.
    if (!ini) return;
    if (IniKey* k = ini->GetKey(section, key)) {
        RValue_SetString(&result, k->value);
        return;
    }
    // The default in its printed form.
    size_t capacity = 64;
    // The cleared block starts as an empty string. RValue_AppendText gets the addresses of base,
    // cursor and capacity so that it can move and enlarge the block, which is why base is read
    // again afterwards for both the result and the free.
    char* base = static_cast<char*>(MM_ALLOC_CLEAR(capacity));
    char* cursor = base;
    RValue_AppendText(&cursor, &base, &capacity, &args[2]);
    RValue_SetString(&result, base);
    MM_FREE(base);
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    const double def = ZRGetReal(args, 2);
    SetReal(result, ReadReal(section, key, def));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    // Unlike section and key, the value is not passed through Text, so a null reaches WriteString
    // as null and not as an empty string.
    const char* value = ZRGetString(args, 2);
    IniFile* ini = OpenIniOrReport(kReadUndefined);
    if (ini != nullptr && !ini->WriteString(section, key, value))
        Error_Show_Action("ini_write_string : the section, key or value cannot be written to an ini file", false);
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    // "%f" of the largest doubles takes over 300 characters.
    char value[512];
    // "%f" keeps six decimals: 0.1 is stored as "0.100000", and 0.0000001 as "0.000000", which
    // reads back as 0. The longest output is a sign, 309 digits, a point and six decimals, 317
    // characters, well inside the buffer.
    snprintf(value, sizeof value, "%f", ZRGetReal(args, 2));
    IniFile* ini = OpenIniOrReport(kReadUndefined);
    if (ini != nullptr && !ini->WriteString(section, key, value))
        Error_Show_Action("ini_write_real : the section or key cannot be written to an ini file", false);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    // The result is set only when a document is open; otherwise the report is the only effect.
    if (IniFile* ini = OpenIniOrReport(kReadUndefined)) SetReal(result, ini->GetKey(section, key) ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    if (IniFile* ini = OpenIniOrReport(kReadUndefined)) SetReal(result, ini->FindSection(section) ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    const char* key = Text(args, 1);
    if (IniFile* ini = OpenIniOrReport(kChangeUndefined)) ini->DeleteKey(section, key);
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* section = Text(args, 0);
    if (IniFile* ini = OpenIniOrReport(kChangeUndefined)) ini->DeleteSection(section);
}
