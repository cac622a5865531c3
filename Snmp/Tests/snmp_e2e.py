#!/usr/bin/env python3
"""The SNMP data provider end to end: the service host of the build tree, started on a free
loopback port over the test plugin's rich fixture, and an agent written here from the protocol's
byte examples that attaches to module 267 over the service port.

The agent gets the announcement (mask 2046), jobs 1 to 9 in order with records that match the
fixture, the progress of a logical drive whose member rebuilds (it moves as the rebuild goes on),
and, when the service stops, the notice with bit 0 of the mask. Where this machine has an address
besides the loopback ones, an attach from it (to the loopback port) is refused.

Usage: snmp_e2e.py BUILD_DIR SOURCE_DIR
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "TestSupport"))
from local_addresses import own_address  # noqa: E402
from loopback_ports import free_port  # noqa: E402

MODULE = 267
TIMEOUT = 10.0

# ---- the tagged stream ------------------------------------------------------------------------

CLOSE, WAIT_ACK, END_ACK, EVENTS, GET_EVENTS, KEEP_ALIVE, EMPTY = 0, 1, 2, 3, 4, 5, 6
REQUEST, ACK, STRING, EVENT_MASK, VERSION = 0x88, 0x90, 0x98, 0xA0, 0xA8
UINT, NEG_INT, SMALL_UINT, SMALL_NEG_INT = 0xB0, 0xB8, 0xC0, 0xE0


def number_bytes(value):
    """value in the fewest bytes (1 to 8), most significant first."""
    n = 1
    while n < 8 and value >> (8 * n):
        n += 1
    return n, value.to_bytes(n, "big")


def tagged(tag, value):
    n, data = number_bytes(value)
    return bytes([tag + n - 1]) + data


def integer(value):
    """0 is C0, 32 is B0 20, -1 is E1, -32 is B8 20."""
    if 0 <= value < 32:
        return bytes([SMALL_UINT + value])
    if value >= 32:
        return tagged(UINT, value)
    if value >= -31:
        return bytes([SMALL_NEG_INT - value])
    return tagged(NEG_INT, -value)


class ProtocolError(Exception):
    pass


class Agent:
    """One connection to the provider, attached to its module."""

    def __init__(self, port, source=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        if source:
            self.sock.bind((source, 0))
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""
        self.events_mark = False

    def attach(self):
        self.sock.sendall(MODULE.to_bytes(4, "big") + tagged(VERSION, 0x100))
        code, value = self.command()
        if code != VERSION or value & 0xFF0000:
            raise ProtocolError("attach refused: %x %x" % (code, value))

    def byte(self):
        if not self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise ProtocolError("connection closed")
            self.buffer = data
        b, self.buffer = self.buffer[0], self.buffer[1:]
        return b

    def take(self, n):
        return bytes(self.byte() for _ in range(n))

    def command(self, skip_marks=True):
        """The next item as (kind, value); events marks and keep-alive bytes are passed over."""
        while True:
            b = self.byte()
            if skip_marks and b == EVENTS:
                self.events_mark = True
                continue
            if skip_marks and b == KEEP_ALIVE:
                continue
            if b >= SMALL_NEG_INT:
                return SMALL_NEG_INT, b - SMALL_NEG_INT
            if b >= SMALL_UINT:
                return SMALL_UINT, b - SMALL_UINT
            if b < 8:
                return b, 0
            kind, n = b & 0xF8, (b & 7) + 1
            return kind, int.from_bytes(self.take(n), "big")

    def read_int(self):
        kind, value = self.command()
        if kind in (SMALL_UINT, UINT):
            return value
        if kind in (SMALL_NEG_INT, NEG_INT):
            return -value
        raise ProtocolError("integer expected, %x received" % kind)

    def read_text(self):
        kind, length = self.command()
        if kind == EMPTY:
            return ""
        if kind != STRING:
            raise ProtocolError("text expected, %x received" % kind)
        return self.take(length).split(b"\0")[0].decode("latin-1")

    def wait_notice(self, timeout=TIMEOUT):
        """True once an events mark has arrived."""
        deadline = time.monotonic() + timeout
        while not self.events_mark:
            if self.buffer:
                b = self.byte()
                if b == EVENTS:
                    self.events_mark = True
                elif b != KEEP_ALIVE:
                    raise ProtocolError("unexpected byte %x between requests" % b)
                continue
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return False
            finally:
                self.sock.settimeout(TIMEOUT)
            if not data:
                raise ProtocolError("connection closed")
            self.buffer += data
        return True

    def mask(self):
        """The change mask after a notice."""
        if not self.wait_notice():
            raise ProtocolError("no notice")
        self.sock.sendall(bytes([GET_EVENTS]))
        kind, value = self.command()
        if kind != EVENT_MASK:
            raise ProtocolError("event mask expected, %x received" % kind)
        self.events_mark = False
        return value

    def job(self, code, *items):
        """Sends request code with the agent's MIB version and the items; the answer code."""
        self.sock.sendall(tagged(REQUEST, code) + integer(1) + b"".join(integer(i) for i in items)
                          + bytes([WAIT_ACK]))
        kind, ack = self.command()
        if kind != ACK:
            raise ProtocolError("acknowledgement expected, %x received" % kind)
        if ack == 1 and self.read_int() != 1:
            raise ProtocolError("provider's MIB version is not 1")
        return ack

    def end(self):
        kind, _ = self.command()
        if kind != END_ACK:
            raise ProtocolError("end of answer expected, %x received" % kind)

    def close(self):
        try:
            self.sock.sendall(bytes([CLOSE]))
        except OSError:
            pass
        self.sock.close()


