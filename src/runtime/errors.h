// Errors inside the module: warnings, integer checks, weak references, and the boundary
// every function the interpreter calls puts around its body (see runtime/call.h for the
// convention).
#pragma once

#include "runtime/state.h"

[[noreturn]] void raise_quelvo_interface_error(const char *format, ...);
int warnDeprec(int major, int minor, const char *text);
// int (bool included) or NumPy's signed byte, short, int and long scalars.
bool qpy_isIntegerObject(PyObject *obj);
// Throws nb::python_error (InterfaceError) for a non-integer or a value outside 32 bits.
int qpy_longToInt(PyObject *obj);
int qpy_longToInt(nb::handle h);
int qPyWeakref_GetRef(PyObject *weakref, nb::object &out);

// Sets the Python error for an exception caught at an entry point.
void qpy_translate_exception() noexcept;

// Entry-point boundary: QPY_TRY { body } QPY_CATCH(value on failure)
#define QPY_TRY try
#define QPY_CATCH(failval)         \
    catch (nb::python_error & e) { \
        e.restore();               \
        return failval;            \
    }                              \
    catch (...) {                  \
        qpy_translate_exception(); \
        return failval;            \
    }
