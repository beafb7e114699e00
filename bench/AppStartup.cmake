if(TARGET vantrel_appui)
    # Qt's targets are seen only where Qt was found.
    find_package(Qt6 REQUIRED COMPONENTS Widgets Svg Network)
    vantrel_bench(AppStartup LIBS vantrel_appui)
endif()
