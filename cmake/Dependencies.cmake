# Every third-party library the engine links, found once here so that
# subsystem folders only name the imported targets.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
