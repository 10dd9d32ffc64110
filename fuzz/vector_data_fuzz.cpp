// libFuzzer target for vector sprite data, read with its byte length as the
// SPRT chunk and sprite_add of ".zrs" files hand it over. The first byte
// picks how the sprite came: bit 0 from the data file (else a file), bit 1
// the chunk's precise flag, bits 2-7 the page entries the data may name. A
// sprite that reads is walked whole and its shapes are point-tested.
//   vector_data_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/vector_data/)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"
#include "silent_consoles.h"

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Reads every element of a part, so that an array shorter than its count shows.
uint32_t Touch(const SWF_TrianglePart& p) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < p.vertexCount * 2; ++i) sum += Bits(p.vertices[i]);
    for (uint32_t i = 0; i < p.triangleCount * 3; ++i) sum += p.triangles[i];
    for (uint32_t i = 0; i < p.fringeEdgeCount * 2; ++i) sum += p.fringeEdges[i];
    for (uint32_t i = 0; i < p.fringeOffsetCount * 2; ++i) sum += Bits(p.fringeOffsets[i]);
    return sum;
}

uint32_t Walk(const CSprite& s) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < s.m_vectorItemCount; ++i) {
        const SWF_ShapeItem* shape = SWF_AsShape(s.m_vectorItems[i]);
        if (shape == nullptr) continue;
        for (uint32_t j = 0; j < shape->subshapeCount; ++j) {
            const SWF_SubShape& sub = shape->subshapes[j];
            for (uint32_t k = 0; k < sub.fillStyleCount; ++k)
                if (sub.fillStyles[k] != nullptr && sub.fillStyles[k]->type == SWF_FILL_GRADIENT)
                    sum += static_cast<const SWF_FillStyleGradient*>(sub.fillStyles[k])->records[0].colour;
            for (uint32_t k = 0; k < sub.lineColourCount; ++k) sum += sub.lineColours[k];
            for (uint32_t k = 0; k < sub.groupCount; ++k) {
                const SWF_TriangleGroup& g = sub.groups[k];
                for (uint32_t e = 0; e < g.edgeCount * 2; ++e) sum += g.edges[e];
                sum += Touch(g.fill) + Touch(g.line);
            }
        }
    }
    if (s.m_pTimeline != nullptr)
        for (int32_t f = 0; f < s.m_pTimeline->frameCount; ++f)
            for (int32_t o = 0; o < s.m_pTimeline->frames[f].objectCount; ++o)
                sum += static_cast<uint32_t>(s.m_pTimeline->frames[f].objects[o].itemIndex);
    for (int32_t m = 0; s.m_maskLoaded && m < s.m_maskCount; ++m)
        if (s.m_masks[m].size > 0) sum += s.m_masks[m].bytes[s.m_masks[m].size - 1];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    if (size < 1 || size > (64u << 10)) return 0;
    // A copy without slack, so that reading past the end is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    auto* sprite = new CSprite();
    sprite->m_vectorFromDataFile = (data[0] & 1) != 0;
    sprite->m_precise = (data[0] & 2) != 0;
    if (sprite->m_vectorFromDataFile) sprite->m_vectorPageEntryCount = data[0] >> 2;
    if (sprite->LoadVectorData(bytes.data(), bytes.size(), 3, 4)) {
        volatile uint32_t sum = Walk(*sprite);
        (void)sum;
        for (int32_t i = 0; i < sprite->m_vectorItemCount && i < 4; ++i)
            for (float p : {0.0f, 5.0f, 50.0f})
                sprite->ShapeCollisionPoint(sprite->m_vectorItems[i]->id, 1.0f, 2.0f, 30.0f, 2.0f, 0.5f, p, p);
    }
    delete sprite;  // Clear frees the vector data and its textures
    return 0;
}
