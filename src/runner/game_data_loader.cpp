#include "runner/game_data_loader.h"

#include "vm/extension/extension_package.h"

#include "value/script/runtime_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_links.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_group.h"
#include "audio/legacy/sound.h"
#include "value/abi/call_stack.h"
#include "vm/compiled_code_record.h"
#include "value/abi/error_report.h"
#include "value/abi/function_registry.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/ini_file.h"
#include "foundation/language.h"
#include "graphics/window_module.h"
#include "graphics/frame.h"
#include "graphics/gl/shader_manager.h"
#include "graphics/texture_table.h"
#include "foundation/memory_manager.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "room/particles/particle_system.h"
#include "room/camera/view_area.h"
#include "world/code_chunks.h"
#include "world/command_line.h"
#include "foundation/data_bytes.h"
#include "world/header_chunk.h"
#include "runner/compiled_unit_check.h"
#include "runner/loop/timeline.h"
#include "world/object/object.h"
#include "runner/options.h"
#include "world/path/path_table.h"
#include "runner/texture_chunk.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "room/room_table.h"
#include "value/script_object.h"
#include "platform/virtual_keys.h"

char* g_pGameFileName = nullptr;
char* g_pFirstGameFileName = nullptr;
uint32_t g_GameDataSizePlus = 0;
char* g_pOptionsIniPath = nullptr;
IniFile* g_pOptionsIni = nullptr;
const uint8_t* g_pTPAG = nullptr;
uint32_t g_TPAGSize = 0;

