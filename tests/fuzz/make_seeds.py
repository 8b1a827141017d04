#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: make_seeds.py ZK_SAMPLE OUT.

The data files, the netmail message, the UUCP jobs and the reply templates
are those of the sample gateway directory (zk-sample create); packets, JAM
bases and the other inputs are built byte by byte here the way the unit
tests build their fixtures.  OUT/<target>/ gets one file per input.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def packed_message(to, frm, subject, text, orig=(250, 10), dest=(250, 1)):
    fixed = bytearray(34)
    fixed[0:2] = u16(2)
    fixed[2:4] = u16(orig[1])
    fixed[4:6] = u16(dest[1])
    fixed[6:8] = u16(orig[0])
    fixed[8:10] = u16(dest[0])
    fixed[10:12] = u16(1)  # Private
    fixed[14:33] = b"22 Dec 26  18:00:00"
    return bytes(fixed) + b"\0".join([to, frm, subject, text]) + b"\0"


def packet(messages, password=b""):
    h = bytearray(58)
    h[0:2] = u16(10)  # origin node
    h[2:4] = u16(1)  # destination node
    h[18:20] = u16(2)
    h[20:22] = u16(250)
    h[22:24] = u16(250)
    h[26:26 + len(password)] = password
    h[34:36] = u16(2)
    h[36:38] = u16(2)
    h[44:46] = u16(1)
    h[46:48] = u16(2)
    h[48:50] = u16(2)
    return bytes(h) + b"".join(messages) + b"\0\0"


def subfield(ident, data):
    return u16(ident) + u16(0) + u32(len(data)) + data


def jam_base(subfields, text, pad_odd):
    """.jhr with one message whose text lies in the same bytes (the fuzz
    target uses the input as .jdt as well)."""
    fixed = bytearray(1024)
    fixed[0:4] = b"JAM\0"
    fixed[4:8] = u32(1766426400)
    fixed[12:16] = u32(1)
    fixed[16:20] = u32(0xFFFFFFFF)
    fixed[20:24] = u32(1)
    sub = b"".join(subfield(i, d) for i, d in subfields)
    text_offset = 1024 + 76 + len(sub)
    h = bytearray(76)
    h[0:4] = b"JAM\0"
    h[4:6] = u16(1)
    h[8:12] = u32(len(sub))
    h[36:40] = u32(1766426400)
    h[48:52] = u32(1)
    h[52:56] = u32(0x00000001)  # Local
    h[60:64] = u32(text_offset)
    h[64:68] = u32(len(text))
    h[68:72] = u32(0xFFFFFFFF)
    out = bytes(fixed) + bytes(h) + sub + text
    if (len(out) % 2 == 1) != pad_odd:
        out += b"\0"
    return out


ARTICLE = (b"Path: uuhost!example.com!not-for-mail\n"
           b"From: A Friend <friend@example.com>\n"
           b"Newsgroups: comp.a,comp.b\n"
           b"Subject: Two groups\n"
           b"Message-ID: <1@example.com>\n\n"
           b"Body line.\n")


def batch(*articles):
    return b"".join(b"#! rnews %d\n" % len(a) + a for a in articles)


def parity(data, odd):
    return data + b"\n" if (len(data) % 2 == 1) != odd else data


