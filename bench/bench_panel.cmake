# bench_panel: the control panel's handling of samples on the user-interface thread.
tellan_bench(panel SOURCES bench_panel.cpp LIBS tellan::brevan Qt6::Gui)
target_compile_definitions(bench_panel PRIVATE TELLAN_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
