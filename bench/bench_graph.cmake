# bench_graph: the chart engine's full and incremental drawing.
tellan_bench(graph SOURCES bench_graph.cpp LIBS tellan::graph Qt6::Gui)
