#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the cases the protocol
tests hold in their tables. Run once after changing it; the files are kept in
the repository and scripts/fuzz.sh fuzzes copies of them."""
import pathlib
import re
import shutil

root = pathlib.Path(__file__).resolve().parent / "corpus"

inttext = {
    "zero": b"0", "plain": b"9600", "leading-zeros": b"007", "blanks": b"   42",
    "plus": b"+5", "blanks-minus": b"  -12", "int-max": b"2147483647",
    "int-min": b"-2147483648", "dollar-hex": b"$1F", "x-hex": b"x1f", "X-hex": b"XaB",
    "0x-hex": b"0x10", "0X-hex": b"0XFF", "hex-all-ones": b"$FFFFFFFF",
    "hex-leading-zeros": b"$0000000001", "negated-0x": b"-0x10", "nul-ends": b"12\0abc",
    "digit-nul": b"3\0", "empty": b"", "sign-only": b"+", "0x-only": b"0x",
    "trailing-blank": b"12 ", "blank-after-sign": b"- 1", "tab": b"\t1",
    "overflow": b"2147483648", "underflow": b"-2147483649", "long": b"99999999999999999999",
    "hex-overflow": b"$100000000", "hex-no-prefix": b"1F", "double-0x": b"00x1",
    "nul-first": b"\0" b"1", "arabic-indic-three": "\u0663".encode(), "point": b"1.5",
    "control": b"x\x01", "percent": b"%1",
}

full = b"MOD:1BAZ:700BAA:321BAB:300BAC:310OTM:010RTM:020ODM:005"
reply201 = {
    "worked-example": full,
    "any-order-noise-nuls": b"xx ODM:005\0\r\nBAC:310;RTM:020 BAB:300\0OTM:010#BAA:321..MOD:1@@BAZ:700 end\0",
    "mod-twice": b"MOD:2 MOD:0", "overlap": b"MOD:MOD:1", "lower-case": b"mod:1 Mod:2 MOD;0",
    "baud-9": b"BAZ:900", "mod-x": b"MOD:xBAZ:700OTM:010", "baz-cut": b"BAZ:3",
    "bad-parity": b"OTM:010 BAA:3-1 MOD:2", "nul-digit": b"BAB:2\0" b"1",
    "otm-cut": b"OTM:12", "otm-at-end": b"OTM:", "nul-in-text": b"ODM:1\0" b"2",
    "latin1-text": b"OTM:\xe91\xff", "far-key": b"." * 1000 + b"MOD:2",
    "past-255": b"\0" * 250 + b"BAC:3" + b"10RTM:7",
}

reply1501 = {
    "worked-example-slot3": b"COMR03:1,08,0103000000044409",
    "noise": b"ok\r\nCOMR03:1x08y0103000000044409#\r\n",
    "payload-longer": b"COMR01:1,01,ABCDEF", "count-03-cut": b"COMR01:1,03,ABCD",
    "count-00": b"COMR02:1,00,ABCD", "negative": b"COMR02:0,-5,ABCD",
    "nul-payload": b"COMR01:1,04,AB\0CDEF", "count-1A": b"COMR04:1,1A,ABCD",
    "enable-9": b"COMR01:9,01,AB", "bad-enable": b"COMR01:O,01,AB", "marker-end": b"COMR01:",
    "count-past-end": b"COMR01:1", "invalid-then-valid": b"COMR0A:1,01,AB COMR05:1,01,CD",
    "nul-slot": b"COMR0\0:1,01,AB COMR05:1,01,CD", "echo-then-reply": b"PPPPPP#COMR03#COMR03:1,01,AB",
    "count-blank": b"COMR01:1, 2,ABCDEF", "count-dollar": b"COMR01:1,$F," + b"C" * 40,
    "count-x": b"COMR01:1,x2,ABCDEF", "count-99": b"COMR01:1,99," + b"D" * 250,
    "count-digit-nul": b"COMR01:1,2\0,ABCDEF", "count-0x": b"COMR01:1,0x,ABCD",
    "count-99-past-255": b"#" * 240 + b"COMR07:1,99," + b"E" * 200,
}

reply1502 = {
    "worked-example-slot3": b"COMP03:010300", "noise-slot7": b"\r\n>COMP07:AAbbCC99#",
    "cut-first": b"COMP01:01", "cut-second": b"COMP01:010", "marker-only": b"COMP09:",
    "nul-fields": b"COMP02:0\0" b"3\0" b"00", "invalid-then-valid": b"COMP0X:010300 COMP02:010300",
    "echo": b"PPPPPP#COMP03#", "other-marker": b"COMR03:1,01,AB",
    "past-255": b"\0" * 260 + b"COMP04:0A0B0C",
}

# Commands: decoding, slot, enable, baud/mode, parity, stop, then fields by "\n".
def command(how, slot, enable, baud, parity, stop, *fields):
    head = bytes([how, slot - 1, enable & 0xFF, baud & 0xFF, parity & 0xFF, stop & 0xFF])
    return head + b"\n".join(fields)

utf16 = lambda s: s.encode("utf-16-le")
commands = {
    "initial-panel": command(0, 1, -1, 3, 0, -1, b"0103000000044409", b"01", b"03", b"00"),
    "open-slot8": command(0, 8, 1, 7, 2, 1, b"0103000000044409", b"10", b"ABC", b""),
    "timeouts": command(0, 2, 0, 2, 0, 0, b"10", b"007", b"999", b"1000"),
    "negative": command(0, 3, 1, -1, -1, -1, b"-5", b"-1234", b"$80000000", b"  +12"),
    "board-identity": command(0, 4, 1, 0, 1, 0, b"00000000", b"001", b"", b""),
    "board-typed": command(0, 5, 0, 1, 0, 0, b"123", b"7", b"", b""),
    "refused": command(0, 6, 0, 9, 9, 9, b"12A", b"y", b"10 ", b""),
    "empty": command(0, 1, 1, 0, 0, 0, b"", b"", b"", b""),
    "payload-100": command(0, 1, 1, 3, 0, 0, b"A" * 100, b"1", b"ABC", b""),
    "odd-payload": command(0, 9, 1, 3, 0, 0, b"0" * 15, b"0", b"3", b"00"),
    "lower-case-payload": command(0, 1, 1, 3, 0, 0, b"01ab", b"G#:,", b"", b""),
    "latin1": command(0, 2, 1, 3, 0, 0, b"A\xe9", b"\xff" b"1", b"", b""),
    "utf8-non-bmp": command(1, 3, 1, 3, 0, 0, "AB\U0001F600".encode(), "A\U0001F600".encode(),
                            "\u20ac1".encode(), "\U0001F600\U00010348".encode()),
    "utf16-lone-surrogates": command(2, 4, 1, 3, 0, 0, b"\x00\xd8A\x00", b"\x00\xdcA\x00",
                                     b"\x00\xdc\x00\xd8", utf16("\U0001F600A")),
    "utf16-digits": command(2, 7, 1, 3, 0, 0, utf16("2147483647"), utf16("-2147483648"),
                            utf16("$FFFFFFFF"), utf16("\u0663")),
}

# Telnet: the first byte says where to cut (bits 1 to 7) and whether binary
# was agreed first (bit 0); the server's bytes follow.
IAC, SE, NOP, SB, WILL, WONT, DO, DONT = 255, 240, 241, 250, 251, 252, 253, 254
telnet = {
    "negotiation": bytes([65, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44]),
    "data-iac-doubled": bytes([129]) + b"MOD:1" + bytes([IAC, IAC]) + b"BAZ",
    "notice-in-data": bytes([33]) + b"OK" + bytes([IAC, SB, 44, 107, 0x30, IAC, SE]) + b"\r\n",
    "baud-answer-with-ff": bytes([97, IAC, SB, 44, 101, 0, IAC, IAC, 0, 0, IAC, SE]),
    "sb-without-se": bytes([1, IAC, SB, 44, 107, 0x10, IAC, WILL, 1, ord("k")]),
    "cr-nul-not-binary": bytes([64]) + b"OK\r\0\r\n\0",
    "stray-ff": bytes([21]) + b"VELL" + bytes([IAC]) + b"UMAR MUX",
    "stray-ff-in-sb": bytes([21, IAC, SB, 44, 101, 0, IAC, 0x4B, 0, IAC, SE, ord("y")]),
    "refused-over-and-over": bytes([11]) + bytes([IAC, WILL, 200, IAC, DO, 200]) * 20,
    "binary-on-and-off": bytes([77]) + bytes([IAC, DO, 0, IAC, DONT, 0]) * 20,
    "nop-flood": bytes([201]) + bytes([IAC, NOP]) * 10001 + b"late",
    "long-subnegotiation": bytes([3, IAC, SB, 44, 7]) + b"n" * 4200 + bytes([IAC, SE, ord("d")]),
}

targets = {"inttext": inttext, "reply201": reply201, "reply1501": reply1501,
           "reply1502": reply1502, "commands": commands, "telnet": telnet}
for target, seeds in targets.items():
    folder = root / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / re.sub(r"[^A-Za-z0-9.-]", "-", name)).write_bytes(data)
    print(f"{target}: {len(seeds)} seeds")
