import signal
import subprocess
import sys

import pytest

# A run started in the background by a shell without job control inherits SIGINT ignored, and Python then keeps
# it ignored: Ctrl-C and _thread.interrupt_main() do nothing at all. The tests of interrupts in this process need
# Python's own handler, as in a run started from a terminal.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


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


class LyingLength:
    """A sequence whose __len__ claims `claimed` items while it yields `items` (converters must count what
    they read). With `then`, every iteration after the first yields those items instead."""

    def __init__(self, claimed, items, then=None):
        self.claimed, self.items, self.then, self.passes = claimed, list(items), then, 0

    def __len__(self):
        return self.claimed

    def __iter__(self):
        self.passes += 1
        return iter(self.items if self.then is None or self.passes == 1 else self.then)

    def __getitem__(self, i):
        return self.items[i]


@pytest.fixture
def lying():
    return LyingLength
