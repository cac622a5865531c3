#!/usr/bin/env python3
"""The service on real (emulated) hardware: a KVM guest with an AHCI controller carrying two SATA
disks and two NVMe controllers on hot-plug ports, driven through the kernel's own drivers.

The guest boots Debian's kernel with an initramfs made here from busybox, the install tree of the
build (cmake --install into a staging folder) and the shared libraries they need. Its init starts
the service with the installed settings and then serves a control line on its second serial port:
each line the test sends is run by the guest's shell and answered with its output and an end mark.
QEMU's monitor (QMP) sets a critical-warning bit on an NVMe drive and removes and adds an NVMe
controller. The SATA disks are taken out through the guest kernel's SCSI layer (QEMU's AHCI ports
take no hot-plug) and stay away over two starts of the service, the second after a kill -9, and
over the NVMe plugin's scans; each comes back with its address and disk number. The records of ids
and numbers damaged between a stop and a start are told and every drive keeps its address and disk
number; a controller added while the disk numbers cannot be written (made immutable) is listed
once its number is written, also across a kill -9, and keeps it across a kill -9. Every listed value
of every disk is compared with what the disk itself reports in the guest (smartctl's identity of the
SATA disks, nvme-cli's Identify Controller and Namespace, the kernel's partitions, which REST lists),
and an NVMe controller taken out while the service is stopped is told missing at the next start by
what tells it apart. A boot where an NVMe controller moved to another slot while a SATA disk was
taken out keeps the controller's unique id (its serial's), address and REST id, and still tells the
disk missing. The test reads what
the service reports as an administrator does: objects and properties with the command line front
end vxshell inside the guest ("vxshell -l all", "vxshell -g" of single properties), events from the
core's event log file, and the REST ids of the adapters from the rows of the object database that
REST answers from (copied out of the guest): an NVMe controller put where another one was takes a
REST id of its own.

Exit code 77 (skipped) when /dev/kvm, QEMU, the kernel image or busybox is not there.
The guest runs under KVM when KVM can be opened and runs guest code (a HLT, at once); where /dev/kvm
is there but cannot be used so, it runs under QEMU's own emulator instead, saying so. A loaded host
only slows the guest down: only a KVM guest that prints no kernel line within two minutes is run
again under the emulator. That is a nested KVM that runs the probe's HLT but a real guest at a
crawl (on one such host the guest passed the firmware and then sat in the kernel's decompressor for
minutes); no probe short of timing one tells it from a KVM that runs guests at speed. Under a
working KVM the first kernel line comes in a second or two, so a slow start never leads there.
VX_E2E_ACCEL=kvm or =tcg chooses one, and then there is no fallback.
The guest is killed when this program ends in any way, also by SIGKILL (parent-death signal).

Usage: qemu-e2e.py BUILD_DIR
"""
import base64
import ctypes
import fcntl
import glob
import json
import mmap
import os
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

SKIP = 77
QEMU = shutil.which("qemu-system-x86_64")
BUSYBOX = "/bin/busybox"
ROOT = "/opt/vx"  # the install tree inside the guest
SHELL = ROOT + "/vxshell"
EVENT_LOG = ROOT + "/storage/RAIDLog.xml"  # the core's event log file, default settings
DATABASE = ROOT + "/vxstore.db"  # the object database, whose rows REST answers from
MIB = 1 << 20

# What QEMU is given. QEMU's NVMe controller lets only the serial number be chosen; its model
# number is fixed and its firmware revision is QEMU's version (read through QMP below).
# A SATA disk's rotation rate is what its IDENTIFY word 217 reports (0: none, 1: a medium that does
# not rotate); its model begins with a maker's word or not; partitions (start and size in sectors)
# are written into the images before the guest starts, a disk without them stays free ("Available").
SATA_DISKS = [
    {"id": "sata0", "bus": "ide.0", "model": "VXE2E SATA DISK A", "serial": "VXSA0001", "ver": "FWA1",
     "mib": 64, "rotation": 0, "vendor": None, "partitions": []},
    {"id": "sata1", "bus": "ide.1", "model": "WDC WD5000AAKX-00ERMA0", "serial": "VXSB0002", "ver": "FWB2",
     "mib": 96, "rotation": 7200, "vendor": "WDC", "partitions": [(2048, 32768), (34816, 40960)]},
    {"id": "sata2", "bus": "ide.2", "model": "KINGSTON SA400S37240G", "serial": "VXSC0003", "ver": "FWC3",
     "mib": 80, "rotation": 1, "vendor": "KINGSTON", "partitions": [(2048, 8192), (10240, 8192), (18432, 8192)]},
]
NVME_MODEL = "QEMU NVMe Ctrl"
NVME_DRIVES = [
    {"id": "nvme0", "port": "rp1", "serial": "VXNVME0001", "mib": 128, "partitions": [(2048, 65536)]},
    {"id": "nvme1", "port": "rp2", "serial": "VXNVME0002", "mib": 160,
     "partitions": [(2048, 20480), (22528, 20480), (43008, 20480), (63488, 20480)]},
]
NVME_HOTADD = {"id": "nvme2", "port": "rp2", "serial": "VXNVME0003", "mib": 192, "partitions": []}
# Added while the disk numbers cannot be written.
NVME_UNNUMBERED = {"id": "nvme3", "port": "rp3", "serial": "VXNVME0004", "mib": 224, "partitions": []}
# Added while one file of the disk numbers cannot be written; removed while the service is stopped.
NVME_ONE_FILE = {"id": "nvme4", "port": "rp4", "serial": "VXNVME0005", "mib": 256, "partitions": []}
# rp5 stays free until a boot moves a controller there.
ROOT_PORTS = ["rp1", "rp2", "rp3", "rp4", "rp5"]
MOVED_TO = "rp5"

# The titles of the objects in vxshell's list, and the event numbers the checks look for.
DRIVE_TITLE = "Disk"
# A SATA drive's figures that only its own reports give (QEMU's disks report none of them).
UNKNOWN_UNLESS_REPORTED = ["Power on hours", "Remaining reserve space", "Rated write endurance",
                           "Total data written"]
ADAPTER_TITLE = "PCI Express adapter"
# The KVM interface that tells whether KVM runs a guest here (linux/kvm.h).
KVM_GET_API_VERSION = 0xAE00
KVM_CREATE_VM = 0xAE01
KVM_GET_VCPU_MMAP_SIZE = 0xAE04
KVM_CREATE_VCPU = 0xAE41
KVM_SET_USER_MEMORY_REGION = 0x4020AE46
KVM_RUN = 0xAE80
KVM_API_VERSION = 12
KVM_EXIT_HLT = 5

# The SATA plugin's poll interval while its disks come and go, in seconds.
SATA_POLL = 5

EVT_NEAR_WEARING_OUT = "10968"
EVT_ADAPTER_ADDED = "11093"
EVT_ADAPTER_REMOVED = "11094"
EVT_RECORD_DAMAGED = "11119"
EVT_RECORD_NOT_WRITTEN = "11120"
EVT_PD_MISSING_AFTER_REBOOT = "10476"
EVT_PD_APPEARED_AFTER_REBOOT = "10478"
EVT_CTRL_MISSING_AFTER_REBOOT = "10526"
EVT_CTRL_APPEARED_AFTER_REBOOT = "10527"

# The disks' own reports in the guest, read beside the service (Debian's smartmontools and nvme-cli,
# copied into the guest with the PCI ID list that names a PCI vendor id, as lspci reads it).
SMARTCTL = "/usr/sbin/smartctl"
NVME_CLI = "/usr/sbin/nvme"
PCI_IDS = "/usr/share/misc/pci.ids"

# The records of ids and numbers the service keeps beside its snapshots, and e2fsprogs' chattr
# (copied into the guest), which makes a file immutable.
STORAGE = ROOT + "/storage"
DISK_NUMBERS = STORAGE + "/diskNumbers.txt"
CHATTR = "/usr/bin/chattr"

