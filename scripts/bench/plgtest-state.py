#!/usr/bin/env python3
"""Writes a state file of the test plugin for the benchmarks: 8 adapters with 64 drives each (in
one enclosure), a RAID-1 on the first two drives of every adapter and a battery.

    plgtest-state.py FILE [--scans N] [--delay MS] [--adapters N] [--drives N]

--scans N   queues one event and refuses the core's GET_EVENTS N times: every refusal leaves the
            event waiting, so the plugin wakes the core again at once and the core scans it again,
            N times with nothing changed (one journal line per scan), then takes the event.
--delay MS  holds every operation the plugin carries out for MS milliseconds.
--adapters N, --drives N   other numbers of adapters and of drives per adapter.
--logical-drives N         RAID-1 logical drives per adapter (default 1), each on the next two
                           drives.
"""
import argparse
import json

parser = argparse.ArgumentParser()
parser.add_argument("file")
parser.add_argument("--scans", type=int, default=0)
parser.add_argument("--delay", type=int, default=0)
parser.add_argument("--adapters", type=int, default=8)
parser.add_argument("--drives", type=int, default=64)
parser.add_argument("--logical-drives", type=int, default=1)
args = parser.parse_args()
if 2 * args.logical_drives > args.drives:
    parser.error("every logical drive needs two drives of its own")
ADAPTERS = args.adapters
DRIVES = args.drives

# Every adapter's objects take ids from a block of their own: the enclosure and the battery first,
# then the drives, then the arrays and logical drives after the last drive, so that no count of
# drives makes two objects share an id.
BLOCK = 1000 * ((10 + DRIVES + 2 * args.logical_drives) // 1000 + 1)

adapters = []
for a in range(ADAPTERS):
    base = BLOCK * (a + 1)
    battery = base + 2
    first_array = base + 10 + DRIVES
    drives = [{"id": base + 10 + d, "device": d, "vendor": "SEAGATE", "product": "ST1000NM0023",
               "serialNumber": "Z%02dW%04d" % (a, d), "sizeMB": 953869, "enclosure": base + 1,
               "slot": d} for d in range(DRIVES)]
    for member in drives[:2 * args.logical_drives]:
        member["status"] = "VAL_OPERATIONAL"
    adapters.append({
        "id": base, "type": "OBJ_SAS_ADAPTER", "name": "Bench adapter %d" % a,
        "product": "TestRAID 9460", "serialNumber": "BA%07d" % a, "pci": [0, 16 + a, 0, 0],
        "levels": [
            {"level": "VAL_RAID0", "minDrives": 1, "maxDrives": 32, "stripeSizes": ["VAL_64K"]},
            {"level": "VAL_RAID1", "minDrives": 2, "maxDrives": 2, "stripeSizes": ["VAL_64K"]},
            {"level": "VAL_RAID5", "minDrives": 3, "maxDrives": 32, "stripeSizes": ["VAL_64K"]}],
        "properties": [
            {"id": "PROP_REBUILD_RATE", "settable": True, "range": [30, 0, 100, 1],
             "units": "UNITS_PERCENT"},
            {"id": "PROP_FIRMWARE_VERSION", "text": "5.140.00-3319"}],
        "enclosures": [{"id": base + 1, "name": "Enclosure %d" % a, "slots": DRIVES}],
        "physicalDrives": drives,
        "arrays": [{"id": first_array + 2 * n, "drives": [base + 10 + 2 * n, base + 11 + 2 * n]}
                   for n in range(args.logical_drives)],
        "logicalDrives": [{"id": first_array + 1 + 2 * n, "number": n,
                           "name": ("System %d" % a) if n == 0 else "Data %d.%d" % (a, n),
                           "level": "VAL_RAID1", "stripeSize": "VAL_64K", "sizeMB": 953869,
                           "array": first_array + 2 * n,
                           "drives": [base + 10 + 2 * n, base + 11 + 2 * n]}
                          for n in range(args.logical_drives)],
        "batteries": [{"id": battery, "status": "VAL_OK", "charge": 97}],
    })

state = {"moduleId": 320, "name": "plgtest", "adapters": adapters, "events": [], "failures": [],
         "delays": []}
if args.scans > 0:
    state["events"] = [{"event": "EVT_BATTERY_FAILED", "severity": 4, "object": BLOCK + 2}]
    state["failures"] = [{"command": 10, "operation": "OP_GET_EVENTS", "result": "ERR_GENERAL",
                          "count": args.scans}]
if args.delay > 0:
    state["delays"] = [{"command": 10, "milliseconds": args.delay}]
with open(args.file, "w") as out:
    json.dump(state, out, indent=1)
