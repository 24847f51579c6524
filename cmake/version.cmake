# Writes the version header (cmake/version.h.in) at build time, so a new
# commit shows in --version without configuring again. configure_file leaves
# the header alone while its text is the same, so nothing is recompiled then.
# Called with -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=...
set(VMUX_VERSION "${VERSION}")
set(VMUX_VERSION_TEXT "${VERSION}")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A source tree that is no checkout (an unpacked archive) has no commit.
  if(NOT failed AND commit)
    # Changes not committed yet are said, so such a build is never taken
    # for the commit itself.
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND commit "-dirty")
    endif()
    set(VMUX_VERSION_TEXT "${VERSION} (git ${commit})")
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${OUTPUT}" @ONLY)