# The disks' drivers, and the socket diagnostics by which the command provider learns which local
# account is at the other end of vxshell's connection (a module in Debian's kernel, which the guest
# cannot load on demand: it has no modprobe of its own).
KERNEL_MODULES = ["ahci", "sd_mod", "nvme", "tcp_diag"]
# A bound against a guest that hangs before its kernel prints its first line, in seconds, by
# accelerator (under KVM that line comes within a second or two on an idle host).
KERNEL_START_LIMIT = {"kvm": 120, "tcg": 600}
# The core's loggers write what came in once per pass, every PollInterval (2 s by default).
CORE_LOG_PASS = 2
# What the guest's own work between a plugin's poll and the front end's answer may add to a wait,
# in seconds, by accelerator: under QEMU's emulator the guest runs many times slower than under KVM,
# and slower still while the host is busy. The waits are bounds against a hang; how fast the service
# reacted is measured on the guest's own clock (POLL_WORK).
GUEST_SLACK = {"kvm": 5, "tcg": 60}
# What one poll of a plugin may take in the guest, in seconds, beyond its interval.
POLL_WORK = {"kvm": 2, "tcg": 10}
# How long the guest may take to answer one command line, in seconds.
ANSWER_LIMIT = {"kvm": 30, "tcg": 120}
# The accelerator the guest runs under (set when it starts).
accel = "kvm"


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def skip(reason):
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIP)


class Failure(Exception):
    pass


class NotReady(Failure):
    """vxshell's answer while the core has not ended its first pass over the plugins."""


# vxshell's exit code for "Database not yet initialized.".
EXIT_DB_NOT_READY = 20


def check(condition, text):
    if not condition:
        raise Failure(text)
    log(f"ok: {text}")


# ---------------------------------------------------------------------------------------------
# The initramfs


def newest_kernel():
    kernels = sorted(glob.glob("/boot/vmlinuz-*"), key=os.path.getmtime)
    for kernel in reversed(kernels):
        release = kernel[len("/boot/vmlinuz-"):]
        if os.path.isdir(f"/lib/modules/{release}") and os.access(kernel, os.R_OK):
            return kernel, release
    return None, None


def module_load_order(release, names):
    """The module files to load, dependencies first, from the release's modules.dep."""
    base = f"/lib/modules/{release}"
    depends = {}
    with open(f"{base}/modules.dep") as dep:
        for line in dep:
            path, _, rest = line.partition(":")
            depends[path] = rest.split()
    by_name = {}
    for path in depends:
        name = os.path.basename(path).split(".ko")[0].replace("-", "_")
        by_name[name] = path
    order = []

    def visit(path):
        if path in order:
            return
        for needed in depends[path]:
            visit(needed)
        order.append(path)

    for name in names:
        visit(by_name[name])
    return [f"{base}/{path}" for path in order]


def elf_files(folder):
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as handle:
                if handle.read(4) == b"\x7fELF":
                    yield path


def shared_libraries(binaries, inside):
    """Every library the binaries load, as resolved on this machine, outside the folder inside."""
    libraries = set()
    for binary in binaries:
        result = subprocess.run(["ldd", binary], capture_output=True, text=True)
        for line in result.stdout.splitlines():
            match = re.search(r"(/\S+)\s+\(0x", line)
            if match and not os.path.realpath(match.group(1)).startswith(inside):
                libraries.add(match.group(1))
    return libraries


def copy_into(image, path):
    """Copies a host file to the same path in the image, following links."""
    target = image + path
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if not os.path.exists(target):
        shutil.copy2(os.path.realpath(path), target)


INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
hostname vxguest
ip link set lo up
for module in $(cat /etc/modules.order); do insmod "$module"; done
echo "E2E-GUEST: modules loaded"
# The disks appear asynchronously; wait a bounded time for all of them.
n=0
while [ $n -lt 100 ] && [ "$(ls /sys/block | grep -c -E '^(sd|nvme)')" -lt @DISKS@ ]; do
  sleep 0.1; n=$((n + 1))
done
ls /sys/block
cd @ROOT@
export ASAN_OPTIONS=detect_leaks=0
./vxservice > /tmp/vxservice.out 2>&1 &
echo "E2E-GUEST: service started"
# Each line is "<number> <command>"; the answer ends with the number and the exit code. Each
# command runs in a shell of its own, which may end in any way (a syntax error, an exit) without
# ending init, and reads nothing of the control line.
exec 0<>/dev/ttyS1 1>&0 2>&0
stty raw -echo
while IFS= read -r line; do
  sh -c "${line#* }" </dev/null
  echo "@@E2E-END ${line%% *} $?"
done
poweroff -f
"""


def build_initramfs(build, work, release):
    staging = os.path.join(work, "stage")
    image = os.path.join(work, "image")
    subprocess.run(["cmake", "--install", build, "--prefix", staging], check=True,
                   stdout=subprocess.DEVNULL)
    for program in ["vxservice", "vxshell"]:
        if not os.path.exists(os.path.join(staging, program)):
            raise Failure(f"the install tree holds no {program}")
    shutil.copytree(staging, image + ROOT, symlinks=True)
    binaries = list(elf_files(image + ROOT))
    # Debug sections only make the image larger.
    subprocess.run(["strip", "--strip-debug"] + binaries, check=True)
    # libcurl and libldap are opened by name when first used, so ldd of the binaries need not list
    # them; what they need comes with them.
    opened = glob.glob("/lib/x86_64-linux-gnu/libcurl.so.4") + glob.glob(
        "/lib/x86_64-linux-gnu/libldap-*.so.?")
    tools = [CHATTR, SMARTCTL, NVME_CLI]
    libraries = shared_libraries(binaries + opened + tools, image + ROOT)
    libraries.update(opened)
    libraries.update(tools)
    libraries.add(PCI_IDS)
    # Loaded by name at run time, so ldd does not list them.
    for pattern in ["/lib/x86_64-linux-gnu/libnss_files.so.2", "/lib/x86_64-linux-gnu/libgcc_s.so.1",
                    "/lib/x86_64-linux-gnu/libnss_dns.so.2"]:
        libraries.update(glob.glob(pattern))
    for library in libraries:
        copy_into(image, library)
    for folder in ["bin", "proc", "sys", "dev", "tmp", "etc", "usr/bin", "usr/sbin", "root"]:
        os.makedirs(os.path.join(image, folder), exist_ok=True)
    shutil.copy2(BUSYBOX, os.path.join(image, "bin/busybox"))
    modules = []
    for module in module_load_order(release, KERNEL_MODULES):
        copy_into(image, module)
        modules.append(module)
    with open(os.path.join(image, "etc/modules.order"), "w") as order:
        order.write("\n".join(modules) + "\n")
    files = {
        "etc/passwd": "root:x:0:0:root:/root:/bin/sh\n",
        "etc/group": "root:x:0:\n",
        "etc/hosts": "127.0.0.1 localhost vxguest\n::1 localhost\n",
        "etc/nsswitch.conf": "passwd: files\ngroup: files\nhosts: files\n",
        "init": INIT.replace("@ROOT@", ROOT).replace(
            "@DISKS@", str(len(SATA_DISKS) + len(NVME_DRIVES))),
    }
    for name, text in files.items():
        with open(os.path.join(image, name), "w") as handle:
            handle.write(text)
    os.chmod(os.path.join(image, "init"), 0o755)
    archive = os.path.join(work, "initramfs.cpio.gz")
    entries = subprocess.run(["find", "."], cwd=image, capture_output=True, check=True).stdout
    with open(archive, "wb") as out:
        cpio = subprocess.Popen(["busybox", "cpio", "-o", "-H", "newc"], cwd=image,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        gzip = subprocess.Popen(["gzip", "-1"], stdin=cpio.stdout, stdout=out)
        cpio.stdout.close()
        cpio.communicate(entries)
        gzip.wait()
    shutil.rmtree(image)
    log(f"initramfs {os.path.getsize(archive) // MIB} MiB")
    return archive


# ---------------------------------------------------------------------------------------------
# The guest and its two channels


class Qmp:
    def __init__(self, path, deadline):
        self.sock = connect_unix(path, deadline)
        self.file = self.sock.makefile("rw")
        self.events = []
        self._read()  # the greeting
        self.execute("qmp_capabilities")

    def _read(self, timeout=30):
        self.sock.settimeout(timeout)
        line = self.file.readline()
        if not line:
            raise Failure("QMP closed")
        return json.loads(line)

    def execute(self, command, **arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            message = self._read()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise Failure(f"QMP {command}: {message['error']}")
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, limit):
        end = time.monotonic() + limit
        while True:
            for event in self.events:
                if event["event"] == name:
                    self.events.remove(event)
                    return event
            left = end - time.monotonic()
            if left <= 0:
                raise Failure(f"no QMP event {name} within {limit} s")
            try:
                message = self._read(left)
            except socket.timeout:
                continue
            if "event" in message:
                self.events.append(message)


def connect_unix(path, deadline):
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise Failure(f"cannot connect to {path}")
            time.sleep(0.05)


class Control:
    """The guest's shell on its second serial port: one command per line, answered up to the
    end mark with the command's exit code."""

    def __init__(self, path, deadline):
        self.sock = connect_unix(path, deadline)
        self.buffer = b""
        self.number = 0

    def run(self, command, limit=None):
        limit = limit or ANSWER_LIMIT[accel]
        self.number += 1
        try:
            self.sock.sendall(f"{self.number} {command}\n".encode())
        except OSError as error:
            raise Failure(f"the guest's control line broke: {error}")
        end = time.monotonic() + limit
        mark = re.compile(rb"@@E2E-END %d (\d+)\r?\n" % self.number)
        while True:
            match = mark.search(self.buffer)
            if match:
                output = self.buffer[:match.start()].decode(errors="replace").replace("\r", "")
                self.buffer = self.buffer[match.end():]
                return int(match.group(1)), output
            left = end - time.monotonic()
            if left <= 0:
                raise Failure(f"the guest did not answer {command!r} within {limit} s")
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError as error:
                # QEMU resets the line when it ends with lines of ours still unread: the guest is
                # gone, and its console says why.
                raise Failure(f"the guest's control line broke: {error}")
            if not data:
                raise Failure("the guest's control line closed")
            self.buffer += data


