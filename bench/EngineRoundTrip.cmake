vantrel_bench(EngineRoundTrip LIBS vantrel_xpc vantrel_protocol STARTS ostrel korvex)
