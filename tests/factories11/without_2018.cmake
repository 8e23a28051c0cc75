# Configures the tree without the format-2018 module (and without what needs
# it), generates the format-2011 readers factories there with the command
# that tree's build would run (nothing of it is compiled), and checks that
# each row reads as in the whole tree: the shared rows by the format-2018
# readers of records/, not as rows without a reader.
#   cmake -DSOURCE=DIR -DTREE=DIR -DEXPECTED=factory_readers.txt
#         -DGENERATOR=G -DCXX=C++ -DCC=CC -DPYTHON=python3 -P without_2018.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${TREE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DPython3_EXECUTABLE=${PYTHON}
          "-DSUITE_SKIP=bimload2018;tests;bench;setupwiz"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without the format-2018 module failed:\n${output}")
endif()
include(${TREE}/bimload2011/generated/factories_command.cmake)
execute_process(COMMAND ${factories_command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "generating the format-2011 factories failed:\n${output}")
endif()

file(STRINGS ${EXPECTED} expected)
file(STRINGS ${TREE}/bimload2011/generated/factory_readers.txt got)
file(REMOVE_RECURSE ${TREE})
if(expected STREQUAL got)
  return()
endif()
set(differ)
foreach(row IN LISTS expected)
  if(NOT row IN_LIST got)
    string(REGEX MATCH "^[0-9]+" index "${row}")
    set(theirs "(no row)")
    foreach(other IN LISTS got)
      if(other MATCHES "^${index} ")
        set(theirs "${other}")
      endif()
    endforeach()
    string(APPEND differ "\n  whole tree: ${row}\n  without:    ${theirs}")
  endif()
endforeach()
list(LENGTH expected n_expected)
list(LENGTH got n_got)
message(FATAL_ERROR "rows of ${n_expected} and ${n_got}; read otherwise without the format-2018 module:${differ}")
