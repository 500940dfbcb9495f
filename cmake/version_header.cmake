# Writes the program's version header, at every build: the project's version and, when the source
# is a git checkout of its own, what `git describe` says of it (a tarball's build has none). The
# header is rewritten only when its text changes, so that a build with nothing new compiles
# nothing.
#
#   cmake -DSOURCE_DIR=... -DINPUT=version.h.in -DOUTPUT=version.h -DPROJECT_VERSION=... -P version_header.cmake
set(MAPBROWSER_GIT_DESCRIBE "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
        OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
    endif()
    # Only the source's own repository: a tarball unpacked inside another checkout has none.
    if(status EQUAL 0 AND top STREQUAL source)
        execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} describe --tags --always --dirty
            OUTPUT_VARIABLE describe RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        if(status EQUAL 0)
            # A tag's name may hold characters a C++ string would not carry as they are.
            string(REGEX REPLACE "[^A-Za-z0-9._+/-]" "_" MAPBROWSER_GIT_DESCRIBE "${describe}")
        endif()
    endif()
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
