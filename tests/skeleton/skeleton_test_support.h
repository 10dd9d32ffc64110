// Hand-made skeletons for the runtime tests: a small atlas text whose pages
// have no image (no texture is made), and a reader that keeps the atlas
// alive for as long as the data it read.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skeleton/atlas/atlas.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/json/skeleton_json.h"

// One page of 256 x 128 with regions of known places and sizes.
inline const char* TestAtlasText() {
    return "\n"
           "parts.png\n"
           "size: 256,128\n"
           "format: RGBA8888\n"
           "filter: Linear,Linear\n"
           "repeat: none\n"
           "head\n"
           "  rotate: false\n"
           "  xy: 0, 0\n"
           "  size: 64, 32\n"
           "  orig: 64, 32\n"
           "  offset: 0, 0\n"
           "  index: -1\n"
           "body\n"
           "  rotate: true\n"
           "  xy: 64, 0\n"
           "  size: 32, 64\n"
           "  orig: 32, 64\n"
           "  offset: 0, 0\n"
           "  index: -1\n"
           "skin\n"
           "  rotate: false\n"
           "  xy: 128, 0\n"
           "  size: 128, 128\n"
           "  orig: 128, 128\n"
           "  offset: 0, 0\n"
           "  index: -1\n";
}

class SkeletonReader {
public:
    SkeletonReader() {
        const char* text = TestAtlasText();
        m_atlas = Atlas_Create(text, static_cast<int32_t>(strlen(text)), "", nullptr);
        m_json = SkeletonJson_Create(m_atlas);
    }
    ~SkeletonReader() {
        for (SkeletonData* d : m_read) SkeletonData_Dispose(d);
        SkeletonJson_Dispose(m_json);
        Atlas_Dispose(m_atlas);
    }
    SkeletonReader(const SkeletonReader&) = delete;
    SkeletonReader& operator=(const SkeletonReader&) = delete;

    void SetScale(float scale) { m_json->scale = scale; }
    // The data (kept until the reader goes), or null with Error() set.
    SkeletonData* Read(const std::string& text) {
        SkeletonData* d = SkeletonJson_ReadSkeletonData(m_json, text.c_str(), text.size());
        if (d != nullptr) m_read.push_back(d);
        return d;
    }
    std::string Error() const { return m_json->error != nullptr ? m_json->error : ""; }
    Atlas* atlas() { return m_atlas; }

private:
    Atlas* m_atlas;
    SkeletonJson* m_json;
    std::vector<SkeletonData*> m_read;
};
