# Compresses a file as Debian asks of man pages and changelogs: gzip -9n, with no
# name or time stamp in the header, so that the bytes depend on the content alone.
# Called as: cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip_file.cmake
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
