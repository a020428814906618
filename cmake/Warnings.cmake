# Warnings for the project's own code. JUCE's module sources are compiled inside some of
# our targets, so for those the flags go on our source files only.
set(WAVECASK_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false positives inside libstdc++ containers at -O2.
    list(APPEND WAVECASK_WARNING_FLAGS -Wno-null-dereference)
endif()

# Warnings on every source of a target that holds only the project's own code.
function(wavecask_target_warnings target)
    target_compile_options(${target} PRIVATE ${WAVECASK_WARNING_FLAGS})
endfunction()

# Warnings on the given sources only (targets that also compile JUCE's modules).
function(wavecask_source_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${WAVECASK_WARNING_FLAGS}")
endfunction()