# ---- the records, field by field in the order they travel --------------------------------------

N, T, U = "int", "text", "uint64"
STATUS = [("LogicalDrives", N), ("PhysicalDevices", N), ("Controllers", N), ("Overall", N)]
CONTROLLER = [("Nr", N), ("ModelName", T), ("ManufacturerName", T), ("BusLocation", T),
              ("BusLocationText", T), ("HardwareRevision", T), ("FirmwareRevision", T),
              ("BiosRevision", T), ("NumberChannels", N), ("MaxChannelInUse", N),
              ("NumberPhysDisks", N), ("NumberLogicalDrives", N), ("CacheSize", N),
              ("BBUStatus", N), ("Status", N), ("Interface", N), ("BusLocationSegment", N),
              ("BusLocationBus", N), ("BusLocationDevice", N), ("BusLocationFunction", N),
              ("BusLocationSlot", N), ("SerialNo", T), ("DriverName", T), ("DriverRevision", T),
              ("BBUStatusEx", N), ("DisplayName", T), ("HostName", T), ("UEFIDriverRevision", T)]
LOGICAL_DRIVE = [("CtrlNr", N), ("Nr", N), ("ArraySize", N), ("TotalSize", N), ("RaidLevel", N),
                 ("RaidLevelStr", T), ("StripeSize", N), ("WriteMode", N), ("Status", N),
                 ("Name", T), ("ArraySizeMB", N), ("TotalSizeMB", N), ("OSDeviceName", T),
                 ("ReadMode", N), ("CacheMode", N), ("DiskCacheMode", N), ("InitStatus", N),
                 ("StatusEx", N), ("DisplayName", T)]
CONTENTS = [("CtrlNr", N), ("LogicalDriveNr", N), ("Nr", N), ("Channel", N), ("Target", N),
            ("LUN", N), ("Idx", N), ("SpanNr", N)]
DEVICE = [("CtrlNr", N), ("Channel", N), ("Target", N), ("LUN", N), ("ModelName", T),
          ("VendorName", T), ("FirmwareRevision", T), ("Capacity", N), ("MaxTransferRate", N),
          ("Type", N), ("ConfiguredDisk", N), ("ForeignConfig", N), ("Interface", N),
          ("Errors", N), ("NrBadBlocks", N), ("SmartStatus", N), ("Status", N),
          ("SerialNumber", T), ("Idx", N), ("StatusEx", N), ("CapacityMB", N),
          ("EnclosureNumber", N), ("Slot", N), ("DisplayName", T), ("PowerStatus", N),
          ("MediaType", N), ("SSDPowerOnHours", N), ("SSDRatedWriteEndurance", N),
          ("SSDRemainingReservedSpace", N), ("SSDEstimatedLifetime", T),
          ("SSDTotalDataWritten", T)]
EVENT = [("Message", N)] + [("PlaceHolder%d" % i, T) for i in range(1, 7)] + \
        [("HostName", T), ("TimeStamp", U)]


def read_record(agent, fields):
    return {name: agent.read_text() if kind == T else agent.read_int() for name, kind in fields}


def read_table(agent, fields):
    count = agent.read_int()
    return [read_record(agent, fields) for _ in range(max(count, 0))]


