# Run after a test executable links (cmake -P): lists its GoogleTest cases and writes OUTPUT, a CTest
# file with one test per suite, named after the suite and running only that suite's cases. One process
# per suite rather than per case: each start loads Qt, ICU and OpenSSL, and a suite's fixtures
# (key material, peers) are made once. A failing case is named in the suite's output.
#
# Variables: EXECUTABLE, OUTPUT, WORKING_DIRECTORY, LABELS (a ;-list), TIMEOUT (seconds, for listing),
# PROGRAMS (a folder put first on the tests' PATH).
foreach(var EXECUTABLE OUTPUT WORKING_DIRECTORY)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "TestSuites.cmake needs ${var}")
    endif()
endforeach()
if(NOT TIMEOUT)
    set(TIMEOUT 60)
endif()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    TIMEOUT ${TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "Cannot list the tests of ${EXECUTABLE} (${result}):\n${listing}\n${errors}")
endif()

# Suites are the lines that do not start with a space: "Suite.", "Prefix/Suite." or
# "Suite/0.  # TypeParam = int". Cases follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(cases 0)
set(content "")
macro(close_suite)
    if(suite AND cases GREATER 0)
        list(APPEND suites "${suite}")
    endif()
endmacro()
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        close_suite()
        set(suite "${CMAKE_MATCH_1}")
        set(cases 0)
    elseif(suite AND line MATCHES "^  ([^ #]+)")
        # Disabled cases are listed but never run; a suite of only those is not registered.
        if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
            math(EXPR cases "${cases} + 1")
        endif()
    endif()
endforeach()
close_suite()

string(REPLACE ";" "\\;" labels "${LABELS}")
foreach(suite IN LISTS suites)
    string(APPEND content
        "add_test([=[${suite}]=] [=[${EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
        " LABELS [=[${labels}]=]")
    if(PROGRAMS)
        string(APPEND content " ENVIRONMENT_MODIFICATION [=[PATH=path_list_prepend:${PROGRAMS}]=]")
    endif()
    string(APPEND content ")\n")
endforeach()
# Written only when it changes, so that a relink that changes no test leaves CTest's file alone.
set(previous "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
