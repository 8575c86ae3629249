# The README is the first thing a newcomer reads: its title, a one-line description, then exactly the
# two commands that set up and test everything. Run with -DREADME=<path>.
file(READ "${README}" text)
set(description "[^#`\n][^\n]*")
set(command "\\./[^ \n]+[^\n]*")
if(NOT text MATCHES "^# Tarnwick\n\n${description}\n\n```sh\n(${command})\n(${command})\n```\n")
    string(SUBSTRING "${text}" 0 400 opening)
    message(FATAL_ERROR "README does not open with its title, a one-line description and the two "
        "set-up commands:\n${opening}")
endif()

get_filename_component(root "${README}" DIRECTORY)
foreach(line "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    string(REGEX REPLACE " .*" "" script "${line}")
    if(NOT EXISTS "${root}/${script}")
        message(FATAL_ERROR "README's set-up command '${script}' does not exist")
    endif()
endforeach()
