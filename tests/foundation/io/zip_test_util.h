// Writes zip archives for the extraction tests with the zip library's own
// writer, so every case states its entries in place.
#pragma once
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

struct ZipTestEntry {
    std::string name;
    std::string data;
    bool directory = false;
    uint32_t mode = 0;    // low nine permission bits stored for the entry; 0: none
    bool stored = false;  // kept uncompressed, so its bytes can be found in the file
};

// True when the archive was written whole.
inline bool WriteTestZip(const std::string& path, const std::vector<ZipTestEntry>& entries)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) return false;
    for (const ZipTestEntry& e : entries) {
        zip_int64_t index;
        if (e.directory) {
            index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
            index = source ? zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (source != nullptr && index < 0) zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(zip);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (e.stored) zip_set_file_compression(zip, i, ZIP_CM_STORE, 0);
        const uint32_t kind = e.directory ? S_IFDIR : S_IFREG;
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, (kind | e.mode) << 16);
    }
    return zip_close(zip) == 0;
}
