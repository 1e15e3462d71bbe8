# The run target's runs: a new run folder under ROOT for every start, named by its start time
# (ROOT/2027-01-03T05-21-09Z, then -2, -3 for starts within the same second), so that no earlier
# run and nothing a user put beside it is ever removed; ROOT/latest links to the newest.
#   cmake -DPROGRAM=<malvorine> [-DREPORT=<malvorine-report>] [-DEMULATOR=<runner>]
#         -DINPUT=<INPUT.DAT> -DRUNS=<K> -DROOT=<folder of the runs> -DSOURCE=<source folder>
#         [-DSYSTEM=<folder>] -P run-example.cmake
# With RUNS above 1 the folder holds a series, one run folder a run: 1/ to K/. Each run folder
# gets MACHINE.json before its run (when the report is built) and RUN.json after it, with the
# schedule (MALVORINE_SCHEDULE of the environment, which the benchmark inherits) and the
# conditions taken as the run started (cmake/save-run-end.cmake, which SYSTEM goes to); the
# report then prints the summary and draws the chart beside the new folder (ROOT/<start>.svg:
# the report writes nothing into a folder it reads).
include(${SOURCE}/cmake/save-run-end.cmake)
string(TIMESTAMP started "%Y-%m-%dT%H-%M-%SZ" UTC)
set(folder ${ROOT}/${started})
set(repeat 1)
while(EXISTS ${folder} OR IS_SYMLINK ${folder})
  math(EXPR repeat "${repeat} + 1")
  set(folder ${ROOT}/${started}-${repeat})
endwhile()
file(MAKE_DIRECTORY ${folder})

# The newest run, under a name that stays: a link replaced each time, never a folder of the user's.
set(latest ${ROOT}/latest)
get_filename_component(name ${folder} NAME)
if(IS_SYMLINK ${latest} OR NOT EXISTS ${latest})
  file(REMOVE ${latest})
  file(CREATE_LINK ${name} ${latest} RESULT linked SYMBOLIC)
  if(NOT linked EQUAL 0)
    message(STATUS "${latest} could not be linked to ${name}: ${linked}")
  endif()
else()
  message(STATUS "${latest} is not a link made here, and is left as it is")
endif()

if(RUNS EQUAL 1)
  set(run_folders ${folder})
else()
  set(run_folders)
  foreach(k RANGE 1 ${RUNS})
    list(APPEND run_folders ${folder}/${k})
  endforeach()
endif()

foreach(run_folder IN LISTS run_folders)
  file(MAKE_DIRECTORY ${run_folder})
  file(COPY ${INPUT} DESTINATION ${run_folder})
  if(REPORT)
    set(FOLDER ${run_folder})
    include(${SOURCE}/cmake/save-machine.cmake)
  endif()
  message(STATUS "Running the benchmark in ${run_folder}")
  malvorine_run_start(conditions)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} WORKING_DIRECTORY ${run_folder}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the benchmark ended with status ${status}; its files are in ${run_folder}")
  endif()
  malvorine_save_run_end(${run_folder} "${conditions}")
endforeach()

if(REPORT)
  execute_process(COMMAND ${EMULATOR} ${REPORT} ${folder} --chart ${folder}.svg
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "malvorine-report ended with status ${status}")
  endif()
  message(STATUS "The run is in ${folder} (and ${latest}); its chart is ${folder}.svg")
else()
  message(STATUS "The run is in ${folder} (and ${latest})")
endif()
