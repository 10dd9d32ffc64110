/*
 * Passes each map call to its g_AsyncMapLinks entry after testing that entry alone, so a partly
 * filled table works too. The -1 of a failed AsyncMap_Create can be handed to the calls that take
 * an index, which skip negative ones.
 */
#include "foundation/buffer/async_event_maps.h"

AsyncMapLinks g_AsyncMapLinks = {};

void AsyncMap_Lock()
{
    if (g_AsyncMapLinks.lock) g_AsyncMapLinks.lock();
}

void AsyncMap_Unlock()
{
    if (g_AsyncMapLinks.unlock) g_AsyncMapLinks.unlock();
}

int32_t AsyncMap_Create() { return g_AsyncMapLinks.create ? g_AsyncMapLinks.create() : -1; }

void AsyncMap_Destroy(int32_t index)
{
    if (index >= 0 && g_AsyncMapLinks.destroy) g_AsyncMapLinks.destroy(index);
}

bool AsyncMap_HasKey(int32_t index, const char* key)
{
    // False also when there is no map to ask.
    return index >= 0 && g_AsyncMapLinks.hasKey && g_AsyncMapLinks.hasKey(index, key);
}

void AsyncMap_AddString(int32_t index, const char* key, const char* text)
{
    if (index >= 0 && g_AsyncMapLinks.addString) g_AsyncMapLinks.addString(index, key, text);
}

void AsyncMap_AddReal(int32_t index, const char* key, double value)
{
    if (index >= 0 && g_AsyncMapLinks.addReal) g_AsyncMapLinks.addReal(index, key, value);
}
