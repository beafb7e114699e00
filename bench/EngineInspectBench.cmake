vantrel_bench(EngineInspectBench LIBS vantrel_xpc vantrel_protocol vantrel_certificates)
if(TARGET ostrel AND TARGET korvex)
    add_dependencies(EngineInspectBench ostrel korvex)
endif()
