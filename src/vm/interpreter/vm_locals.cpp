#include "vm/interpreter/vm_locals.h"

#include "value/script_object.h"

ZRObjectBase* VM_CreateLocals(int variableCount) {
    ZRObjectBase* locals =
        AllocateObject(variableCount > 0 ? static_cast<uint32_t>(variableCount) : 0u, KIND_UNSET, false);
    locals->m_pClassName = "Locals";
    locals->m_pPrototype = nullptr;
    return locals;
}
