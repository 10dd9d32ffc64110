// Extension functions and packages for the game data writer, as the tests of
// extension packages and the end-to-end game declare them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data.h"

namespace extension_test {

// Argument and result types of the EXTN chunk.
constexpr int32_t kText = 1;
constexpr int32_t kReal = 2;

inline datafile::ExtensionFunction Fn(const char* name, int32_t id, const char* symbol, std::vector<int32_t> args,
                                      int32_t result = kReal) {
    datafile::ExtensionFunction f;
    f.name = name;
    f.id = id;
    f.externalName = symbol;
    f.argTypes = std::move(args);
    f.returnType = result;
    return f;
}

// A package of one file naming the library.
inline datafile::GameExtension Package(const char* name, std::vector<datafile::ExtensionFunction> functions,
                                       const char* library = "libtestnative.so") {
    datafile::ExtensionFile file;
    file.fileName = library;
    file.functions = std::move(functions);
    datafile::GameExtension p;
    p.name = name;
    p.files.push_back(file);
    return p;
}

}  // namespace extension_test
