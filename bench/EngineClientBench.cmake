if(TARGET vantrel_appcore)
    vantrel_bench(EngineClientBench LIBS vantrel_appcore STARTS ostrel korvex)
endif()
