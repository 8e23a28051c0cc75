# Writes the CTest entries of a test program, one per test suite
# (--gtest_filter=Suite.*) and one per case of the suites named in CASES,
# from the program's own list of its tests. Run after each link:
#   cmake -DPROGRAM=exe -DNAME=name -DOUT=file.cmake [-DCASES=a,b]
#         [-DPROCESSORS=Suite=n,...] [-DENVIRONMENT=Suite=VAR=value,...] -P gtest_suites.cmake
# A suite's entry (or its cases') takes the PROCESSORS and ENVIRONMENT given
# for it. The entries together run every test the program lists, each
# suite still in one process.
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND ${PROGRAM} --gtest_list_tests RESULT_VARIABLE result OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "," ";" cases_of "${CASES}")
string(REPLACE "," ";" processors "${PROCESSORS}")
string(REPLACE "," ";" environment "${ENVIRONMENT}")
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
  string(APPEND out "add_test(\"${name}\" \"${PROGRAM}\" \"--gtest_filter=${filter}\")\n")
  if(props)
    string(APPEND out "set_tests_properties(\"${name}\" PROPERTIES${props})\n")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^[^/]*/" "" plain "${suite}")
    if(NOT suite IN_LIST cases_of AND NOT plain IN_LIST cases_of)
      entry("${NAME}.${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    set(case "${CMAKE_MATCH_1}")
    if(suite IN_LIST cases_of OR plain IN_LIST cases_of)
      entry("${NAME}.${suite}.${case}" "${suite}.${case}")
    endif()
  endif()
endforeach()
file(WRITE ${OUT}.new "${out}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
