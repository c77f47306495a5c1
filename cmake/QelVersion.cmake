# The version the programs print: `git describe` of the source tree at
# configure time (a tag v1.2.3 gives 1.2.3, with -N-gHASH after it when HEAD
# is N commits past the tag), else the project's version with the commit
# count and hash in the same form, else, outside a git checkout (a source
# tarball), the project's version alone. -dirty marks uncommitted changes.
# -DQEL_VERSION=... sets it outright, for a packager.
set(QEL_VERSION "" CACHE STRING "The version the programs print; empty: from git describe")
if(QEL_VERSION)
  set(QEL_VERSION_TEXT ${QEL_VERSION})
else()
  set(QEL_VERSION_TEXT ${PROJECT_VERSION})
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --dirty
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE described
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND described MATCHES "^v(.+)$")
      set(QEL_VERSION_TEXT ${CMAKE_MATCH_1})
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status1 OUTPUT_VARIABLE count
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=7
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status2 OUTPUT_VARIABLE hash
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status1 EQUAL 0 AND status2 EQUAL 0)
        set(QEL_VERSION_TEXT ${PROJECT_VERSION}-${count}-g${hash})
      endif()
    endif()
  endif()
endif()
message(STATUS "qel version ${QEL_VERSION_TEXT}")
