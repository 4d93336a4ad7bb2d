# The benchmarks' two bare web-view windows, named by the page each shows; run
# by the benchmarks, not by the tests.
# The start-up yardstick (tests/bench/startup.sh): the kiosk's packed page
# through the same kiosk:// scheme.
add_executable(bare-window-packed-page ${CMAKE_SOURCE_DIR}/tests/bench/bare_window_packed_page.cpp)
target_link_libraries(bare-window-packed-page PRIVATE kiosk_core)
# The memory yardstick (tests/bench/memory.sh): an empty page.
add_executable(bare-window-empty-page ${CMAKE_SOURCE_DIR}/tests/bench/bare_window_empty_page.cpp)
target_link_libraries(bare-window-empty-page PRIVATE PkgConfig::GUI)
target_include_directories(bare-window-empty-page PRIVATE ${CMAKE_SOURCE_DIR}/src)
