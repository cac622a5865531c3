#!/usr/bin/env python3
"""The agent bridge end to end: the service host started from a test install tree of the build
(its libraries linked, the test plugin with its rich fixture, a remote host with a password) on a
free loopback port, and a management agent of the tests (agent_client.py) attached to module 290.

It checks: the bare root of "ReadSocket"; "ListAll" sent bare, wrapped in an element and inside
VLMCmd gives one document, which xmllint accepts and which equals the golden file once the facts
of the machine are masked; a second "ListAll" equals the first; "List" is the short form; an
unknown job is answered; where this machine has an address besides the loopback ones, an attach
from it is refused; the events of operations run through the command line (module 278) come in
time order, each once, only those the agents know; a stop gives the stop notice, then the
shutdown document, then the end of the connection, and the service ends cleanly; the host's
password appears in no answer.

Usage: agent_e2e.py BUILD_DIR GOLDEN_FILE [--update]   (--update rewrites the golden file)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "TestSupport"))
import agent_client  # noqa: E402
from local_addresses import own_address  # noqa: E402
from loopback_ports import free_port  # noqa: E402

BRIDGE = 290
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plgtest", "Tests",
                       "data", "rich.json")
HOST_PASSWORD = "Fixture-Host-Pa55word"
DECLARATION = '<?xml version="1.0"?>\n'
# The events the agents know (as the bridge forwards them): only these may appear.
FORWARDED = {
    10021, 10022, 10023, 10024, 10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033,
    10034, 10035, 10036, 10037, 10038, 10040, 10041, 10043, 10044, 10045, 10055, 10056, 10058,
    10061, 10063, 10078, 10079, 10080, 10081, 10082, 10088, 10089, 10132, 10407, 10409, 10476,
    10478, 10503, 10505, 10509, 10516, 10528, 10645, 11089, 11090, 11091, 11093, 11094, 11111,
    11112} | set(range(10255, 10282))
GLOBAL_HOT_SPARE_CREATED = 10024
GLOBAL_HOT_SPARE_DELETED = 10025
# Facts of the machine in the system element: masked in the golden comparison, or dropped where
# whether they appear at all depends on the machine (its network addresses).
MACHINE_TEXTS = {"Name", "Vendor", "OSProduct", "Version", "Build", "OSFeatures",
                 "ProcArchitecture", "OSServicePack", "OSEdition"}
MACHINE_ELEMENTS = {"IPAddress", "IP6Address", "FQDomainName"}


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)
    print("ok: " + text, flush=True)


def until(seconds, condition, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(step)
    return condition()


def roomy_folder(link):
    """Makes link a link to a folder of its own on the shared-memory file system, where that has
    room, and returns that folder (None: link is a plain folder). The service stops its trace when
    the trace's volume is nearly full, and a build disk may be."""
    try:
        volume = os.statvfs("/dev/shm")
        room = volume.f_blocks > 0 and volume.f_bavail * 2 >= volume.f_blocks and \
            volume.f_bavail * volume.f_frsize >= 1 << 28
    except OSError:
        room = False
    if not room:
        os.makedirs(link)
        return None
    folder = tempfile.mkdtemp(prefix="vxbridge-e2e-logs-", dir="/dev/shm")
    os.symlink(folder, link)
    return folder


def install_tree(build, root, port, rest_port):
    """The install tree: the host copied (it finds bin/ beside itself), the libraries linked; the
    folder of the trace files, which lies elsewhere when it is not None."""
    bin_dir = os.path.join(root, "bin")
    for folder in (bin_dir, os.path.join(root, "DBG")):
        os.makedirs(folder)
    logs = roomy_folder(os.path.join(root, "logs"))
    shutil.copy(os.path.join(build, "vxservice"), root)
    for name in os.listdir(os.path.join(build, "bin")):
        if name.endswith(".so") and name != "plgtest.so":
            os.symlink(os.path.join(build, "bin", name), os.path.join(bin_dir, name))
    # The test plugin writes its files beside itself.
    shutil.copy(os.path.join(build, "bin", "plgtest.so"), bin_dir)
    shutil.copy(FIXTURE, os.path.join(bin_dir, "plgtest.json"))
    with open(os.path.join(bin_dir, "vxcore.ini"), "w") as out:
        out.write("[Libraries]\nLibrary=plgtest\n")
    with open(os.path.join(bin_dir, "server.xml"), "w") as out:
        out.write('<ServerList><Server Name="esx1.example.com" Port="5989" UserName="root" '
                  'Password="%s"/></ServerList>\n' % HOST_PASSWORD)
    with open(os.path.join(root, "DBG", "trace.ini"), "w") as out:
        out.write("[Trace]\n_FileTrace=1\nvxcore=0x10\n")
    settings = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Dispatcher",
                            "Install", "vxloader.ini")
    with open(settings) as source:
        text = source.read()
    text = re.sub(r"(?m)^Port=.*$", "Port=%d" % port, text)
    text = re.sub(r"(?m)^RESTPort=.*$", "RESTPort=%d" % rest_port, text)
    text = re.sub(r"(?m)^Modules=.*$", "Modules=vxstore,vxcore,vxverbs,vxbridge", text)
    with open(os.path.join(bin_dir, "vxloader.ini"), "w") as out:
        out.write(text)
    return logs


