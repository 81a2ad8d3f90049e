"""A misbehaving messenger peer for the tests, on 127.0.0.1 and a free port.

Prints the port on its first line of output, then answers every connection
as MODE says:
  refuse-name  refuses the session: called name not present
  smb-error    takes the session, answers the first message block with an
               SMB error status
  silent       takes the connection and never answers
  keep-alive   takes the session, then only sends keep-alives, for ever
"""
import socket
import struct
import sys
import time


def read_packet(conn):
    header = conn.recv(4, socket.MSG_WAITALL)
    if len(header) < 4:
        return None
    length = struct.unpack(">I", b"\0" + header[1:])[0]
    return header[0], conn.recv(length, socket.MSG_WAITALL)


def serve(conn, mode):
    if mode == "silent":
        while conn.recv(4096):
            pass
        return
    packet = read_packet(conn)
    if packet is None:
        return
    if mode == "refuse-name":
        conn.sendall(bytes([0x83, 0, 0, 1, 0x82]))
        return
    conn.sendall(bytes([0x82, 0, 0, 0]))
    if mode == "keep-alive":
        try:
            while True:
                time.sleep(0.05)
                conn.sendall(bytes([0x85, 0, 0, 0]))
        except OSError:
            return
    packet = read_packet(conn)
    if packet is None:
        return
    request = packet[1]
    reply = bytearray(request[:32])
    reply[5:9] = bytes([0x02, 0, 0x01, 0])  # ERRSRV, ERRerror
    reply += b"\0\0\0"
    conn.sendall(struct.pack(">I", len(reply)) + bytes(reply))


def main():
    mode = sys.argv[1]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        with conn:
            serve(conn, mode)


if __name__ == "__main__":
    sys.exit(main())
