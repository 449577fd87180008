# gridmill_module(NAME DEPS...) builds src/NAME/*.cpp into the library gridmill_NAME and
# tests/unit/NAME/*.cpp into the test program unit_NAME. A module without sources yet is an
# interface library, so the modules that name it still configure. A file named *_windows.cpp is
# built only for Windows and one named *_posix.cpp everywhere else: the two implementations of
# one operating-system call behind one header.
if(WIN32)
  set(GRIDMILL_OTHER_PLATFORM posix)
else()
  set(GRIDMILL_OTHER_PLATFORM windows)
endif()

function(gridmill_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_${GRIDMILL_OTHER_PLATFORM}\\.cpp$")
  if(sources)
    add_library(gridmill_${name} STATIC ${sources})
    target_include_directories(gridmill_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(gridmill_${name} PUBLIC ${ARGN})
  else()
    add_library(gridmill_${name} INTERFACE)
    target_include_directories(gridmill_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(gridmill_${name} INTERFACE ${ARGN})
  endif()
  if(GRIDMILL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${name}/*.cpp)
    list(FILTER tests EXCLUDE REGEX "_${GRIDMILL_OTHER_PLATFORM}\\.cpp$")
    if(tests)
      add_executable(unit_${name} ${tests})
      target_link_libraries(unit_${name} PRIVATE gridmill_${name} GTest::gtest_main GTest::gmock)
      # GRIDMILL_TEST_WINDOWS: 1 in the Windows test programs, which skip what Windows lacks.
      target_compile_definitions(unit_${name} PRIVATE GRIDMILL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                                 GRIDMILL_TEST_WINDOWS=$<BOOL:${WIN32}>)
      # The race-checking build runs its test programs under setarch only: listing their tests
      # right after the link, without it, can fail where the kernel randomises addresses widely.
      if(GRIDMILL_SANITIZE STREQUAL "thread")
        set(discovery PRE_TEST)
      else()
        set(discovery POST_BUILD)
      endif()
      gtest_discover_tests(unit_${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60
                           DISCOVERY_MODE ${discovery})
    endif()
  endif()
endfunction()
