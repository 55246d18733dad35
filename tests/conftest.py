import subprocess
import sys

import pytest


def run_python(code, timeout=120):
    """Runs code in a fresh interpreter; returns the completed process."""
    return subprocess.run([sys.executable, "-X", "faulthandler", "-c", code], capture_output=True, text=True,
                          timeout=timeout)


@pytest.fixture
def fresh():
    return run_python


@pytest.fixture(scope="module")
def v():
    """Three free-standing variables x, y, z (their constructor is deprecated)."""
    import warnings

    import quelvo
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tuple(quelvo.var(name=n) for n in "xyz")
