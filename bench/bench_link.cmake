# bench_link: real-time frames through the pseudo-terminal against its raw byte rate, and the
# round trip of one parameter write.
tellan_bench(link SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp LIBS tellan::link tellan::devsim)
