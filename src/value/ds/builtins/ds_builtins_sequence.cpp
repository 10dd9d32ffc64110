// The stack, queue and list built-ins.
#include "foundation/memory_manager.h"
#include "value/ds/builtins/ds_builtin_args.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"

// Takes over a text block from the memory manager: the result is set from it first and the block
// freed after, so the caller must not use or free the text again.
void DsResultTakeText(RValue& result, char* text)
{
    RValue_SetString(&result, text);
    MM_FREE(text);
}

namespace {

// The three lookups differ only in the pool getter given to DsArgFrom. The built-ins below test
// the pointer for null and, when it is null, neither touch a structure nor write the result, which
// keeps whatever it held before.
CDS_Stack* StackArg(RValue* args, int i) { return DsArgFrom(DsStackGet, args, i); }
CDS_Queue* QueueArg(RValue* args, int i) { return DsArgFrom(DsQueueGet, args, i); }
CDS_List* ListArg(RValue* args, int i) { return DsArgFrom(DsListGet, args, i); }

// Destroys through the pool; an index inside the pool whose slot is free is
// reported only where `reportFree` asks for it.
void DestroyArg(int32_t type, RValue* args, bool reportFree)
{
    const DsDestroyResult r = DsPoolDestroy(type, DsIntArg(args, 0));
    if (r == DS_OUT_OF_RANGE || (r == DS_SLOT_FREE && reportFree)) DsReportMissing();
}

}  // namespace

// ---- Stacks -----------------------------------------------------------------

DS_BUILTIN(F_DsStackCreate) { DsResultReal(result, DsStackCreate()); }

DS_BUILTIN(F_DsStackDestroy) { DestroyArg(DS_TYPE_STACK, args, true); }

DS_BUILTIN(F_DsStackClear)
{
    if (CDS_Stack* s = StackArg(args, 0)) s->Clear();
}

DS_BUILTIN(F_DsStackCopy)
{
    CDS_Stack* dest = StackArg(args, 0);
    // The source index is looked up only once the destination is known to exist, so a call with
    // two bad indices stops at the first.
    if (dest == nullptr) return;
    if (CDS_Stack* source = StackArg(args, 1)) dest->Copy(source);
}

DS_BUILTIN(F_DsStackSize)
{
    if (CDS_Stack* s = StackArg(args, 0)) DsResultReal(result, s->Size());
}

