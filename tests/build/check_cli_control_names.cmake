# Fails when a source in DIR (kestor/cli) names a window's control by a
# string literal: the console reaches controls only through the constants
# the window classes declare (BackForm::kStart, GetNext2::kOk, ...), so a
# renamed or mistyped control cannot slip past the compiler there.
#
# Looked for: every control name the window classes under ROOT/kestor and
# common/Window.h declare ("OKBUTTON", "GLO:PATH", "TAB1", ...), in quotes,
# and the shapes of the names such windows use (BUTTON", "STRING, "PROMPT,
# "GLO:, "L:, "INF:, "QTB:).
file(GLOB_RECURSE headers ${ROOT}/kestor/*.h ${ROOT}/common/Window.h)
list(FILTER headers EXCLUDE REGEX "/kestor/cli/")
set(names "")
foreach(h ${headers})
  file(STRINGS ${h} lines REGEX "constexpr const char\\* *k[A-Za-z0-9]+ = \"[A-Z][A-Z0-9]*(:[A-Z0-9]+)*\";")
  foreach(line ${lines})
    string(REGEX MATCH "\"[A-Z][A-Z0-9:]*\"" name "${line}")
    list(APPEND names "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count LESS 50)
  message(FATAL_ERROR "Only ${count} control names found in the window classes under ${ROOT}: "
                      "the check would see too little")
endif()

set(patterns ${names} "BUTTON\"" "\"STRING" "\"PROMPT" "\"GLO:" "\"L:" "\"INF:" "\"QTB:")
file(GLOB files ${DIR}/*.h ${DIR}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "No sources in ${DIR}")
endif()
set(bad "")
foreach(f ${files})
  file(READ ${f} text)
  foreach(p ${patterns})
    string(FIND "${text}" "${p}" at)
    if(NOT at EQUAL -1)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks line)
      math(EXPR line "${line} + 1")
      list(APPEND bad "${f}:${line}: ${p}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "Control names written out where the window classes' constants belong:\n  ${shown}")
endif()
