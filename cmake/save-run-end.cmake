# Records when the run ended as RUN.json in the run folder, after the benchmark has written its
# files: the order of a series of runs comes from it, and the benchmark's own files stay as it
# wrote them. examples/compare/malvorine-turns writes the same key.
#   cmake -DFOLDER=<run folder> -P save-run-end.cmake
string(TIMESTAMP ended "%Y-%m-%dT%H:%M:%S.%fZ" UTC)
# Milliseconds, as the script writes them.
string(REGEX REPLACE "\\.([0-9][0-9][0-9])[0-9]*Z$" ".\\1Z" ended "${ended}")
file(WRITE ${FOLDER}/RUN.json "{\n  \"ended\": \"${ended}\"\n}\n")
