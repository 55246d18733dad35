# One-way layering of src/: a source includes headers of its own layer and of the layers below
# it, never of a layer above. Layers, lowest first: solverlib; runtime; model and sort (the
# var-keyed orders of sort read a variable's key); problem; methods, callbacks and arrays;
# legacy. src/module.cpp, which joins the layers into the module, and src/module_init.cpp stand
# above them all. Checked at configure time.
set(_qpy_layer_solverlib 0)
set(_qpy_layer_sort 2)
set(_qpy_layer_runtime 1)
set(_qpy_layer_model 2)
set(_qpy_layer_problem 3)
set(_qpy_layer_methods 4)
set(_qpy_layer_callbacks 4)
set(_qpy_layer_arrays 4)
set(_qpy_layer_legacy 5)

function(quelvo_check_layers root)
  file(GLOB_RECURSE _files "${root}/*.cpp" "${root}/*.h")
  set(_bad "")
  foreach(_f ${_files})
    file(RELATIVE_PATH _rel "${root}" "${_f}")
    string(REGEX MATCH "^[^/]+" _from "${_rel}")
    if(NOT DEFINED _qpy_layer_${_from})
      if(_rel MATCHES "/")
        message(FATAL_ERROR "src/${_rel}: the folder ${_from} has no place in the layering (cmake/layers.cmake)")
      endif()
      continue()  # src/module.cpp, src/module_init.cpp
    endif()
    file(STRINGS "${_f}" _incs REGEX "^#include \"(\\.\\./)?[a-z_]+/")
    foreach(_line ${_incs})
      string(REGEX REPLACE "^#include \"(\\.\\./)?([a-z_]+)/.*" "\\2" _to "${_line}")
      if(NOT DEFINED _qpy_layer_${_to})
        list(APPEND _bad "src/${_rel}: ${_line} (unknown folder)")
      elseif(_qpy_layer_${_to} GREATER _qpy_layer_${_from})
        list(APPEND _bad "src/${_rel}: ${_line}")
      endif()
    endforeach()
  endforeach()
  if(_bad)
    list(JOIN _bad "\n  " _text)
    message(FATAL_ERROR "Includes against the layering (a layer includes nothing above it):\n  ${_text}")
  endif()
endfunction()

quelvo_check_layers("${PROJECT_SOURCE_DIR}/src")
