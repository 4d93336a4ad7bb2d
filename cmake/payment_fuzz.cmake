# The libFuzzer target of the agent reply reader. Needs clang; used by
# cmake/targets/payment.cmake when the main build uses clang, and by the small
# build in cmake/fuzz/payment (configured with clang by the fuzz test layer).
function(add_payment_reply_fuzzer root)
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(fmt REQUIRED)
  pkg_check_modules(PAYMENT_FUZZ_CURL REQUIRED IMPORTED_TARGET libcurl)
  add_executable(payment_reply_fuzz
    ${root}/src/hardware/payment/reply_fuzz.cpp
    ${root}/src/hardware/payment/transport.cpp
    ${root}/src/hardware/payment/agent_text.cpp
    ${root}/src/hardware/payment/agent_http_curl.cpp
    ${root}/src/hardware/payment/card_numbers.cpp
    ${root}/src/platform/utf8.cpp
    ${root}/src/hardware/kicc_log/kicc_log.cpp
    ${root}/src/platform/euc_kr.cpp
    ${root}/src/platform/euc_kr_index_data.cpp
    ${root}/src/bridge/args.cpp
    ${root}/src/bridge/repeated_keys.cpp)
  target_include_directories(payment_reply_fuzz PRIVATE ${root} ${root}/src)
  target_compile_features(payment_reply_fuzz PRIVATE cxx_std_20)
  target_compile_options(payment_reply_fuzz PRIVATE -g -O1 -fsanitize=fuzzer,address)
  target_link_options(payment_reply_fuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(payment_reply_fuzz PRIVATE
    nlohmann_json::nlohmann_json fmt::fmt PkgConfig::PAYMENT_FUZZ_CURL)
endfunction()
