vantrel_bench(ProbeBench LIBS vantrel_engine_openssl vantrel_xpc vantrel_protocol)
if(TARGET ostrel)
    add_dependencies(ProbeBench ostrel)
endif()
