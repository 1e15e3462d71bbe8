# RUN.json in a run folder, written after the benchmark has written its files, which stay as it
# wrote them: when the run ended (the order of a series comes from it), the name of its schedule
# and the conditions it started in. examples/compare/malvorine-turns writes the same keys.
#   cmake -DFOLDER=<run folder> [-DSYSTEM=<folder>] -P save-run-end.cmake
# takes the conditions when it runs. Included (cmake/run-example.cmake), it defines
# malvorine_run_start(<variable>), which takes them as a run starts, and
# malvorine_save_run_end(<run folder> <conditions>). SYSTEM is the folder that /proc and /sys are
# read under, / when not given (a test gives a folder of its own).
#   "schedule"      MALVORINE_SCHEDULE, the name of the schedule in force ("complete" when it is
#                   not set): the benchmark takes no other text for a schedule than its name
#   "load_average"  the 1-minute load average
#   "affinity"      the processors the benchmark may run on: this process's, which it inherits
#   "governor"      cpu0's cpufreq scaling governor
#   "huge_pages"    the mode of transparent huge pages
# Each of the last four is null where the system does not tell it.

# A text as a JSON string.
function(malvorine_json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The first line of a file of the system, or nothing when it cannot be read.
function(malvorine_system_line path out)
  set(line "")
  if(EXISTS "${SYSTEM}${path}")
    file(STRINGS "${SYSTEM}${path}" line LIMIT_COUNT 1)
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(malvorine_run_start out)
  if(DEFINED ENV{MALVORINE_SCHEDULE})
    malvorine_json_string("$ENV{MALVORINE_SCHEDULE}" schedule)
  else()
    set(schedule "\"complete\"")
  endif()

  malvorine_system_line(/proc/loadavg line)
  set(load null)
  if(line MATCHES "^([0-9]+(\\.[0-9]+)?) ")
    set(load ${CMAKE_MATCH_1})
  endif()

  # Cpus_allowed_list, as 0-3,8,10-11.
  set(affinity null)
  if(EXISTS "${SYSTEM}/proc/self/status")
    file(STRINGS "${SYSTEM}/proc/self/status" allowed REGEX "^Cpus_allowed_list:")
    if(allowed MATCHES "^Cpus_allowed_list:[ \t]*([0-9,-]+)$")
      string(REPLACE "," ";" ranges "${CMAKE_MATCH_1}")
      set(processors "")
      foreach(range IN LISTS ranges)
        if(range MATCHES "^([0-9]+)-([0-9]+)$")
          foreach(processor RANGE ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
            list(APPEND processors ${processor})
          endforeach()
        elseif(range MATCHES "^[0-9]+$")
          list(APPEND processors ${range})
        endif()
      endforeach()
      list(JOIN processors ", " affinity)
      set(affinity "[${affinity}]")
    endif()
  endif()

  malvorine_system_line(/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor line)
  string(STRIP "${line}" line)
  set(governor null)
  if(NOT line STREQUAL "")
    malvorine_json_string("${line}" governor)
  endif()

  # The mode in force is the one in brackets: always [madvise] never.
  malvorine_system_line(/sys/kernel/mm/transparent_hugepage/enabled line)
  set(huge_pages null)
  if(line MATCHES "\\[([^]]+)\\]")
    malvorine_json_string("${CMAKE_MATCH_1}" huge_pages)
  endif()

  string(CONCAT conditions "  \"schedule\": ${schedule},\n  \"load_average\": ${load},\n"
                "  \"affinity\": ${affinity},\n  \"governor\": ${governor},\n"
                "  \"huge_pages\": ${huge_pages}\n")
  set(${out} "${conditions}" PARENT_SCOPE)
endfunction()

function(malvorine_save_run_end folder conditions)
  string(TIMESTAMP ended "%Y-%m-%dT%H:%M:%S.%fZ" UTC)
  # Milliseconds, as the script writes them.
  string(REGEX REPLACE "\\.([0-9][0-9][0-9])[0-9]*Z$" ".\\1Z" ended "${ended}")
  file(WRITE ${folder}/RUN.json "{\n  \"ended\": \"${ended}\",\n${conditions}}\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  malvorine_run_start(conditions)
  malvorine_save_run_end(${FOLDER} "${conditions}")
endif()
