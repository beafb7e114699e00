vantrel_bench(EngineRoundTrip LIBS vantrel_xpc vantrel_protocol)
if(TARGET ostrel AND TARGET korvex)
    add_dependencies(EngineRoundTrip ostrel korvex)
endif()