DS_BUILTIN(F_DsStackEmpty)
{
    if (CDS_Stack* s = StackArg(args, 0)) DsResultReal(result, s->Empty() ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsStackPush)
{
    CDS_Stack* s = StackArg(args, 0);
    if (s == nullptr) return;
    // args[0] is the stack's index, so the values start at 1 and go on in argument order:
    // arguments 7, 10, 20 push 10 and then 20 onto stack 7. A call with the index alone pushes
    // nothing.
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop)
{
    if (CDS_Stack* s = StackArg(args, 0)) {
        // Pop answers a slot that still belongs to the stack's storage, so the value is copied
        // into the result instead of the pointer being kept. Null means the stack was empty and
        // gives undefined.
        RValue* item = s->Pop();
        if (item != nullptr) DsResultCopy(result, item);
        else DsResultUndefined(result);
    }
}

DS_BUILTIN(F_DsStackTop)
{
    if (CDS_Stack* s = StackArg(args, 0)) {
        RValue* item = s->Top();
        if (item != nullptr) DsResultCopy(result, item);
        else DsResultUndefined(result);
    }
}

DS_BUILTIN(F_DsStackWrite)
{
    if (CDS_Stack* s = StackArg(args, 0)) DsResultTakeText(result, s->WriteToString());
}

DS_BUILTIN(F_DsStackRead)
{
    const char* text = ZRGetString(args, 1);
    const bool legacy = DsLegacyFlagInt(argc, args);
    CDS_Stack* s = StackArg(args, 0);
    if (s != nullptr && text != nullptr) s->ReadFromString(text, legacy);
}

// ---- Queues -----------------------------------------------------------------

DS_BUILTIN(F_DsQueueCreate) { DsResultReal(result, DsQueuePoolCreate()); }

DS_BUILTIN(F_DsQueueDestroy) { DestroyArg(DS_TYPE_QUEUE, args, true); }

DS_BUILTIN(F_DsQueueClear)
{
    if (CDS_Queue* q = QueueArg(args, 0)) q->Clear();
}

DS_BUILTIN(F_DsQueueCopy)
{
    CDS_Queue* dest = QueueArg(args, 0);
    if (dest == nullptr) return;
    if (CDS_Queue* source = QueueArg(args, 1)) dest->Copy(source);
}

DS_BUILTIN(F_DsQueueSize)
{
    if (CDS_Queue* q = QueueArg(args, 0)) DsResultReal(result, q->Size());
}

DS_BUILTIN(F_DsQueueEmpty)
{
    if (CDS_Queue* q = QueueArg(args, 0)) DsResultReal(result, q->Empty() ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsQueueEnqueue)
{
    CDS_Queue* q = QueueArg(args, 0);
    if (q == nullptr) return;
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

namespace {

// Shared by the three item built-ins, with take as the member function that picks the item. An
// empty queue gives undefined, while a missing queue leaves the result alone.
void QueueItemResult(RValue& result, RValue* args, RValue* (CDS_Queue::*take)())
{
    if (CDS_Queue* q = QueueArg(args, 0)) {
        // Called once and its pointer kept: with Dequeue, a second call would remove another item.
        RValue* item = (q->*take)();
        if (item != nullptr) DsResultCopy(result, item);
        else DsResultUndefined(result);
    }
}

}  // namespace

DS_BUILTIN(F_DsQueueDequeue) { QueueItemResult(result, args, &CDS_Queue::Dequeue); }
DS_BUILTIN(F_DsQueueHead) { QueueItemResult(result, args, &CDS_Queue::Head); }
DS_BUILTIN(F_DsQueueTail) { QueueItemResult(result, args, &CDS_Queue::Tail); }

DS_BUILTIN(F_DsQueueWrite)
{
    if (CDS_Queue* q = QueueArg(args, 0)) DsResultTakeText(result, q->WriteToString());
}

DS_BUILTIN(F_DsQueueRead)
{
    const char* text = ZRGetString(args, 1);
    const bool legacy = DsLegacyFlagInt(argc, args);
    CDS_Queue* q = QueueArg(args, 0);
    if (q != nullptr && text != nullptr) q->ReadFromString(text, legacy);
}

// ---- Lists ------------------------------------------------------------------

DS_BUILTIN(F_DsListCreate)
{
    const int32_t index = DsListAllocSlot();
    DsListStoreSlot(index, new CDS_List());
    DsResultReal(result, index);
}

// Lists are silent about a free slot; only an index outside the pool reports.
DS_BUILTIN(F_DsListDestroy) { DestroyArg(DS_TYPE_LIST, args, false); }

DS_BUILTIN(F_DsListClear)
{
    if (CDS_List* l = ListArg(args, 0)) l->Clear();
}

DS_BUILTIN(F_DsListCopy)
{
    CDS_List* dest = ListArg(args, 0);
    if (dest == nullptr) return;
    if (CDS_List* source = ListArg(args, 1)) dest->Copy(source);
}

DS_BUILTIN(F_DsListSize)
{
    if (CDS_List* l = ListArg(args, 0)) DsResultReal(result, l->Size());
}

DS_BUILTIN(F_DsListEmpty)
{
    if (CDS_List* l = ListArg(args, 0)) DsResultReal(result, l->Empty() ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsListAdd)
{
    CDS_List* l = ListArg(args, 0);
    if (l == nullptr) return;
    for (int i = 1; i < argc; ++i) l->Add(&args[i]);
}

DS_BUILTIN(F_DsListInsert)
{
    if (CDS_List* l = ListArg(args, 0)) l->Insert(DsIntArg(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListReplace)
{
    if (CDS_List* l = ListArg(args, 0)) l->Replace(DsIntArg(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListDelete)
{
    if (CDS_List* l = ListArg(args, 0)) l->Delete(DsIntArg(args, 1));
}

DS_BUILTIN(F_DsListFindIndex)
{
    if (CDS_List* l = ListArg(args, 0)) DsResultReal(result, l->FindIndex(&args[1]));
}

DS_BUILTIN(F_DsListFindValue)
{
    // The stored item can carry a list or map mark in its kind word, so it goes out through
    // DsResultUnmarked, where the stack and queue built-ins use DsResultCopy.
    if (CDS_List* l = ListArg(args, 0)) DsResultUnmarked(result, l->GetItem(DsIntArg(args, 1)));
}

namespace {

// Marks one list item, in place, as naming a nested structure. The mark matters at destruction:
// destroying a list also destroys what its marked values name, so from here on the inner
// structure's lifetime hangs on the outer list.
void MarkItem(RValue& result, RValue* args, uint32_t mark)
{
    CDS_List* l = ListArg(args, 0);
    if (l == nullptr) return;
    RValue* item = l->GetItem(DsIntArg(args, 1));
    // ORing adds the mark and leaves the other bits of the kind word as they were. Where GetItem
    // gives null nothing is marked, and the null is still passed on below.
    if (item != nullptr) item->kind |= mark;
    DsResultUnmarked(result, item);
}

}  // namespace

DS_BUILTIN(F_DsListMarkAsList) { MarkItem(result, args, KIND_MARK_DS_LIST); }
DS_BUILTIN(F_DsListMarkAsMap) { MarkItem(result, args, KIND_MARK_DS_MAP); }

DS_BUILTIN(F_DsListSort)
{
    if (CDS_List* l = ListArg(args, 0)) l->Sort(ZRGetBool(args, 1));
}

DS_BUILTIN(F_DsListShuffle)
{
    if (CDS_List* l = ListArg(args, 0)) l->Shuffle();
}

DS_BUILTIN(F_DsListWrite)
{
    if (CDS_List* l = ListArg(args, 0)) DsResultTakeText(result, l->WriteToString());
}

DS_BUILTIN(F_DsListRead)
{
    const char* text = ZRGetString(args, 1);
    const bool legacy = DsLegacyFlagInt(argc, args);
    CDS_List* l = ListArg(args, 0);
    if (l != nullptr && text != nullptr) l->ReadFromString(text, legacy);
}

DS_BUILTIN(F_DsListSet)
{
    if (CDS_List* l = ListArg(args, 0)) l->Set(DsIntArg(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListSetPost)
{
    // The result is handed to Set, so this built-in's answer is left to Set, where F_DsListSetPre
    // copies its answer itself.
    if (CDS_List* l = ListArg(args, 0)) l->Set(DsIntArg(args, 1), &args[2], &result);
}

DS_BUILTIN(F_DsListSetPre)
{
    CDS_List* l = ListArg(args, 0);
    if (l == nullptr) return;
    const int32_t position = DsIntArg(args, 1);
    // The answer is the new value, not the item it replaces. It is copied before Set runs, so it
    // does not depend on what Set does with the position.
    DsResultCopy(result, &args[2]);
    l->Set(position, &args[2]);
}
