"""The array class of the arrays of variables, expressions and constraints
that quelvo creates.

Comparisons of such arrays build arrays of constraints: NumPy's comparison
ufuncs are replaced by quelvo's own (``less_equal_obj`` and friends) whenever
an operand holds objects.
"""
import numpy as _np

_COMPARISONS = {
    _np.less_equal: "less_equal_obj",
    _np.greater_equal: "greater_equal_obj",
    _np.equal: "equal_obj",
    _np.less: "less_obj",
    _np.greater: "greater_obj",
    _np.not_equal: "not_equal_obj",
}


def _holds_objects(x):
    if isinstance(x, _np.ndarray):
        return x.dtype.hasobject
    return type(x).__module__ == "quelvo"


class ndarray(_np.ndarray):
    """A NumPy array subclass for arrays of quelvo objects."""

    def __array_finalize__(self, obj):
        pass

    def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
        name = _COMPARISONS.get(ufunc)
        if name is not None and method == "__call__" and any(_holds_objects(x) for x in inputs):
            from . import _quelvo
            ufunc = getattr(_quelvo, name)
        plain = tuple(x.view(_np.ndarray) if isinstance(x, ndarray) else x for x in inputs)
        out = kwargs.get("out")
        if out is not None:
            kwargs["out"] = tuple(o.view(_np.ndarray) if isinstance(o, ndarray) else o for o in out)
        result = getattr(ufunc, method)(*plain, **kwargs)
        if out is not None:
            return out[0] if len(out) == 1 else out
        if isinstance(result, _np.ndarray) and result.dtype.hasobject:
            return result.view(ndarray)
        return result


ndarray.__module__ = "quelvo"
