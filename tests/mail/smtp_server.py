#!/usr/bin/python3
"""A throw-away SMTP server for the mail tests: STARTTLS required before
anything else, AUTH required (one user and password), on 127.0.0.1.
Every message accepted is written to <folder>/msg-<n>.eml with its envelope
in <folder>/msg-<n>.env ("from <addr>" and "rcpt <addr>" lines); every AUTH
attempt is noted in <folder>/auth.log (the user and whether the connection
was encrypted; never the password).  When ready it writes its port to
<folder>/port.
Usage: smtp_server.py <folder> <cert> <key> <user> <password-file>
"""
import asyncio
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.n = 0

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(self.folder, "msg-%d" % self.n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write("from %s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("rcpt %s\n" % r)
        return "250 OK"


def main():
    folder, cert, key, user = sys.argv[1:5]
    with open(sys.argv[5], "rb") as f:
        password = f.read()
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    log = open(os.path.join(folder, "auth.log"), "a", buffering=1)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == user and auth_data.password == password
        log.write("auth %s tls=%d ok=%d\n" % (auth_data.login.decode(errors="replace"),
                                              1 if session.ssl else 0, 1 if ok else 0))
        return AuthResult(success=ok, handled=False)

    port = free_port()
    controller = Controller(Handler(folder), hostname="127.0.0.1", port=port, tls_context=ctx,
                            require_starttls=True, auth_required=True, auth_require_tls=True,
                            authenticator=authenticator, server_hostname="127.0.0.1",
                            ready_timeout=10)
    controller.start()
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
