# HiGHS comes from the highsbox wheel: locate it through the interpreter and
# wrap its shared library in an imported target (the wheel's own CMake
# package points at a lib64 directory the wheel does not ship).
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import highsbox,sys; sys.stdout.write(highsbox.highs_dist_dir())"
  OUTPUT_VARIABLE HIGHS_DIST RESULT_VARIABLE _highs_rc)
if(NOT _highs_rc EQUAL 0)
  message(FATAL_ERROR "highsbox is not importable by ${Python_EXECUTABLE}")
endif()
find_library(HIGHS_LIBRARY NAMES highs PATHS "${HIGHS_DIST}/lib" NO_DEFAULT_PATH REQUIRED)
find_path(HIGHS_INCLUDE_DIR NAMES interfaces/highs_c_api.h PATHS "${HIGHS_DIST}/include/highs" NO_DEFAULT_PATH REQUIRED)
set(HIGHS_LIB_DIR "${HIGHS_DIST}/lib")
add_library(highs::shared SHARED IMPORTED)
set_target_properties(highs::shared PROPERTIES
  IMPORTED_LOCATION "${HIGHS_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${HIGHS_INCLUDE_DIR};${HIGHS_DIST}/include")
