# What `cmake --graphviz` draws (scripts/library-graph.sh): the project's
# libraries and their links, without programs, outside libraries or the
# per-target graphs.
set(GRAPHVIZ_GRAPH_NAME "zephal libraries")
set(GRAPHVIZ_EXECUTABLES FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
