# The ThreadSanitizer build (scripts/tsan). TSan cannot share a process with
# AddressSanitizer, and the fuzz build is clang with libFuzzer and ASan, so
# both are refused here rather than failing later at link or run time.
# Benchmarks are left out: timings under TSan mean nothing.

if(KELVARO_SANITIZE)
  message(FATAL_ERROR "KELVARO_TSAN cannot be combined with KELVARO_SANITIZE: "
                      "ThreadSanitizer and AddressSanitizer exclude each other; use two build folders")
endif()
if(KELVARO_FUZZ)
  message(FATAL_ERROR "KELVARO_TSAN cannot be combined with KELVARO_FUZZ: "
                      "the fuzz build is clang with libFuzzer and AddressSanitizer")
endif()

set(KELVARO_BUILD_BENCH OFF)

# -O1 -g1: line tables (with inlined frames) are all the reports need, and the
# build takes far less time and memory than with full debug information.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
