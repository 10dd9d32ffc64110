// Extension packages: named groups of extension files, each naming a native
// library, the functions of it that game code calls by name, and its
// initialisation and finalisation functions. The EXTN chunk describes them;
// preparation binds every function through the native call layer, and game
// code reaches one by the function id 500000 + its extension id.
#pragma once
#include <cstdint>
#include <vector>

struct RValue;

constexpr int32_t EXTENSION_ARG_TYPES = 16;
constexpr int32_t EXTENSION_TYPE_STRING = 1;
constexpr int32_t EXTENSION_TYPE_REAL = 2;
// The kind that selects native call type 0; any other selects 1.
constexpr int32_t EXTENSION_KIND_CDECL = 12;
// The engine's own package, never bound.
constexpr const char* EXTENSION_ENGINE_PACKAGE = "ZarnWorks";

// Text fields own their copies; an absent text is null.
class CExtensionConstant {
public:
    CExtensionConstant() = default;
    virtual ~CExtensionConstant();
    CExtensionConstant(const CExtensionConstant&) = delete;
    CExtensionConstant& operator=(const CExtensionConstant&) = delete;
    void SetName(const char* text);
    void SetValue(const char* text);

    char* m_pName = nullptr;
    char* m_pValue = nullptr;
};

class CExtensionPackage;

class CExtensionFunction {
public:
    CExtensionFunction() = default;
    virtual ~CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;
    void SetName(const char* text);
    void SetExternalName(const char* text);
    // Indices outside 0..15 are ignored (set) or read as real (get).
    void SetArgType(int32_t index, int32_t type);
    int32_t GetArgType(int32_t index) const;

    char* m_pName = nullptr;
    char* m_pExternalName = nullptr;
    int32_t m_kind = 0;
    int32_t m_id = -1;  // set by the reader; a negative id is never bound
    int32_t m_argCount = -1;
    int32_t m_argTypes[EXTENSION_ARG_TYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t m_returnType = 2;
    CExtensionPackage* m_pPackage = nullptr;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;
    void SetFileName(const char* text);
    void SetInitName(const char* text);
    void SetFinalName(const char* text);

    char* m_pFileName = nullptr;
    int32_t m_kind = 0;
    char* m_pInitName = nullptr;
    char* m_pFinalName = nullptr;
    std::vector<CExtensionFunction*> m_functions;  // owned
    std::vector<CExtensionConstant*> m_constants;  // owned
};

class CExtensionPackage {
public:
    // Named "temp%d" by one draw of the game's random generator.
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;
    void SetName(const char* text);
    void SetText2(const char* text);
    void SetText3(const char* text);

    char* m_pName = nullptr;
    char* m_pText2 = nullptr;
    char* m_pText3 = nullptr;
    std::vector<CExtensionFile*> m_files;  // owned
};

// The EXTN reader: replaces the package table. Every offset, count and text
// is checked against the file; a record that does not fit is reported and
// left out (its slot empty), the rest is kept. Always true.
bool Extension_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// Drops the engine's package, defines the files' constants and binds every
// function with an id of 0 or above through ExternalDefine. Always true.
bool Extension_Prepare();
// Run the files' initialisation (finalisation) functions: a script of that
// name, else a function of the same package. False after the first failure,
// whose message has been shown with the abort flag.
bool Extension_CallInit();
bool Extension_CallFinal();
// True when the id is bound and the call went to ExternalCall.
bool Extension_FunctionCall(int32_t id, int32_t argc, RValue* args, RValue* result);
// The id of the first function of that name with an id of 0 or above, else a
// negative value.
int32_t Extension_FindFunction(const char* name);
// The argument count of the first function with that id; -100 for none.
int32_t Extension_GetFunctionArgCount(int32_t id);
// The number of 16-bit units before the terminating zero unit.
int32_t UTF16_Length(const uint16_t* text);

// The package table, for tests and the debugger: its size and slot i (null
// for an empty slot).
int32_t Extension_PackageCount();
CExtensionPackage* Extension_Package(int32_t index);
// The highest bound id (0 when none).
int32_t Extension_HighestId();
// Empties the package table and the id tables.
void Extension_Free();
// Points the function registry's name lookups and the interpreter's calls at
// the packages.
void Extension_Install();