def write_partition_table(image, partitions):
    """An MBR of primary Linux partitions (start and size in 512-byte sectors) at the image's start,
    as fdisk writes one; none for an empty list."""
    if not partitions:
        return
    table = bytearray(512)
    for index, (start, size) in enumerate(partitions):
        # status, CHS start (unused: LBA), type 83h, CHS end (unused), LBA start, sector count
        struct.pack_into("<B3sB3sII", table, 446 + 16 * index, 0, b"\xfe\xff\xff", 0x83,
                         b"\xfe\xff\xff", start, size)
    table[510:512] = b"\x55\xaa"
    image.seek(0)
    image.write(table)


def kill_with_parent():
    # The guest dies with this program, however it ends.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


# ---------------------------------------------------------------------------------------------
# What the service reports, as its administrator sees it: objects and properties through the
# command line front end, events in the core's event log file. The one place that reads it.

# An object's line in a list: "<module>/<index>: <title>", then its details indented below it.
OBJECT_LINE = re.compile(r"^\s*(\d+/\d+): (.*)$")
PROPERTY_LINE = re.compile(r"^\s+([^:]+): (.*)$")


class ServiceView:
    def __init__(self, control):
        self.control = control

    def shell(self, *words):
        rc, output = self.control.run(" ".join([SHELL] + [shlex.quote(word) for word in words]))
        if rc != 0:
            kind = NotReady if rc == EXIT_DB_NOT_READY else Failure
            raise kind(f"vxshell {' '.join(words)} failed ({rc}): {output}")
        return output

    def objects(self):
        """Every object of "vxshell -l all": address, title and the properties it lists."""
        objects = []
        for line in self.shell("-l", "all").splitlines():
            match = OBJECT_LINE.match(line)
            if match:
                objects.append({"address": match.group(1), "title": match.group(2), "properties": {}})
                continue
            match = PROPERTY_LINE.match(line)
            if match and objects:
                # A settable property's value ends in ", settable".
                value = match.group(2)
                objects[-1]["properties"][match.group(1)] = value.removesuffix(", settable")
        return objects

    def get(self, address, word):
        """One property's value as "vxshell -g" reads it through the core at that moment."""
        return self.shell("-g", address, word).strip()

    def events(self):
        """The core's event log file: one element "Event" per line, oldest first."""
        rc, output = self.control.run(f"cat {EVENT_LOG}")
        if rc != 0:
            return []
        events = []
        for line in output.splitlines():
            if line.startswith("<Event "):
                try:
                    events.append(ElementTree.fromstring(line).attrib)
                except ElementTree.ParseError:
                    # The core appends in place: a read in the middle of its pass can meet the
                    # last line half written; the next read finds it whole.
                    continue
        return events


def database_rows(control, query):
    """The rows of a query on a copy of the guest's object database and its log, the rows REST
    answers from."""
    with tempfile.TemporaryDirectory() as folder:
        for suffix in ("", "-wal"):
            rc, output = control.run(f"test ! -e {DATABASE}{suffix} || base64 {DATABASE}{suffix}")
            if rc != 0:
                raise Failure(f"the guest's {DATABASE}{suffix} could not be read: {output}")
            with open(os.path.join(folder, "vxstore.db" + suffix), "wb") as copy:
                copy.write(base64.b64decode("".join(output.split())))
        connection = sqlite3.connect(os.path.join(folder, "vxstore.db"))
        try:
            return list(connection.execute(query))
        finally:
            connection.close()


def rest_adapter_ids(control, column="GLOBAL_ADAPTER_NUMBER"):
    """The REST id of each adapter by its serial number: its row's global adapter number, as REST
    reads it (/api/v1/adapters/{id}); or another column of its row."""
    return {serial: number for number, serial in
            database_rows(control, f"SELECT {column}, SERIAL_NUMBER FROM Adapter")}


def rest_partitions(control):
    """The partitions REST lists of each drive (/api/v1/adapters/{aid}/pds/{pid}/partitions), by the
    drive's serial number: start and length in sectors, in order."""
    partitions = {}
    for serial, offset, length in database_rows(
            control, "SELECT d.SERIAL_NUMBER, p.OFFSET, p.LENGTH FROM Partition p JOIN PhysicalDisk d "
                     "ON p.PD_UNIQUE_ID = d.UNIQUE_ID ORDER BY p.OFFSET"):
        partitions.setdefault(serial, []).append((offset, length))
    return partitions


def wait_for(what, probe, limit, step=1.0):
    """Probes until the probe gives a value. It fails when a probe that began after the limit
    gives none: the state was still missing then, however long the guest took to answer."""
    end = time.monotonic() + limit
    while True:
        began = time.monotonic()
        value = probe()
        if value:
            return value
        if began > end:
            raise Failure(f"{what}: not within {limit:.0f} s")
        time.sleep(step)


def with_serial(objects, serial):
    """The objects that list the serial number."""
    return [item for item in objects if item["properties"].get("Serial number") == serial]


def of_kind(objects, serial, title):
    for item in with_serial(objects, serial):
        if item["title"].startswith(title):
            return item
    return None


def model(listed):
    """A drive's model as vendor and product together, and its product alone, as its listing shows
    them (a drive that reports no vendor lists none)."""
    vendor, product = listed.get("Vendor", ""), listed.get("Product", "")
    return " ".join(part for part in (vendor, product) if part), product


def leading_number(text):
    """The number of a size or time as vxshell prints it ("64 MB")."""
    match = re.match(r"(\d+)", text)
    return int(match.group(1)) if match else None


def adapter_names(adapter, serial):
    """The names an NVMe adapter goes by: the NVMe plugin names it after the number the core gave
    it when the core hands out the numbers, and after its serial number at each poll, so an event
    may carry either form whichever the list showed."""
    name = adapter["properties"]["Name"]
    return {name, name.rsplit(" (", 1)[0] + f" ({serial})"}


def new_events(view, since, event_id, sources):
    """The events of that number from one of those sources (an adapter's names) after the first
    since."""
    return [event for event in view.events()[since:]
            if event.get("EventID") == event_id and event.get("Source") in sources]


