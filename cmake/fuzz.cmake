# The libFuzzer build: clang only. Every object carries the fuzzer's coverage
# instrumentation and AddressSanitizer and UndefinedBehaviorSanitizer, which
# stop the process at the first fault; the fuzz executables add libFuzzer's
# own main (qmx42r_fuzz_target).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QMX42R_BUILD_FUZZ needs clang and libFuzzer: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# qmx42r_fuzz_target(NAME SOURCE LIBS...): one libFuzzer executable. The
# target's own source (the harness and the model) is left without coverage
# instrumentation: the fuzzer should steer by the code under test, and a
# model that walks every byte of a large file would otherwise cost more in
# coverage callbacks than the code under test costs in all.
function(qmx42r_fuzz_target name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  qmx42r_warnings(${name})
endfunction()
