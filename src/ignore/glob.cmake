# The matcher of .gitignore-syntax lines, shared by `exclude` and the walker.
add_library(bv_ignore_glob STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gitignore.cc
  ${CMAKE_CURRENT_LIST_DIR}/gitignore_glob.cc)
target_link_libraries(bv_ignore_glob PUBLIC fmt::fmt)

brevander_test(gitignore_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gitignore_test.cc
  LIBS bv_ignore_glob)
brevander_bench(glob_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gitignore_bench.cc
  LIBS bv_ignore_glob)
