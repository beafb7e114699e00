# Builds the project in WORK, adds a header with Q_OBJECT and its source to the globbed folder, and
# builds again: the second build must link. Variables: SOURCE (this folder), WORK, CMAKE_FILE.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/project/ DESTINATION ${WORK}/source)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${out}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -G Ninja -S ${WORK}/source -B ${WORK}/build -DVANTREL_CMAKE_FILE=${CMAKE_FILE})
run(${CMAKE_COMMAND} --build ${WORK}/build)

file(WRITE ${WORK}/source/src/Second.h [=[
#pragma once

#include <QObject>

class Second : public QObject
{
    Q_OBJECT
signals:
    void changed();
};

int makeSecond();
]=])
file(WRITE ${WORK}/source/src/Second.cpp [=[
#include "Second.h"

int makeSecond()
{
    Second second;
    return second.metaObject()->methodCount();
}
]=])
file(WRITE ${WORK}/source/main.cpp [=[
int makeFirst();
int makeSecond();

int main()
{
    return makeFirst() > 0 && makeSecond() > 0 ? 0 : 1;
}
]=])
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/check)
file(REMOVE_RECURSE ${WORK})
