"""What the benchmarks share: the programs they compare against."""

import os
import shutil
import subprocess
import sys

# The build tree the benchmarks measure unless told otherwise.
DEFAULT_BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build")


def require(name, package=None):
    """The path of program `name`, installed from Debian's `package` (default: the same name) when missing."""
    path = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin"
    found = shutil.which(name, path=path)
    if not found:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "install", "-y", "-q", package or name], check=False,
                       stdout=subprocess.DEVNULL)
        found = shutil.which(name, path=path)
    if not found:
        sys.exit(f"{name} is not installed")
    return found
