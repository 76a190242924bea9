# The shipped libraries export the line and circle moves' own operations:
#   cmake -DNM=nm -DLIBS=a.so|b.so -P exportedMoveSymbols.cmake
string(REPLACE "|" ";" libs "${LIBS}")
set(required
  "State_MoveL::quadprogArea()" "State_MoveC::quadprogArea()"
  "State_MoveL::enter()" "State_MoveC::enter()" "State_MoveL::run()" "State_MoveC::run()"
  "State_MoveL::exit()" "State_MoveC::exit()"
  "State_MoveL::checkChange(int)" "State_MoveC::checkChange(int)")
set(failures "")
foreach(lib IN LISTS libs)
  execute_process(COMMAND ${NM} -DC --defined-only ${lib} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n${NM} failed on ${lib}")
    continue()
  endif()
  foreach(symbol IN LISTS required)
    string(FIND "${symbols}" " ${symbol}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${lib} does not export ${symbol}")
    endif()
  endforeach()
  string(FIND "${symbols}" "CartesianMoveState::" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "\n${lib} still exports CartesianMoveState")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
