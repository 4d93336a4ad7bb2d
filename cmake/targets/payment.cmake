# Card payment: the reply fuzzer (clang only; see cmake/fuzz/payment for g++
# builds) and the approval benchmark against the agent simulator.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(${CMAKE_SOURCE_DIR}/cmake/payment_fuzz.cmake)
  add_payment_reply_fuzzer(${CMAKE_SOURCE_DIR})
endif()

add_executable(payment_approval_bench ${CMAKE_SOURCE_DIR}/src/hardware/payment/approval_bench.cpp)
target_link_libraries(payment_approval_bench PRIVATE kiosk_core)
target_compile_definitions(payment_approval_bench PRIVATE KIOSK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
