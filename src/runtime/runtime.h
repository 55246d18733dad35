// The runtime's export header: what every layer above may use. Concepts live in their
// own headers: state record (state.h), guarded call (call.h), services of the layers above
// (services.h), errors (errors.h), environment (env.h), allocator (alloc.h), converters
// (convert.h), handle wrappers (handles.h) and the legacy argument layer (legacy_args.h).
// The module functions (module_functions.h) are for the module's function table only.
#pragma once

#include "runtime/state.h"
#include "runtime/call.h"
#include "runtime/services.h"
#include "runtime/errors.h"
#include "runtime/env.h"
#include "runtime/alloc.h"
#include "runtime/convert.h"
#include "runtime/handles.h"
#include "runtime/legacy_args.h"
