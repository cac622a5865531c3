"""The machine's own addresses for the end-to-end tests that attach from off the loopback: a
module that accepts the loopback only must refuse a peer that connects from one of these."""

import subprocess


def own_address():
    """An IPv4 address of this machine that is not a loopback one, or None."""
    try:
        out = subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=5).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    for address in out.split():
        if "." in address and not address.startswith("127."):
            return address
    return None
