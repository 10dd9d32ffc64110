/*
 * Frees a buffer's tables, first invalidating what call sites keep of them.
 */
#include "vm/interpreter/vm_buffer.h"

#include "foundation/memory_manager.h"

VMBuffer::~VMBuffer() {
    if (m_pPrepared != nullptr) VMCode_Changed();
    MM_FREE(m_pHandlers);
    MM_FREE(m_pOffsetMap);
    MM_FREE(m_pPrepared);
    if (m_ownsCode) MM_FREE(m_pBuffer);
}