def operational(root):
    logs = os.path.join(root, "logs")
    for name in os.listdir(logs):
        with open(os.path.join(logs, name), errors="replace") as trace:
            if "Status is OPERATIONAL now" in trace.read():
                return True
    return False


def masked(document):
    """The document with the machine's facts in the system element masked."""
    lines = document.split("\n")
    out = []
    in_system = False
    for line in lines:
        if line.startswith("\t<System "):
            line = re.sub(r' Name="[^"]*"', ' Name="*"', line)
            line = re.sub(r' NrOfProperties="\d+"', ' NrOfProperties="*"', line)
            in_system = True
        elif in_system and line.startswith("\t\t<") and not line.startswith("\t\t</"):
            match = re.match(r"\t\t<(\w+)", line)
            name = match.group(1) if match else ""
            if name in ("Adapter", "Multiplexer"):
                in_system = False
            elif name in MACHINE_ELEMENTS:
                continue
            elif name in MACHINE_TEXTS:
                line = re.sub(r">[^<]*</", ">*</", line)
        out.append(line)
    return "\n".join(out)


def xmllint_accepts(document, work):
    path = os.path.join(work, "answer.xml")
    with open(path, "w") as out:
        out.write(document)
    result = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    return result.returncode == 0, result.stderr


def event_list(document):
    root = ElementTree.fromstring("<Events>" + document[len(DECLARATION):] + "</Events>")
    return [(int(e.get("Type")), int(e.findtext("Time")), ElementTree.tostring(e))
            for e in root.findall("Event")]


