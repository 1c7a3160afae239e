#!/usr/bin/python3
"""An independent peer for the pipe tests, written against the socket layout alone.

Usage: pipe_peer.py SOCKET_PATH ACTION...
Actions, run in order:
  recv         receive one message and print it as hex on its own line
  send:HEX     send the bytes as one message
  sendstr:TEXT send TEXT as UTF-16LE with a NUL, as one message
  close        close the connection
Exit status 0 when every action worked, 3 when the connection could not be made.
"""
import socket
import sys


def main():
    path = sys.argv[1]
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        sock.connect(path)
    except OSError:
        return 3
    for action in sys.argv[2:]:
        if action == "recv":
            data = sock.recv(1 << 17)
            print(data.hex() if data else "EOF", flush=True)
        elif action.startswith("send:"):
            sock.send(bytes.fromhex(action[5:]))
        elif action.startswith("sendstr:"):
            sock.send((action[8:] + "\0").encode("utf-16-le"))
        elif action == "close":
            sock.close()
            return 0
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
