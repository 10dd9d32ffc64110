# Every third-party library the engine links, found once here so that
# subsystem folders only name the imported targets.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# Image codecs: libpng, libjpeg, giflib.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
# Desktop OpenGL (compatibility profile) and EGL for contexts without a display.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
# SDL2: the platform layer's window, OpenGL context, input and message boxes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# json-c: JSON text parsing and object trees for the JSON built-ins.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
# libzip: reading zip archives (zip_unzip and zipped games).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# PCRE 8.x: the script runtime's regular expressions (byte mode).
pkg_check_modules(PCRE REQUIRED IMPORTED_TARGET libpcre)
# utf8proc: case mapping and character categories of the script runtime.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# FreeType: font files rendered into glyph textures.
find_package(Freetype REQUIRED)
# Ogg Vorbis decoding through the integer decoder's vorbisfile interface, and
# MP3 music decoding.
pkg_check_modules(VORBISIDEC REQUIRED IMPORTED_TARGET vorbisidec)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# The physics library (rigid bodies, fixtures, joints, contacts).
find_package(box2d REQUIRED)
# libcurl: the platform layer's HTTP client.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# GTK 3: the platform layer's file panels and text and login dialogs.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
