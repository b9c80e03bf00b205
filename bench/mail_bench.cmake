# Mails converted per second end to end, small and 1 MB mails, with the memory high-water mark.
#   build/bench/mail_bench
if(TARGET hollinbrake_core AND TARGET vantrell_test_support)
    add_executable(mail_bench ${CMAKE_CURRENT_LIST_DIR}/mail_bench.cpp)
    target_link_libraries(mail_bench PRIVATE hollinbrake_core vantrell_test_support benchmark::benchmark
                                             benchmark::benchmark_main)
    vantrell_warnings(mail_bench)
    set_target_properties(mail_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# Header values decoded per second, ordinary and hostile (unclosed encoded words).
#   build/bench/mail_header_bench
if(TARGET hollinbrake_core)
    add_executable(mail_header_bench ${CMAKE_CURRENT_LIST_DIR}/mail_header_bench.cpp)
    target_link_libraries(mail_header_bench PRIVATE hollinbrake_core benchmark::benchmark
                                                    benchmark::benchmark_main)
    vantrell_warnings(mail_header_bench)
    set_target_properties(mail_header_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
