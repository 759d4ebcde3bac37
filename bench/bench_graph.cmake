if(TARGET Graph)
  tellan_bench(graph SOURCES bench_graph.cpp LIBS tellan::graph Qt6::Gui)
endif()