def poll_interval(view, objects):
    """The NVMe plugin's poll interval in seconds, as its object states it."""
    plugins = [item for item in objects if item["title"].startswith("Plugin")
               and "nvme" in item["title"].lower()]
    if len(plugins) != 1:
        raise Failure(f"no single NVMe plugin object in {[item['title'] for item in objects]}")
    return leading_number(view.get(plugins[0]["address"], "poll_interval"))


def sata_shown(objects, disk):
    """What vxshell shows of a SATA disk's identity: its address, its disk number and its name,
    which ends in the number; None while it is not listed."""
    item = of_kind(objects, disk["serial"], DRIVE_TITLE)
    if not item:
        return None
    return item["address"], item["properties"].get("Device number"), item["properties"].get("Name")


def take_out_sata(control, disk):
    """Takes the SATA disk (found by its size) out of the guest as a pull does: QEMU's AHCI ports
    take no hot-plug, so the kernel deletes the disk's SCSI device. Answers the disk's SCSI host,
    whose scan finds it again."""
    rc, out = control.run(f'for d in /sys/block/sd*; do if [ "$(cat $d/size)" = {disk["mib"] * 2048} ]; '
                          f'then p=$(readlink -f $d/device); echo "$p"; echo 1 > "$p/delete"; fi; done')
    match = re.search(r"/(host\d+)/", out)
    check(rc == 0 and match is not None, f"{disk['id']}: its SCSI device deleted in the guest ({out.strip()})")
    return match.group(1)


def bring_back_sata(control, host):
    rc, out = control.run(f'echo "- - -" > /sys/class/scsi_host/{host}/scan')
    check(rc == 0, f"{host} scanned ({out.strip()})")


def restart_service(control, killed, between=None, while_stopped=None):
    """Stops the service (SIGTERM) or kills it (SIGKILL) and starts it again as init did, after
    the guest ran the command between, if any, and this program did what while_stopped does (a
    device taken out or moved through QEMU's monitor)."""
    signal_name = "KILL" if killed else "TERM"
    rc, out = control.run(f"kill -{signal_name} $(pidof vxservice) && n=0 && "
                          f"while pidof vxservice > /dev/null; do [ $n -lt 1200 ] || exit 1; "
                          f"sleep 0.1; n=$((n + 1)); done", limit=150 + ANSWER_LIMIT[accel])
    check(rc == 0, f"the service ended on SIG{signal_name} ({out.strip()})")
    if between:
        rc, out = control.run(between)
        check(rc == 0, f"between the stop and the start: {between} ({out.strip()})")
    if while_stopped:
        while_stopped()
    control.run(f"cd {ROOT} && ./vxservice > /tmp/vxservice.out 2>&1 &")
    wait_for("the plugins' start", lambda: control.run(
        "grep -q 'plgflash:  Initialize:' /tmp/vxservice.out")[0] == 0, 60)


def pci_vendor_name(vendor_id):
    """The name the PCI ID list gives a vendor id, as lspci shows it; None without one."""
    key = f"{vendor_id:04x}  "
    with open(PCI_IDS, errors="replace") as ids:
        for line in ids:
            if line.startswith(key):
                return line[len(key):].rstrip() or None
    return None


def guest_json(control, command):
    rc, output = control.run(command)
    if rc != 0:
        raise Failure(f"{command} failed ({rc}): {output}")
    return json.loads(output[output.index("{"):])


def kernel_partitions(control, disk):
    """The partitions the guest's kernel lists of a disk (its block name): start and size in
    sectors, in order."""
    rc, output = control.run(f"for p in /sys/block/{disk}/{disk}*; do [ -e $p/start ] && "
                             f"echo $(cat $p/start) $(cat $p/size); done; true")
    return sorted(tuple(int(n) for n in line.split()) for line in output.splitlines() if line.strip())


def compare_with_the_disks_reports(control, objects, sata_disks, nvme_drives):
    """Every listed value of every disk against what the disk reports in the guest: smartctl's
    identity of each SATA disk (model, serial, firmware, capacity, rotation rate), nvme-cli's
    Identify Controller and Namespace of each NVMe drive (model, serial, firmware, PCI vendor,
    capacity, namespace size and format progress), and the kernel's partitions of each, which REST
    lists."""
    rows = wait_for("the partitions' rows", lambda: (lambda found: found if all(
        len(found.get(d["serial"], [])) == len(d["partitions"]) for d in sata_disks + nvme_drives)
        else None)(rest_partitions(control)), 30, step=1.0)
    rc, output = control.run("ls /sys/block")
    blocks = output.split()
    for disk in [name for name in blocks if name.startswith("sd")]:
        rc, report = control.run(f"{SMARTCTL} -i /dev/{disk}")
        fields = dict(line.split(":", 1) for line in report.splitlines() if ":" in line)
        fields = {key.strip(): value.strip() for key, value in fields.items()}
        serial = fields.get("Serial Number")
        item = of_kind(objects, serial, DRIVE_TITLE)
        check(item is not None, f"{disk}: smartctl's serial {serial!r} is a listed drive")
        listed = item["properties"]
        check(model(listed)[0] == fields["Device Model"],
              f"{disk}: vendor and product {model(listed)[0]!r} are smartctl's model "
              f"{fields['Device Model']!r}")
        expected = next(d for d in sata_disks if d["serial"] == serial)
        vendor = listed.get("Vendor")
        check(vendor == expected["vendor"] and
              (vendor is None or fields["Device Model"].split()[0] == vendor),
              f"{disk}: vendor {vendor!r} (the model's first word only when it names a maker)")
        check(listed.get("Firmware version") == fields["Firmware Version"],
              f"{disk}: firmware {listed.get('Firmware version')!r} is smartctl's")
        capacity = int(re.sub(r"[^0-9]", "", fields["User Capacity"].split("bytes")[0]))
        check(leading_number(listed["Physical size"]) == capacity // MIB,
              f"{disk}: size {listed['Physical size']!r} is smartctl's {capacity} bytes")
        rotation = fields.get("Rotation Rate")
        media = ("SSD" if rotation == "Solid State Device" else
                 "HDD" if rotation and rotation.endswith("rpm") else None)
        check(listed.get("Media type") == media,
              f"{disk}: media type {listed.get('Media type')!r} for smartctl's rotation rate {rotation!r}")
        kernel = kernel_partitions(control, disk)
        check(rows.get(serial, []) == kernel,
              f"{disk}: REST's partitions {rows.get(serial, [])} are the kernel's {kernel}")
    for name in [name for name in blocks if re.fullmatch(r"nvme\d+n1", name)]:
        controller = name[:-2]
        ctrl = guest_json(control, f"{NVME_CLI} id-ctrl /dev/{controller} -o json")
        space = guest_json(control, f"{NVME_CLI} id-ns /dev/{name} -o json")
        serial = ctrl["sn"].strip()
        drive = of_kind(objects, serial, DRIVE_TITLE)
        adapter = of_kind(objects, serial, ADAPTER_TITLE)
        check(drive is not None and adapter is not None, f"{name}: nvme-cli's serial {serial!r} is listed")
        listed = drive["properties"]
        check(NVME_MODEL == ctrl["mn"].strip() and ctrl["mn"].strip() in model(listed),
              f"{name}: model {model(listed)!r} is nvme-cli's {ctrl['mn'].strip()!r}")
        check(adapter["properties"].get("Firmware version") == ctrl["fr"].strip(),
              f"{name}: firmware is nvme-cli's {ctrl['fr'].strip()!r}")
        vendor = pci_vendor_name(int(ctrl["vid"]))
        for item in (drive, adapter):
            check(item["properties"].get("Vendor") == vendor,
                  f"{name}: vendor {item['properties'].get('Vendor')!r} names PCI vendor "
                  f"{int(ctrl['vid']):04x}h as the PCI ID list does ({vendor!r})")
        block = 1 << int(space["lbafs"][int(space["flbas"]) & 0xF]["ds"])
        formatted = int(space["nsze"]) * block
        capacity = int(ctrl.get("tnvmcap", 0)) or formatted
        check(leading_number(listed["Physical size"]) == capacity // MIB,
              f"{name}: size {listed['Physical size']!r} is nvme-cli's {capacity} bytes")
        check(leading_number(listed.get("Formatted size", "")) == formatted // MIB,
              f"{name}: formatted size {listed.get('Formatted size')!r} is nvme-cli's namespace of "
              f"{space['nsze']} blocks of {block} bytes")
        fpi = int(space["fpi"])
        percent = f"{100 - (fpi & 0x7F)} %" if fpi & 0x80 else None
        check(listed.get("Format in percent") == percent,
              f"{name}: format in percent {listed.get('Format in percent')!r} for nvme-cli's fpi {fpi}")
        kernel = kernel_partitions(control, name)
        check(rows.get(serial, []) == kernel,
              f"{name}: REST's partitions {rows.get(serial, [])} are the kernel's {kernel}")


