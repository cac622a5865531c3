#!/usr/bin/env python3
"""The service on real (emulated) hardware: a KVM guest with an AHCI controller carrying two SATA
disks and two NVMe controllers on hot-plug ports, driven through the kernel's own drivers.

The guest boots Debian's kernel with an initramfs made here from busybox, the install tree of the
build (cmake --install into a staging folder) and the shared libraries they need. Its init starts
the service with the installed settings and then serves a control line on its second serial port:
each line the test sends is run by the guest's shell and answered with its output and an end mark.
QEMU's monitor (QMP) sets a critical-warning bit on an NVMe drive and removes and adds an NVMe
controller; the test reads the results from the object database and the trace files.

Exit code 77 (skipped) when /dev/kvm, QEMU, the kernel image, busybox or sqlite3 is not there.
Where KVM is there but its guest makes no headway (a nested KVM that never gets the kernel going),
the guest runs under QEMU's own emulator instead, saying so; VX_E2E_ACCEL=kvm or =tcg chooses one.
The guest is killed when this program ends in any way, also by SIGKILL (parent-death signal).

Until the command line front end exists, the service's view is read from the object database with
the sqlite3 shell in the guest: class ServiceView is the one place that reads it.

Usage: qemu-e2e.py BUILD_DIR
"""
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
QEMU = shutil.which("qemu-system-x86_64")
BUSYBOX = "/bin/busybox"
SQLITE3 = shutil.which("sqlite3")
ROOT = "/opt/vx"  # the install tree inside the guest
DATABASE = ROOT + "/vxstore.db"
MIB = 1 << 20

# What QEMU is given. QEMU's NVMe controller lets only the serial number be chosen; its model
# number is fixed and its firmware revision is QEMU's version (read through QMP below).
SATA_DISKS = [
    {"id": "sata0", "bus": "ide.0", "model": "VXE2E SATA DISK A", "serial": "VXSA0001", "ver": "FWA1", "mib": 64},
    {"id": "sata1", "bus": "ide.1", "model": "VXE2E SATA DISK B", "serial": "VXSB0002", "ver": "FWB2", "mib": 96},
]
NVME_MODEL = "QEMU NVMe Ctrl"
NVME_DRIVES = [
    {"id": "nvme0", "port": "rp1", "serial": "VXNVME0001", "mib": 128},
    {"id": "nvme1", "port": "rp2", "serial": "VXNVME0002", "mib": 160},
]
NVME_HOTADD = {"id": "nvme2", "port": "rp2", "serial": "VXNVME0003", "mib": 192}

# The event numbers the checks look for.
EVT_NEAR_WEARING_OUT = "10968"
EVT_ADAPTER_ADDED = "11093"
EVT_ADAPTER_REMOVED = "11094"

KERNEL_MODULES = ["ahci", "sd_mod", "nvme"]
# Under KVM the kernel prints its first line within a second or two.
KERNEL_START_LIMIT = 20
# What reading the database through the guest's shell may add to a wait, in seconds.
READ_SLACK = 5


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def skip(reason):
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIP)


class Failure(Exception):
    pass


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
# Each line is "<number> <command>"; the answer ends with the number and the exit code.
exec 0<>/dev/ttyS1 1>&0 2>&0
stty raw -echo
while IFS= read -r line; do
  eval "${line#* }"
  echo "@@E2E-END ${line%% *} $?"