def fetch(agent, job, read):
    if agent.job(job) != 1:
        raise ProtocolError("job %d refused" % job)
    value = read()
    agent.end()
    return value


def progress(agent, adapter, drive):
    if agent.job(11, adapter, drive) != 1:
        raise ProtocolError("job 11 refused")
    value = agent.read_int()
    agent.end()
    return value


# ---- the service --------------------------------------------------------------------------------

def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def install(build, source, root, port):
    os.makedirs(os.path.join(root, "bin"))
    os.makedirs(os.path.join(root, "DBG"))
    # A copy, so that the host finds its install tree beside itself.
    shutil.copy2(os.path.join(build, "vxservice"), root)
    for library in ("vxloader", "vxbase", "vxbasex", "vxstore", "vxcore", "vxplugin", "vxsnmpsrc"):
        os.symlink(os.path.join(build, "bin", library + ".so"),
                   os.path.join(root, "bin", library + ".so"))
    shutil.copy2(os.path.join(build, "bin", "plgtest.so"), os.path.join(root, "bin"))
    settings = []
    with open(os.path.join(source, "Dispatcher", "Install", "vxloader.ini")) as shipped:
        for line in shipped:
            if line.startswith("Port="):
                line = "Port=%d\nDefaultComputerName=localhost\n" % port
            elif line.startswith("Modules="):
                line = "Modules=vxstore,vxcore,vxsnmpsrc\n"
            settings.append(line)
    with open(os.path.join(root, "bin", "vxloader.ini"), "w") as out:
        out.writelines(settings)
    with open(os.path.join(root, "bin", "vxcore.ini"), "w") as out:
        out.write("[Libraries]\nLibrary=plgtest\n")
    with open(os.path.join(root, "DBG", "trace.ini"), "w") as out:
        out.write("[Trace]\n")
    with open(os.path.join(root, "Velmaris Corvane Start.url"), "w") as out:
        out.write("[InternetShortcut]\nURL=https://localhost:%d/\n" % port)
    # The rich fixture, with the failed member of the RAID-5 drive rebuilding: 1 % every 2 s.
    with open(os.path.join(source, "plgtest", "Tests", "data", "rich.json")) as fixture:
        state = json.load(fixture)
    state["progressStep"] = 1
    state["progressIntervalMs"] = 2000
    for drive in state["adapters"][0]["physicalDrives"]:
        if drive["id"] == 14:
            drive["status"] = "VAL_REBUILDING"
            drive["rebuildProgress"] = 0
    with open(os.path.join(root, "bin", "plgtest.json"), "w") as out:
        json.dump(state, out)
    return state


def attached(port, deadline):
    """An agent attached to a provider that has read the core's controllers."""
    while True:
        agent = None
        try:
            agent = Agent(port)
            agent.attach()
            if agent.mask() == 2046 and fetch(agent, 3, agent.read_int) == 2:
                return agent
        except (OSError, ProtocolError):
            pass
        if agent:
            agent.close()
        if time.monotonic() > deadline:
            raise ProtocolError("the provider did not serve the fixture's controllers in time")
        time.sleep(0.2)


class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def equal(self, what, got, expected):
        if got == expected:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED %s: %r, expected %r" % (what, got, expected), flush=True)

    def true(self, what, value):
        self.equal(what, bool(value), True)