def run_checks(qmp, view, control):
    version = qmp.execute("query-version")["qemu"]
    nvme_firmware = f"{version['major']}.{version['minor']}.{version['micro']}"[:8]

    # A command the guest's shell cannot even parse ends only its own shell.
    rc, _ = control.run("if then fi")
    check(rc != 0 and control.run("true")[0] == 0,
          "a command with a syntax error fails alone and the guest answers on")

    # The plugins announce their start on standard output; their objects follow.
    wait_for("the plugins' start", lambda: control.run(
        "grep -q 'plgflash:  Initialize:' /tmp/vxservice.out")[0] == 0, 60)

    def all_drives():
        # The core may still be in its first pass over the plugins after they have started (a
        # guest under the emulator takes seconds for it): the list comes once it has ended.
        try:
            objects = view.objects()
        except NotReady:
            return None
        found = [of_kind(objects, item["serial"], DRIVE_TITLE) for item in SATA_DISKS + NVME_DRIVES]
        return objects if all(found) else None

    objects = wait_for("the four drives in vxshell's list", all_drives, 60, step=2.0)
    log("objects:\n" + json.dumps(objects, indent=1))

    for disk in SATA_DISKS:
        address = of_kind(objects, disk["serial"], DRIVE_TITLE)["address"]
        listed = of_kind(objects, disk["serial"], DRIVE_TITLE)["properties"]
        reported, _ = model(listed)
        check(reported == disk["model"],
              f"{disk['id']} ({address}): model {reported!r} is {disk['model']!r}")
        serial = view.get(address, "serial_number")
        check(serial == disk["serial"], f"{disk['id']}: serial {serial!r} is {disk['serial']!r}")
        firmware = view.get(address, "firmware_version")
        check(firmware == disk["ver"], f"{disk['id']}: firmware {firmware!r} is {disk['ver']!r}")
        size = view.get(address, "physical_size")
        check(leading_number(size) == disk["mib"], f"{disk['id']}: size {size!r} is {disk['mib']} MiB")
        # A disk in no logical drive is free for use; one with partitions is in use.
        status = view.get(address, "status")
        expected = "Operational" if disk["partitions"] else "Available"
        check(status == expected, f"{disk['id']}: status {status!r} is {expected}")
        # What the disk does not report is not listed as a value of 0.
        zeros = {name: value for name, value in listed.items()
                 if name in UNKNOWN_UNLESS_REPORTED and leading_number(value) == 0}
        check(not zeros, f"{disk['id']}: no unknown figure listed as 0 ({zeros})")

    for drive in NVME_DRIVES:
        address = of_kind(objects, drive["serial"], DRIVE_TITLE)["address"]
        adapter = of_kind(objects, drive["serial"], ADAPTER_TITLE)
        check(adapter is not None, f"{drive['id']}: an adapter object with serial {drive['serial']}")
        adapter = adapter["address"]
        reported, product = model(of_kind(objects, drive["serial"], DRIVE_TITLE)["properties"])
        check(NVME_MODEL in (reported, product),
              f"{drive['id']} ({address}): model {reported!r} is {NVME_MODEL!r}")
        serial = view.get(adapter, "serial_number")
        check(serial == drive["serial"],
              f"{drive['id']} ({adapter}): serial {serial!r} is {drive['serial']!r}")
        firmware = view.get(adapter, "firmware_version")
        check(firmware == nvme_firmware, f"{drive['id']}: firmware {firmware!r} is {nvme_firmware!r}")
        size = view.get(address, "physical_size")
        check(leading_number(size) == drive["mib"],
              f"{drive['id']}: size {size!r} is {drive['mib']} MiB")
        status = view.get(adapter, "status")
        check(status == "OK", f"{drive['id']}: adapter status {status!r} is OK")
    compare_with_the_disks_reports(control, objects, SATA_DISKS, NVME_DRIVES)

    # A critical-warning bit (spare below threshold) on the first NVMe drive.
    target = NVME_DRIVES[0]
    adapter = of_kind(objects, target["serial"], ADAPTER_TITLE)
    name, adapter = adapter_names(adapter, target["serial"]), adapter["address"]
    interval = poll_interval(view, objects)
    log(f"the NVMe plugin polls every {interval} s")
    last = len(view.events())
    start = time.monotonic()
    # The guest's clock, read before the bit is set, against the time the event carries: the host's
    # clock would also count how long the slowed guest takes to answer the front end.
    set_at = int(control.run("date +%s")[1].strip())
    qmp.execute("qom-set", path=f"/machine/peripheral/{target['id']}",
                property="smart_critical_warning", value=1)

    def warned():
        return view.get(adapter, "status") == "Warning"

    wait_for("the warning status", warned, interval + GUEST_SLACK[accel], step=0.2)
    log(f"status Warning read after {time.monotonic() - start:.1f} s")
    # The core's file logger writes what came in once per pass of its own.
    events = wait_for("the warning event", lambda: new_events(view, last, EVT_NEAR_WEARING_OUT, name),
                      CORE_LOG_PASS + GUEST_SLACK[accel], step=0.5)
    check(True, f"{target['id']} ({adapter}): status Warning")
    took = int(events[-1]["Timestamp"]) / 1000 - set_at  # the event's time is in milliseconds
    check(took <= interval + POLL_WORK[accel],
          f"{target['id']}: warning event {EVT_NEAR_WEARING_OUT} {events[-1]['Description']!r} {took:.1f} s "
          f"after the bit was set (guest clock), within one poll interval and one poll's work")

    # A reliability bit besides fails the drive: the list shows it as a single read does.
    drive = of_kind(objects, target["serial"], DRIVE_TITLE)["address"]
    qmp.execute("qom-set", path=f"/machine/peripheral/{target['id']}",
                property="smart_critical_warning", value=5)

    def failed():
        listed = [item for item in view.objects() if item["address"] == drive]
        return (listed and listed[0]["properties"].get("Status") == "Failed"
                and view.get(drive, "status") == "Failed")

    wait_for("the failed drive in the list", failed, interval + GUEST_SLACK[accel], step=0.5)
    check(True, f"{target['id']} ({drive}): status Failed in the list and in a read")

    # The SATA disks go, and stay away over two starts of the service, the second after a kill -9,
    # and over the NVMe plugin's scans that see a controller go and a new one come (below). They
    # come back one by one, the second disk first, each with the address and disk number it had:
    # nobody took them meanwhile, the new NVMe drive neither.
    sata_plugin = [item["address"] for item in objects if item["title"] == "Plugin, 'AHCI-Plugin'"]
    check(len(sata_plugin) == 1, f"one AHCI plugin object ({sata_plugin})")
    view.shell("-s", sata_plugin[0], "poll_interval", str(SATA_POLL), "-quiet")
    sata = {disk["id"]: sata_shown(objects, disk) for disk in SATA_DISKS}
    hosts = {disk["id"]: take_out_sata(control, disk) for disk in SATA_DISKS}

    def sata_gone():
        try:
            objects = view.objects()
        except NotReady:
            return None
        listed = all(of_kind(objects, drive["serial"], DRIVE_TITLE) for drive in NVME_DRIVES)
        return objects if listed and not any(sata_shown(objects, disk) for disk in SATA_DISKS) else None

    wait_for("the SATA disks gone from the list", sata_gone, SATA_POLL + GUEST_SLACK[accel], step=0.5)
    for killed in (False, True):
        restart_service(control, killed)
        after = wait_for("the NVMe drives listed without the SATA disks", sata_gone, 60, step=2.0)
        moved = {drive["id"]: (of_kind(objects, drive["serial"], DRIVE_TITLE)["address"],
                               of_kind(after, drive["serial"], DRIVE_TITLE)["address"])
                 for drive in NVME_DRIVES}
        check(all(before == now for before, now in moved.values()),
              f"a start {'after a kill -9 ' if killed else ''}without the SATA disks: the NVMe drives "
              f"keep their addresses ({moved})")

    # Hot-remove the second NVMe controller.
    removed = NVME_DRIVES[1]
    rest_id = rest_adapter_ids(control).get(removed["serial"])
    check(rest_id is not None, f"{removed['id']}: REST id {rest_id}")
    name = adapter_names(of_kind(objects, removed["serial"], ADAPTER_TITLE), removed["serial"])
    last = len(view.events())
    qmp.execute("device_del", id=removed["id"])
    qmp.wait_event("DEVICE_DELETED", 60)

    def gone():
        events = new_events(view, last, EVT_ADAPTER_REMOVED, name)
        return events if events and not with_serial(view.objects(), removed["serial"]) else None

    events = wait_for("the removal event and the objects gone", gone, interval + GUEST_SLACK[accel])
    check(True, f"{removed['id']}: removal event {events[-1]['Description']!r}, its objects gone")

    # Hot-add a new NVMe controller on the freed port.
    added = NVME_HOTADD
    last = len(view.events())
    qmp.execute("device_add", driver="nvme", id=added["id"], bus=added["port"],
                drive=added["id"] + "-disk", serial=added["serial"])

    def arrived():
        objects = view.objects()
        drive = of_kind(objects, added["serial"], DRIVE_TITLE)
        adapter = of_kind(objects, added["serial"], ADAPTER_TITLE)
        if not drive or not adapter:
            return None
        events = new_events(view, last, EVT_ADAPTER_ADDED, adapter_names(adapter, added["serial"]))
        return (events, drive) if events else None

    events, drive = wait_for("the added controller's event and objects", arrived,
                             interval + GUEST_SLACK[accel])
    size = view.get(drive["address"], "physical_size")
    check(leading_number(size) == added["mib"], f"{added['id']}: size {size!r} is {added['mib']} MiB")
    check(True, f"{added['id']}: add event {events[-1]['Description']!r} and its objects")
    # In the place the removed controller left, a REST id of its own: the removed one's names
    # nothing (REST answers 404) rather than the new controller.
    def added_row():
        rows = rest_adapter_ids(control)
        return rows if added["serial"] in rows else None

    ids = wait_for("the added controller's row", added_row, interval + GUEST_SLACK[accel])
    holders = [serial for serial, number in ids.items() if number == rest_id]
    check(ids[added["serial"]] != rest_id and holders in ([], [removed["serial"]]),
          f"{added['id']}: REST id {ids[added['serial']]} on {added['port']}, where "
          f"{removed['id']} had {rest_id}; the rows' ids {ids}")

    for disk in reversed(SATA_DISKS):
        bring_back_sata(control, hosts[disk["id"]])
        shown = wait_for(f"{disk['id']} back in the list", lambda: sata_shown(view.objects(), disk),
                         SATA_POLL + GUEST_SLACK[accel], step=0.5)
        check(shown == sata[disk["id"]],
              f"{disk['id']}: back after two starts and the NVMe plugin's scans as {shown}, as it was "
              f"({sata[disk['id']]})")
    check_kept_records(qmp, view, control, interval)
    check_moved_at_a_boot(qmp, view, control, interval)
    log("events:\n" + json.dumps(view.events(), indent=1))