done
poweroff -f
"""


def build_initramfs(build, work, release):
    staging = os.path.join(work, "stage")
    image = os.path.join(work, "image")
    subprocess.run(["cmake", "--install", build, "--prefix", staging], check=True,
                   stdout=subprocess.DEVNULL)
    if not os.path.exists(os.path.join(staging, "vxservice")):
        raise Failure("the install tree holds no vxservice")
    shutil.copytree(staging, image + ROOT, symlinks=True)
    binaries = list(elf_files(image + ROOT))
    # Debug sections only make the image larger.
    subprocess.run(["strip", "--strip-debug"] + binaries, check=True)
    libraries = shared_libraries(binaries + [SQLITE3], image + ROOT)
    # Loaded by name at run time, so ldd does not list them.
    for pattern in ["/lib/x86_64-linux-gnu/libnss_files.so.2", "/lib/x86_64-linux-gnu/libgcc_s.so.1",
                    "/lib/x86_64-linux-gnu/libnss_dns.so.2"]:
        libraries.update(glob.glob(pattern))
    for library in libraries:
        copy_into(image, library)
    for folder in ["bin", "proc", "sys", "dev", "tmp", "etc", "usr/bin", "root"]:
        os.makedirs(os.path.join(image, folder), exist_ok=True)
    shutil.copy2(BUSYBOX, os.path.join(image, "bin/busybox"))
    shutil.copy2(SQLITE3, os.path.join(image, "usr/bin/sqlite3"))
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

    def run(self, command, limit=30):
        self.number += 1
        self.sock.sendall(f"{self.number} {command}\n".encode())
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
            if not data:
                raise Failure("the guest's control line closed")
            self.buffer += data


def kill_with_parent():
    # The guest dies with this program, however it ends.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


# ---------------------------------------------------------------------------------------------
# What the service reports. Read from the object database with sqlite3 and from the trace files
# until the command line front end exists; this is the one place that reads the service's view.


class ServiceView:
    def __init__(self, control):
        self.control = control

    def query(self, sql):
        rc, output = self.control.run(f'sqlite3 -json {DATABASE} "{sql}"')
        if rc != 0:
            raise Failure(f"sqlite3 failed ({rc}): {output}")
        return json.loads(output) if output.strip() else []

    def drives(self):
        return self.query("SELECT d.NAME, d.VENDOR, d.PRODUCT, d.SERIAL_NUMBER, d.FW_VERSION, "
                          "d.PHYSICAL_SIZE, d.STATUS, d.OS_DEVICE, d.TYPE, d.GLOBAL_ADAPTER_NUMBER "
                          "FROM PhysicalDisk d")

    def adapters(self):
        return self.query("SELECT NAME, PRODUCT, SERIAL_NUMBER, FIRMWARE_VERSION, STATUS, "
                          "GLOBAL_ADAPTER_NUMBER, DRIVER_NAME FROM Adapter")

    def events(self):
        return self.query("SELECT ID, EVENT_ID, SEVERITY, MESSAGE, SOURCE FROM Event ORDER BY ID")

    def last_event(self):
        return max((event["ID"] for event in self.events()), default=0)

    def trace(self, pattern):
        _, output = self.control.run(f"grep -rh -e '{pattern}' {ROOT}/logs")
        return output


def wait_for(what, probe, limit, step=1.0):
    end = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"{what}: not within {limit} s")
        time.sleep(step)


def drive_row(rows, disk):
    for row in rows:
        if row["SERIAL_NUMBER"] == disk["serial"]:
            return row
    return None


def nvme_adapter(rows, serial):
    for row in rows:
        if row["SERIAL_NUMBER"] == serial:
            return row
    return None


def poll_interval(view):
    """The NVMe plugin's poll interval in seconds, as its row states it."""
    rows = view.query("SELECT NAME, POLL_INTERVAL FROM Plugin")
    log(f"plugins: {rows}")
    intervals = [row["POLL_INTERVAL"] for row in rows if "flash" in row["NAME"].lower()
                 or "nvme" in row["NAME"].lower()]
    if len(intervals) != 1:
        raise Failure(f"no single NVMe plugin row in {rows}")
    return intervals[0]


