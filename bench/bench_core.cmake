# bench_core: the control panel's per-sample work on the shipped calibration file.
tellan_bench(core SOURCES bench_core.cpp LIBS tellan::brevan)
target_compile_definitions(bench_core PRIVATE TELLAN_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
target_include_directories(bench_core PRIVATE ${PROJECT_SOURCE_DIR}/brevan/core)
