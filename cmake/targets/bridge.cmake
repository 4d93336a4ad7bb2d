# The page-side bridge script is kept as plain JavaScript so that the front-end
# tests run the very script the host injects; the native build compiles it in.
set(KIOSK_PAGE_SCRIPT ${CMAKE_SOURCE_DIR}/src/bridge/page_script.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIOSK_PAGE_SCRIPT})
file(READ ${KIOSK_PAGE_SCRIPT} KIOSK_PAGE_SCRIPT_TEXT)
string(FIND "${KIOSK_PAGE_SCRIPT_TEXT}" ")JS\"" KIOSK_PAGE_SCRIPT_BAD)
if(NOT KIOSK_PAGE_SCRIPT_BAD EQUAL -1)
  message(FATAL_ERROR "page_script.js must not contain the text )JS\"")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/bridge/page_script_js.h
  CONTENT "#pragma once\n// Generated from src/bridge/page_script.js.\nnamespace kiosk::bridge {\ninline constexpr const char* kPageScriptSource = R\"JS(@KIOSK_PAGE_SCRIPT_TEXT@)JS\";\n}\n"
  @ONLY)


# Dispatch cost per placement; run by hand, not by the tests.
add_executable(bridge-bench ${CMAKE_SOURCE_DIR}/src/bridge/dispatch_bench.cpp)
target_link_libraries(bridge-bench PRIVATE kiosk_core)
