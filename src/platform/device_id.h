// The device identifier and the description of the attached screens.
//
// The identifier stays the same on every run on the same machine and does
// not depend on the user or the application (the secure map files are tied
// to it): the SHA-1 digest, as 40 lower-case hexadecimal digits, of the
// hardware address text ("00:11:22:33:44:55", upper-case hexadecimal) of the
// network interface with the lowest index that has a device behind it and a
// permanent 6-byte address; a machine without one digests its
// /etc/machine-id instead.
#pragma once
#include <string>

// A new text (malloc, the caller frees it) with the identifier.
char* GetDeviceUDID();
// Sets *text to a new copy (memory manager) of the identifier; the caller
// frees it. Never empty.
void GetDeviceIdString(char** text);

// The pieces, for tests: 40 lower-case hexadecimal digits of the SHA-1 of
// the text's bytes; the hardware address text of six bytes; the address
// text of the chosen interface under a /sys/class/net-shaped folder (false
// when no interface qualifies).
std::string SHA1HexString(const std::string& text);
std::string HardwareAddressText(const unsigned char address[6]);
bool DeviceId_FindHardwareAddress(const char* classNetFolder, std::string* addressText);
// The identifier from a folder shaped like /sys/class/net and a machine-id
// file.
std::string DeviceId_Compute(const char* classNetFolder, const char* machineIdFile);

// A new text (malloc, the caller frees it): the number of screens, then for
// each ",(bits per sample, horizontal dpi, vertical dpi, width, height)".
char* GetScreensDescription();
