// Builders for values and a way to see run-time errors without the process
// ending, shared by the value tests.
#pragma once
#include <string>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"

// A small seeded generator for random runs that repeat exactly.
class TestLcg {
public:
    explicit TestLcg(uint32_t seed) : m_state(seed) {}
    // A number in 0 .. below - 1.
    uint32_t Next(uint32_t below)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % below;
    }

private:
    uint32_t m_state;
};

inline RValue MakeReal(double d)
{
    return RValue_Real(d);
}

// The short form the built-in tables' tests write their arguments in.
inline RValue R(double d) { return MakeReal(d); }

inline RValue MakeBool(bool b)
{
    RValue v = MakeReal(b ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    return v;
}

inline RValue MakeInt32(int32_t n)
{
    RValue v;
    v.v64 = 0;
    v.v32 = n;
    v.flags = 0;
    v.kind = KIND_INT32;
    return v;
}

inline RValue MakeInt64(int64_t n)
{
    RValue v;
    v.v64 = n;
    v.flags = 0;
    v.kind = KIND_INT64;
    return v;
}

inline RValue MakeKind(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}

inline RValue MakePtr(void* p, uint32_t flags = 0)
{
    RValue v;
    v.ptr = p;
    v.flags = flags;
    v.kind = KIND_PTR;
    return v;
}

// A string value the caller releases.
inline RValue MakeString(const char* text)
{
    return RValue_String(text);
}

inline void Release(RValue& v)
{
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

inline std::string TextOf(const RValue& v)
{
    const char* t = RValue_StringText(v);
    return t ? t : "";
}

// Reports run-time errors as a game launched by another game does: the error
// is shown (its text kept as the last error) and the call returns, so the
// operation's default result can be checked too.
class ErrorCapture {
public:
    ErrorCapture()
        : m_headless(g_SwitchHeadless), m_launched(g_LaunchedByGame), m_quiet(Console_IsQuiet())
    {
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;
        Console_SetQuiet(true);
    }
    ~ErrorCapture()
    {
        g_SwitchHeadless = m_headless;
        g_LaunchedByGame = m_launched;
        g_ErrorAborted = false;
        Console_SetQuiet(m_quiet);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // The report of the error that `fn` raised, or "" when it raised none.
    template <typename F>
    std::string Run(F fn)
    {
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        fn();
        return g_ErrorOccurred ? std::string(Error_GetLastText()) : std::string();
    }

private:
    bool m_headless;
    bool m_launched;
    bool m_quiet;
};

// Counts the deletions of owned pointees.
struct CountedOwned : COwnedObject {
    explicit CountedOwned(int* counter) : m_counter(counter) {}
    ~CountedOwned() override { ++*m_counter; }
    int* m_counter;
};

// A chain of arrays as a game builds a linked list of nodes: node i holds
// the number i and the chain made before it, so the head holds depth - 1.
inline RValue MakeArrayChain(int depth)
{
    RValue chain = MakeKind(KIND_UNDEFINED);
    for (int i = 0; i < depth; ++i) {
        RValue node = MakeKind(KIND_UNDEFINED);
        RValue n = MakeReal(i);
        RValue_SetIndexed(&node, &n, 0);
        RValue_SetIndexed(&node, &chain, 1);
        Release(chain);
        chain = node;
    }
    return chain;
}

// The number of nodes from the head of such a chain; *inOrder says whether
// every node holds the number the chain's making gave it and nothing more.
inline int ArrayChainDepth(const RValue& chain, bool* inOrder)
{
    int depth = 0;
    int first = -1;
    *inOrder = true;
    for (const RValue* at = &chain; RValue_Kind(*at) == KIND_ARRAY; ++depth) {
        const RValueArray* a = at->pArray;
        if (a == nullptr || a->rowCount != 1 || a->rows[0].length != 2) {
            *inOrder = false;
            break;
        }
        if (first < 0) first = int(a->rows[0].values[0].val);
        *inOrder = *inOrder && a->rows[0].values[0].val == first - depth;
        at = &a->rows[0].values[1];
    }
    *inOrder = *inOrder && first == depth - 1;
    return depth;
}
