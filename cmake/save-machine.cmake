# Saves the description of this machine as MACHINE.json in the run folder, before the run.
#   cmake -DREPORT=<malvorine-report> [-DEMULATOR=<runner>] -DFOLDER=<run folder> -P save-machine.cmake
execute_process(COMMAND ${EMULATOR} ${REPORT} --machine
                OUTPUT_FILE ${FOLDER}/MACHINE.json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "malvorine-report --machine failed: ${status}")
endif()
