import os
import signal
import subprocess
import sys

import pytest

# A run started in the background by a shell without job control inherits SIGINT ignored, and Python then keeps
# it ignored: Ctrl-C and _thread.interrupt_main() do nothing at all. The tests of interrupts in this process need
# Python's own handler, as in a run started from a terminal.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

# Under the address sanitizer (its runtime preloaded, `make sanitize`) a limit on the address space stops
# the interpreter as it starts: the sanitizer's cap on one allocation stands in for it.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def run_python(code, timeout=120, address_space=None):
    """Runs code in a fresh interpreter; returns the completed process. With address_space, the bytes
    the process may map (under the sanitizer: the most that one allocation may take)."""
    env = None
    if address_space and SANITIZED:
        cap = f"allocator_may_return_null=1:max_allocation_size_mb={address_space >> 20}"
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":" + cap)
    elif address_space:
        code = f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({address_space}, {address_space}))\n{code}"
    return subprocess.run([sys.executable, "-X", "faulthandler", "-c", code], capture_output=True, text=True,
                          timeout=timeout, env=env)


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
