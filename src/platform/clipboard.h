// The system clipboard's text. Without the video system (no window yet, or
// "-headless") there is no clipboard: it holds no text and refuses text.
#pragma once

bool Platform_ClipboardHasText();
// The clipboard's text as a new text from the memory manager (empty when
// there is none); the caller frees it.
char* Platform_ClipboardGetText();
// False when the clipboard could not take the text.
bool Platform_ClipboardSetText(const char* text);
