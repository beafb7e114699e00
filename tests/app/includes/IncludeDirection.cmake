# cmake -D APP=<folder> -P IncludeDirection.cmake
# Every include between the application's folders points down: a file may include its own folder's
# level and those below it, never one above. Fails naming each include that points up, and each file
# in a folder the levels do not list.
cmake_minimum_required(VERSION 3.25)

# Bottom first. keys/ and look/ are leaves the shared views and the tools' views use as well;
# tools/<tool>/ holds the states, tools/<tool>/ui/ the views. A level may include its own and those
# below it, but the states (without widgets, like core) only core and other states. The files at the
# top (main()) and the build tools stand above every level.
set(levels core keys look views tools tools-ui panels toolset help settings windows menus start)
set(reach_tools core tools)

# The level of a path relative to the application's folder, or -1 when it is none of its folders
# (another library's header, which this check leaves to the libraries' own rules).
function(level_of path out)
    if(path MATCHES "^tools/[^/]+/ui/")
        set(name tools-ui)
    elseif(path MATCHES "^([^/]+)/")
        set(name ${CMAKE_MATCH_1})
    else()
        set(name "")
    endif()
    list(FIND levels "${name}" index)
    set(${out} ${index} PARENT_SCOPE)
endfunction()

if(NOT IS_DIRECTORY "${APP}")
    message(FATAL_ERROR "No application folder at ${APP}")
endif()
file(GLOB_RECURSE files RELATIVE ${APP} ${APP}/*.h ${APP}/*.cpp)
set(faults 0)
foreach(file ${files})
    if(NOT file MATCHES "/" OR file MATCHES "^buildtools/")
        continue()
    endif()
    level_of(${file} level)
    if(level LESS 0)
        message(SEND_ERROR "${file} is in a folder without a level")
        math(EXPR faults "${faults} + 1")
        continue()
    endif()
    file(STRINGS ${APP}/${file} includes REGEX "^#include \"")
    foreach(line ${includes})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        get_filename_component(folder ${file} DIRECTORY)
        if(NOT included MATCHES "/" AND EXISTS ${APP}/${folder}/${included})
            set(target ${level})
        elseif(NOT included MATCHES "/" AND EXISTS ${APP}/${included})
            # A file at the top.
            list(LENGTH levels target)
        else()
            level_of(${included} target)
        endif()
        set(upward FALSE)
        list(GET levels ${level} name)
        if(target GREATER level)
            set(upward TRUE)
        elseif(target GREATER_EQUAL 0 AND DEFINED reach_${name})
            list(GET levels ${target} target_name)
            if(NOT target_name IN_LIST reach_${name})
                set(upward TRUE)
            endif()
        endif()
        if(upward)
            message(SEND_ERROR "${file} includes ${included}, which is above it")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()
list(LENGTH files count)
if(faults EQUAL 0)
    message(STATUS "${count} files, every include pointing down")
endif()
