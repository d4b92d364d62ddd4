#!/usr/bin/python3
"""A POP3 server that offers no STARTTLS, for the test that no credential
is ever sent to it: it answers the greeting and CAPA (without STLS),
refuses STLS, and writes every command it receives (the first word only,
so that a password would show as the word PASS or AUTH) to
<folder>/commands.  When ready it writes its port to <folder>/port.
Usage: plain_pop3.py <folder>
"""
import os
import socket
import sys
import threading

folder = sys.argv[1]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(5)
log = open(os.path.join(folder, "commands"), "a", buffering=1)


def serve(conn):
    f = conn.makefile("rwb", buffering=0)
    f.write(b"+OK ready\r\n")
    for line in f:
        word = line.split(b" ", 1)[0].strip().upper()
        log.write(word.decode(errors="replace") + "\n")
        if word == b"CAPA":
            f.write(b"+OK\r\nUSER\r\nSASL PLAIN\r\nUIDL\r\n.\r\n")
        elif word == b"QUIT":
            f.write(b"+OK bye\r\n")
            break
        else:
            f.write(b"-ERR no\r\n")
    conn.close()


with open(os.path.join(folder, "port.tmp"), "w") as p:
    p.write(str(srv.getsockname()[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
