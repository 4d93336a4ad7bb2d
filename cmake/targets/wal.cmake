# The journals' crash-test writer (run by the native tests) and their benchmark.
add_executable(wal_crash_writer ${CMAKE_SOURCE_DIR}/src/tools/wal_crash_writer.cpp)
target_link_libraries(wal_crash_writer PRIVATE kiosk_core)

add_executable(wal_bench ${CMAKE_SOURCE_DIR}/src/hardware/terminal_wal/wal_bench.cpp)
target_link_libraries(wal_bench PRIVATE kiosk_core)

# kiosk_tests is defined after the target files are read.
cmake_language(DEFER CALL add_dependencies kiosk_tests wal_crash_writer)
