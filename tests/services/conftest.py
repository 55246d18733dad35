"""The suites here call the test services (_selftest, _nltest) of the test build of the module.
`make test` builds it and runs them with its package directory first on the path; the main run
leaves this directory out."""
import pytest

import quelvo

if not hasattr(quelvo, "_selftest"):
    pytest.exit(f"tests/services needs the test build of the module (make servicetests); quelvo came from "
                f"{quelvo.__file__}", returncode=4)
