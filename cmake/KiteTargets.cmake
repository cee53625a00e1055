# One library target per source folder: every .cpp below it, headers found from engine/.
function(kite_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR})
  else()
    # A folder whose sources have not landed yet still gives a target to link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# One test executable per file in tests/<folder>/, its threaded/ subfolder (label "threaded",
# the only ones the ThreadSanitizer build runs) and its gl/ subfolder (label "gl": they need a
# GL context, so the sanitizer builds leave them out).
function(kite_tests folder)
  set(libs ${ARGN})
  file(GLOB plain CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/threaded/*.cpp)
  file(GLOB gl CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/gl/*.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  foreach(src IN LISTS plain threaded gl)
    get_filename_component(stem ${src} NAME_WE)
    set(exe test_${prefix}_${stem})
    list(FIND threaded ${src} is_threaded)
    list(FIND gl ${src} is_gl)
    if(KITE_TSAN AND is_threaded EQUAL -1)
      continue()
    endif()
    if(KITE_SANITIZE AND NOT is_gl EQUAL -1)
      continue()
    endif()
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${prefix}/${stem} COMMAND ${exe})
    set_tests_properties(${prefix}/${stem} PROPERTIES TIMEOUT 300
      ENVIRONMENT "KITE_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
    if(NOT is_threaded EQUAL -1)
      set_tests_properties(${prefix}/${stem} PROPERTIES LABELS threaded)
    elseif(NOT is_gl EQUAL -1)
      set_tests_properties(${prefix}/${stem} PROPERTIES LABELS gl)
    endif()
  endforeach()
endfunction()

# A libFuzzer target from tests/fuzz/<name>.cpp, run for a fixed time by ctest.
# Seeds come from tests/fuzz/corpus/<name>/ (text) plus whatever the seed generator writes.
function(kite_fuzzer name)
  set(libs ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE ${libs})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/corpus/${name})
  set(seeder "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_seeds.cpp)
    add_executable(seeds_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_seeds.cpp)
    target_link_libraries(seeds_${name} PRIVATE ${libs})
    set(seeder $<TARGET_FILE:seeds_${name}>)
  endif()
  set(seconds $ENV{KITE_FUZZ_SECONDS})
  if(NOT seconds)
    set(seconds 20)
  endif()
  add_test(NAME fuzz/${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzzer.sh $<TARGET_FILE:fuzz_${name}> ${corpus}
            ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${seconds} ${seeder})
  set_tests_properties(fuzz/${name} PROPERTIES TIMEOUT 600)
endfunction()

function(kite_bench name)
  set(libs ${ARGN})
  add_executable(bench_${name} ${CMAKE_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${libs} benchmark::benchmark Threads::Threads)
endfunction()

find_package(Threads REQUIRED)
