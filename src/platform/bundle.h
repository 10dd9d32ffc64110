// The application bundle the program runs from:
//   <Name>.app/Contents/MacOS/<program>
//   <Name>.app/Contents/Resources/game.ios (and the game's other files)
//   <Name>.app/Contents/Info.plist
// The bundle identifier names the save area.
#pragma once
#include <cstddef>

// The bundle's "Contents/" directory (trailing '/') for a program at
// executablePath, or the empty text when the program is not inside a bundle.
// Writes into out (size bytes); false when it is not in a bundle.
bool Bundle_FindContentsDirectory(const char* executablePath, char* out, size_t size);

// The string value of key in an XML property list text of len bytes, as a new
// block (memory manager) that the caller frees; null when the key or its
// <string> value is missing. Entities &amp; &lt; &gt; &quot; &apos; are decoded.
char* Bundle_ReadPlistString(const char* plist, size_t len, const char* key);

// The running program's bundle "Contents/" directory and "Contents/Resources/"
// directory, each with a trailing '/'; empty texts outside a bundle.
const char* GetBundleContentsDirectory();
const char* GetBundleResourceDirectory();

// "CFBundleIdentifier" of the bundle's Info.plist. Outside a bundle, or when
// the key is missing, the program's file name stands in for it.
const char* GetBundleIdentifier();
// "CFBundleShortVersionString", or the empty text.
const char* GetBundleShortVersion();

// The bundle version and identifier the process keeps from its start, read by
// the machine description; empty texts until Bundle_KeepIdentity ran.
extern const char* g_BundleVersion;
extern const char* g_BundleId;
void Bundle_KeepIdentity();
