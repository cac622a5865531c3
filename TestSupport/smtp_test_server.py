"""SMTP peer for the mail sender's tests, listening on loopback only.

It prints "PORT <n>" once it accepts connections and records every message it takes into a folder:
mail-<n>.from (envelope sender), mail-<n>.rcpt (envelope recipients, one a line) and mail-<n>.eml
(the data exactly as received, dot-unstuffed, with its CRLF line ends). Every AUTH attempt adds a
line to auth-attempts, and every message data left unanswered (--stall) a file stalled-<n>. It
runs until it is sent SIGTERM or its standard input closes.
"""

import argparse
import asyncio
import errno
import os
import random
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class LongLineSMTP(SMTP):
    # Lets a test send one very long body line so that it spans several read calls of the client.
    line_length_limit = 1 << 20


class Recorder:
    def __init__(self, folder, refused, stall):
        self.folder = folder
        self.refused = set(refused)
        self.stall = stall
        self.count = 0
        self.stalled = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.stall:
            # The marker tells the test that the client now waits for the answer to its data.
            self.stalled += 1
            open(os.path.join(self.folder, "stalled-%d" % self.stalled), "w").close()
            await asyncio.sleep(3600)
        self.count += 1
        base = os.path.join(self.folder, "mail-%d" % self.count)
        with open(base + ".from", "w") as f:
            f.write(envelope.mail_from)
        with open(base + ".rcpt", "w") as f:
            f.write("".join(r + "\n" for r in envelope.rcpt_tos))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--records", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--auth", help="user:password the server accepts")
    parser.add_argument("--only-mechanism", help="offer just this AUTH mechanism")
    parser.add_argument("--auth-without-tls", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--stall", action="store_true", help="never answer the message data")
    parser.add_argument("--highest-port", type=int, default=0,
                        help="listen on a free port from 1024 up to this one, not on any")
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, data):
        with open(os.path.join(args.records, "auth-attempts"), "a") as f:
            f.write("%s %s\n" % (mechanism, data.login.decode(errors="replace")))
        user, _, password = args.auth.partition(":")
        ok = isinstance(data, LoginPassword) and data.login == user.encode() \
            and data.password == password.encode()
        return AuthResult(success=ok, handled=False)

    excluded = []
    if args.only_mechanism:
        excluded = [m for m in ("PLAIN", "LOGIN") if m != args.only_mechanism]
    recorder = Recorder(args.records, args.refuse, args.stall)

    def make_protocol():
        return LongLineSMTP(
            recorder,
            hostname="test.invalid",
            tls_context=None if args.implicit_tls else context,
            authenticator=authenticate if args.auth else None,
            auth_require_tls=not (args.auth_without_tls or args.implicit_tls),
            auth_exclude_mechanism=excluded,
        )

    loop = asyncio.new_event_loop()

    def listen(port):
        return loop.run_until_complete(loop.create_server(
            make_protocol, host=args.host, port=port, ssl=context if args.implicit_tls else None))

    if args.highest_port:
        # Settings that bound a port (a mail server's port up to 10000) cannot name a port the
        # system hands out. Starting at a random place keeps peers of tests run side by side apart;
        # a port taken meanwhile is passed over, so the peer holds the port it prints.
        ports = list(range(1024, args.highest_port + 1))
        start = random.randrange(len(ports))
        server = None
        for port in ports[start:] + ports[:start]:
            try:
                server = listen(port)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE:
                    raise
        if server is None:
            sys.exit("no free port up to %d" % args.highest_port)
    else:
        server = listen(0)
    port = server.sockets[0].getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_reader(sys.stdin.fileno(), lambda: loop.stop() if not os.read(0, 1) else None)
    print("PORT %d" % port, flush=True)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
