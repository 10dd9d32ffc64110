/*
 * Holds a single process-wide switch and a 512-byte context text that are reset together; the
 * report combines that text with the failed expression, and only while the switch is on.
 */
#include "physics/physics_assert.h"

#include <cstdio>
#include <cstring>

#include "value/abi/runtime_error.h"

namespace {

bool s_installed = false;
char s_context[512] = "";

}  // namespace

void PhysicsInstallAssertHandler() {
    s_installed = true;
    s_context[0] = '\0';
}

void PhysicsRemoveAssertHandler() {
    s_installed = false;
    s_context[0] = '\0';
}

bool PhysicsAssertHandlerInstalled() { return s_installed; }

void PhysicsAssertHandler(bool condition, const wchar_t* expression) {
    if (condition || !s_installed) return;
    char text[1024];
    snprintf(text, sizeof text, "%ls %s", expression != nullptr ? expression : L"", s_context);
    Error_Show_Action(text, false);
}

void PhysicsSetAssertContext(const char* text) {
    if (!s_installed) return;
    if (text == nullptr) text = "";
    strncpy(s_context, text, sizeof s_context - 1);
    // strncpy writes no terminator when the text has 511 characters or more.
    s_context[sizeof s_context - 1] = '\0';
}
