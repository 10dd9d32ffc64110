/*
 * Times a Lua script in its own lua5.4 process and puts our values into comparable text. RunLua
 * writes the script, reads its output through a pipe and reports failure as -1.
 */
#include "lua_side.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "value/rvalue.h"

bool LuaInstalled() { return std::system("lua5.4 -v > /dev/null 2>&1") == 0; }

double RunLua(const std::string& source, std::string* printed) {
    // The process id keeps concurrent benchmark processes apart; calls within one process share
    // this path and must not overlap.
    const std::string path = "/tmp/runner_lua_bench_" + std::to_string(getpid()) + ".lua";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return -1;
    std::fputs(source.c_str(), f);
    std::fclose(f);
    const std::string command = "lua5.4 " + path;
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    // Reads the output to its end, so that lua5.4 can't block on a full pipe while pclose waits
    // for it.
    while (std::fgetc(p) != EOF) {
    }
    const int status = pclose(p);
    const auto end = std::chrono::steady_clock::now();
    std::remove(path.c_str());
    if (!got || status != 0) return -1;
    *printed = line;
    while (!printed->empty() && (printed->back() == '\n' || printed->back() == '\r')) printed->pop_back();
    return std::chrono::duration<double>(end - start).count();
}

std::string AsLuaPrints(const RValue& r) {
    if (RValue_Kind(r) == KIND_STRING) {
        const char* t = RValue_StringText(r);
        return std::to_string(t != nullptr ? std::strlen(t) : 0);
    }
    // Halves round away from zero: 2.5 gives "3" and -2.5 gives "-3".
    if (RValue_Kind(r) == KIND_REAL) return std::to_string(std::llround(r.val));
    return "<kind " + std::to_string(RValue_Kind(r)) + ">";
}
