if(TARGET vantrel)
    # The floor: a bare Qt window in an executable of its own, linking only Qt Widgets.
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    add_executable(BareWindow BareWindow.cpp)
    target_link_libraries(BareWindow PRIVATE Qt6::Widgets)
    set_target_properties(BareWindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    # The benchmark itself watches the X server; it starts both programs and links neither.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
    vantrel_bench(AppStartup LIBS PkgConfig::XCB)
    target_compile_definitions(AppStartup PRIVATE VANTREL_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
    add_dependencies(AppStartup vantrel BareWindow)
endif()
