vantrel_bench(DNSDecodeBench LIBS vantrel_dns)
# libknot (Debian's libknot-dev) is linked by this benchmark only, for the comparison; without it the
# benchmark measures kit/dns alone.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(VANTREL_LIBKNOT QUIET IMPORTED_TARGET libknot)
endif()
if(VANTREL_LIBKNOT_FOUND)
    target_link_libraries(DNSDecodeBench PRIVATE PkgConfig::VANTREL_LIBKNOT)
    target_compile_definitions(DNSDecodeBench PRIVATE VANTREL_HAVE_LIBKNOT)
else()
    message(STATUS "libknot not found: DNSDecodeBench runs without the libknot comparison")
endif()