def main():
    sample_program, out = sys.argv[1], sys.argv[2]
    seeds = {}

    def add(target, name, data):
        seeds.setdefault(target, {})[name] = data

    with tempfile.TemporaryDirectory() as tmp:
        sample = os.path.join(tmp, "sample")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([sample_program, "create", sample], check=True, env=env,
                       stdout=subprocess.DEVNULL)

        def read(name):
            with open(os.path.join(sample, name), "rb") as f:
                return f.read()

        add("config_file", "sample", read("CONFIG.ZK"))
        add("downlink_file", "sample", read("DOWNLINK.ZK"))
        add("function_file", "sample", read("FUNCTION.ZK"))
        add("maillist_file", "sample", read("MAILLIST.ZK") + read("MAILIDX.ZK"))
        add("news_file", "news", read("NEWS.ZK"))
        add("news_file", "newslist", read("NEWSLIST.ZK"))
        netmail = read("netmail/1.msg")
        add("stored_message", "sample", netmail)
        add("ftn_kludges", "sample", netmail)
        for job in ("C0001.X", "C0002.X"):
            add("uucp_execute", job, read("spool/uuhost/" + job))
        mail = read("spool/uuhost/0C0001.D")
        news = read("spool/uuhost/0C0002.D")
        add("rmail", "sample", mail)
        add("rfc822_header", "sample", mail)
        add("news_batch", "sample", parity(news, False))
        add("news_batch", "sample-bag", parity(news, True))
        for name in sorted(os.listdir(sample)):
            if name.endswith(".MSG"):
                add("reply_template", name, read(name) + b"\0Ann Other\0ann@example.org\0Hello"
                    b"\0From: ann@example.org\rPrecedence: bulk\r")

    # Stored messages and kludges the unit tests use.
    header = bytearray(190)
    header[0:9] = b"Ann Other"
    header[36:40] = b"UUCP"
    header[72:77] = b"Hello"
    header[144:163] = b"22 Dec 26  18:00:00"
    header[166:168] = u16(1)  # destination node
    header[168:170] = u16(10)  # origin node
    header[172:174] = u16(250)
    header[174:176] = u16(250)
    header[186:188] = u16(0x0001)
    kludged = (b"\x01INTL 2:250/1 2:250/10\r\x01MSGID: 2:250/10 12345678\r"
               b"\x01REPLYADDR ann@example.org\r\x01FLAGS KFS DIR\r\x01FMPT 3\r"
               b"TO: bob@far.example\rCC: carl@far.example\rHi Bob.\r--- \r"
               b" * Origin: Nina (2:250/10)\rSEEN-BY: 250/1 10 20\r\x01PATH: 250/10\r\0")
    add("stored_message", "kludges", bytes(header) + kludged)
    add("ftn_kludges", "kludges", bytes(header) + kludged)

    add("packet", "netmail", packet([packed_message(b"bob@far.example", b"Ann Other", b"Hello",
                                                    b"\x01INTL 2:250/1 2:250/10\rHi Bob.\r")]))
    add("packet", "echomail", packet([
        packed_message(b"All", b"Ann Other", b"News",
                       b"AREA:alt.test\r\x01MSGID: 2:250/10 1\rHello all.\r--- \r"
                       b" * Origin: Nina (2:250/10)\rSEEN-BY: 250/1 10\r\x01PATH: 250/10\r"),
        packed_message(b"UUCP", b"Ann Other", b"Two",
                       b"TO: carl@far.example\rCC: dan@far.example\rHi.\r")]))

    fields = [(2, b"Ann Other"), (3, b"UUCP"), (6, b"Hello"), (0, b"2:250/10"),
              (1, b"2:250/1"), (4, b"2:250/10 12345678"), (2000, b"CHRS: LATIN-1 2"),
              (2000, b"TZUTC: 0100")]
    add("jam_base", "netmail", jam_base(fields, b"TO: bob@far.example\rHi Bob.\r", False))
    add("jam_base", "news", jam_base(fields[:3] + fields[6:], b"Hello group.\r", True))
    add("jam_subfields", "fields", b"".join(subfield(i, d) for i, d in fields))
    add("jam_subfields", "attach", subfield(9, b"/tmp/a.zip") + subfield(12, b"*.txt"))

    add("uucp_execute", "crlf", b"I D.first\r\nF D.second\r\nI D.third\r\nC rmail x\r\n")
    add("uucp_execute", "news", b"F D.n\nC rnews\nC rmail x\n")

    add("news_batch", "batch", parity(batch(ARTICLE, ARTICLE.replace(b"<1@", b"<2@")), False))
    add("news_batch", "article", parity(ARTICLE, False))
    add("news_batch", "gzip", parity(b"\x1f\x8b" + batch(ARTICLE), False))
    add("news_batch", "gunbatch", parity(b"#! gunbatch\n\x1f\x8b" + batch(ARTICLE), False))
    add("news_batch", "compress", parity(b"\x1f\x9d" + batch(ARTICLE), False))
    add("news_batch", "bag", parity(ARTICLE + b"\n" + ARTICLE.replace(b"<1@", b"<3@"), True))

    mime = (b"From: Ann <ann@example.org>\nTo: bob@gateway.com\nSubject: =?UTF-8?Q?caf=C3=A9?=\n"
            b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
            b"--b1\nContent-Type: text/plain; charset=iso-8859-1\n"
            b"Content-Transfer-Encoding: quoted-printable\n\ncaf=E9\n"
            b"--b1\nContent-Type: application/octet-stream; name*0=\"a.\"; name*1=\"bin\"\n"
            b"Content-Transfer-Encoding: base64\n\nAAEC\n--b1--\n")
    add("rmail", "mime", mime)
    add("rfc822_header", "mime", mime)
    add("rfc822_header", "bang", b"From: a!b!user\nReply-To: \"X\" <x@mysite> (c)\n"
        b"X-Mailer: y\nReceived: from a\n  by b\n\nbody\n")

    for target, files in seeds.items():
        d = os.path.join(out, target)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