def run(build, golden, update):
    build = os.path.abspath(build)
    work = tempfile.mkdtemp(prefix="vxbridge-e2e-")
    root = os.path.join(work, "root")
    port, rest_port = free_port(), free_port()
    logs = install_tree(build, root, port, rest_port)
    env = dict(os.environ)
    # LeakSanitizer's tracer crashes now and then at the exit of a service whose HTTP library
    # threads are still winding down, which turns a clean stop into exit code 1.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    log = open(os.path.join(work, "service.log"), "w")
    service = subprocess.Popen([os.path.join(root, "vxservice")], cwd=root, stdout=log,
                               stderr=subprocess.STDOUT, env=env, start_new_session=True)
    sessions = []
    try:
        check(until(60, lambda: service.poll() is not None or operational(root)) and
              service.poll() is None, "the service becomes operational")
        agent = agent_client.Session(port, BRIDGE)
        sessions.append(agent)

        code, document, status = agent.command("ReadSocket")
        check((code, document, status) ==
              (4097, DECLARATION + '<vxbridge Version="2" ReadSocket="permanent" />\n', 0),
              "ReadSocket answers the bare root with status 0")

        # The core's snapshot task shows in the scheduler a moment after the start.
        check(until(30, lambda: "<Task " in agent.command("ListAll")[1], step=0.2),
              "the listing shows the core's snapshot task")
        listings = [agent.command(text)[1] for text in
                    ("ListAll", "<Agent Id=\"7\">ListAll</Agent>", "<VLMCmd>ListAll</VLMCmd>",
                     "ListAll")]
        check(all(listing == listings[0] for listing in listings),
              "ListAll bare, wrapped, inside VLMCmd and again gives one document")
        accepted, errors = xmllint_accepts(listings[0], work)
        check(accepted, "xmllint accepts the listing " + errors)
        if update:
            with open(golden, "w") as out:
                out.write(masked(listings[0]))
            print("golden file written: " + golden)
        with open(golden) as expected:
            wanted = expected.read()
        got = masked(listings[0])
        if got != wanted:
            with open(os.path.join(work, "listall.xml"), "w") as out:
                out.write(got)
            subprocess.run(["diff", "-u", golden, os.path.join(work, "listall.xml")])
        check(got == wanted, "the listing of the rich fixture is the golden document")

        code, short, status = agent.command("List")
        check(code == 4097 and "<Adapter " in short and "<SerialNumber>" not in short,
              "List is the short form")
        check(agent.command("listall")[1] == DECLARATION,
              "a command in the wrong case is answered with the declaration alone")

        code, items = agent.request(9, agent_client.text_item("what"))
        check((code, items) == (4097, [DECLARATION.encode(), 0]),
              "an unknown job is answered with an empty document")
        check(agent.command("ReadSocket")[0] == 4097, "the session goes on after it")

        own = own_address()
        if own:
            try:
                agent_client.Session(port, BRIDGE, source=own).close()
                refused = False
            except (OSError, agent_client.ProtocolError):
                refused = True
            check(refused, "an attach from %s, off the loopback, is refused" % own)
        else:
            print("No address besides the loopback ones: the refusal of a remote attach is left "
                  "to the dispatcher's own tests.", flush=True)

        # Events: everything queued so far is fetched, then the command line runs operations. The
        # server announces events once until their mask is fetched, so a change that came during
        # the listings would otherwise leave the operations' changes unannounced.
        agent.events()
        agent.event_mask()
        notices = agent.notices
        disk = "64/16"
        for args in (["-e", disk, "locate", "-quiet"],
                     ["-e", disk, "create_global_hot_spare", "-quiet"],
                     ["-e", disk, "stop_location", "-quiet"],
                     ["-e", disk, "delete_global_hot_spare", "-quiet"]):
            output, exit_code = agent_client.cli_command(port, args)
            check(exit_code == 0, "the command line runs %s (%s)" % (" ".join(args),
                                                                     output.strip()))
        seen = []

        def collect():
            code, document, status = agent.events()
            check(code == 4097 and status == 0, "an event request is answered")
            events = event_list(document)
            times = [time_stamp for _, time_stamp, _ in events]
            check(times == sorted(times), "the events of one answer come in time order")
            check(len(set(e[2] for e in events)) == len(events), "each event comes once")
            seen.extend(events)
            types = [number for number, _, _ in seen]
            return GLOBAL_HOT_SPARE_DELETED in types

        check(until(30, collect, step=0.5), "the events of the operations arrived")
        types = [number for number, _, _ in seen]
        check(set(types) <= FORWARDED, "only the events the agents know: %s" % types)
        check(types.index(GLOBAL_HOT_SPARE_CREATED) < types.index(GLOBAL_HOT_SPARE_DELETED),
              "the hot spare's events in the order they happened")
        check(agent.notices > notices or agent.wait_notice(10),
              "the core's changes were announced to the agent")
        agent.event_mask()

        # The stop: the notice, the event mask with bit 1, the shutdown document, the end. A
        # change of the core may still be announced before the stop (the operations' last events
        # can come late on a loaded machine): the stop's notice is the one after which the event
        # mask holds the stop bit.
        service.send_signal(signal.SIGTERM)
        mask = 0
        announced = False
        end = time.monotonic() + 40
        while mask & 1 == 0 and agent.wait_notice(max(0.1, end - time.monotonic())):
            announced = True
            # An agent that takes its time: meanwhile the dispatcher interrupts the waits of every
            # connection at each of its polls (every 200 ms), and the session still answers.
            time.sleep(1.0)
            mask = agent.event_mask()
        check(announced, "the stop is announced")
        check(mask & 1 == 1, "the event mask holds the stop bit")
        code, document, status = agent.events()
        check((code, document, status) == (4097, DECLARATION + "<ZeltRaid_ShutDown />\n", 0),
              "the event request after the stop gets the shutdown document")
        check(agent.closed_by_peer(10), "the session ends after it")
        check(service.wait(60) == 0, "the service ends cleanly")
        for session in sessions:
            check(HOST_PASSWORD.encode() not in bytes(session.received),
                  "the host's password appears in no answer")
        return 0
    except Exception:
        log.flush()
        with open(os.path.join(work, "service.log"), errors="replace") as output:
            print("The service's output:\n" + "".join(output.readlines()[-40:]))
        raise
    finally:
        for session in sessions:
            session.close()
        if service.poll() is None:
            os.killpg(service.pid, signal.SIGKILL)
            service.wait()
        log.close()
        if os.environ.get("VX_KEEP_E2E"):
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
            if logs:
                shutil.rmtree(logs, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    try:
        return run(sys.argv[1], sys.argv[2], "--update" in sys.argv[3:])
    except (Failure, agent_client.ProtocolError) as failure:
        print("FAILED: %s" % failure, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
