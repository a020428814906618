# JUCE's module sources dominate build time: reuse earlier compilations when ccache exists.
find_program(WAVECASK_CCACHE ccache)
if(WAVECASK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${WAVECASK_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${WAVECASK_CCACHE}")
endif()
