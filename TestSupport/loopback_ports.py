"""Loopback ports for the end-to-end tests' peers, handed out as the C++ tests' FreePort hands
them out: below the kernel's ephemeral range, where no client's connection takes one meanwhile,
and in turn with every other test process of this user (the same counter file under the same
lock), so that no test running beside this one is handed the same port."""

import fcntl
import os
import socket


def _ports_in_turn():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    return (low // 2, low - 1) if low >= 4096 else None


def _next_in_turn(first, last):
    path = "/tmp/vxtest-loopback-ports-%d" % os.getuid()
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
    except OSError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            previous = int(os.pread(fd, 15, 0) or b"0")
        except ValueError:
            previous = 0
        port = previous + 1 if first <= previous < last else first
        os.ftruncate(fd, 0)
        os.pwrite(fd, str(port).encode(), 0)
        return port
    except OSError:
        return None
    finally:
        os.close(fd)  # and with it the lock


def _bindable(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    """A loopback port nobody holds at the moment of the call, for a peer started next."""
    turn = _ports_in_turn()
    if turn is not None:
        for _ in range(1000):
            port = _next_in_turn(*turn)
            if port is None:
                break
            if _bindable(port):
                return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
