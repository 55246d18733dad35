"""The array class of the arrays of variables, expressions and constraints
that quelvo creates.

Comparisons of such arrays build arrays of constraints: NumPy's comparison
ufuncs are replaced by quelvo's own (``less_equal_obj`` and friends) whenever
an operand holds objects.
"""
import numpy as _np
from numpy.lib.array_utils import normalize_axis_tuple as _normalize_axis_tuple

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


def _sum_of_variables(a, kwargs):
    """``a.sum(axis)`` of an array of nothing but variables as one pass of ``Dot`` with ones
    over the summed axes (the same expressions and errors as NumPy's pairwise additions,
    which copy the growing sum at every step); None where NumPy's own reduction applies: other
    arguments, other cells, fewer than two cells per sum, or a sum of one repeated variable."""
    if set(kwargs) - {"axis", "dtype", "keepdims", "where"} or kwargs.get("dtype") not in (None, object):
        return None
    if kwargs.get("where", True) is not True:
        return None
    plain = a.view(_np.ndarray)
    axis = kwargs.get("axis", 0)
    try:
        axes = tuple(range(plain.ndim)) if axis is None else _normalize_axis_tuple(axis, plain.ndim)
    except Exception:
        return None
    n = 1
    for k in axes:
        n *= plain.shape[k]
    if n < 2 or not axes or plain.size == 0:
        return None
    from . import _quelvo
    rest = tuple(d for k, d in enumerate(plain.shape) if k not in axes)
    moved = _np.moveaxis(plain, axes, tuple(range(-len(axes), 0))).reshape(rest + (n,))
    # Cells that are not all variables, or a sum whose cells start with one variable twice
    # (a term 2 * x in NumPy's way, not an expression), go NumPy's way: None.
    total = _quelvo._sum_of_vars(moved)
    if total is None:
        return None
    if kwargs.get("keepdims", False):
        return total.reshape(tuple(1 if k in axes else d for k, d in enumerate(plain.shape)))
    return total if rest else total[()]


class ndarray(_np.ndarray):
    """A NumPy array subclass for arrays of quelvo objects."""

    def __array_finalize__(self, obj):
        pass

    def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
        if ufunc is _np.add and method == "reduce" and len(inputs) == 1 and inputs[0] is self:
            total = _sum_of_variables(self, kwargs)
            if total is not None:
                return total
        name = _COMPARISONS.get(ufunc)
        if name is not None and method == "__call__" and any(_holds_objects(x) for x in inputs):
            from . import _quelvo
            ufunc = getattr(_quelvo, name)
        plain = tuple(x.view(_np.ndarray) if isinstance(x, ndarray) else x for x in inputs)
        if method == "__call__" and not kwargs and len(plain) == 2:
            from . import _quelvo
            result = _quelvo._elementwise(ufunc, *plain)
            if result is not None:
                return result.view(ndarray)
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
