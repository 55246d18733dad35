# tsl::robin_map is header-only; libqlvo and the module both include it.
find_path(ROBIN_MAP_INCLUDE_DIR NAMES tsl/robin_map.h)
if(NOT ROBIN_MAP_INCLUDE_DIR OR NOT EXISTS "${ROBIN_MAP_INCLUDE_DIR}/tsl/robin_map.h")
  # The leading space keeps CMake from wrapping the line.
  message(FATAL_ERROR " tsl/robin_map.h not found: install the tsl::robin_map headers (Debian/Ubuntu package robin-map-dev) or pass -DROBIN_MAP_INCLUDE_DIR=<directory holding tsl/>")
endif()
