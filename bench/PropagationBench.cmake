if(TARGET vantrel_appcore)
    vantrel_bench(PropagationBench LIBS vantrel_appcore)
    # The loopback DNS world of the propagation tests.
    target_include_directories(PropagationBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
