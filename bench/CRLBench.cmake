vantrel_bench(CRLBench LIBS vantrel_engine_openssl)
# The python HTTP server and the temporary folders of the tests.
target_include_directories(CRLBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
