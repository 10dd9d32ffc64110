// The platform's small settings store (the user defaults): named texts kept
// in the ini file "UserDefaults.ini" of the save area, section [Defaults].
// Every read looks at the file as it is now, so a value changed by hand or by
// another program is seen at the next read; every write replaces the file
// whole (written beside it, then renamed), so a reader never meets half of
// it.
#pragma once
#include <string>

constexpr const char* kUserDefaultsFile = "UserDefaults.ini";

// The value stored under the key; false (and value left empty) when there is
// none.
bool UserDefaults_Read(const char* key, std::string* value);
// Stores the value under the key, keeping the file's other keys. False when
// the file could not be written (logged).
bool UserDefaults_Write(const char* key, const char* value);
// The store's path: the save area followed by kUserDefaultsFile.
std::string UserDefaults_Path();
