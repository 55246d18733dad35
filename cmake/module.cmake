# The extension module _quelvo: every source under src/, NumPy's C API,
# nanobind's object and error layer, tsl::robin_map and libqlvo.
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

file(GLOB_RECURSE QUELVO_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp")
Python_add_library(_quelvo MODULE WITH_SOABI ${QUELVO_SOURCES})
target_include_directories(_quelvo PRIVATE
  "${PROJECT_SOURCE_DIR}/src" "${NUMPY_INCLUDE_DIR}" "${ROBIN_MAP_INCLUDE_DIR}")
target_compile_definitions(_quelvo PRIVATE NPY_NO_DEPRECATED_API=NPY_2_0_API_VERSION)
target_compile_options(_quelvo PRIVATE -Wall -Wno-missing-field-initializers -Wno-unused-function)
target_link_libraries(_quelvo PRIVATE qlvo nanobind-static)
set_target_properties(_quelvo PROPERTIES
  BUILD_RPATH "$<TARGET_FILE_DIR:qlvo>;${HIGHS_LIB_DIR}"
  INSTALL_RPATH "$ORIGIN:$ORIGIN/../highsbox/highs_dist/lib")
install(TARGETS _quelvo LIBRARY DESTINATION quelvo)
install(TARGETS qlvo LIBRARY DESTINATION quelvo)
