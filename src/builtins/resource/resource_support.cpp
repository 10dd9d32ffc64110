#include "builtins/resource/resource_support.h"

#include "foundation/console.h"
#include "room/room.h"
#include "value/async/request_context.h"
#include "world/instance/instance.h"

namespace resource_support {

void NoteUrlWithoutHttp(const char* builtin, const char* url) {
    if (g_HttpShellLinks.get != nullptr) return;
    DebugConsole->Output("%s: this runner has no HTTP client yet; %s is not fetched and its image never arrives\n",
                         builtin, url);
}

void NoteNoSurfaces(const char* builtin) {
    DebugConsole->Output("%s: surfaces are not available in this runner yet; nothing is grabbed\n", builtin);
}

}  // namespace resource_support

void MarkSpriteUsersForCollisionUpdate(int32_t sprite) {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_spriteindex == sprite) i->MarkDirty();
    }
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_spriteindex == sprite) i->MarkDirty();
    }
}
