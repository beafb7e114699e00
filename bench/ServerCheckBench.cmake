if(TARGET vantrel_appcore)
    vantrel_bench(ServerCheckBench LIBS vantrel_appcore)
    # The loopback DNS server and the peer processes of the tests.
    target_include_directories(ServerCheckBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(TARGET ostrel AND TARGET korvex)
        add_dependencies(ServerCheckBench ostrel korvex)
    endif()
endif()
