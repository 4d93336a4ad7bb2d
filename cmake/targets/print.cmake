# Printing and scanning: the receipt benchmark (not run by the tests).
add_executable(receipt_bench ${CMAKE_SOURCE_DIR}/src/hardware/printer/receipt_bench.cpp)
target_link_libraries(receipt_bench PRIVATE kiosk_core util)
