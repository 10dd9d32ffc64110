// Writes the seed corpus of the loader's fuzzer into a directory:
//   make_loader_seeds DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "datafile/loader_seeds.h"

// Creates one file for each seed entry, named after the entry and holding its exact bytes. The
// first failed write ends the run with status 1; a wrong argument count gives status 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_loader_seeds DIR\n");
        return 2;
    }
    for (const auto& [name, bytes] : datafile::LoaderSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Also catches a failed open, since writing to a stream that did not open leaves it in a
        // failed state.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    }
    return 0;
}
