// Small game data files that exercise every chunk reader of the loader: the
// seeds of the loader's fuzzing corpus.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

// {file name, bytes} of each seed.
std::vector<std::pair<std::string, std::vector<uint8_t>>> LoaderSeeds();

}  // namespace datafile
