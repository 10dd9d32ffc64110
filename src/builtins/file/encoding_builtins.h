// Base64 coding and MD5 / SHA-1 digests of texts and files for game code.
#pragma once

// Registers base64_encode, base64_decode, md5_string_utf8,
// md5_string_unicode, md5_file, sha1_string_utf8, sha1_string_unicode and
// sha1_file (one argument each), in that order. The platform group's
// registration calls it at the place of these names.
void InitEncodingFunctions();
