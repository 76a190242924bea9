#!/usr/bin/python3
"""Watches one joint of the simulated arm on its ROS state topic and, when
stopped (SIGTERM or SIGINT), prints where the joint was first and last.

    sim_joint_watch.py JOINT [TIMEOUT_S [MIN_MOVE_RAD]]

It fails when no state arrived, or when the joint moved less than
MIN_MOVE_RAD (default 0: no such check).

ROS_MASTER_URI names the master. Only the standard library: the master is
asked over XML-RPC, the topic read over TCPROS; the state message begins with
uint8 mode, float32 q (little-endian)."""
import os
import signal
import socket
import struct
import sys
import time
import xmlrpc.client

CALLER = "/run_sim_watch"


def field(key, value):
    text = ("%s=%s" % (key, value)).encode()
    return struct.pack("<I", len(text)) + text


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def publisher_uri(master, topic, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        _, _, (publishers, _, _) = master.getSystemState(CALLER)
        for name, nodes in publishers:
            if name == topic and nodes:
                _, _, uri = master.lookupNode(CALLER, nodes[0])
                return uri
        time.sleep(0.1)
    return None


def main():
    joint = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    min_move = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    topic = "/w6_gazebo/Joint%02d_controller/state" % joint
    master = xmlrpc.client.ServerProxy(os.environ["ROS_MASTER_URI"])
    uri = publisher_uri(master, topic, timeout)
    if uri is None:
        print("[ERROR] sim_joint_watch: nobody publishes %s" % topic, flush=True)
        return 1
    _, _, (_, host, port) = xmlrpc.client.ServerProxy(uri).requestTopic(
        CALLER, topic, [["TCPROS"]])
    sock = socket.create_connection((host, port), timeout)
    header = (field("callerid", CALLER) + field("topic", topic) + field("md5sum", "*") +
              field("type", "brantel_legged_msgs/MotorState") + field("tcp_nodelay", "1"))
    sock.sendall(struct.pack("<I", len(header)) + header)
    (length,) = struct.unpack("<I", read_exactly(sock, 4))
    read_exactly(sock, length)  # the publisher's header

    first = last = None

    def report(*_):
        if first is None:
            print("[ERROR] sim_joint_watch: no state of joint %d arrived" % joint, flush=True)
            sys.exit(1)
        print("joint %d of the simulated arm: from %.4f to %.4f rad (moved %+.4f rad)" %
              (joint, first, last, last - first), flush=True)
        if abs(last - first) < min_move:
            print("[ERROR] sim_joint_watch: joint %d moved less than %.4f rad" % (joint, min_move),
                  flush=True)
            sys.exit(1)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    signal.signal(signal.SIGINT, report)
    sock.settimeout(None)
    while True:
        try:
            (length,) = struct.unpack("<I", read_exactly(sock, 4))
            message = read_exactly(sock, length)
        except (EOFError, OSError):
            report()
        (q,) = struct.unpack_from("<f", message, 1)
        if first is None:
            first = q
        last = q


if __name__ == "__main__":
    sys.exit(main())
