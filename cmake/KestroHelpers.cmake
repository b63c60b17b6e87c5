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

# Precompiled Qt headers keep the build inside its time budget.
function(kestro_precompile target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QJsonObject>
    <QtCore/QJsonArray> <QtCore/QJsonValue> <QtCore/QDateTime> <QtCore/QUrl> <memory> <optional>
    <functional> <vector>)
endfunction()

# kestro_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib...)
# Registers a QtTest executable with CTest; every test runs offscreen.
function(kestro_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(test_${T_NAME} ${T_SOURCES})
  target_link_libraries(test_${T_NAME} PRIVATE Qt6::Test kestro_test_support ${T_LIBS})
  kestro_precompile(test_${T_NAME})
  add_test(NAME ${T_NAME} COMMAND test_${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KESTRO_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300)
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
