# The extension module _quelvo: every source under src/, NumPy's C API,
# nanobind's object and error layer, tsl::robin_map and libqlvo.
# The sources (all but the init function) form the object library quelvo_core,
# which the product module and the test build of the module (tests/cpp/module,
# with the test services added) link alike.
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import numpy,sys; sys.stdout.write(numpy.get_include())"
  OUTPUT_VARIABLE NUMPY_INCLUDE_DIR RESULT_VARIABLE _np_rc)
if(NOT _np_rc EQUAL 0)
  message(FATAL_ERROR "numpy is not importable by ${Python_EXECUTABLE}")
endif()
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import nanobind,sys; sys.stdout.write(nanobind.cmake_dir())"
  OUTPUT_VARIABLE nanobind_ROOT)
find_package(nanobind CONFIG REQUIRED)
nanobind_build_library(nanobind-static)

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(QUELVO_INIT_SOURCE "${PROJECT_SOURCE_DIR}/src/module_init.cpp")
file(GLOB_RECURSE QUELVO_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp")
list(REMOVE_ITEM QUELVO_SOURCES "${QUELVO_INIT_SOURCE}")
add_library(quelvo_core OBJECT ${QUELVO_SOURCES})
target_include_directories(quelvo_core PUBLIC
  "${PROJECT_SOURCE_DIR}/src" "${NUMPY_INCLUDE_DIR}" "${ROBIN_MAP_INCLUDE_DIR}")
target_compile_definitions(quelvo_core PUBLIC NPY_NO_DEPRECATED_API=NPY_2_0_API_VERSION)
target_compile_options(quelvo_core PUBLIC -Wall -Wno-missing-field-initializers -Wno-unused-function)
target_link_libraries(quelvo_core PUBLIC Python::Module qlvo nanobind-static)

# A module built from quelvo_core and its own init source.
function(quelvo_add_module target init_source)
  Python_add_library(${target} MODULE WITH_SOABI ${init_source} ${ARGN})
  target_link_libraries(${target} PRIVATE quelvo_core)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME _quelvo
    BUILD_RPATH "$<TARGET_FILE_DIR:qlvo>;${HIGHS_LIB_DIR}")
endfunction()

if(QUELVO_MODULE)
  quelvo_add_module(_quelvo "${QUELVO_INIT_SOURCE}")
  set_target_properties(_quelvo PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/../highsbox/highs_dist/lib")
  install(TARGETS _quelvo LIBRARY DESTINATION quelvo)
  install(TARGETS qlvo LIBRARY DESTINATION quelvo)
endif()
