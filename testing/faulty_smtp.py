#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that fails on purpose, for the tests.

faulty_smtp.py PORT drop    greets, takes the envelope, then drops the
                            connection in the middle of DATA
faulty_smtp.py PORT silent  accepts connections and never answers
"""
import socket
import sys
import threading
import time


def drop(conn):
    f = conn.makefile("rb")
    conn.sendall(b"220 faulty ESMTP\r\n")
    while True:
        line = f.readline()
        if not line:
            break
        verb = line[:4].upper()
        if verb in (b"EHLO", b"HELO"):
            conn.sendall(b"250 faulty\r\n")
        elif verb == b"DATA":
            conn.sendall(b"354 go ahead\r\n")
            f.read(300)  # part of the message, then the line goes dead
            break
        elif verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            break
        else:
            conn.sendall(b"250 ok\r\n")
    conn.close()


def silent(conn):
    time.sleep(3600)


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    handler = {"drop": drop, "silent": silent}[mode]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


main()
