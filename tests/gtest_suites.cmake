# Writes the CTest entries of a test program, one per test suite
# (--gtest_filter=Suite.*) and one per case of the suites named in CASES,
# from the program's own list of its tests; with WHOLE, one entry for the
# program instead (named NAME). A suite named in ALONE has an entry of its
# own, and a case named there (Suite.Case) one of its own, which its suite's
# entry (or the program's) leaves out. Run after each link:
#   cmake -DPROGRAM=exe -DNAME=name -DOUT=file.cmake [-DCASES=a,b] [-DALONE=Suite,Suite.Case]
#         [-DWHOLE=ON] [-DPROCESSORS=Suite=n,...] [-DENVIRONMENT=Suite=VAR=value,...] -P gtest_suites.cmake
# A suite's entry (or its cases') takes the PROCESSORS and ENVIRONMENT given
# for it. The entries together run every test the program lists, each
# suite still in one process, and each tells ctest which of gtest's closing
# lines make it skipped or failed (the variables suite_gtest_all_skipped and
# suite_gtest_some_skipped, set by the file that includes the entries; see
# suite_add_gtest).
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND ${PROGRAM} --gtest_list_tests RESULT_VARIABLE result OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "," ";" cases_of "${CASES}")
string(REPLACE "," ";" processors "${PROCESSORS}")
string(REPLACE "," ";" environment "${ENVIRONMENT}")
string(REPLACE "," ";" alone "${ALONE}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(out "# Written by tests/gtest_suites.cmake from ${PROGRAM} --gtest_list_tests\n")
set(suite "")
# Appends to props, for each Suite=value of `list` naming the suite of this
# entry (`base`, or `plain` without its instantiation's prefix), the value
# between `before` and `after`.
macro(given_for list before after)
  foreach(item IN LISTS ${list})
    if(item MATCHES "^([^=]+)=(.*)$")
      if(CMAKE_MATCH_1 STREQUAL base OR CMAKE_MATCH_1 STREQUAL plain)
        string(APPEND props "${before}${CMAKE_MATCH_2}${after}")
      endif()
    endif()
  endforeach()
endmacro()
# Quoted as the test file needs it: backslashes and quotes escaped.
function(entry name filter)
  string(REGEX MATCH "^[^.]*" base "${filter}")
  string(REGEX REPLACE "^[^/]*/" "" plain "${base}")
  set(props "")
  given_for(processors " PROCESSORS " "")
  given_for(environment " ENVIRONMENT \"" "\"")
  string(APPEND out "add_test(\"${name}\" \"${PROGRAM}\" \"--gtest_filter=${filter}\")\n"
                   "set_tests_properties(\"${name}\" PROPERTIES SKIP_REGULAR_EXPRESSION \"\${suite_gtest_all_skipped}\"\n"
                   "                     FAIL_REGULAR_EXPRESSION \"\${suite_gtest_some_skipped}\"${props})\n")
  set(out "${out}" PARENT_SCOPE)
endfunction()
# An entry for the tests of `filter` less those of the list `without`.
function(entry_without name filter without)
  if(without)
    string(REPLACE ";" ":" without "${without}")
    string(APPEND filter "-${without}")
  endif()
  entry("${name}" "${filter}")
  set(out "${out}" PARENT_SCOPE)
endfunction()
# The program's suites, each with its cases and those of them ALONE names
# (a case of a parameterized suite by its name without the parameter's,
# Suite.Case for Suite.Case/0 and the others); `named`, the names of
# ALONE found.
set(suites "")
set(named "")
# Sets `hit` when ALONE holds either name, noting it found.
macro(alone_names first second)
  set(hit OFF)
  foreach(alone_name IN ITEMS "${first}" "${second}")
    if(alone_name IN_LIST alone)
      list(APPEND named "${alone_name}")
      set(hit ON)
    endif()
  endforeach()
endmacro()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^[^/]*/" "" plain "${suite}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
    set(alone_${suite} "")
    alone_names("${suite}" "${plain}")
    set(whole_${suite} ${hit})
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    set(case "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/.*$" "" unparameterized "${case}")
    list(APPEND cases_${suite} "${case}")
    alone_names("${suite}.${unparameterized}" "${plain}.${unparameterized}")
    if(hit)
      list(APPEND alone_${suite} "${case}")
    endif()
  endif()
endforeach()
# A name of ALONE that is no suite or case of the program would leave its
# tests in an entry with others.
foreach(item IN LISTS alone)
  if(NOT item IN_LIST named)
    message(FATAL_ERROR "${PROGRAM} has no suite or case ${item} (named ALONE)")
  endif()
endforeach()
set(left_out "")  # the program entry's: every test in an entry of its own
foreach(suite IN LISTS suites)
  string(REGEX REPLACE "^[^/]*/" "" plain "${suite}")
  if(whole_${suite})
    entry("${NAME}.${suite}" "${suite}.*")
    list(APPEND left_out "${suite}.*")
    continue()
  endif()
  set(own "")
  foreach(case IN LISTS alone_${suite})
    entry("${NAME}.${suite}.${case}" "${suite}.${case}")
    list(APPEND own "${suite}.${case}")
  endforeach()
  list(APPEND left_out ${own})
  if(WHOLE)
    continue()
  endif()
  if(suite IN_LIST cases_of OR plain IN_LIST cases_of)
    foreach(case IN LISTS cases_${suite})
      if(NOT case IN_LIST alone_${suite})
        entry("${NAME}.${suite}.${case}" "${suite}.${case}")
      endif()
    endforeach()
  else()
    entry_without("${NAME}.${suite}" "${suite}.*" "${own}")
  endif()
endforeach()
if(WHOLE)
  entry_without("${NAME}" "*" "${left_out}")
endif()
file(WRITE ${OUT}.new "${out}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
