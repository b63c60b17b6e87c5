# How the project is compiled and linked: library kind, the shared precompiled header, the linker
# and debug info. Kept apart from the helpers so the build's cost is decided in one place.

# Tests link the project's libraries as shared libraries: forty test executables then stay a few
# megabytes each instead of each carrying its own copy of the app. The app on its own stays static.
option(KESTRO_SHARED_LIBS "Build the project's libraries as shared libraries" ${KESTRO_BUILD_TESTS})
if(KESTRO_SHARED_LIBS)
  set(KESTRO_LIBRARY_TYPE SHARED)
else()
  set(KESTRO_LIBRARY_TYPE STATIC)
endif()

# The sanitizer build is for tests: line tables are all its stack traces need, and full debug
# info would triple every object, library and link. A release build keeps the same for crash
# reports.
set(CMAKE_CXX_FLAGS_DEBUG "-g1")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")

# A faster linker when Debian has one installed.
include(CheckLinkerFlag)
foreach(linker mold lld)
  find_program(KESTRO_LINKER_${linker} NAMES ld.${linker} ${linker})
  if(KESTRO_LINKER_${linker})
    check_linker_flag(CXX "-fuse-ld=${linker}" KESTRO_HAVE_LD_${linker})
    if(KESTRO_HAVE_LD_${linker})
      add_link_options("-fuse-ld=${linker}")
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endif()
endforeach()

# ccache can reuse compiles that include the precompiled header only when told to trust it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND}" -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "${CCACHE_PROGRAM}")
endif()

# AUTOMOC runs moc through a wrapper that leaves the standard library's headers out (see the
# script); kestro_precompile_all gives it to every target, Qt's own moc does the work.
get_target_property(KESTRO_REAL_MOC Qt6::moc IMPORTED_LOCATION)
configure_file("${CMAKE_CURRENT_LIST_DIR}/KestroMoc.sh.in" "${CMAKE_BINARY_DIR}/kestro-moc" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(KESTRO_AUTOMOC_EXECUTABLE "${CMAKE_BINARY_DIR}/kestro-moc")

# The shared precompiled header: built once by this host and reused by every target. It links
# what every target links, so its flags match theirs.
add_library(kestro_pch OBJECT "${CMAKE_CURRENT_LIST_DIR}/pch/KestroPch.cpp")
target_link_libraries(kestro_pch PRIVATE Qt6::Core Qt6::Network QCoro6::Core)
set_target_properties(kestro_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_precompile_headers(kestro_pch PRIVATE "${CMAKE_CURRENT_LIST_DIR}/pch/KestroPch.h")

# The test executables' precompiled header, built once by its own host (see KestroTestPch.h).
if(KESTRO_BUILD_TESTS)
  add_library(kestro_test_pch OBJECT "${CMAKE_CURRENT_LIST_DIR}/pch/KestroTestPch.cpp")
  # Qt Test's headers without its target: that defines QT_TESTCASE_BUILDDIR as each test's own
  # folder, which a header shared by every test cannot match (clang refuses the mismatch). Only
  # QFINDTESTDATA reads it, and no test does.
  target_link_libraries(kestro_test_pch PRIVATE Qt6::Core Qt6::Gui Qt6::Network Qt6::Qml Qt6::Quick QCoro6::Core)
  target_include_directories(kestro_test_pch PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(kestro_test_pch PRIVATE QT_TESTLIB_LIB)
  set_target_properties(kestro_test_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(kestro_test_pch PRIVATE "${CMAKE_CURRENT_LIST_DIR}/pch/KestroTestPch.h")
endif()

function(kestro_precompile target)
  target_precompile_headers(${target} REUSE_FROM kestro_pch)
endfunction()
