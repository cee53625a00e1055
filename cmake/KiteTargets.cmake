# The checkout may lie under any folder name, so a path is never read as a pattern. file(GLOB)
# reads "[", "*" and "?" in its folder as wildcards (a checkout under "x[1]" finds no sources);
# VAR is FOLDER written so a glob reads it as it is.
function(kite_glob_folder var folder)
  string(REPLACE "[" "[[]" folder "${folder}")
  string(REPLACE "*" "[*]" folder "${folder}")
  string(REPLACE "?" "[?]" folder "${folder}")
  set(${var} "${folder}" PARENT_SCOPE)
endfunction()

# Drops from the list VAR the paths inside FOLDER, compared as text (as a regular expression a
# checkout under "c++" would not configure and one under "a+b" would keep them).
function(kite_exclude_folder var folder)
  set(kept "")
  foreach(path IN LISTS ${var})
    string(FIND "${path}" "${folder}/" at)
    if(NOT at EQUAL 0)
      list(APPEND kept "${path}")
    endif()
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# One library target per source folder: every .cpp below it, headers found from engine/.
function(kite_library name dir)
  kite_glob_folder(glob_dir ${dir})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${glob_dir}/*.cpp ${glob_dir}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR})
  else()
    # A folder whose sources have not landed yet still gives a target to link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# Links a kite_library target to what it uses, whichever kind the target turned out to be.
function(kite_link_libraries name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# One ctest test per .cpp file under tests/<folder>/, at any depth. Files under a threaded/
# folder get the label "threaded" (the only ones the ThreadSanitizer build runs), files under a
# gl/ folder the label "gl" (they need a GL context, so the sanitizer builds leave them out).
# A sub-folder with a CMakeLists.txt of its own builds a program, not tests, and is skipped.
# Each file is compiled as an object library test_<folder>_<file> (definitions and dependencies
# set on that name reach its compile); the files of a folder and kind (plain, gl, threaded) are
# linked into one executable, tests_<folder>[_gl|_threaded], which ctest runs once per file with
# --kite-file (tests/TestMain.cpp), so each file's tests still have a process of their own.
# A file whose definitions, or its test headers', reach the whole program (a global test
# environment, an extern "C" stand-in or sanitizer setting) is linked into a program of its own,
# test_<folder>_<file>,
# and so is a file named in KITE_TESTS_ALONE (path below tests/, set in tests/CMakeLists.txt)
# for what a look at the file alone does not show.
function(kite_tests folder)
  set(libs ${ARGN})
  set(base ${CMAKE_SOURCE_DIR}/tests/${folder})
  kite_glob_folder(glob_base ${base})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${glob_base}/*.cpp)
  file(GLOB_RECURSE own_builds CONFIGURE_DEPENDS ${glob_base}/*/CMakeLists.txt)
  set(skipped_dirs "")
  foreach(cm IN LISTS own_builds)
    get_filename_component(d ${cm} DIRECTORY)
    list(APPEND skipped_dirs ${d})
    kite_exclude_folder(srcs ${d})
  endforeach()
  string(REPLACE "/" "_" prefix ${folder})
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${base} ${src})
    string(REGEX REPLACE "\\.cpp$" "" rel ${rel})
    string(REPLACE "/" "_" stem ${rel})
    set(exe test_${prefix}_${stem})
    set(is_threaded FALSE)
    set(is_gl FALSE)
    if(rel MATCHES "(^|/)threaded/")
      set(is_threaded TRUE)
    elseif(rel MATCHES "(^|/)gl/")
      set(is_gl TRUE)
    endif()
    if(KITE_TSAN AND NOT is_threaded)
      continue()
    endif()
    if(KITE_SANITIZE AND is_gl)
      continue()
    endif()
    set(name ${folder}/${rel})
    set(test_libs ${libs} GTest::gtest GTest::gmock Threads::Threads)
    # The file and the test headers it includes (by a path below tests/ or beside it).
    get_filename_component(src_dir ${src} DIRECTORY)
    set(program_wide "")
    file(STRINGS ${src} included REGEX "^#include \"[^\"]+\"")
    set(scanned ${src})
    foreach(line IN LISTS included)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      foreach(candidate ${CMAKE_SOURCE_DIR}/tests/${header} ${src_dir}/${header})
        if(EXISTS ${candidate})
          list(APPEND scanned ${candidate})
        endif()
      endforeach()
    endforeach()
    foreach(file IN LISTS scanned)
      file(STRINGS ${file} found REGEX "AddGlobalTestEnvironment|extern \"C\"")
      list(APPEND program_wide ${found})
    endforeach()
    if(program_wide OR name IN_LIST KITE_TESTS_ALONE)
      add_executable(${exe} ${src})
      target_link_libraries(${exe} PRIVATE ${test_libs} kite_test_main)
      add_test(NAME ${name} COMMAND ${exe})
    else()
      set(group tests_${prefix})
      if(is_threaded)
        string(APPEND group _threaded)
      elseif(is_gl)
        string(APPEND group _gl)
      endif()
      if(NOT TARGET ${group})
        add_executable(${group})
        target_link_libraries(${group} PRIVATE ${test_libs} kite_test_main)
        set_property(GLOBAL APPEND PROPERTY KITE_TEST_EXECUTABLES ${group})
      endif()
      add_library(${exe} OBJECT ${src})
      target_link_libraries(${exe} PRIVATE ${test_libs})
      target_link_libraries(${group} PRIVATE ${exe})
      add_test(NAME ${name} COMMAND ${group} --kite-file=${name}.cpp)
    endif()
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set_property(GLOBAL APPEND PROPERTY KITE_TEST_EXECUTABLES ${exe})
    # Checked-in reference pictures sit in golden/ beside the test. The folder reaches the test
    # through its environment, not its compile, so the object is the same in every clone.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "KITE_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;KITE_GOLDEN_DIR=${src_dir}/golden;HOST_NET=loopback;HOST_WEB_SANDBOX=off;${KITE_TEST_FONTS_ENV}")
    if(is_threaded)
      set_tests_properties(${name} PROPERTIES LABELS threaded)
    elseif(is_gl)
      set_tests_properties(${name} PROPERTIES LABELS gl)
    endif()
  endforeach()
  foreach(d IN LISTS skipped_dirs)
    file(RELATIVE_PATH rel_dir ${CMAKE_SOURCE_DIR}/tests ${d})
    add_subdirectory(${d} ${CMAKE_CURRENT_BINARY_DIR}/${rel_dir})
  endforeach()
