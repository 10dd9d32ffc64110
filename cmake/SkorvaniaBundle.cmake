# Lays the game out as an application bundle next to the build:
#   ${CMAKE_BINARY_DIR}/Skorvania.app/Contents/MacOS/Skorvania
#   ${CMAKE_BINARY_DIR}/Skorvania.app/Contents/Resources/game.ios
#   ${CMAKE_BINARY_DIR}/Skorvania.app/Contents/Resources/splash.png
#   ${CMAKE_BINARY_DIR}/Skorvania.app/Contents/Info.plist
# The data file and the splash are the ones the skorvania_data target builds
# from source (${CMAKE_BINARY_DIR}/game/skorvania.ios and splash.png).
set(SKORVANIA_BUNDLE_ID "com.zarngames.skorvania" CACHE STRING "Skorvania's CFBundleIdentifier (names its save area)")
set(SKORVANIA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Skorvania.app")
set(SKORVANIA_DATA_FILE "${CMAKE_BINARY_DIR}/game/skorvania.ios")
configure_file(${CMAKE_SOURCE_DIR}/cmake/skorvania/Info.plist.in ${SKORVANIA_BUNDLE_DIR}/Contents/Info.plist @ONLY)
file(MAKE_DIRECTORY ${SKORVANIA_BUNDLE_DIR}/Contents/MacOS ${SKORVANIA_BUNDLE_DIR}/Contents/Resources)

set(skorvania_bundle_commands
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:skorvania> ${SKORVANIA_BUNDLE_DIR}/Contents/MacOS/Skorvania)
if(TARGET skorvania_data)
  list(APPEND skorvania_bundle_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${SKORVANIA_DATA_FILE} ${SKORVANIA_BUNDLE_DIR}/Contents/Resources/game.ios
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/game/splash.png
            ${SKORVANIA_BUNDLE_DIR}/Contents/Resources/splash.png)
endif()
add_custom_target(skorvania_app ALL ${skorvania_bundle_commands}
  COMMENT "Assembling Skorvania.app"
  VERBATIM)
add_dependencies(skorvania_app skorvania)
if(TARGET skorvania_data)
  add_dependencies(skorvania_app skorvania_data)
endif()
