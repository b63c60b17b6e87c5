# Adds every immediate subdirectory of the current source directory that has a CMakeLists.txt,
# so an area can be added without editing its parent.
function(kestro_add_subdirectories)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir "${child}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()

# Gives every target that compiles the project's C++ (its own and Qt's generated moc, QML cache
# and plugin code) the one shared precompiled header, and every AUTOMOC target the project's moc
# wrapper. Called once, after every target exists, so no area has to remember it.
function(kestro_precompile_all)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE "${KESTRO_AUTOMOC_EXECUTABLE}")
      endif()
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
         OR target STREQUAL "kestro_pch" OR target MATCHES "_(resources_[0-9]+|init)$")
        continue()
      endif()
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      if(NOT own AND NOT reused)
        kestro_precompile(${target})
      endif()
    endforeach()
  endwhile()
endfunction()

# kestro_add_qml_module(target URI uri [SOURCES ...] [QML_FILES ...] [RESOURCES ...])
# One QML module of the app, version 1.0 under qrc:/qt/qml. Its backing library is of the
# project's library kind; the app's static build imports it as a static plugin, a shared build
# registers its types when the library loads. kestro_ui links it either way.
function(kestro_add_qml_module target)
  qt_add_library(${target} ${KESTRO_LIBRARY_TYPE})
  set(plugin_args)
  if(KESTRO_LIBRARY_TYPE STREQUAL "SHARED")
    set(plugin_args NO_PLUGIN)
  endif()
  if(KESTRO_SANITIZE)
    # The test build leaves QML to the engine's own compiler at load time: the same byte code the
    # ahead-of-time step makes, without a generated C++ unit per QML file (each one parses Qt's
    # private QML headers, which made the QML cache the dearest third of the sanitizer build).
    # qmllint still checks every file before a test runs; the app build compiles QML ahead.
    list(APPEND plugin_args NO_CACHEGEN)
  endif()
  qt_add_qml_module(${target} VERSION 1.0 RESOURCE_PREFIX /qt/qml ${plugin_args} ${ARGN})
  if(KESTRO_LIBRARY_TYPE STREQUAL "SHARED")
    target_link_libraries(kestro_ui PUBLIC ${target})
  else()
    target_link_libraries(kestro_ui PUBLIC ${target}plugin)
  endif()
endfunction()

# kestro_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [TIMEOUT seconds])
# Registers a QtTest executable with CTest; every test runs offscreen. TIMEOUT only catches a hang
# (300 s unless given): a test that does a lot of work sets more, so a loaded machine is no failure.
function(kestro_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(test_${T_NAME} ${T_SOURCES})
  target_link_libraries(test_${T_NAME} PRIVATE Qt6::Test kestro_test_support ${T_LIBS})
  target_precompile_headers(test_${T_NAME} REUSE_FROM kestro_test_pch)
  # A test's moc output is included by its own source, which leaves the generated moc unit
  # nearly always empty: loading the precompiled header would be its whole cost.
  set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/test_${T_NAME}_autogen/mocs_compilation.cpp"
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${T_NAME} COMMAND test_${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KESTRO_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};QTEST_FUNCTION_TIMEOUT=${T_TIMEOUT}000"
    TIMEOUT ${T_TIMEOUT})
endfunction()

# A library whose areas have not landed yet still has to link; give it an empty unit.
function(kestro_ensure_sources target)
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    set(empty "${CMAKE_BINARY_DIR}/${target}_empty.cpp")
    if(NOT EXISTS "${empty}")
      file(WRITE "${empty}" "// generated: ${target} has no sources of its own yet\n")
    endif()
    target_sources(${target} PRIVATE "${empty}")
  endif()
endfunction()

function(kestro_add_subdirectories_except)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir "${child}" DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()
