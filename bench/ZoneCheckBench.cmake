if(TARGET vantrel_appcore)
    vantrel_bench(ZoneCheckBench LIBS vantrel_appcore STARTS ostrel korvex)
    # The loopback zone tree and the peer processes of the tests.
    target_include_directories(ZoneCheckBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(ZoneCheckBench PRIVATE VANTREL_TEST_SUPPORT="${CMAKE_SOURCE_DIR}/tests/support")
endif()
