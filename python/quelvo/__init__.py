"""quelvo: optimization modelling with Python objects and operators.

The compiled core lives in ``quelvo._quelvo``; this package re-exports it.
"""
import builtins as _builtins
import ctypes as _ctypes
import os as _os


def _preload_highs():
    # The extension links libhighs.so from the highsbox wheel (rpath $ORIGIN/../highsbox/...).
    # Loading it first by its path makes that dependency resolve wherever the wheel lives: the
    # loader finds the library already mapped under its soname. It is loaded locally, so that
    # none of its symbols joins the process's global scope, where another copy of HiGHS (highspy's
    # own, loaded before or after this one) would bind to it.
    try:
        import highsbox
    except ImportError:  # pragma: no cover - highsbox is a dependency
        return None
    path = _os.path.join(highsbox.highs_lib_dir(), "libhighs.so")
    if _os.path.exists(path):
        return _ctypes.CDLL(path, mode=_ctypes.RTLD_LOCAL)
    return None


_highs_lib = _preload_highs()

from .ndarray import ndarray  # noqa: E402
from . import _quelvo  # noqa: E402
from ._quelvo import *  # noqa: E402,F401,F403

# Names with a leading underscore (_init, _getcontrols, _npvar ...) are part of
# the module's interface too.
for _name in dir(_quelvo):
    if not _name.startswith("__"):
        globals()[_name] = getattr(_quelvo, _name)
del _name

from . import enums  # noqa: E402,F401

# `from quelvo import *` takes every public name except those that would hide a
# built-in (max, min, abs, vars, DeprecationWarning): reach those as quelvo.max ...
__all__ = sorted({n for n in dir(_quelvo) if not n.startswith("_") and not hasattr(_builtins, n)}
                 | {"ndarray", "enums"})
