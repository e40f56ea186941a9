# The ignore-aware directory walker used by file selection.
add_library(bv_ignore_walk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/walker.cc
  ${CMAKE_CURRENT_LIST_DIR}/walker_rules.cc
  ${CMAKE_CURRENT_LIST_DIR}/walker_git_config.cc
  ${CMAKE_CURRENT_LIST_DIR}/walker_io.cc)
target_link_libraries(bv_ignore_walk PUBLIC bv_ignore_glob PRIVATE bv_common)

brevander_test(walker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/walker_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/walker_git_config_test.cc
  LIBS bv_ignore_walk)
brevander_bench(walker_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/walker_bench.cc
  LIBS bv_ignore_walk)
