"""A management agent of the tests, written from the byte layout of the service port's tagged
stream: the handshake (module id in 4 bytes, most significant first, then the version item
A9 01 00, answered by A9 01 00), requests (88 + request code, items, 01 end of request), answers
(90 + acknowledgement code, items, 02 end of answer), and between requests the events notice 03,
the keep-alive 05 and the event poll 04 answered by A0 + event mask.

Items: 06 the empty string, 98 + length and the bytes; C0 + n a number below 32, E0 + n a negative
number down to -31, B0 + value a larger number, B8 + magnitude a smaller one. A value after a tag
takes (tag & 7) + 1 bytes, most significant first.

Every read waits at most the time given (10 s unless said), so a missing answer fails the test
instead of hanging it.
"""
import socket
import time

KEEP_ALIVE = 0x05
EVENTS_NOTICE = 0x03


class ProtocolError(Exception):
    pass


def tagged(tag, value):
    """The tag with the fewest value bytes that hold the value, then the value."""
    length = 1
    while length < 8 and value >> (8 * length):
        length += 1
    return bytes([tag | (length - 1)]) + value.to_bytes(length, "big")


def text_item(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return b"\x06" if not data else tagged(0x98, len(data)) + data


def number_item(value):
    if 0 <= value < 32:
        return bytes([0xC0 | value])
    if -31 <= value < 0:
        return bytes([0xE0 | -value])
    return tagged(0xB0, value) if value >= 0 else tagged(0xB8, -value)


class Session:
    """One attached connection: send requests, read answers, notices and event masks."""

    def __init__(self, port, module, host="127.0.0.1", timeout=10.0, source=None):
        """Attaches to the module; from the address source when one is given."""
        self.timeout = timeout
        self.notices = 0
        self.received = bytearray()
        self.pending = bytearray()
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.sock.sendall(module.to_bytes(4, "big") + b"\xA9\x01\x00")
        tag = self.byte()
        if tag & 0xF8 != 0xA8:
            raise ProtocolError("the module %d refused the attach (tag %02X)" % (module, tag))
        self.value(tag)

    def close(self):
        self.sock.close()

    def fill(self, timeout=None):
        """Receives what has arrived (at least one byte) into the pending bytes."""
        self.sock.settimeout(self.timeout if timeout is None else timeout)
        data = self.sock.recv(65536)
        if not data:
            raise ProtocolError("connection closed")
        self.received += data
        self.pending += data

    def byte(self, timeout=None):
        if not self.pending:
            self.fill(timeout)
        value = self.pending[0]
        del self.pending[0]
        return value

    def take(self, length):
        while len(self.pending) < length:
            self.fill()
        data = bytes(self.pending[:length])
        del self.pending[:length]
        return data

    def value(self, tag):
        result = 0
        for _ in range((tag & 7) + 1):
            result = (result << 8) | self.byte()
        return result

    def send(self, data):
        self.sock.sendall(data)

    def request(self, code, items=b""):
        self.send(tagged(0x88, code) + items + b"\x01")
        return self.answer()

    def answer(self):
        """(acknowledgement code, items) of the next answer; notices before it are counted."""
        tag = self.byte()
        while tag in (KEEP_ALIVE, EVENTS_NOTICE):
            self.notices += tag == EVENTS_NOTICE
            tag = self.byte()
        if tag & 0xF8 != 0x90:
            raise ProtocolError("no acknowledgement but %02X" % tag)
        code = self.value(tag)
        items = []
        while True:
            tag = self.byte()
            if tag == 0x02:
                return code, items
            if tag == 0x06:
                items.append(b"")
            elif tag & 0xF8 == 0x98:
                length = self.value(tag)
                items.append(self.take(length))
            elif tag & 0xE0 == 0xC0:
                items.append(tag & 0x1F)
            elif tag & 0xE0 == 0xE0:
                items.append(-(tag & 0x1F))
            elif tag & 0xF8 == 0xB0:
                items.append(self.value(tag))
            elif tag & 0xF8 == 0xB8:
                items.append(-self.value(tag))
            else:
                raise ProtocolError("unknown item %02X" % tag)

    def command(self, text):
        """Job 0: the command text; (acknowledgement, document text, status)."""
        code, items = self.request(0, text_item(text))
        if len(items) != 2:
            raise ProtocolError("answer of %d items" % len(items))
        return code, items[0].decode("utf-8"), items[1]

    def events(self):
        """Job 1: the event request; (acknowledgement, document text, status)."""
        code, items = self.request(1)
        return code, items[0].decode("utf-8"), items[1]

    def wait_notice(self, seconds):
        """Waits for an events notice between requests; whether one came."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                tag = self.byte(max(0.05, end - time.monotonic()))
            except socket.timeout:
                return False
            if tag == EVENTS_NOTICE:
                self.notices += 1
                return True
            if tag != KEEP_ALIVE:
                raise ProtocolError("unexpected %02X between requests" % tag)
        return False

    def event_mask(self):
        """The event poll: the bits the server set since the last poll."""
        self.send(b"\x04")
        tag = self.byte()
        while tag in (KEEP_ALIVE, EVENTS_NOTICE):
            tag = self.byte()
        if tag & 0xF8 != 0xA0:
            raise ProtocolError("no event mask but %02X" % tag)
        return self.value(tag)

    def closed_by_peer(self, seconds):
        """Whether the server closes the connection within the time."""
        self.sock.settimeout(seconds)
        try:
            while True:
                data = self.sock.recv(4096)
                if not data:
                    return True
                self.received += data
                self.pending += data
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True


def cli_command(port, args, account="agent-test"):
    """The command line's request on module 278: (output text, exit code)."""
    session = Session(port, 278)
    try:
        items = text_item(account) + number_item(len(args))
        for arg in args:
            items += text_item(arg)
        code, answer = session.request(0, items)
        if code != 4097:
            raise ProtocolError("the command line asked back (%d): %r" % (code, answer))
        return answer[0].decode("utf-8", "replace"), answer[1]
    finally:
        session.close()