def check_moved_at_a_boot(qmp, view, control, interval):
    """A boot where an NVMe controller moved to another slot while a SATA disk was taken out: the
    controller keeps its unique id (its serial's), its address and its REST id, the start-up
    comparison still runs and tells the disk missing after reboot, and tells no controller missing
    or new."""
    moved = NVME_DRIVES[0]
    disk = SATA_DISKS[0]
    objects = view.objects()
    adapter = of_kind(objects, moved["serial"], ADAPTER_TITLE)
    check(adapter is not None, f"{moved['id']}: listed before its move")
    unique_id = rest_adapter_ids(control, "UNIQUE_ID").get(moved["serial"])
    check(unique_id == f"NVMe:Serial={moved['serial']}",
          f"{moved['id']}: its unique id {unique_id!r} is its serial's")
    rest_id = rest_adapter_ids(control).get(moved["serial"])
    last = len(view.events())

    def move():
        qmp.execute("device_del", id=moved["id"])
        qmp.wait_event("DEVICE_DELETED", 60)
        qmp.execute("device_add", driver="nvme", id=moved["id"], bus=MOVED_TO,
                    drive=moved["id"] + "-disk", serial=moved["serial"])
        # The guest's kernel has the controller at its new slot before the service starts, as
        # after a boot.
        wait_for(f"{moved['id']} at {MOVED_TO} in the guest", lambda: control.run(
            f"grep -l {moved['serial']} /sys/class/nvme/*/serial")[0] == 0, 60)

    hosts = {}
    restart_service(control, False, while_stopped=lambda: (move(), hosts.setdefault(
        disk["id"], take_out_sata(control, disk))))

    def compared():
        try:
            now = view.objects()
        except NotReady:
            return None
        item = of_kind(now, moved["serial"], ADAPTER_TITLE)
        missing = [event for event in view.events()[last:]
                   if event.get("EventID") == EVT_PD_MISSING_AFTER_REBOOT]
        return (item, missing) if item and missing and not sata_shown(now, disk) else None

    item, missing = wait_for("the moved controller listed and the disk told missing", compared,
                             interval + GUEST_SLACK[accel])
    check(True, f"{disk['id']}: told {missing[-1]['Description']!r}")
    check(item["address"] == adapter["address"],
          f"{moved['id']}: at {MOVED_TO} under its address {item['address']} ({adapter['address']})")
    rows = wait_for("the moved controller's row",
                    lambda: (lambda r: r if moved["serial"] in r else None)(rest_adapter_ids(control)),
                    interval + GUEST_SLACK[accel])
    now_id = rest_adapter_ids(control, "UNIQUE_ID").get(moved["serial"])
    check(now_id == unique_id, f"{moved['id']}: its unique id {now_id!r} at {MOVED_TO}")
    check(rows[moved["serial"]] == rest_id,
          f"{moved['id']}: REST id {rows[moved['serial']]} at {MOVED_TO}, {rest_id} before")
    told = [event for event in view.events()[last:]
            if event.get("EventID") in (EVT_CTRL_MISSING_AFTER_REBOOT, EVT_CTRL_APPEARED_AFTER_REBOOT)]
    check(not told, f"no controller told missing or new after the boot ({told})")
    bring_back_sata(control, hosts[disk["id"]])