def run_checks(qmp, view, control):
    version = qmp.execute("query-version")["qemu"]
    nvme_firmware = f"{version['major']}.{version['minor']}.{version['micro']}"[:8]

    # The plugins announce their start on standard output; their rows follow.
    wait_for("the plugins' start", lambda: control.run(
        "grep -q 'plgflash:  Initialize:' /tmp/vxservice.out")[0] == 0, 60)

    def all_drives():
        rows = view.drives()
        found = [drive_row(rows, disk) for disk in SATA_DISKS]
        found += [drive_row(rows, drive) for drive in NVME_DRIVES]
        return rows if all(found) else None

    rows = wait_for("the four drives in the database", all_drives, 40)
    log("drives:\n" + json.dumps(rows))
    adapters = view.adapters()
    log("adapters:\n" + json.dumps(adapters))

    for disk in SATA_DISKS:
        row = drive_row(rows, disk)
        reported = " ".join(part for part in (row["VENDOR"], row["PRODUCT"]) if part)
        check(reported == disk["model"], f"{disk['id']}: model {reported!r} is {disk['model']!r}")
        check(row["FW_VERSION"] == disk["ver"], f"{disk['id']}: firmware {row['FW_VERSION']!r} is {disk['ver']!r}")
        check(row["PHYSICAL_SIZE"] == disk["mib"], f"{disk['id']}: {row['PHYSICAL_SIZE']} MiB is {disk['mib']} MiB")
        # A disk in no logical drive is free for use.
        check(row["STATUS"] == "AVAILABLE", f"{disk['id']}: status {row['STATUS']!r} is AVAILABLE")

    for drive in NVME_DRIVES:
        row = drive_row(rows, drive)
        adapter = nvme_adapter(adapters, drive["serial"])
        check(adapter is not None, f"{drive['id']}: an adapter row with serial {drive['serial']}")
        reported = " ".join(part for part in (row["VENDOR"], row["PRODUCT"]) if part)
        check(NVME_MODEL in (reported, row["PRODUCT"]), f"{drive['id']}: model {reported!r} is {NVME_MODEL!r}")
        check(adapter["FIRMWARE_VERSION"] == nvme_firmware,
              f"{drive['id']}: firmware {adapter['FIRMWARE_VERSION']!r} is {nvme_firmware!r}")
        check(row["PHYSICAL_SIZE"] == drive["mib"], f"{drive['id']}: {row['PHYSICAL_SIZE']} MiB is {drive['mib']} MiB")
        check(adapter["STATUS"] == "OK", f"{drive['id']}: adapter status {adapter['STATUS']!r} is OK")

    # A critical-warning bit (spare below threshold) on the first NVMe drive.
    target = NVME_DRIVES[0]
    last = view.last_event()
    start = time.monotonic()
    qmp.execute("qom-set", path=f"/machine/peripheral/{target['id']}",
                property="smart_critical_warning", value=1)

    def warned():
        events = [e for e in view.events() if e["EVENT_ID"] == EVT_NEAR_WEARING_OUT and e["ID"] > last]
        row = nvme_adapter(view.adapters(), target["serial"])
        return (events, row) if events and row and row["STATUS"] == "WARNING" else None

    interval = poll_interval(view)
    # One poll interval, and the time the guest's shell takes to read the database.
    events, row = wait_for("the warning event and status", warned, interval + READ_SLACK)
    log(f"warning after {time.monotonic() - start:.1f} s: {events[-1]}")
    check(True, f"{target['id']}: warning event {EVT_NEAR_WEARING_OUT} and status WARNING within one poll interval")

    # Hot-remove the second NVMe controller.
    removed = NVME_DRIVES[1]
    last = view.last_event()
    qmp.execute("device_del", id=removed["id"])
    qmp.wait_event("DEVICE_DELETED", 60)

    def gone():
        events = [e for e in view.events() if e["EVENT_ID"] == EVT_ADAPTER_REMOVED and e["ID"] > last]
        present = drive_row(view.drives(), removed) or nvme_adapter(view.adapters(), removed["serial"])
        return events if events and not present else None

    events = wait_for("the removal event and the rows gone", gone, interval + 10)
    check(True, f"{removed['id']}: removal event {events[-1]['MESSAGE']!r}, its rows gone")

    # Hot-add a new NVMe controller on the freed port.
    added = NVME_HOTADD
    last = view.last_event()
    qmp.execute("device_add", driver="nvme", id=added["id"], bus=added["port"],
                drive=added["id"] + "-disk", serial=added["serial"])

    def arrived():
        events = [e for e in view.events() if e["EVENT_ID"] == EVT_ADAPTER_ADDED and e["ID"] > last]
        row = drive_row(view.drives(), added)
        adapter = nvme_adapter(view.adapters(), added["serial"])
        return (events, row) if events and row and adapter else None

    events, row = wait_for("the added controller's event and rows", arrived, interval + 10)
    check(row["PHYSICAL_SIZE"] == added["mib"], f"{added['id']}: {row['PHYSICAL_SIZE']} MiB is {added['mib']} MiB")
    check(True, f"{added['id']}: add event {events[-1]['MESSAGE']!r} and its rows")
    log("events:\n" + json.dumps(view.events(), indent=1))


