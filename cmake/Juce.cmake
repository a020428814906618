# JUCE: a checkout given by path (added as a subdirectory), or the installed package.
if(WAVECASK_JUCE_DIR)
    add_subdirectory("${WAVECASK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()

# The version of the JUCE in use, read from its headers (a checkout and the package alike).
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" juce_version_lines
     REGEX "#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) ")
foreach(line IN LISTS juce_version_lines)
    if(line MATCHES "JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +([0-9]+)")
        set(juce_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
endforeach()
set(WAVECASK_JUCE_VERSION "${juce_MAJOR_VERSION}.${juce_MINOR_VERSION}.${juce_BUILDNUMBER}")
message(STATUS "JUCE ${WAVECASK_JUCE_VERSION} from ${JUCE_MODULES_DIR}")

# Debian's JUCE leaves zlib, libpng and libjpeg to the system.
find_package(PkgConfig REQUIRED)
if(NOT WAVECASK_JUCE_DIR)
    pkg_check_modules(WAVECASK_SYSTEM_IMAGE_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
endif()

# Settings every JUCE configuration of the project shares.
set(WAVECASK_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

if(NOT WAVECASK_JUCE_DIR)
    list(APPEND WAVECASK_JUCE_DEFINITIONS
        JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0)
endif()

function(wavecask_link_system_image_libs target)
    if(TARGET PkgConfig::WAVECASK_SYSTEM_IMAGE_LIBS)
        target_link_libraries(${target} PRIVATE PkgConfig::WAVECASK_SYSTEM_IMAGE_LIBS)
    endif()
endfunction()

# A static library holding one compiled set of JUCE modules with the given
# definitions. Programs link it and see the module headers and definitions, so each JUCE
# configuration is compiled once, however many executables use it.
function(wavecask_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    target_link_libraries(${target} PRIVATE ${ARG_MODULES} juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC ${WAVECASK_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    wavecask_link_system_image_libs(${target})
endfunction()
