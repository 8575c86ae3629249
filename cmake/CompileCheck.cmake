# Compiling our own sources, without linking them, under a compiler other than the plug-in build's:
# the ARM cross build and the Clang check use it. Needs CompilerOptions.cmake included first.
#
# tarnwick_juce_headers: JUCE's module headers, as SYSTEM includes so that only our own sources are
# held to our warnings, with the settings the plug-in build gives them. Projects that also compile
# JUCE's module sources link it to them.
get_filename_component(TARNWICK_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE's module sources (Debian's juce-modules-source)")
set(TARNWICK_JUCE_USED_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp juce_events
    juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors)

add_library(tarnwick_juce_headers INTERFACE)
foreach(module ${TARNWICK_JUCE_USED_MODULES})
    target_compile_definitions(tarnwick_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(tarnwick_juce_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(tarnwick_juce_headers INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    $<$<CONFIG:Release>:NDEBUG=1>)

# tarnwick_add_compile_check(<target> [<folder>...]): an OBJECT library of every source file in the
# named folders of source/ and their sub-folders (all of source/ when none is named), under
# TARNWICK_OWN_OPTIONS and TARNWICK_ENGINE_OPTIONS. The editor reads the embedded resources' names
# and sizes from the header JUCE's juceaide writes for them, as juce_add_binary_data does in the
# plug-in build; the version string is the other thing the plug-in build defines for our sources
# (any will do for compiling).
function(tarnwick_add_compile_check target)
    set(folders ${ARGN})
    if(NOT folders)
        set(folders .)
    endif()
    set(checked_sources)
    foreach(folder ${folders})
        file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS "${TARNWICK_ROOT}/source/${folder}/*.cpp")
        list(APPEND checked_sources ${folder_sources})
    endforeach()

    include("${TARNWICK_ROOT}/cmake/Resources.cmake")
    find_program(TARNWICK_JUCEAIDE juceaide HINTS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/juce"
        REQUIRED)
    set(binary_data_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_binary_data")
    string(REPLACE ";" "\n" resource_lines "${TARNWICK_RESOURCES}")
    file(WRITE "${binary_data_dir}/input_file_list" "${resource_lines}\n")
    add_custom_command(OUTPUT "${binary_data_dir}/BinaryData.h"
        COMMAND "${TARNWICK_JUCEAIDE}" binarydata BinaryData BinaryData.h "${binary_data_dir}"
            "${binary_data_dir}/input_file_list"
        DEPENDS ${TARNWICK_RESOURCES}
        VERBATIM)

    add_library(${target} OBJECT ${checked_sources} "${binary_data_dir}/BinaryData.h")
    target_include_directories(${target} PRIVATE "${TARNWICK_ROOT}/source" "${binary_data_dir}")
    target_compile_definitions(${target} PRIVATE JucePlugin_VersionString="0")
    target_compile_options(${target} PRIVATE ${TARNWICK_OWN_OPTIONS} ${TARNWICK_ENGINE_OPTIONS})
    target_link_libraries(${target} PRIVATE tarnwick_juce_headers)
endfunction()
