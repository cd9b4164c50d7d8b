# The fuzz build: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Only the parsers the targets in fuzz/ call are
# compiled (fuzz/CMakeLists.txt lists them); the program, the tests and the
# benchmarks are not part of it.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KELVARO_FUZZ needs clang (CXX=clang++-16), not ${CMAKE_CXX_COMPILER_ID}")
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts is 202002L; clang 16
# implements what it needs but still reports 201907L.
add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)

# Optimised a little for speed, assertions kept, frames kept for the reports.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)

# The libraries are instrumented for coverage and the sanitizers; the targets
# themselves link libFuzzer's main (kelvaro_fuzz_target in fuzz/).
set(KELVARO_FUZZ_LIBRARY_FLAGS -fsanitize=fuzzer-no-link,address,undefined)
set(KELVARO_FUZZ_TARGET_FLAGS -fsanitize=fuzzer,address,undefined)

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