namespace {

constexpr int32_t kOldResourceLevel = 700;

char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

bool ReadHeader(const ChunkContext& c) {
    if (c.id != ChunkId("GEN8")) g_ResourceFunctionLevel = kOldResourceLevel;
    return Header_Store(c.payload, c.size, ChunkIdText(c.id).text);
}

// The options choose the sound system: the audio engine runs when they ask
// for it, whether or not the game brings sounds of its own (a game may make
// all of them at run time).
bool ReadOptions(const ChunkContext& c) {
    if (Options_Load(c.payload, c.size, c.file, c.fileSize) == OptionsLoadResult::Damaged) return false;
    Audio_SetEnabled(Options_UseAudioEngine());
    return true;
}

bool ReadGlobalInit(const ChunkContext& c) { return GlobalInit_Load(c.payload, c.size); }

bool KeepTexturePages(const ChunkContext& c) {
    g_pTPAG = c.payload;
    g_TPAGSize = c.size;
    return true;
}

// The chunk loop does not look at the extension reader's answer.
bool ReadExtensions(const ChunkContext& c) {
    Extension_Load(c.payload, c.size, c.file, c.fileSize);
    return true;
}
bool ReadCode(const ChunkContext& c) { return Code_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadFunctions(const ChunkContext& c) { return Function_Load(c.payload, c.size, c.file, c.fileSize); }

bool ReadObjects(const ChunkContext& c) { return Object_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadScripts(const ChunkContext& c) { return Script_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadSprites(const ChunkContext& c) { return Sprite_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadBackgrounds(const ChunkContext& c) { return Background_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadFonts(const ChunkContext& c) { return Font_Load(c.payload, c.size, c.file, c.fileSize); }
// Entries that do not fit or do not compile are reported and kept as shaders
// without a program; the chunk itself never stops the load. Without a
// display (-headless) there is no OpenGL to compile for: the shaders are
// kept uncompiled, and the game sees them as not compiled.
bool ReadShaders(const ChunkContext& c) {
    Shader_LoadChunk(c.payload, c.size, c.file, c.fileSize, GR_D3D_IsOpen());
    return true;
}
bool ReadTextures(const ChunkContext& c) { return TXTR_Load(c.payload, c.size, c.file, c.fileSize); }
// The game's own images of the particle shapes replace the built-in ones.
bool ReadEmbeddedImages(const ChunkContext& c) {
    if (!EmbeddedImages_Load(c.payload, c.size, c.file, c.fileSize)) return false;
    PartShapesFindImages();
    return true;
}
bool ReadRooms(const ChunkContext& c) { return Room_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadTimeLines(const ChunkContext& c) { return TimeLine_Load(c.payload, c.size, c.file, c.fileSize); }
bool ReadPaths(const ChunkContext& c) { return Path_Load(c.payload, c.size, c.file, c.fileSize); }

// The sound chunks go to the audio engine when the options chose it, to the
// legacy sound system otherwise (which has no audio groups).
bool ReadSounds(const ChunkContext& c) {
    if (Options_UseAudioEngine()) return Audio_Load(c.payload, c.size, c.file, c.fileSize);
    return Sound_Init(c.payload, c.size, c.file, c.fileSize);
}
bool ReadAudioGroups(const ChunkContext& c) {
    if (!Options_UseAudioEngine()) return true;
    return AudioGroup_Load(c.payload, c.size, c.file, c.fileSize);
}
bool ReadAudioData(const ChunkContext& c) {
    if (Options_UseAudioEngine()) return Audio_WAVs(c.payload, c.size, c.file, c.fileSize, 0);
    return Wave_Init(c.payload, c.size, c.file, c.fileSize);
}

bool ReadLanguages(const ChunkContext& c) {
    if (Language_Load(c.payload, c.size, c.file, static_cast<size_t>(c.fileSize))) return true;
    return ReportBadChunk("LANG", "its languages or texts do not fit the file");
}

// The resource tables emptied before every chunk loop, in this order: sounds,
// sprites, backgrounds, paths, scripts, fonts, timelines, objects, rooms and
// the options (then the cameras of the new runtime). Present so far: the
// sounds, scripts, objects, rooms and options; the others join as their tables are
// built.
void (*const kResourceResets[])() = {
    Audio_ResetForGameData,
    Extension_Free,
    Script_Reset,
    Path_Init,
    TimeLine_Init,
    Object_Init,
    Room_Init,
    Cameras_ResetForGameData,
    Options_Reset,
    Sprite_FreeAll,
    Background_FreeAll,
    // Empties the fonts and starts FreeType for fonts loaded at run time.
    Font_InitFreeType,
    // Texture handles naming entries of the previous game's data are gone
    // with it; the TPAG reader registers this game's.
    TexturePageEntries_Clear,
    // The shader records name texts of the previous game's data; a game
    // without a SHDR chunk has no shaders.
    Shader_FreeAll,
};

// Sizes the variable tables from the compiled-game record and gives its
// built-in variable names their indices.
void PrepareRecordVariables(CompiledCodeRecord* record) {
    int32_t globals = g_VariGlobalCount;
    int32_t instances = g_VariInstanceCount;
    if (record->globalCount >= 1 && g_pGlobalObject == nullptr) globals = record->globalCount;
    if (record->instanceCount >= 1) instances = record->instanceCount;
    g_VariGlobalCount = globals;
    g_VariInstanceCount = instances;
    Code_Variable_Init(globals, instances, 0);
    if (record->variables == nullptr) return;
    // The first entries are the game's own variables, one per slot.
    int32_t named = 0;
    while (record->variables[named] != nullptr) ++named;
    for (int32_t i = 0; i < instances && i < named; ++i) {
        Code_Variable_Register(record->variables[i]->name, -1, i);
    }
    for (int32_t i = 0; i < globals && i < named; ++i) {
        Code_Variable_Register(record->variables[i]->name, -5, i);
    }
    for (CompiledNameEntry** e = record->variables; *e != nullptr; ++e) {
        if ((*e)->id == -1) (*e)->id = Code_Variable_Find((*e)->name, -1);
    }
}

// Binds the record's names after the chunks. A built-in variable or function
// that the engine does not know stops the load, each named on the error
// console: a unit would otherwise write a stray variable or call nothing.
bool BindRecordNames(CompiledCodeRecord* record) {
    bool ok = true;
    if (record->variables != nullptr) {
        // The game's own variables come first, one per slot.
        const int32_t userCount = record->globalCount > record->instanceCount ? record->globalCount : record->instanceCount;
        int32_t i = 0;
        for (CompiledNameEntry** e = record->variables; *e != nullptr; ++e, ++i) {
            if (i >= userCount && Code_Variable_Find((*e)->name, -1) < 0) {
                ErrorConsole->Output("The compiled game uses an unknown built-in variable: %s\n", (*e)->name);
                (*e)->id = -1;
                ok = false;
                continue;
            }
            (*e)->id = Code_Variable_FindOrAdd((*e)->name);
        }
    }
    if (record->functions != nullptr) {
        for (CompiledNameEntry** e = record->functions; *e != nullptr; ++e) {
            int id;
            if (!Function_Find((*e)->name, &id)) {
                ErrorConsole->Output("The compiled game calls an unknown built-in function: %s\n", (*e)->name);
                id = -1;
                ok = false;
            }
            (*e)->id = id;
        }
    }
    return ok;
}

void CreateGlobalObject() {
    if (g_pGlobalObject != nullptr) return;
    int32_t slots = g_VariGlobalCount > g_VariInstanceCount ? g_VariGlobalCount : g_VariInstanceCount;
    if (slots < 0) slots = 0;
    g_pGlobalObject = AllocateObject(static_cast<uint32_t>(slots), KIND_UNSET, false);
    g_pGlobalObject->m_pPrototype = nullptr;
    g_pGlobalScope = g_pGlobalObject;
    Code_Variable_SetGlobalObjectRef(&g_pGlobalObject);
}

// The directory part of path with its trailing separator (the last slash,
// or without one the last backslash), as a new block; null without either.
char* DirectoryWithSlash(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) slash = strrchr(path, '\\');
    if (slash == nullptr) return nullptr;
    size_t len = static_cast<size_t>(slash - path) + 1;
    char* dir = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(dir, path, len);
    dir[len] = '\0';
    return dir;
}

void SetWorkingDirectoryOnce(const char* path) {
    if (GetWorkingDirectory() != nullptr) return;
    char* dir = DirectoryWithSlash(path);
    if (dir == nullptr) return;
    static const char kRule[] = "#########################################################################\n";
    NullConsole->Output("%s", kRule);
    NullConsole->Output("####!!!!$$$$$$ pwd - %s\n", dir);
    NullConsole->Output("%s", kRule);
    SetWorkingDirectory(dir);
    MM_FREE(dir);
}

void LookForOptionsIni(const char* gamePath) {
    // Every game starts with the default response limit; its options.ini may
    // set its own.
    HttpClient_ResetBodyLimit();
    const char* cut = strrchr(gamePath, '/');
    if (cut == nullptr) cut = strrchr(gamePath, '\\');
    if (cut == nullptr) return;
    static const char kIni[] = "options.ini";
    const size_t dirLen = static_cast<size_t>(cut - gamePath) + 1;
    char* path = static_cast<char*>(MM_ALLOC(dirLen + sizeof(kIni)));
    memcpy(path, gamePath, dirLen);
    memcpy(path + dirLen, kIni, sizeof(kIni));
    NullConsole->Output("Checking if INIFile exists at %s\n", path);
    if (FileExists(path)) {
        NullConsole->Output("INIFile %s Exists, loading....\n", path);
        IniFile* ini = new IniFile(path, true);
        if (g_pOptionsIni != nullptr && g_LaunchedByGame) {
            delete ini;  // the launching game's ini stays
        } else {
            delete g_pOptionsIni;
            g_pOptionsIni = ini;
        }
        // The input layer reads its virtual buttons; the legacy sound
        // options read the ini too, once that layer exists.
        Platform_ApplyOptions(g_pOptionsIni);
        IO_ReadOptions(g_pOptionsIni);
        Options_ReadMacIni(g_pOptionsIni);
    }
    MM_FREE(g_pOptionsIniPath);
    g_pOptionsIniPath = path;
}

void MissingGame() {
    char message[1024];
    snprintf(message, sizeof(message), "Unable to find game!!: %s", g_pGameFileName != nullptr ? g_pGameFileName : "");
    if (g_ErrorPathLinks.showErrorWindow != nullptr) {
        g_ErrorPathLinks.showErrorWindow(message);
    } else {
        ErrorConsole->Output("%s\n", message);
    }
    if (!g_LaunchedByGame) exit(1);
    g_PendingRoomCode = ROOM_ENDGAME;
}

}  // namespace

const ChunkReader kChunkReaders[] = {
    {"GEN8", ReadHeader},
    {"GEN7", ReadHeader},
    {"GENL", ReadHeader},
    {"OPTN", ReadOptions},
    {"EXTN", ReadExtensions},
    {"SOND", ReadSounds},
    {"AUDO", ReadAudioData},
    {"AGRP", ReadAudioGroups},
    {"SPRT", ReadSprites},
    {"BGND", ReadBackgrounds},
    {"PATH", ReadPaths},
    {"SCPT", ReadScripts},
    {"GLOB", ReadGlobalInit},
    {"SHDR", ReadShaders},
    {"FONT", ReadFonts},
    {"TMLN", ReadTimeLines},
    {"OBJT", ReadObjects},
    {"ROOM", ReadRooms},
    {"TPAG", KeepTexturePages},
    {"CODE", ReadCode},
    {"FUNC", ReadFunctions},
    {"TXTR", ReadTextures},
    {"LANG", ReadLanguages},
    {"EMBI", ReadEmbeddedImages},
    {"STRG", nullptr},  // read by the header scan
    {"VARI", nullptr},  // read by the header scan
    {"DAFL", nullptr},
    {"HELP", nullptr},
    {"STAT", nullptr},
    {"PSPS", nullptr},
    {"RASP", nullptr},
};
const int kChunkReaderCount = static_cast<int>(sizeof(kChunkReaders) / sizeof(kChunkReaders[0]));

const ChunkReader* FindChunkReader(uint32_t id) {
    for (const ChunkReader& r : kChunkReaders) {
        if (LoadU32(reinterpret_cast<const uint8_t*>(r.id)) == id) return &r;
    }
    return nullptr;
}

void RunnerLoadGame() {
    NullConsole->Output("RunnerLoadGame: %s\n", g_pGameFileName != nullptr ? g_pGameFileName : "");
    if (g_pCompiledCodeRecord == nullptr) {
        if (FillCompiledCodeRecordFn fill = CompiledCode_GetFiller()) {
            g_pCompiledCodeRecord = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
            fill(g_pCompiledCodeRecord);
            g_CodeCount = g_pCompiledCodeRecord->codeCount;
            g_ppCallStackAnchor = g_pCompiledCodeRecord->callStackAnchor;
            g_CompiledCodePresent = true;
        }
    }
    CompiledCodeRecord* record = g_pCompiledCodeRecord;
    const bool embedded = record != nullptr && record->gameData != nullptr;

    const char* name = g_pGameFileName;
    if (name == nullptr) name = g_CommandLine.gameFileName;
    char* path = nullptr;
    if (embedded) {
        path = CopyText(GetExecutablePath());
    } else if (name != nullptr && name[0] != '\0') {
        // The game file is the user's own path (from the command line or the
        // bundle), opened as given, relative to the directory the program was
        // started in. The path rules that map the game's own file names into
        // the save area and the lower-cased bundle take the game file's
        // directory as the bundle; they do not apply to the game file itself.
        Shell_SetGameFilePath(name);
        SetWorkingDirectoryOnce(Shell_GetGameFilePath());
        path = CopyText(Shell_GetGameFilePath());
    } else {
        // No name: the shell's default-name hook answers none on this platform.
        if (!g_LaunchedByGame) exit(1);
        g_PendingRoomCode = ROOM_ENDGAME;
    }
    if (path != nullptr) {
        NullConsole->Output("RunnerLoadGame() - %s\n", path);
        if (path != g_pGameFileName) {
            MM_FREE(g_pGameFileName);
            g_pGameFileName = path;
        }
        SetWorkingDirectoryOnce(path);
        NullConsole->Output("ZRG Game launching. Game file: %s\n", path);
        LookForOptionsIni(path);
        DebugFile_Load(path);
        NullConsole->Output("Reading File %s\n", path);
    }

    g_pGameData = nullptr;
    g_GameDataSize = 0;
    if (embedded) {
        g_pGameData = const_cast<uint8_t*>(record->gameData);
        g_GameDataSize = record->gameDataLength;
    } else if (path != nullptr) {
        MemoryManager_PushContext("WAD file");
        int32_t length = 0;
        uint8_t* block = _ReadFile(path, &length);
        MemoryManager_PopContext();
        if (block != nullptr) {
            NullConsole->Output("Loaded File %s(%d)\n", path, length);
            g_pGameData = block;
            g_GameDataSize = static_cast<uint32_t>(length);
        } else {
            ErrorConsole->Output("FAILED to load File %s\n", path);
        }
    }
    g_GameDataSizePlus = g_GameDataSize + 128;

    if (g_pGameData != nullptr) {
        if (g_GameDataSize >= 4 && (memcmp(g_pGameData, "FORM", 4) == 0 || memcmp(g_pGameData, "MROF", 4) == 0)) {
            NullConsole->Output("IFF wad found\n");
        }
    } else {
        MissingGame();
    }
    if (g_pFirstGameFileName == nullptr && g_pGameFileName != nullptr) {
        g_pFirstGameFileName = CopyText(g_pGameFileName);
    }
}

bool LoadGameData() {
    NullConsole->Output("LoadGameData()\n");
    bool ok = LoadGameDataChunks(g_pGameData, g_GameDataSize);
    if (!ok) ErrorConsole->Output("Failed to load the game\n");
    return ok;
}

bool LoadGameDataChunks(uint8_t* data, uint64_t size) {
    NullConsole->Output("initialise everything!\n");
    for (auto reset : kResourceResets) reset();

    CompiledCodeRecord* record = g_pCompiledCodeRecord;
    if (record != nullptr) PrepareRecordVariables(record);
    CreateGlobalObject();

    if (!Container_Check(data, size, "The game data file")) return false;
    if (data != g_pGameFileStart || size != GameFileSize()) {
        ErrorConsole->Output("The game data was not scanned before its chunks were read\n");
        return false;
    }

    bool result = true;
    uint64_t offset = 8;
    ChunkView chunk;
    ChunkStep step;
    while ((step = Container_NextChunk(data, size, &offset, &chunk)) == ChunkStep::Chunk) {
        const ChunkName idText = ChunkIdText(chunk.id);
        NullConsole->Output("Process Chunk: %s   %d\n", idText.text, static_cast<int>(chunk.size));
        if (chunk.size == 0) continue;  // whatever its id
        const ChunkReader* reader = FindChunkReader(chunk.id);
        if (reader == nullptr) {
            DebugConsole->Output("unknown Chunk %s:%d\n", idText.text, static_cast<int>(chunk.id));
            result = false;
            continue;
        }
        if (reader->read == nullptr) continue;
        MemoryManager_PushContext(idText.text);
        const ChunkContext context{chunk.id, data + chunk.payload, chunk.size, data, size};
        const bool ok = reader->read(context);
        MemoryManager_PopContext();
        if (!ok) {
            // Later chunks may build on this one: stop here.
            return false;
        }
    }
    if (step == ChunkStep::Damaged) return false;

    if (record != nullptr && !BindRecordNames(record)) return false;
    if (record != nullptr && !CompiledCode_CheckUnits(record)) return false;
    if (g_JSInitialised) JS_BuildResourceObject();
    return result;
}

void GameDataLoader_Reset() {
    const bool embedded = g_pCompiledCodeRecord != nullptr && g_pCompiledCodeRecord->gameData == g_pGameData;
    if (!embedded) MM_FREE(g_pGameData);
    g_pGameData = nullptr;
    g_GameDataSize = 0;
    g_GameDataSizePlus = 0;
    MM_FREE(g_pGameFileName);
    MM_FREE(g_pFirstGameFileName);
    MM_FREE(g_pOptionsIniPath);
    MM_FREE(g_pCompiledCodeRecord);
    g_pGameFileName = nullptr;
    g_pFirstGameFileName = nullptr;
    g_pOptionsIniPath = nullptr;
    g_pCompiledCodeRecord = nullptr;
    delete g_pOptionsIni;
    g_pOptionsIni = nullptr;
    g_pTPAG = nullptr;
    g_TPAGSize = 0;
}
