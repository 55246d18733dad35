"""The array class of the arrays of variables, expressions and constraints
that quelvo creates."""
import numpy as _np


class ndarray(_np.ndarray):
    """A NumPy array subclass for arrays of quelvo objects."""

    def __array_finalize__(self, obj):
        pass
