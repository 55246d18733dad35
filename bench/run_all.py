"""Runs every benchmark: the compiled programs in the given build folder and
every bench/*.py script, each in its own process."""
import os
import subprocess
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
build = Path(sys.argv[1]) if len(sys.argv) > 1 else None

if build and build.is_dir():
    for exe in sorted(build.iterdir()):
        if exe.is_file() and os.access(exe, os.X_OK) and exe.suffix == "" and "bench" in exe.name:
            print(f"== {exe.name}", flush=True)
            subprocess.run([str(exe)], check=True)

for script in sorted(here.glob("*.py")):
    if script.name == "run_all.py" or script.name.startswith("_"):
        continue
    print(f"== {script.name}", flush=True)
    subprocess.run([sys.executable, str(script)], check=True)
