# Lays the runner out as an application bundle next to the build:
#   ${CMAKE_BINARY_DIR}/<RUNNER_BUNDLE_NAME>.app/Contents/MacOS/runner
#   ${CMAKE_BINARY_DIR}/<RUNNER_BUNDLE_NAME>.app/Contents/Info.plist
#   ${CMAKE_BINARY_DIR}/<RUNNER_BUNDLE_NAME>.app/Contents/Resources/ (game.ios
#     when RUNNER_BUNDLE_GAME names a game data file, splash.png when
#     RUNNER_BUNDLE_SPLASH names one)
set(RUNNER_BUNDLE_NAME "Runner" CACHE STRING "Bundle folder name and CFBundleName")
set(RUNNER_BUNDLE_DISPLAY_NAME "Runner" CACHE STRING "CFBundleDisplayName (the window title until the game names itself)")
set(RUNNER_BUNDLE_ID "com.zarngames.runner" CACHE STRING "CFBundleIdentifier (names the save area)")
set(RUNNER_BUNDLE_VERSION "1.0.0" CACHE STRING "CFBundleShortVersionString")
set(RUNNER_STEAM_ID "" CACHE STRING "ZRMacSteamId; left out when empty")
option(RUNNER_USE_RETINA "Write ZRMacUseRetina into Info.plist" OFF)
set(RUNNER_BUNDLE_GAME "" CACHE FILEPATH "Game data file copied to Resources/game.ios")
set(RUNNER_BUNDLE_SPLASH "" CACHE FILEPATH "PNG copied to Resources/splash.png")

set(RUNNER_BUNDLE_OPTIONAL_KEYS "")
if(RUNNER_STEAM_ID)
  string(APPEND RUNNER_BUNDLE_OPTIONAL_KEYS "\t<key>ZRMacSteamId</key>\n\t<string>${RUNNER_STEAM_ID}</string>\n")
endif()
if(RUNNER_USE_RETINA)
  string(APPEND RUNNER_BUNDLE_OPTIONAL_KEYS "\t<key>ZRMacUseRetina</key>\n\t<true/>\n")
endif()

set(RUNNER_BUNDLE_DIR "${CMAKE_BINARY_DIR}/${RUNNER_BUNDLE_NAME}.app")
configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${RUNNER_BUNDLE_DIR}/Contents/Info.plist @ONLY)
file(MAKE_DIRECTORY ${RUNNER_BUNDLE_DIR}/Contents/MacOS ${RUNNER_BUNDLE_DIR}/Contents/Resources)

set(bundle_copy_commands
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:runner> ${RUNNER_BUNDLE_DIR}/Contents/MacOS/runner)
if(RUNNER_BUNDLE_GAME)
  list(APPEND bundle_copy_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${RUNNER_BUNDLE_GAME} ${RUNNER_BUNDLE_DIR}/Contents/Resources/game.ios)
endif()
if(RUNNER_BUNDLE_SPLASH)
  list(APPEND bundle_copy_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${RUNNER_BUNDLE_SPLASH} ${RUNNER_BUNDLE_DIR}/Contents/Resources/splash.png)
endif()
add_custom_command(TARGET runner POST_BUILD ${bundle_copy_commands}
  COMMENT "Assembling ${RUNNER_BUNDLE_NAME}.app")
