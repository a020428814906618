# libFuzzer targets: every target of the build is compiled for coverage with ASan and UBSan
# (JUCE's module sources included, as they compile inside our targets), and each fuzz
# target links libFuzzer's main.
if(WAVECASK_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "WAVECASK_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++ in a fresh build folder")
    endif()
    if(NOT WAVECASK_WITH_JUCE)
        message(FATAL_ERROR "WAVECASK_BUILD_FUZZERS needs WAVECASK_WITH_JUCE=ON")
    endif()
    if(WAVECASK_SANITIZE)
        message(FATAL_ERROR "WAVECASK_BUILD_FUZZERS brings its own sanitizers; leave WAVECASK_SANITIZE empty")
    endif()
    # Undefined behaviour stays recoverable so that the framework's own, listed in
    # fuzz/ubsan.supp, can be suppressed; the fuzz targets halt on every other report.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