def check_kept_records(qmp, view, control, interval):
    """The records of ids and numbers, damaged between a stop and a start and unwritable while a
    controller comes: no drive's address or disk number goes to another."""
    drives = SATA_DISKS + [NVME_DRIVES[0], NVME_HOTADD]

    def listing():
        # The list once it shows every drive of before.
        try:
            objects = view.objects()
        except NotReady:
            return None
        return objects if all(sata_shown(objects, drive) for drive in drives) else None

    def all_shown():
        objects = listing()
        return objects and {drive["id"]: sata_shown(objects, drive) for drive in drives}

    def shown_of(drive):
        # What the list shows of the drive, once the core answers with a list.
        try:
            return sata_shown(view.objects(), drive)
        except NotReady:
            return None

    before = wait_for("every drive listed", all_shown, 60, step=2.0)
    # The disk numbers replaced by a record that numbers another disk first, the plugins'
    # identities removed: the start tells each, and the drives have what the copies kept.
    last = len(view.events())
    restart_service(control, False, between=f"echo '0 name:sdb' > {DISK_NUMBERS} && "
                                            f"rm {STORAGE}/identities-*.txt")
    wait_for("the damaged records told", lambda: control.run(
        f"grep -q 'The record {DISK_NUMBERS} could not be read whole: it is cut short' "
        f"/tmp/vxservice.out && grep -q 'identities-[0-9]*.txt could not be read whole: it is not "
        f"there' /tmp/vxservice.out")[0] == 0, 60)
    after = wait_for("every drive listed after the start", all_shown, 60, step=2.0)
    check(after == before, f"with the records damaged every drive keeps its address and disk number "
                           f"({after}, before {before})")
    told = wait_for("the damaged disk numbers' event", lambda: [
        event for event in view.events()[last:] if event.get("EventID") == EVT_RECORD_DAMAGED
        and DISK_NUMBERS in event.get("Description", "")], CORE_LOG_PASS + GUEST_SLACK[accel])
    check(True, f"event {EVT_RECORD_DAMAGED} {told[0]['Description']!r}")

    # A controller comes while the disk numbers cannot be written: its drive waits unlisted, over
    # a kill -9 too, and is listed once its number is written, which it keeps across a kill -9.
    frozen = f"{DISK_NUMBERS} {DISK_NUMBERS}.copy"
    rc, out = control.run(f"{CHATTR} +i {frozen}")
    check(rc == 0, f"the disk numbers made immutable ({out.strip()})")
    added = NVME_UNNUMBERED
    qmp.execute("device_add", driver="nvme", id=added["id"], bus=added["port"],
                drive=added["id"] + "-disk", serial=added["serial"])
    unnumbered = f"grep -q 'The record {DISK_NUMBERS} cannot be written' /tmp/vxservice.out"
    for killed in (False, True):
        if killed:
            restart_service(control, True)
        wait_for("the unwritable disk numbers told", lambda: control.run(unnumbered)[0] == 0,
                 interval + GUEST_SLACK[accel])
        objects = wait_for("the drives listed", listing, 60, step=2.0)
        check(not of_kind(objects, added["serial"], DRIVE_TITLE),
              f"{added['id']}: not listed while its disk number cannot be written"
              f"{' (after a kill -9)' if killed else ''}")
    rc, out = control.run(f"{CHATTR} -i {frozen}")
    check(rc == 0, f"the disk numbers writable again ({out.strip()})")
    shown = wait_for(f"{added['id']} listed once its number is written", lambda: shown_of(added),
                     interval + GUEST_SLACK[accel], step=0.5)
    restart_service(control, True)
    again = wait_for(f"{added['id']} listed after a kill -9", lambda: shown_of(added), 60, step=2.0)
    check(again == shown, f"{added['id']}: {again} after a kill -9, as it was ({shown})")
    kept = wait_for("the other drives listed", all_shown, 60, step=2.0)
    check(kept == before, f"the other drives keep their addresses and disk numbers ({kept})")

    # Both files of every record removed between a stop and a start (the hot-added controllers
    # numbered after the SATA disks): the start tells each and takes the numbers and ids from the
    # records' images in the object database, so that no disk's number or address moves.
    drives.append(added)
    before = wait_for("every drive listed", all_shown, 60, step=2.0)
    restart_service(control, False, between=f"rm {DISK_NUMBERS} {DISK_NUMBERS}.copy "
                                            f"{STORAGE}/identities-*.txt*")
    wait_for("the lost records told", lambda: control.run(
        f"grep -q 'The record {DISK_NUMBERS} could not be read whole: it is not there; neither it "
        f"nor {DISK_NUMBERS}.copy reads whole: what it held is taken from its image' "
        f"/tmp/vxservice.out")[0] == 0, 60)
    after = wait_for("every drive listed after the start", all_shown, 60, step=2.0)
    check(after == before, f"with both files of the records lost every drive keeps its address "
                           f"and disk number ({after}, before {before})")

    # The disk numbers' file made immutable alone, its copy writable: a controller that comes is
    # numbered and listed at once, the file is told (event 11120 naming it) and written again as
    # soon as it can be, so that a start that later finds only it (the copy and the image lost)
    # gives no disk another number.
    last = len(view.events())
    rc, out = control.run(f"{CHATTR} +i {DISK_NUMBERS}")
    check(rc == 0, f"the disk numbers' file made immutable ({out.strip()})")
    added = NVME_ONE_FILE
    qmp.execute("device_add", driver="nvme", id=added["id"], bus=added["port"],
                drive=added["id"] + "-disk", serial=added["serial"])
    drives.append(added)
    shown = wait_for(f"{added['id']} listed while one file of the numbers cannot be written",
                     lambda: shown_of(added), interval + GUEST_SLACK[accel], step=0.5)
    told = wait_for("the unwritable file's event", lambda: [
        event for event in view.events()[last:] if event.get("EventID") == EVT_RECORD_NOT_WRITTEN
        and f"'{DISK_NUMBERS}'" in event.get("Description", "")], CORE_LOG_PASS + GUEST_SLACK[accel])
    check(True, f"event {EVT_RECORD_NOT_WRITTEN} {told[0]['Description']!r}")
    rc, out = control.run(f"{CHATTR} -i {DISK_NUMBERS}")
    check(rc == 0, f"the disk numbers' file writable again ({out.strip()})")
    wait_for("the disk numbers' file written again", lambda: control.run(
        f"grep -q 'The record {DISK_NUMBERS} is written again' /tmp/vxservice.out && "
        f"cmp -s {DISK_NUMBERS} {DISK_NUMBERS}.copy")[0] == 0, interval + GUEST_SLACK[accel])
    before = wait_for("every drive listed", all_shown, 60, step=2.0)
    # The database goes too, with the images it would carry over into the next one.
    restart_service(control, True, between=f"rm {DISK_NUMBERS}.copy && "
                                           f"rm -f {DATABASE} {DATABASE}-wal {DATABASE}-shm")
    after = wait_for("every drive listed after the start", all_shown, 60, step=2.0)
    check(after == before, f"from the file written again every drive keeps its address and disk "
                           f"number ({after}, before {before})")
    check_restart_names(qmp, view, control, drives)


def check_restart_names(qmp, view, control, drives):
    """An NVMe controller taken out while the service is stopped: the start tells its drive missing
    by what tells it apart (its serial number, not the model every such drive shares) under the
    adapter's own name, and tells none of the drives that are there as new, the SATA disks that
    came back in the last run among them."""
    gone = NVME_ONE_FILE
    objects = view.objects()
    adapter_name = of_kind(objects, gone["serial"], ADAPTER_TITLE)["properties"]["Name"]
    last = len(view.events())

    def take_out():
        qmp.execute("device_del", id=gone["id"])
        qmp.wait_event("DEVICE_DELETED", 60)

    def listed_without_it():
        try:
            objects = view.objects()
        except NotReady:
            return None
        return objects if all(sata_shown(objects, d) for d in drives) else None

    restart_service(control, False, while_stopped=take_out)
    drives.remove(gone)
    wait_for("every drive but the one taken out listed", listed_without_it, 60, step=2.0)
    missing = wait_for("the drive's missing after reboot event", lambda: [
        event for event in view.events()[last:] if event.get("EventID") == EVT_PD_MISSING_AFTER_REBOOT],
        CORE_LOG_PASS + GUEST_SLACK[accel])
    text = missing[0].get("Description", "")
    check(len(missing) == 1 and f"Disk ({gone['serial']})" in text and NVME_MODEL not in text and
          f"Adapter {adapter_name}:" in text and adapter_name.endswith(f"({gone['serial']})"),
          f"{gone['id']}: event {EVT_PD_MISSING_AFTER_REBOOT} {text!r} names the drive by its serial "
          f"number under its adapter's name {adapter_name!r}")
    appeared = [event for event in view.events()[last:]
                if event.get("EventID") == EVT_PD_APPEARED_AFTER_REBOOT]
    check(not appeared, f"no drive that was there is told new after the restart "
                        f"({[event.get('Description') for event in appeared]})")


def show_guest_state(control):
    """What the guest holds when a check fails: the service's output, the object tree, the
    trace and the kernel's last lines."""
    try:
        _, out = control.run(f"cat /tmp/vxservice.out; ps | grep -v ' \\['; ls -la {ROOT} {ROOT}/logs; "
                             f"{SHELL} -l; tail -n 60 {ROOT}/logs/*; dmesg | tail -n 20")
        log("guest state:\n" + out)
    except Failure as failure:
        log(f"the guest's state cannot be read: {failure}")


