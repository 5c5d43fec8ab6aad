# LAUNCHER_SANITIZE builds every target of the project with sanitizers:
#   address  AddressSanitizer with its leak check, and UndefinedBehaviorSanitizer; undefined behaviour stops
#            the process like a memory fault (ON means address)
#   thread   ThreadSanitizer
# A report ends the process with a failure and is written to sanitizer-reports/ in the build folder
# (one file a process). LAUNCHER_SANITIZE_ENV is the environment the tests run with (their options and
# suppressions); ctest sets it, and sanitize.env in the build folder holds it for a shell.
set(LAUNCHER_SANITIZE OFF CACHE STRING "Sanitizers: OFF, address (AddressSanitizer + UndefinedBehaviorSanitizer) or thread")
set_property(CACHE LAUNCHER_SANITIZE PROPERTY STRINGS OFF address thread)

string(TOLOWER "${LAUNCHER_SANITIZE}" _sanitize)
if(_sanitize STREQUAL "on")
  set(_sanitize address)
endif()
set(LAUNCHER_SANITIZE_ENV)
set(_reports ${CMAKE_BINARY_DIR}/sanitizer-reports)
# Third-party code only: nothing of the project's own is ever suppressed.
set(_suppressions ${PROJECT_SOURCE_DIR}/tests/support/sanitizer)
if(_sanitize STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(LAUNCHER_SANITIZE_ENV
      "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=${_reports}/asan"
      "LSAN_OPTIONS=suppressions=${_suppressions}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=${_reports}/ubsan")
elseif(_sanitize STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(LAUNCHER_SANITIZE_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${_suppressions}/tsan.supp:print_suppressions=0:log_path=${_reports}/tsan")
elseif(NOT _sanitize MATCHES "^(off|no|false|0|)$")
  message(FATAL_ERROR "LAUNCHER_SANITIZE is OFF, address or thread, not '${LAUNCHER_SANITIZE}'")
else()
  set(_sanitize "")
endif()
if(NOT _sanitize)
  return()
endif()
if(LAUNCHER_FUZZ)
  message(FATAL_ERROR "LAUNCHER_FUZZ brings its own sanitizers: build it without LAUNCHER_SANITIZE")
endif()
file(MAKE_DIRECTORY ${_reports})

# The same environment for a shell (sanitize.env) and for ctest as it reads the tests (sanitize_env.cmake).
set(_shell "")
set(_ctest "")
foreach(_line ${LAUNCHER_SANITIZE_ENV})
  string(REGEX MATCH "^[^=]+" _name "${_line}")
  string(LENGTH "${_name}=" _skip)
  string(SUBSTRING "${_line}" ${_skip} -1 _value)
  string(APPEND _shell "export ${_name}='${_value}'\n")
  string(APPEND _ctest "set(ENV{${_name}} [==[${_value}]==])\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/sanitize.env "${_shell}")
file(WRITE ${CMAKE_BINARY_DIR}/sanitize_env.cmake "${_ctest}")
