# bench_panel: the control panel's handling of samples on the user-interface thread, by its core
# and by its window on a flooding simulated device.
tellan_bench(panel SOURCES bench_panel.cpp LIBS tellan::brevan tellan::devsim Qt6::Widgets)
target_compile_definitions(bench_panel PRIVATE TELLAN_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
