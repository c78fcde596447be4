# The game session, maps and view: sources in kt/, graphics/ and gui/ that stand
# above the simulation (they create entities, read the range manager or own the
# game) and are therefore compiled into mainlib, not into their folder's library.
# The video mode and the screenshots join them: they draw with and resize the
# renderer.
set(VELMORA_GAME_SESSION_FILES
  "/source/(kt/(Game|World|Replay|ReplayPlayer|Util|VideoMode)|graphics/(Map[A-Za-z]*|GameView|LOSTexture|TerritoryTexture)|gui/(MiniMap|scripting/ScriptFunctions))\\.cpp$")

# The shell's sources in kt/GameSetup that stand on kt alone and are compiled
# into kt (the rest of GameSetup/ is mainlib's).
set(VELMORA_KT_SHELL_FILES "/source/kt/GameSetup/(CmdLineArgs|Paths)\\.cpp$")

# velmora_library(<name> [DIRS <dir>...] [DEPS <target>...])
#
# One static library per source folder: every .cpp below the folder (and any
# extra DIRS) except those under tests/. Test sources in any tests/ folder
# below it form one GoogleTest executable test_<name>, registered with ctest.
# Each tests/fuzz/<name>.cpp (a LLVMFuzzerTestOneInput) becomes the libFuzzer
# program fuzz_<name> when VELMORA_FUZZ is on, and is never part of the tests.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_DIRS})
  set(srcs "")
  set(tests "")
  set(fuzzers "")
  foreach(d IN LISTS dirs)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    foreach(f IN LISTS s)
      if(ARG_EXCLUDE AND f MATCHES "${ARG_EXCLUDE}")
        continue()
      endif()
      if(f MATCHES "/tests/fuzz/")
        list(APPEND fuzzers ${f})
      elseif(f MATCHES "/tests/")
        if(NOT f MATCHES "/tests/support/" AND NOT f MATCHES "/tests/bench/")
          list(APPEND tests ${f})
        endif()
      else()
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/source)
  target_compile_definitions(${name} PUBLIC VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(tests)
    add_executable(test_${name} ${tests})
    target_link_libraries(test_${name} PRIVATE velmora_testmain ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_AUDIODRIVER=dummy;TZ=UTC"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  if(VELMORA_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname ${f} NAME_WE)
      add_executable(fuzz_${fname} ${f})
      target_link_libraries(fuzz_${fname} PRIVATE ${name} ${ARG_TEST_DEPS})
      target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers fuzz_${fname})
    endforeach()
  endif()
endfunction()
