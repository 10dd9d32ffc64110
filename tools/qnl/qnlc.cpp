// Compiles game-language source files into a game data file:
//   qnlc OUT.ios FILE...     writes OUT.ios and its debug side file OUT.zrdebug
//   qnlc -S FILE...          prints the generated assembly
// Exit status 1 with the message on standard error when the source is faulty.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/assembler.h"
#include "qnl/qnl_game.h"
#include "qnl/qnl_parser.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qnlc OUT.ios FILE...\n       qnlc -S FILE...\n");
        return 2;
    }
    std::vector<qnl::SourceFile> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qnlc: cannot read %s\n", argv[i]);
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back({argv[i], text.str()});
    }
    try {
        const std::string out = argv[1];
        if (out == "-S") {
            std::cout << qnl::AssemblyListing(files);
            return 0;
        }
        datafile::GameDataWriter w;
        qnl::BuildGame(files, w);
        w.writeToFile(out);
        const size_t dot = out.rfind('.');
        const size_t slash = out.rfind('/');
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(0, dot) : out;
        w.writeDebugFile(stem + ".zrdebug");
    } catch (const qnl::CompileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const datafile::AssemblyError& e) {
        std::fprintf(stderr, "qnlc: generated assembly refused at line %d: %s\n", e.line(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnlc: %s\n", e.what());
        return 1;
    }
    return 0;
}
