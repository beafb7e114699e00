if(TARGET vantrel_appui)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    vantrel_bench(InspectListBench LIBS vantrel_appui STARTS ostrel)
endif()
