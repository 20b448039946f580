# The independent model of the dialogue, for the random test, the corpus
# replay and the fuzz target. Its source is compiled into each program that
# links it, with that program's flags, so that the fuzz target's copy is
# instrumented as the code it checks.
include_guard(GLOBAL)
add_library(mergesort_model INTERFACE)
target_sources(mergesort_model INTERFACE ${CMAKE_CURRENT_LIST_DIR}/model.cpp)
target_include_directories(mergesort_model INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mergesort_model INTERFACE mergesort_warnings)
