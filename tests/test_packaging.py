"""What the package declares about building it, and how a build without its needs ends."""
import pathlib
import shutil
import subprocess
import sys
import tomllib

import pytest
from packaging.specifiers import SpecifierSet

ROOT = pathlib.Path(__file__).resolve().parents[1]


@pytest.mark.parametrize("version, built", [
    ("3.11.7", False),   # no PyErr_GetRaisedException
    ("3.12.1", False),   # no PyObject_HasAttrStringWithError
    ("3.13.0", True),
    ("3.13.9", True),
    ("3.14.0", False),   # not built or tested
])
def test_declared_python_range_is_what_builds(version, built):
    meta = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    assert (version in SpecifierSet(meta["requires-python"])) is built


def test_missing_robin_map_is_one_clear_line(tmp_path):
    cmake = shutil.which("cmake", path=str(pathlib.Path(sys.executable).parent)) or shutil.which("cmake")
    if cmake is None:
        pytest.skip("cmake is not installed")
    run = subprocess.run([cmake, "-S", str(ROOT), "-B", str(tmp_path), "-DQUELVO_MODULE=OFF",
                          f"-DPython_EXECUTABLE={sys.executable}", "-DROBIN_MAP_INCLUDE_DIR=/nonexistent"],
                         capture_output=True, text=True)
    assert run.returncode != 0
    lines = [ln for ln in run.stderr.splitlines() if "robin_map.h" in ln]
    assert len(lines) == 1 and "not found" in lines[0] and "robin-map-dev" in lines[0]


@pytest.mark.parametrize("fact", [
    "robin-map-dev",                                   # a build need, with its package
    "CPython 3.13",
    "Each solve uses its own problem's `threads`",
    "`readProb`/`writeProb`",                          # the current file methods
    "quelvo.constraint(body=x + y, lb=0, ub=5)",       # the ranged form
])
def test_readme_states(fact):
    assert fact in " ".join((ROOT / "README.md").read_text().split())
