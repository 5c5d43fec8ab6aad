# Configures and builds the probe project with settings that a pasted literal would change or break, runs
# it and compares each text it prints (as hex) with the bytes that were configured.
set(password [==[\n\\"$;${X}@Y@ 'a'?\x41\101"%s;;]==])
set(dll [==[a"b\c;d$e{f}.dll]==])
string(LENGTH "${password}" length)
if(NOT length EQUAL 32)
  message(FATAL_ERROR "the test password must have 32 characters, not ${length}")
endif()
file(REMOVE_RECURSE "${PROBE_BINARY}")
file(MAKE_DIRECTORY "${PROBE_BINARY}")
file(WRITE "${PROBE_BINARY}/init.cmake"
     "set(LAUNCHER_BUNDLE_PASSWORD [==[${password}]==] CACHE STRING \"\")\n"
     "set(LAUNCHER_HOT_DLL_NAME [==[${dll}]==] CACHE STRING \"\")\n"
     "set(LAUNCHER_BUNDLE_SALT_HEX 00ff7f80225c3b24 CACHE STRING \"\")\n")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} -S "${PROBE_SOURCE}" -B "${PROBE_BINARY}/build" -G "${PROBE_GENERATOR}"
    -DCMAKE_CXX_COMPILER=${PROBE_CXX} -DLAUNCHER_CMAKE_DIR=${LAUNCHER_CMAKE_DIR} -C "${PROBE_BINARY}/init.cmake")
run(${CMAKE_COMMAND} --build "${PROBE_BINARY}/build")
run("${PROBE_BINARY}/build/probe")

string(HEX "${password}" passwordHex)
string(HEX "${dll}" dllHex)
set(expected "password ${passwordHex}\nhotdll ${dllHex}\nsalt 00ff7f80225c3b24\n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the header holds other bytes:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "settings arrive byte for byte")
