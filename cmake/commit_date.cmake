# Writes OUT with the date (YYYY-MM-DD) of the commit checked out in SOURCE_DIR,
# or "unknown" when SOURCE_DIR is not the top of a git repository of its own.
# The file is rewritten only when the date changes, so builds stay incremental.
set(date "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top_real)
    file(REAL_PATH "${SOURCE_DIR}" src_real)
    if(top_real STREQUAL src_real)
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%cs HEAD
                      OUTPUT_VARIABLE d RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rc EQUAL 0 AND d MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
        set(date "${d}")
      endif()
    endif()
  endif()
endif()
set(content "#pragma once\n#define BREVANDER_COMMIT_DATE \"${date}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
