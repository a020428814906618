# Sanitizer builds for the tests: -DWAVECASK_SANITIZE=address,undefined or =thread (clang).
set(WAVECASK_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined, or thread")

if(WAVECASK_SANITIZE)
    set(sanitize_flags "-fsanitize=${WAVECASK_SANITIZE}" -fno-omit-frame-pointer -g)
    if(WAVECASK_SANITIZE MATCHES "undefined")
        # Report undefined behaviour as a failure, not as a warning that lets the test pass.
        # JUCE 7.0.5 copies empty memory blocks with memcpy (nullptr, nullptr, 0), which the
        # nonnull-attribute check reports although no byte moves.
        list(APPEND sanitize_flags -fno-sanitize-recover=undefined -fno-sanitize=nonnull-attribute)
    endif()
    add_compile_options(${sanitize_flags})
    add_link_options(${sanitize_flags})
endif()
