if(TARGET vantrel_appcore)
    vantrel_bench(RecentSaveBench LIBS vantrel_appcore)
endif()
