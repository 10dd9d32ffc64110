/*
 * Looks up items in one registered table by index and can wrap an item in a texture.
 * EmbeddedResources_Init keeps the caller's pointer without copying, so the table must outlive its
 * use; before that call the item count is 0 and every index is refused.
 */
#include "foundation/embedded_resources.h"

#include <cstring>

#include "graphics/gl/texture_module.h"

namespace {

const uint8_t* g_table = nullptr;
int64_t g_totalSize = 0;

int32_t ReadInt32(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

int32_t ItemCount() { return g_table ? ReadInt32(g_table) : 0; }

}  // namespace

void EmbeddedResources_Init(const void* table)
{
    g_table = static_cast<const uint8_t*>(table);
    g_totalSize = 0;
    const int32_t count = ItemCount();
    for (int32_t i = 0; i < count; ++i) g_totalSize += EmbeddedResources_GetSize(i);
}

const void* EmbeddedResources_GetData(int32_t index)
{
    if (index < 0 || index >= ItemCount()) return nullptr;
    return g_table + ReadInt32(g_table + 8 + 8 * index);
}

int32_t EmbeddedResources_GetSize(int32_t index)
{
    if (index < 0 || index >= ItemCount()) return 0;
    // Entry i starts at byte 4 + 8 * i, size first: item 2 has its size at 20 and its offset at
    // 24.
    return ReadInt32(g_table + 4 + 8 * index);
}

GLTexture* EmbeddedResourceTexture(int32_t index)
{
    return GR_Texture_CreateFromData(EmbeddedResources_GetData(index), EmbeddedResources_GetSize(index), nullptr,
                                     GLTEX_KIND_RGBA8, false);
}
