// Shared helpers of the writer tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include "datafile/game_data_writer.h"
#include "tools/data_file_reader.h"

namespace datafile_test {

// The text at a name offset, checking that the offset points at a text of the
// string pool (4 bytes after one of STRG's records).
inline std::string pooledName(const DataFileReader& r, uint32_t offset) {
    std::vector<uint32_t> records = r.list(r.chunk("STRG").payload);
    bool pooled = std::find(records.begin(), records.end(), offset - 4) != records.end();
    EXPECT_TRUE(pooled) << "name offset " << offset << " is not a pooled text";
    return r.text(offset);
}

inline datafile::GameObject namedObject(std::string name) {
    datafile::GameObject o;
    o.name = std::move(name);
    return o;
}

inline datafile::GameRoom namedRoom(std::string name) {
    datafile::GameRoom r;
    r.name = std::move(name);
    return r;
}

}  // namespace datafile_test
