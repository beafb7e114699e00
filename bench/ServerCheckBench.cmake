if(TARGET vantrel_appcore)
    vantrel_bench(ServerCheckBench LIBS vantrel_appcore STARTS ostrel korvex)
    # The loopback DNS server and the peer processes of the tests.
    target_include_directories(ServerCheckBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
