# The native host's own build steps: the front end packed into the binary, and
# helper programs of the host's tests.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc libsodium)

add_executable(embed_frontend ${CMAKE_SOURCE_DIR}/cmake/tools/embed_frontend.cpp
                              ${CMAKE_SOURCE_DIR}/src/embed/content_type.cpp)
target_include_directories(embed_frontend PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(embed_frontend PRIVATE PkgConfig::BROTLIENC nlohmann_json::nlohmann_json)

# The table is regenerated whenever a file of the build output changes, appears
# or disappears (CONFIGURE_DEPENDS re-checks the list on every build). The
# entry script's build stamp is not an input.
set(KIOSK_FRONTEND_DIST ${CMAKE_SOURCE_DIR}/frontend/dist)
file(GLOB_RECURSE KIOSK_FRONTEND_DIST_FILES CONFIGURE_DEPENDS ${KIOSK_FRONTEND_DIST}/*)
list(FILTER KIOSK_FRONTEND_DIST_FILES EXCLUDE REGEX "/\\.kiosk-build-stamp$")
if(NOT EXISTS ${KIOSK_FRONTEND_DIST}/index.html)
  message(WARNING "frontend/dist has no index.html: the host is built without its page "
                  "(build the front end with `./kiosk build` or `npm run build` in frontend/)")
endif()

set(KIOSK_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_frontend.cpp)
add_custom_command(
  OUTPUT ${KIOSK_EMBEDDED_SOURCE}
  COMMAND embed_frontend ${KIOSK_FRONTEND_DIST} ${KIOSK_EMBEDDED_SOURCE}
  DEPENDS embed_frontend ${KIOSK_FRONTEND_DIST_FILES}
  COMMENT "Packing the front end into the host"
  VERBATIM)
target_sources(kiosk_core PRIVATE ${KIOSK_EMBEDDED_SOURCE})

# Settings of the build, never in the code. The update manifest must be served
# over HTTPS; the public key is the Base64 text of a minisign public-key file.
# Without a key every update package is refused.
set(KIOSK_UPDATE_ENDPOINT "https://updates.pernavik.invalid/kiosk/prod-latest-kiosk.json"
    CACHE STRING "HTTPS address of the update manifest")
set(KIOSK_UPDATE_PUBKEY "" CACHE STRING "minisign public key (Base64 of the key file) of update packages")
option(KIOSK_DEVELOPMENT "development build: the page may come from the Vite dev server" OFF)
configure_file(${CMAKE_SOURCE_DIR}/cmake/updater_build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/updater_build_settings.h @ONLY)
if(KIOSK_DEVELOPMENT)
  target_compile_definitions(kiosk_core PUBLIC KIOSK_DEVELOPMENT=1)
endif()

# The host's tests pack small tables of their own and start helper programs;
# kiosk_tests is defined after this file, so this runs at the end of the
# top-level CMakeLists.
add_executable(instance_helper ${CMAKE_SOURCE_DIR}/tests/helpers/instance_helper.cpp)
target_link_libraries(instance_helper PRIVATE kiosk_core)
function(kiosk_host_test_setup)
  if(TARGET kiosk_tests)
    target_link_libraries(kiosk_tests PRIVATE PkgConfig::BROTLIENC)
    add_dependencies(kiosk_tests instance_helper)
    if(TARGET kiosk)
      add_dependencies(kiosk_tests kiosk)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kiosk_host_test_setup)

