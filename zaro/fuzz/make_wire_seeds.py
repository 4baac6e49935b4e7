#!/usr/bin/env python3
"""Writes the seed inputs of zaro_wire_fuzz (one run of each routine over
frames such as a peer sends, in the layout of wire_fuzz.cpp's input) and of
zaro_packet_parse_fuzz (single frames of the kinds the parsers tell apart)."""
import os
import struct
import sys

NODE = bytes([0x02, 0x7E, 0x57, 0x00, 0x00, 0x21])
PEER = bytes([0x02, 0x7E, 0x57, 0x00, 0x00, 0x99])
BROADCAST = b"\xff" * 6


def command(code, data=b"", to=NODE):
    frame = to + PEER + struct.pack(">H", 100) + b"ZARO COMMAND" + struct.pack("<I", code) + data
    return frame.ljust(100, b"\0")


def diagnostic(to=NODE, size=1008):
    frame = to + PEER + b"\x88\x87" + b"\0" * 4 + b"ADAPTER DIAGNOSTIC"
    return (frame + bytes(range(256)) * 4)[:size]


def test_frame(size=200):
    return NODE + PEER + b"\x88\x88" + bytes((i * 7) & 0xFF for i in range(size - 14))


def ptp(kind, sequence, stamp=0):
    header = bytes([kind, 2]) + struct.pack(">H", 34) + b"\0" * 26 + struct.pack("<H", sequence)
    header += b"\0\0"
    ip = bytes([0x45, 0]) + struct.pack(">H", 48) + b"\0" * 4 + bytes([64, 6]) + b"\0" * 10
    tcp = b"\0" * 12 + bytes([0x50]) + b"\0" * 7
    return NODE + PEER + b"\x88\xf7" + header + ip + tcp + struct.pack("<Q", stamp)


def seed(routine, flags, stale, number, frames):
    out = bytes([routine, flags, stale, number])
    for f in frames:
        out += struct.pack("<H", len(f)) + f
    return out


SEEDS = {
    "responder": seed(0, 0, 0, 0, [test_frame(), command(4), test_frame(64), command(6),
                                   command(2), command(1), test_frame(), command(3)]),
    "responder_tagged": seed(0, 0x01, 5, 0, [test_frame(), command(6), test_frame(60)]),
    "responder_plain_echo": seed(0, 0x02, 9, 0, [test_frame(20), test_frame(), command(3)]),
    "counted_transmitter": seed(1, 0x04, 16, 0, [test_frame(), command(5, struct.pack("<Q", 6),
                                                                          BROADCAST)]),
    "counted_receiver": seed(2, 0, 4, 5, [test_frame(), test_frame(), command(3, to=BROADCAST)]),
    "search": seed(3, 0, 2, 1, [test_frame(), diagnostic()]),
    "search_count": seed(3, 0, 6, 0, [diagnostic(), diagnostic(size=40), test_frame()]),
    "transmit_to_responder": seed(4, 0, 2, 0, [diagnostic(), diagnostic(), test_frame()]),
    "timesync_master": seed(5, 0, 3, 3, [ptp(1, 7), ptp(1, 8), test_frame()]),
    "timesync_slave": seed(6, 0, 3, 2, [ptp(0, 5), ptp(8, 5, 2000000), ptp(9, 5, 2003000),
                                        ptp(0, 6), ptp(8, 6, 3000000), ptp(9, 6, 3003000)]),
    "timesync_slave_no_sequence": seed(6, 0x28, 7, 0, [ptp(0, 1), ptp(8, 1, 100), ptp(9, 1, 900)]),
}



def ipv4(protocol, payload):
    return bytes([0x45, 0]) + struct.pack(">H", 20 + len(payload)) + b"\0" * 4 + \
        bytes([64, protocol]) + b"\0" * 10 + payload


def ipv6(next_header, payload):
    return bytes([0x60, 0, 0, 0]) + struct.pack(">HBB", len(payload), next_header, 64) + \
        b"\0" * 32 + payload


def udp(port, payload):
    return struct.pack(">HHHH", 1000, port, 8 + len(payload), 0) + payload


def tcp(payload):
    return struct.pack(">HH", 1000, 80) + b"\0" * 8 + bytes([0x50, 0]) + b"\0" * 6 + payload


RPC_CALL = struct.pack(">IIIIII", 1, 2, 2, 100003, 3, 0) + b"\0" * 24 + b"data"
ETHERNET = NODE + PEER
FRAMES = {
    "diagnostic": diagnostic(size=64),
    "ptp_over_ethernet": ptp(0, 1, 5),
    "vlan_ptp": ETHERNET + b"\x81\x00\x00\x05\x88\xf7" + ptp(8, 2, 7)[14:],
    "ipv4_tcp": ETHERNET + b"\x08\x00" + ipv4(6, tcp(b"payload")),
    "ipv4_udp_rpc": ETHERNET + b"\x08\x00" + ipv4(17, udp(2049, RPC_CALL)),
    "ipv6_udp": ETHERNET + b"\x86\xdd" + ipv6(17, udp(53, b"payload")),
    "ipv4_in_ipv4_sctp": ETHERNET + b"\x08\x00" + ipv4(4, ipv4(132, b"\0" * 16)),
    "snap": ETHERNET + struct.pack(">H", 40) + b"\xaa\xaa\x03\0\0\0\x08\x00" + ipv4(6, tcp(b"")),
}

here = os.path.dirname(os.path.abspath(__file__))
for target, seeds in (("zaro_wire_fuzz", SEEDS), ("zaro_packet_parse_fuzz", FRAMES)):
    directory = os.path.join(here, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
