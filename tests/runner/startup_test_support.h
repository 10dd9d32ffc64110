// Shared set-up of the start-up tests: the writer's game written to a file
// in the test's folder and the first phase of Runner_Init run over it.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "runner/object_test_support.h"
#include "runner/startup.h"

namespace object_test {

class StartupFixture : public ObjectTest {
protected:
    // Writes the writer's game next to the test and runs Runner_Start (the
    // first phase) with the arguments, code units bound as by LoadGame.
    void StartWith(std::vector<std::string> extra) {
        bytes = writer.build();
        path = dir + "/game.ios";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        BindUnitTable();
        args = {"runner", "-game", path};
        args.insert(args.end(), extra.begin(), extra.end());
        argv.clear();
        for (const std::string& a : args) argv.push_back(a.c_str());
        Runner_SetProcessArguments(static_cast<int>(argv.size()), argv.data());
        Runner_Start();
    }

    std::string dir, path;
    std::vector<std::string> args;
    std::vector<const char*> argv;
};

}  // namespace object_test