def run(build, source):
    checks = Checks()
    work = tempfile.mkdtemp(prefix="vxsnmp-e2e.")
    root = os.path.join(work, "root")
    port = free_port()
    state = install(build, source, root, port)
    log = open(os.path.join(work, "service.log"), "w")
    # LeakSanitizer's tracer crashes now and then at the exit of a service whose HTTP library
    # threads are still winding down, which turns a clean stop into exit code 1.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    service = subprocess.Popen([os.path.join(root, "vxservice")], cwd=root, stdout=log,
                               stderr=subprocess.STDOUT, preexec_fn=die_with_parent, env=env)
    try:
        agent = attached(port, time.monotonic() + 120)
        checks.true("attached", True)

        status = fetch(agent, 1, lambda: read_record(agent, STATUS))
        checks.equal("status", status,
                     {"LogicalDrives": 2, "PhysicalDevices": 2, "Controllers": 1, "Overall": 2})
        controllers = fetch(agent, 2, lambda: read_table(agent, CONTROLLER))
        adapters = state["adapters"]
        checks.equal("controller names", [c["DisplayName"] for c in controllers],
                     [a["name"] for a in adapters])
        checks.equal("controller serial numbers", [c["SerialNo"] for c in controllers],
                     [a["serialNumber"] for a in adapters])
        checks.equal("controller models", [c["ModelName"] for c in controllers],
                     [a["product"] for a in adapters])
        checks.equal("bus locations", [c["BusLocation"] for c in controllers],
                     ["PCI:Bus=%d&Device=%d&Function=%d" % tuple(a["pci"][1:]) for a in adapters])
        checks.equal("disks per controller", [c["NumberPhysDisks"] for c in controllers],
                     [len(a["physicalDrives"]) for a in adapters])
        checks.equal("controller count", fetch(agent, 3, agent.read_int), 2)
        drives = fetch(agent, 4, lambda: read_table(agent, LOGICAL_DRIVE))
        expected_drives = [(n + 1, d["name"], d["number"] + 1, d["sizeMB"])
                           for n, a in enumerate(adapters) for d in a["logicalDrives"]]
        checks.equal("logical drives",
                     [(d["CtrlNr"], d["Name"], d["Nr"], d["ArraySizeMB"]) for d in drives],
                     expected_drives)
        checks.equal("levels", [d["RaidLevelStr"] for d in drives], ["RAID-1", "RAID-5", "RAID-0"])
        checks.equal("drive states", [d["Status"] for d in drives], [2, 3, 2])
        checks.equal("logical drive count", fetch(agent, 5, agent.read_int), 3)
        devices = fetch(agent, 6, lambda: read_table(agent, DEVICE))
        checks.equal("device serial numbers", [d["SerialNumber"] for d in devices],
                     [p["serialNumber"] for a in adapters for p in a["physicalDrives"]])
        checks.equal("device indexes", [d["Idx"] for d in devices],
                     [p["id"] for a in adapters for p in a["physicalDrives"]])
        checks.equal("rebuilding member", devices[4]["Status"], 6)
        checks.equal("device count", fetch(agent, 7, agent.read_int), 12)
        rows = fetch(agent, 8, lambda: read_table(agent, CONTENTS))
        expected_rows = [(n + 1, d["number"] + 1, m) for n, a in enumerate(adapters)
                         for d in a["logicalDrives"] for m in d["drives"]]
        checks.equal("contents", [(r["CtrlNr"], r["LogicalDriveNr"], r["Idx"]) for r in rows],
                     expected_rows)
        events = fetch(agent, 9, lambda: [read_record(agent, EVENT)
                                          for _ in range(agent.read_int())])
        checks.true("events are records", all(isinstance(e["Message"], int) for e in events))
        checks.equal("unknown job", agent.job(10), 0)
        agent.end()

        # The RAID-5 drive's member rebuilds: its progress moves. A session keeps an answer for
        # 60 s, so each later look is a connection of its own.
        first = progress(agent, 1, 2)
        checks.true("progress while rebuilding (%d)" % first, 0 <= first < 100)
        checks.equal("progress of an idle drive", progress(agent, 1, 1), 100)
        moved = first
        deadline = time.monotonic() + 60
        while moved <= first and time.monotonic() < deadline:
            time.sleep(0.5)
            other = attached(port, deadline)
            moved = progress(other, 1, 2)
            other.close()
        checks.true("progress moves (%d after %d)" % (moved, first), moved > first)

        own = own_address()
        if own:
            refused = Agent(port, source=own)
            try:
                refused.attach()
                checks.true("attach from %s refused" % own, False)
            except (OSError, ProtocolError):
                checks.true("attach from %s refused" % own, True)
            refused.close()
        else:
            print("No address besides the loopback ones: the refusal of a remote attach is "
                  "left to the dispatcher's and the provider's own tests.", flush=True)

        # The service stops: the agent is told with bit 0 of the mask.
        service.send_signal(signal.SIGTERM)
        mask = 0
        deadline = time.monotonic() + 60
        while not mask & 1 and time.monotonic() < deadline:
            mask = agent.mask() if agent.wait_notice(deadline - time.monotonic()) else 0
        checks.equal("mask at stop has bit 0", mask & 1, 1)
        agent.close()
        checks.equal("service exit code", service.wait(timeout=120), 0)
    except (OSError, ProtocolError, subprocess.TimeoutExpired) as error:
        checks.failed += 1
        print("FAILED: %s" % error, flush=True)
    finally:
        if service.poll() is None:
            service.kill()
            service.wait()
        log.close()
        if checks.failed:
            with open(os.path.join(work, "service.log")) as out:
                print(out.read()[-4000:])
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