endfunction()

# A libFuzzer target from tests/fuzz/<name>.cpp, run for a fixed time by ctest.
# Seeds come from tests/fuzz/corpus/<name>/ (text) plus whatever the seed generator writes.
function(kite_fuzzer name)
  set(libs ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  set_property(GLOBAL APPEND PROPERTY KITE_TEST_EXECUTABLES fuzz_${name})
  target_link_libraries(fuzz_${name} PRIVATE ${libs})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_seeds.cpp)
    add_executable(seeds_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_seeds.cpp)
    target_link_libraries(seeds_${name} PRIVATE ${libs})
    set_property(GLOBAL APPEND PROPERTY KITE_TEST_EXECUTABLES seeds_${name})
  endif()
  set(seconds $ENV{KITE_FUZZ_SECONDS})
  if(NOT seconds)
    set(seconds 20)
  endif()
  kite_fuzz_test(${name} ${name} ${seconds})
endfunction()

# The ctest test fuzz/<run>: the fuzzer fuzz_<name> for up to SECONDS over a fresh corpus
# corpus/<run>, seeded as kite_fuzzer says; further arguments are run-fuzzer.sh's options. Leaks
# stop it, but for those that tests/lsan.supp names as the libraries' own.
function(kite_fuzz_test run name seconds)
  set(seeder "")
  if(TARGET seeds_${name})
    set(seeder $<TARGET_FILE:seeds_${name}>)
  endif()
  add_test(NAME fuzz/${run}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp
            ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzzer.sh ${ARGN} $<TARGET_FILE:fuzz_${name}>
            ${CMAKE_BINARY_DIR}/corpus/${run} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${seconds} ${seeder})
  set_tests_properties(fuzz/${run} PROPERTIES TIMEOUT 600)
endfunction()

function(kite_bench name)
  set(libs ${ARGN})
  add_executable(bench_${name} ${CMAKE_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${libs} benchmark::benchmark Threads::Threads)
endfunction()

find_package(Threads REQUIRED)
