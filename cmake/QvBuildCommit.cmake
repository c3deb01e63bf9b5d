# cmake -DSRC=<source dir> -DOUT=<header> [-DGIT=<git>] -P QvBuildCommit.cmake
# Writes the commit the sources are checked out at into a header for `qvhost --version`,
# run at every build. The header is rewritten only when its text changes, so that a build
# at the same commit recompiles nothing. Sources that are not a checkout of their own (a
# source archive, even one unpacked inside another repository) give no commit.
set(commit "")
set(modified 0)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SRC}" src)
  endif()
  if(rc EQUAL 0 AND top STREQUAL src)
    execute_process(COMMAND ${GIT} -C ${SRC} rev-parse --short=12 HEAD
      OUTPUT_VARIABLE commit RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(commit "")
    else()
      # Changes to tracked files only: build folders and demo output are not the sources.
      execute_process(COMMAND ${GIT} --no-optional-locks -C ${SRC} status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rc EQUAL 0 AND NOT changes STREQUAL "")
        set(modified 1)
      endif()
    endif()
  endif()
endif()
set(text "// Generated at build time by cmake/QvBuildCommit.cmake.\n#define QVHOST_BUILD_COMMIT \"${commit}\"\n#define QVHOST_BUILD_MODIFIED ${modified}\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
