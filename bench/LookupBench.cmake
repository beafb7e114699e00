if(TARGET vantrel_appcore)
    vantrel_bench(LookupBench LIBS vantrel_appcore)
    # The scoped peer process of the tests starts the loopback unbound.
    target_include_directories(LookupBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
