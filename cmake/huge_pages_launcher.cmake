# qrl_write_huge_pages_launcher(LAUNCHER LIBRARY): writes the compile launcher LAUNCHER, a shell
# script that runs its arguments with LIBRARY (cmake/huge_pages.c, built) preloaded and glibc's
# malloc on huge pages; the user's own LD_PRELOAD and GLIBC_TUNABLES come after ours. LIBRARY's
# path may hold any character but a space or a colon, which LD_PRELOAD splits at.
# cmake/QrlBuildSpeed.cmake calls it when it configures; `cmake -DLAUNCHER=... -DLIBRARY=... -P
# cmake/huge_pages_launcher.cmake` writes one alone (the test of the launcher does).
function(qrl_write_huge_pages_launcher launcher library)
    # The path as a word of the shell script, inside double quotes.
    string(REGEX REPLACE "([\\\\\"$`])" "\\\\\\1" quoted "${library}")
    file(WRITE ${launcher}.new
"#!/bin/sh
# Runs a compiler with huge pages for its heap (cmake/QrlBuildSpeed.cmake).
LD_PRELOAD=\"${quoted}\${LD_PRELOAD:+:\$LD_PRELOAD}\" \\
GLIBC_TUNABLES=\"glibc.malloc.hugetlb=1\${GLIBC_TUNABLES:+:\$GLIBC_TUNABLES}\" \\
exec \"\$@\"
")
    file(CHMOD ${launcher}.new PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
    file(RENAME ${launcher}.new ${launcher})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    qrl_write_huge_pages_launcher("${LAUNCHER}" "${LIBRARY}")
endif()