def show_guest_state(control):
    """What the guest holds when a check fails: the service's output, the database's tables,
    the trace and the kernel's last lines."""
    try:
        _, out = control.run(f"cat /tmp/vxservice.out; ps | grep -v ' \\['; ls -la {ROOT} {ROOT}/logs; "
                             f"sqlite3 {DATABASE} .tables; tail -n 60 {ROOT}/logs/*; dmesg | tail -n 20",
                             limit=20)
        log("guest state:\n" + out)
    except Failure as failure:
        log(f"the guest's state cannot be read: {failure}")


def start_guest(command, console):
    """Starts the guest under KVM. Where KVM is there but a nested guest makes no headway (the
    kernel prints nothing within its first seconds), the guest runs under QEMU's own emulator."""
    accelerators = [os.environ["VX_E2E_ACCEL"]] if "VX_E2E_ACCEL" in os.environ else ["kvm", "tcg"]
    for accel in accelerators:
        extra = ["-accel", "kvm", "-cpu", "host"] if accel == "kvm" else ["-accel", "tcg,thread=multi", "-cpu", "max"]
        log(f"starting the guest ({accel})")
        guest = subprocess.Popen(command + extra, preexec_fn=kill_with_parent, stdin=subprocess.DEVNULL)
        end = time.monotonic() + KERNEL_START_LIMIT
        while time.monotonic() < end and guest.poll() is None:
            if os.path.exists(console) and "Linux version" in open(console, errors="replace").read():
                return guest
            time.sleep(0.2)
        guest.kill()
        guest.wait()
        log(f"the kernel did not start under {accel} within {KERNEL_START_LIMIT} s")
        os.remove(console) if os.path.exists(console) else None
    raise Failure("the guest's kernel did not start")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        skip("no usable /dev/kvm")
    kernel, release = newest_kernel()
    for needed, name in [(QEMU, "qemu-system-x86_64"), (kernel, "a kernel in /boot"),
                         (os.path.exists(BUSYBOX) and BUSYBOX, "busybox"), (SQLITE3, "sqlite3")]:
        if not needed:
            skip(f"{name} is not installed (scripts/install-deps.sh installs it)")

    work = tempfile.mkdtemp(prefix="vx-qemu-e2e-")
    guest = None
    console = os.path.join(work, "console.log")
    try:
        initramfs = build_initramfs(build, work, release)
        images = {}
        for item in SATA_DISKS + NVME_DRIVES + [NVME_HOTADD]:
            images[item["id"]] = os.path.join(work, item["id"] + ".img")
            with open(images[item["id"]], "wb") as image:
                image.truncate(item["mib"] * MIB)
        qmp_path = os.path.join(work, "qmp.sock")
        control_path = os.path.join(work, "control.sock")
        command = [QEMU, "-machine", "q35", "-m", "1536", "-smp", "2",
                   "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot", "-nic", "none",
                   "-kernel", kernel, "-initrd", initramfs,
                   "-append", "console=ttyS0 panic=-1",
                   "-serial", f"file:{console}",
                   "-serial", f"unix:{control_path},server=on,wait=off",
                   "-qmp", f"unix:{qmp_path},server=on,wait=off"]
        for disk in SATA_DISKS:
            command += ["-drive", f"if=none,id={disk['id']},file={images[disk['id']]},format=raw",
                        "-device", f"ide-hd,bus={disk['bus']},drive={disk['id']},model={disk['model']},"
                                   f"serial={disk['serial']},ver={disk['ver']}"]
        for number, port in enumerate(["rp1", "rp2"], start=1):
            command += ["-device", f"pcie-root-port,id={port},bus=pcie.0,chassis={number},slot={number}"]
        for drive in NVME_DRIVES + [NVME_HOTADD]:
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
            except Failure:
                if time.monotonic() > end or guest.poll() is not None:
                    raise Failure("the guest did not come up within 120 s")
        log("guest ready")
        view = ServiceView(control)
        try:
            run_checks(qmp, view, control)
        except Failure:
            show_guest_state(control)
            raise
        control.run("sync", limit=10)
        log("PASSED")
        return 0
    except Failure as failure:
        log(f"FAILED: {failure}")
        if os.path.exists(console):
            with open(console, errors="replace") as text:
                print("---- guest console (last 80 lines) ----")
                print("".join(text.readlines()[-80:]))
        return 1
    finally:
        if guest is not None and guest.poll() is None:
            guest.kill()
            guest.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
