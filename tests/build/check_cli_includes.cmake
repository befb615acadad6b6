# Fails when a source in DIR (kestor/cli) includes a header of the shell
# (kestor/shell/) or of a window: kestor-cli builds jobs from its arguments,
# runs the engines through its own hosts and asks on the console, and drives
# no window, form or procedure of KESTOR; it works on the engines' store, never
# the windows' Context and its globals.
set(forbidden
    "kestor/shell/"
    "ReadFileInfo.h" "BackupProcess.h" "BackForm.h" "GetNext.h"
    "GetNext2.h" "DiskInfo.h" "PickRestoreFiles.h" "RestForm.h" "RestProc.h"
    "compressing/Compressing.h" "NightlyBackup.h" "PurgeForm.h" "PurgeCheck.h" "PurgeProcess.h"
    "BrowseLog.h" "kestor/data/Context.h" "kestor/data/Globals.h")
file(GLOB files ${DIR}/*.h ${DIR}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "No sources in ${DIR}")
endif()
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    foreach(h ${forbidden})
      string(FIND "${line}" "${h}" at)
      if(NOT at EQUAL -1)
        list(APPEND bad "${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "kestor-cli includes a header of the shell or of a window:\n  ${shown}")
endif()
