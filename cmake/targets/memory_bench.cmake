# A bare web-view window with an empty page, the yardstick of the memory
# benchmark (tests/bench/memory.sh); run by the benchmark, not by the tests.
add_executable(bench_bare_window ${CMAKE_SOURCE_DIR}/tests/bench/bench_bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE PkgConfig::GUI)
target_include_directories(bench_bare_window PRIVATE ${CMAKE_SOURCE_DIR}/src)
