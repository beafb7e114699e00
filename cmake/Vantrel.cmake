set(VANTREL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# A library whose folder has no source yet still builds.
macro(vantrel_nonempty var target)
    if(NOT ${var})
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp "")
        set(${var} ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    endif()
endmacro()

# vantrel_precompile(<target> [JSON] [TEST] [QT] [WIDGETS])
# Precompiles the standard headers most files include, and the heavy ones named: nlohmann-json,
# GoogleTest, Qt Core, Qt Widgets. One header per target, built before its first object.
function(vantrel_precompile target)
    if(NOT VANTREL_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "JSON;TEST;QT;WIDGETS" "" "" ${ARGN})
    set(headers <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
                <string_view> <utility> <variant> <vector>)
    if(ARG_JSON)
        list(APPEND headers <nlohmann/json.hpp>)
    endif()
    if(ARG_TEST)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    if(ARG_QT)
        list(APPEND headers <QObject> <QString> <QStringList> <QByteArray> <QVariant> <QTimer>)
    endif()
    if(ARG_WIDGETS)
        list(APPEND headers <QWidget> <QLabel> <QPushButton> <QBoxLayout> <QApplication>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# vantrel_library(<target> <folder> [PLAIN] [DEPS ...])
# A static library from every .cpp in <folder>; headers are included as "<area>/<Header>.h"
# relative to the folder's parent (kit/, platform/). PLAIN: no JSON, and no precompiled header.
function(vantrel_library target folder)
    cmake_parse_arguments(ARG "PLAIN" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    vantrel_nonempty(sources ${target})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(NOT ARG_PLAIN)
        vantrel_library_pch(${target})
    endif()
endfunction()

# vantrel_library_pch(<target>)
# The libraries that read or write JSON share one precompiled header: each compiles only a batch or
# two of files, too few to pay for a header of its own.
function(vantrel_library_pch target)
    if(NOT VANTREL_PCH)
        return()
    endif()
    if(NOT TARGET vantrel_library_pch)
        file(WRITE ${CMAKE_BINARY_DIR}/vantrel_library_pch.cpp "")
        add_library(vantrel_library_pch STATIC ${CMAKE_BINARY_DIR}/vantrel_library_pch.cpp)
        target_link_libraries(vantrel_library_pch PRIVATE nlohmann_json::nlohmann_json)
        vantrel_precompile(vantrel_library_pch JSON)
    endif()
    target_precompile_headers(${target} REUSE_FROM vantrel_library_pch)
endfunction()

# Test code itself needs no optimisation; the code under test keeps the build's. Under the
# sanitizers the test code skips the undefined-behaviour checks, which double its compile time; the
# code under test keeps them.
set(VANTREL_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
if(CMAKE_CXX_FLAGS MATCHES "undefined")
    list(APPEND VANTREL_TEST_OPTIONS -fno-sanitize=undefined)
endif()

# vantrel_test_pch(<test executable> <header target> <libraries> <vantrel_precompile options>)
# Lets the executable reuse the precompiled header of <header target>, made on first use from an
# empty file compiled as the tests are, with the first user's libraries (for their definitions).
function(vantrel_test_pch exe pch libs)
    if(NOT VANTREL_PCH)
        return()
    endif()
    if(NOT TARGET ${pch})
        file(WRITE ${CMAKE_BINARY_DIR}/${pch}.cpp "")
        add_library(${pch} STATIC ${CMAKE_BINARY_DIR}/${pch}.cpp)
        target_link_libraries(${pch} PRIVATE ${libs} nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
        target_compile_options(${pch} PRIVATE ${VANTREL_TEST_OPTIONS})
        vantrel_precompile(${pch} ${ARGN})
    endif()
    target_precompile_headers(${exe} REUSE_FROM ${pch})
endfunction()

# vantrel_test(<name> <folder> [LIBS ...] [LABELS ...])
# One GoogleTest executable from every .cpp in the test folder; CTest runs it one suite at a time.
# Files named *PeerTest.cpp go into a second executable labelled "<label>-peers".
function(vantrel_test name folder)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS;ALSO" ${ARGN})
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    # ALSO: more test sources by pattern, relative to the folder (the app's tool tests).
    foreach(pattern ${ARG_ALSO})
        file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${pattern})
        list(APPEND all ${more})
    endforeach()
    set(plain)
    set(peers)
    foreach(f ${all})
        if(f MATCHES "PeerTest\\.cpp$")
            list(APPEND peers ${f})
        else()
            list(APPEND plain ${f})
        endif()
    endforeach()
    foreach(kind plain peers)
        if(NOT ${kind})
            continue()
        endif()
        set(exe ${name}_tests)
        set(labels ${ARG_LABELS})
        if(kind STREQUAL "peers")
            set(exe ${name}_peer_tests)
            # One label per test (a list does not survive test discovery): "<area>-peers" still
            # matches both `ctest -L peers` and `ctest -L <area>`.
            set(labels ${ARG_LABELS}-peers)
        endif()
        add_executable(${exe} ${${kind}})
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
        # Test programs of one kind share one precompiled header: those of the windows (Qt Widgets),
        # those of the application core (Qt Core), and the rest (base, platform, kit, the engine).
        if(name STREQUAL "app_ui" OR "vantrel_appui" IN_LIST ARG_LIBS)
            vantrel_test_pch(${exe} vantrel_app_ui_test_pch "${ARG_LIBS}" JSON TEST QT WIDGETS)
        elseif(name MATCHES "^app_" OR "vantrel_appcore" IN_LIST ARG_LIBS)
            vantrel_test_pch(${exe} vantrel_app_test_pch "${ARG_LIBS}" JSON TEST QT)
        else()
            vantrel_test_pch(${exe} vantrel_test_pch "" JSON TEST)
        endif()
        target_compile_options(${exe} PRIVATE ${VANTREL_TEST_OPTIONS})
        target_compile_definitions(${exe} PRIVATE
            VANTREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data"
            VANTREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
            VANTREL_TEST_SUPPORT="${CMAKE_SOURCE_DIR}/tests/support")
        target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
        # Test files are compiled sixteen at a time: they share most of their templates. Sources the
        # target gets from elsewhere stay on their own.
        if(VANTREL_UNITY)
            set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
            set(index 0)
            foreach(f ${${kind}})
                math(EXPR group "${index} / 16")
                set_source_files_properties(${f} PROPERTIES UNITY_GROUP ${exe}_${group})
                math(EXPR index "${index} + 1")
            endforeach()
        endif()
        set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        vantrel_register_suites(${exe} LABELS ${labels})
    endforeach()
endfunction()

# Peers in the tests are python3 scripts, started hundreds of times a run. Where python3 on PATH is a
# version manager's shim (a shell script that starts more processes before the interpreter), each start
# costs more than the peer's whole work, so the tests find the interpreter the shim stands for first on
# their PATH. Once per configure.
function(vantrel_test_programs)
    set(folder ${CMAKE_BINARY_DIR}/test-programs)
    file(MAKE_DIRECTORY ${folder})
    find_program(VANTREL_PYTHON3 python3)
    if(VANTREL_PYTHON3)
        execute_process(COMMAND ${VANTREL_PYTHON3} -c "import sys; print(sys.executable)"
            OUTPUT_VARIABLE interpreter OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
        if(result EQUAL 0 AND EXISTS "${interpreter}")
            file(CREATE_LINK ${interpreter} ${folder}/python3 SYMBOLIC)
        endif()
    endif()
    set(VANTREL_TEST_PROGRAMS ${folder} PARENT_SCOPE)
endfunction()
vantrel_test_programs()

# vantrel_register_suites(<test executable> [LABELS ...])
# Registers one CTest test per GoogleTest suite of the executable, found each time it links.
function(vantrel_register_suites exe)
    cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
    add_custom_command(TARGET ${exe} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D EXECUTABLE=$<TARGET_FILE:${exe}>
            -D OUTPUT=${suites}
            -D WORKING_DIRECTORY=${CMAKE_BINARY_DIR}
            -D "LABELS=${ARG_LABELS}"
            -D PROGRAMS=${VANTREL_TEST_PROGRAMS}
            -P ${VANTREL_CMAKE_DIR}/TestSuites.cmake
        BYPRODUCTS ${suites}
        VERBATIM)
    # Before the first build there is nothing to list: one failing test says so.
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    file(WRITE ${include}
        "if(EXISTS [=[${suites}]=])\n"
        "    include([=[${suites}]=])\n"
        "else()\n"
        "    add_test([=[${exe}_NOT_BUILT]=] [=[${exe}_NOT_BUILT]=])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# The targets defined in `dir` and the folders below it.
function(vantrel_targets_below var dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(folder ${folders})
        vantrel_targets_below(more ${folder})
        list(APPEND targets ${more})
    endforeach()
    set(${var} ${targets} PARENT_SCOPE)
endfunction()

# vantrel_rescan_automoc()
# AUTOMOC reruns only when a file it scanned last time changes, so a header with Q_OBJECT added to a
# globbed folder gets no moc and the link fails. Each configure compares every AUTOMOC target's
# sources with the list kept from the configure before, and when they differ removes the target's
# moc stamp: the next build scans the whole list again.
function(vantrel_rescan_automoc)
    vantrel_targets_below(targets ${CMAKE_SOURCE_DIR})
    foreach(target ${targets})
        get_target_property(automoc ${target} AUTOMOC)
        if(NOT automoc)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(binary ${target} BINARY_DIR)
        get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
        if(NOT autogen)
            set(autogen ${binary}/${target}_autogen)
        endif()
        list(SORT sources)
        string(REPLACE ";" "\n" listed "${sources}")
        set(kept ${binary}/CMakeFiles/${target}_automoc_sources.txt)
        set(previous "")
        if(EXISTS ${kept})
            file(READ ${kept} previous)
        endif()
        if(NOT previous STREQUAL listed)
            file(REMOVE ${autogen}/timestamp)
            file(WRITE ${kept} "${listed}")
        endif()
    endforeach()
endfunction()

# vantrel_split_debug_info(<program>)
# Moves the program's debug information and symbols to <program>.debug beside it, which gdb and perf
# find through the link left in the program. They are never mapped, but read-ahead on a cold start
# reads them from disk together with the code.
function(vantrel_split_debug_info target)
    if(NOT CMAKE_OBJCOPY OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
                $<TARGET_FILE_NAME:${target}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
        VERBATIM)
endfunction()
