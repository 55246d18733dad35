// The init function of the module: the only one of its symbols the interpreter sees.
#include "runtime/module_functions.h"

PyMODINIT_FUNC PyInit__quelvo(void) { return quelvomod_create(); }
