if(TARGET vantrel_appcore)
    vantrel_bench(CertificateToolsBench LIBS vantrel_appcore STARTS ostrel korvex)
endif()
