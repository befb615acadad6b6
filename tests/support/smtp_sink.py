"""A real SMTP server on the loopback address for the mail tests.

Usage: smtp_sink.py DIR. Listens on 127.0.0.1 on a free port, prints the port
on a line of its own once it takes connections, and saves every message it
accepts as DIR/NNN.eml (the envelope's recipients in an X-Envelope-To line
first), whole before it answers 250. Ends on SIGTERM or when its standard
input closes.
"""

import os
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class SaveToDirectory:
    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.directory, "%03d.eml" % self.count)
        data = envelope.content if isinstance(envelope.content, bytes) else envelope.content.encode()
        with open(name + ".part", "wb") as f:
            f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\n" + data)
        os.rename(name + ".part", name)
        return "250 Message accepted"


def main():
    directory = sys.argv[1]
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(SaveToDirectory(directory), hostname="127.0.0.1", port=port)
    controller.start()
    print(port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