def kvm_usable():
    """Whether KVM can be opened and runs a guest: a virtual machine with one processor executes a
    HLT at its reset vector. Deciding this takes microseconds however busy the host is."""
    try:
        kvm = os.open("/dev/kvm", os.O_RDWR | os.O_CLOEXEC)
    except OSError as error:
        log(f"/dev/kvm cannot be opened: {error.strerror}")
        return False
    vm = vcpu = -1
    try:
        if fcntl.ioctl(kvm, KVM_GET_API_VERSION) != KVM_API_VERSION:
            log("/dev/kvm answers another API version")
            return False
        vm = fcntl.ioctl(kvm, KVM_CREATE_VM, 0)
        memory = mmap.mmap(-1, 0x1000, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
        memory[0xFF0] = 0xF4  # HLT where the processor starts, at 0xFFFFFFF0
        address = ctypes.addressof(ctypes.c_char.from_buffer(memory))
        fcntl.ioctl(vm, KVM_SET_USER_MEMORY_REGION, struct.pack("IIQQQ", 0, 0, 0xFFFFF000, 0x1000, address))
        vcpu = fcntl.ioctl(vm, KVM_CREATE_VCPU, 0)
        size = fcntl.ioctl(kvm, KVM_GET_VCPU_MMAP_SIZE, 0)
        with mmap.mmap(vcpu, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE) as run:
            fcntl.ioctl(vcpu, KVM_RUN, 0)
            reason = struct.unpack_from("I", run, 8)[0]  # kvm_run.exit_reason
        if reason != KVM_EXIT_HLT:
            log(f"a KVM guest's HLT ends with exit reason {reason}")
            return False
        return True
    except OSError as error:
        log(f"KVM runs no guest: {error.strerror}")
        return False
    finally:
        for descriptor in (vcpu, vm, kvm):
            if descriptor >= 0:
                os.close(descriptor)


def start_guest(command, console):
    """Starts the guest under the chosen accelerator and waits for its kernel's first line. Where a
    KVM that runs guest code boots no kernel within the bound (a nested KVM that runs guests at a
    crawl), the guest runs under QEMU's own emulator, saying so: the bound is many times what the
    slowest start under KVM takes on a busy host, so a slow start never leads there."""
    global accel
    while True:
        extra = ["-accel", "kvm", "-cpu", "host"] if accel == "kvm" else ["-accel", "tcg,thread=multi", "-cpu", "max"]
        log(f"starting the guest ({accel})")
        guest = subprocess.Popen(command + extra, preexec_fn=kill_with_parent, stdin=subprocess.DEVNULL)
        end = time.monotonic() + KERNEL_START_LIMIT[accel]
        while time.monotonic() < end and guest.poll() is None:
            if os.path.exists(console) and "Linux version" in open(console, errors="replace").read():
                return guest
            time.sleep(0.2)
        guest.kill()
        guest.wait()
        if accel != "kvm" or "VX_E2E_ACCEL" in os.environ:
            raise Failure(f"the guest's kernel did not start under {accel} within {KERNEL_START_LIMIT[accel]} s")
        log(f"KVM booted no kernel within {KERNEL_START_LIMIT['kvm']} s: it runs guests far too slowly "
            "here, so the guest runs under QEMU's emulator")
        if os.path.exists(console):
            os.remove(console)
        accel = "tcg"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    global accel
    if "VX_E2E_ACCEL" in os.environ:
        accel = os.environ["VX_E2E_ACCEL"]
    elif not os.path.exists("/dev/kvm"):
        skip("no /dev/kvm")
    elif kvm_usable():
        accel = "kvm"
    else:
        accel = "tcg"
        log("KVM cannot be used here: the guest runs under QEMU's emulator")
    kernel, release = newest_kernel()
    for needed, name in [(QEMU, "qemu-system-x86_64"), (kernel, "a kernel in /boot"),
                         (os.path.exists(BUSYBOX) and BUSYBOX, "busybox"),
                         (os.path.exists(CHATTR) and CHATTR, "chattr (e2fsprogs)"),
                         (os.path.exists(SMARTCTL) and SMARTCTL, "smartctl (smartmontools)"),
                         (os.path.exists(NVME_CLI) and NVME_CLI, "nvme (nvme-cli)"),
                         (os.path.exists(PCI_IDS) and PCI_IDS, "the PCI ID list (pci.ids)")]:
        if not needed:
            skip(f"{name} is not installed (scripts/install-deps.sh installs it)")

    work = tempfile.mkdtemp(prefix="vx-qemu-e2e-")
    guest = None
    console = os.path.join(work, "console.log")
    try:
        initramfs = build_initramfs(build, work, release)
        images = {}
        for item in SATA_DISKS + NVME_DRIVES + [NVME_HOTADD, NVME_UNNUMBERED, NVME_ONE_FILE]:
            images[item["id"]] = os.path.join(work, item["id"] + ".img")
            with open(images[item["id"]], "wb") as image:
                image.truncate(item["mib"] * MIB)
                write_partition_table(image, item["partitions"])
        qmp_path = os.path.join(work, "qmp.sock")
        control_path = os.path.join(work, "control.sock")
        # The initramfs is unpacked into a tmpfs of half the guest's memory; a sanitized build's
        # install tree alone is near 700 MiB.
        command = [QEMU, "-machine", "q35", "-m", "3072", "-smp", "2",
                   "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot", "-nic", "none",
                   "-kernel", kernel, "-initrd", initramfs,
                   "-append", "console=ttyS0 panic=-1",
                   "-serial", f"file:{console}",
                   "-serial", f"unix:{control_path},server=on,wait=off",
                   "-qmp", f"unix:{qmp_path},server=on,wait=off"]
        for disk in SATA_DISKS:
            command += ["-drive", f"if=none,id={disk['id']},file={images[disk['id']]},format=raw",
                        "-device", f"ide-hd,bus={disk['bus']},drive={disk['id']},model={disk['model']},"
                                   f"serial={disk['serial']},ver={disk['ver']},"
                                   f"rotation_rate={disk['rotation']}"]
        for number, port in enumerate(ROOT_PORTS, start=1):
            command += ["-device", f"pcie-root-port,id={port},bus=pcie.0,chassis={number},slot={number}"]
        for drive in NVME_DRIVES + [NVME_HOTADD, NVME_UNNUMBERED, NVME_ONE_FILE]:
            command += ["-blockdev", f"driver=raw,node-name={drive['id']}-disk,file.driver=file,"
                                     f"file.filename={images[drive['id']]}"]
        for drive in NVME_DRIVES:
            command += ["-device", f"nvme,id={drive['id']},bus={drive['port']},drive={drive['id']}-disk,"
                                   f"serial={drive['serial']}"]
        guest = start_guest(command, console)
        deadline = time.monotonic() + 30
        qmp = Qmp(qmp_path, deadline)
        control = Control(control_path, deadline)
        # Lines sent before the guest reads its control port are lost, so the first one is
        # repeated until the guest answers.
        end = time.monotonic() + 120
        while True:
            try:
                control.run("true", limit=2)
                break
            except Failure as failure:
                if guest.poll() is not None:
                    raise Failure(f"the guest ended before it came up ({failure}; QEMU's exit code "
                                  f"{guest.returncode})")
                if time.monotonic() > end:
                    raise Failure("the guest did not come up within 120 s")
        log("guest ready")
        view = ServiceView(control)
        try:
            run_checks(qmp, view, control)
        except Failure:
            show_guest_state(control)
            raise
        control.run("sync")
        log("PASSED")
        return 0
    except Failure as failure:
        log(f"FAILED: {failure}")
        if os.path.exists(console):
            with open(console, errors="replace") as text:
                print("---- guest console (last 80 lines) ----")
                print("".join(text.readlines()[-80:]))
        # Again at the end, where a shortened test log still shows it.
        log(f"FAILED: {failure}")
        return 1
    finally:
        if guest is not None and guest.poll() is None:
            guest.kill()
            guest.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
