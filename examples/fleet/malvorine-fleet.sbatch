#!/usr/bin/env bash
# MALVORINE on every node of a Slurm allocation, then the fleet report over the results.
#
#   one job, one task per node:  sbatch --nodes=N malvorine-fleet.sbatch RESULTS INPUT.DAT...
#   a job array, a node a task:  sbatch --array=0-M malvorine-fleet.sbatch RESULTS INPUT.DAT...
#
# Every node is the job's alone (--exclusive), so that nothing else shares its memory system while
# it measures. Each task runs the benchmark in a folder of its own under RESULTS: the node's host
# name; with the task's index as well (HOST-INDEX) where one node can run more than one task of the
# job (an array, or more tasks than nodes). The folder receives MACHINE.json (malvorine-report
# --machine) before the run, and the run's standard error in STDERR.TXT. Task K runs the K-th
# INPUT.DAT, in turn when there are fewer files than tasks. RESULTS and the INPUT.DAT files must be
# on a file system that every node shares.
#
# When the runs have ended the fleet report (table and outliers) goes to the job's output file and
# its chart beside RESULTS, to RESULTS.svg (the report writes nothing into a folder it reads). In
# an array every task reports in turn, under a lock on RESULTS:
# the task that ends last writes the report of the whole fleet.
#
# Environment (sbatch hands the submitting shell's environment to the job):
#   MALVORINE           the benchmark's executable   (default: malvorine, found on PATH)
#   MALVORINE_REPORT    the results companion        (default: malvorine-report, found on PATH)
#   MALVORINE_LAUNCHER  a command that starts each run, the program and nothing else appended
#                       (for example "taskset -c 1" to pin it to one processor; default: none)
#   MALVORINE_REPEAT    runs one after the other on each node (default: 1); with more than
#                       one, the task's folder holds a folder for each run: HOST/1/, HOST/2/...
#   MALVORINE_TEXTFILE_DIR  a folder on each node that node_exporter's textfile collector reads:
#                       each task leaves the metrics of its folder there as malvorine.prom (the
#                       node's latest; default: none)
#
# Stopping: `scancel --signal=INT JOBID` ends every run as control-C does (its message, status 0,
# whole records) and the report of what was measured still follows; a plain `scancel` ends the
# runs and the job at once, without a message, the records written until then whole.
#
#SBATCH --job-name=malvorine-fleet
#SBATCH --exclusive
#SBATCH --ntasks-per-node=1
set -uo pipefail

# Outside a job (no SLURM_JOB_ID: run by bash, not by sbatch or inside salloc) srun has no
# allocation to start the tasks in: nothing is made and nothing runs.
if [[ -z ${SLURM_JOB_ID:-} ]]; then
  echo "not in a Slurm job: submit it with sbatch [--nodes=N | --array=0-M] $0" \
       "RESULTS INPUT.DAT..." >&2
  exit 2
fi
if (($# < 2)); then
  echo "usage: sbatch [--nodes=N | --array=0-M] $0 RESULTS INPUT.DAT..." >&2
  exit 2
fi
results=$(realpath -m -- "$1")
shift
inputs=()
for input in "$@"; do
  inputs+=("$(realpath -e -- "$input")") || exit 2
done
program=${MALVORINE:-malvorine}
report=${MALVORINE_REPORT:-malvorine-report}
mkdir -p -- "$results" || exit 2

# One task: its folder, the machine, the run. Runs on the task's node, started by srun, so that
# scancel's signals reach the program.
RunInstance() {
  local results=$1 program=$2 report=$3 launcher=$4 repeat=$5
  shift 5
  local inputs=("$@")
  local index host name folder k status=0 interrupted=0
  host=$(hostname -s)
  if [[ -n ${SLURM_ARRAY_TASK_ID:-} ]]; then
    index=$SLURM_ARRAY_TASK_ID
    name=$host-$index
  else
    index=$SLURM_PROCID
    name=$host
    ((SLURM_STEP_NUM_TASKS > SLURM_STEP_NUM_NODES)) && name=$host-$index
  fi
  if ! mkdir -- "$results/$name"; then
    echo "$name: the folder exists already; this task does not run" >&2
    return 3
  fi
  # Control-C ends the run going on (the program's own handling) and starts no other.
  trap 'interrupted=1' INT
  for ((k = 1; k <= repeat; k++)); do
    folder=$name
    if ((repeat > 1)); then
      folder=$name/$k
      mkdir -- "$results/$folder" || return 3
    fi
    cd -- "$results/$folder" || return 3
    cp -- "${inputs[index % ${#inputs[@]}]}" INPUT.DAT || return 3
    "$report" --machine > MACHINE.json || echo "$folder: no MACHINE.json ($report failed)" >&2
    echo "$folder: malvorine started on $host"
    # shellcheck disable=SC2086  # the launcher is a command and its words
    $launcher "$program" < /dev/null > /dev/null 2> STDERR.TXT
    status=$?
    echo "$folder: malvorine ended with status $status"
    if ((status != 0 || interrupted)); then break; fi
  done
  # Written under a name the collector does not read, then renamed: a scrape never reads half a
  # file.
  if [[ -n ${MALVORINE_TEXTFILE_DIR:-} ]]; then
    local textfile=$MALVORINE_TEXTFILE_DIR/malvorine.prom
    if (cd -- "$results" && "$report" --format prometheus "$name") > "$textfile.$$.tmp"; then
      mv -f -- "$textfile.$$.tmp" "$textfile"
    else
      rm -f -- "$textfile.$$.tmp"
      echo "$name: no metrics in $MALVORINE_TEXTFILE_DIR ($report failed)" >&2
    fi
  fi
  return "$status"
}

repeat=${MALVORINE_REPEAT:-1}
if ! [[ $repeat =~ ^[1-9][0-9]*$ ]]; then
  echo "MALVORINE_REPEAT must be a whole number of runs, 1 or more, not '$repeat'" >&2
  exit 2
fi
srun --kill-on-bad-exit=0 bash -c "$(declare -f RunInstance); RunInstance \"\$@\"" \
  malvorine-instance "$results" "$program" "$report" "${MALVORINE_LAUNCHER:-}" "$repeat" \
  "${inputs[@]}"
runs=$?

flock -- "$results" "$report" "$results" --chart "$results.svg"
summary=$?
if ((runs != 0)); then exit "$runs"; fi
# A task of an array that ends while others are still waiting or running finds their folders
# unfinished, and its report says so; only the report of the last task to end speaks for the
# fleet, so only its status becomes the task's.
if [[ -n ${SLURM_ARRAY_JOB_ID:-} ]] &&
   others=$(squeue --noheader --array --jobs="$SLURM_ARRAY_JOB_ID" --states=PENDING,RUNNING \
                   --format=%i 2>/dev/null) &&
   grep -qvE "^(${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID})?\$" <<<"$others"; then
  exit 0
fi
exit "$summary"
