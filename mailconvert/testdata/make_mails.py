#!/usr/bin/env python3
"""Writes the mail fixtures of the mail parser tests, and Python's own reading of each.

For every fixture NAME it writes into the output folder:
  NAME.eml    the raw mail, as a mail server would hand it over (CRLF lines unless noted)
  NAME.plain  the plain-text body as Python's email package finds it, decoded from its charset and
              written in Windows-1252, "?" for what that lacks (only when Python finds one)
  NAME.subj   the Subject as Python decodes it, in Windows-1252 the same way
  NAME.rcpt   the To addresses, then the Cc addresses, one per line, lower-cased (only when the
              mail has a To header)
Boundaries are fixed so that the output is the same on every run.

usage: make_mails.py OUTPUT_FOLDER
"""
import email.policy
import os
import sys
from email.message import EmailMessage
from email.parser import BytesParser

SMTP = email.policy.SMTP  # CRLF line ends
LF = email.policy.default  # LF line ends

PARAGRAPH = (
    "Meeting moved to room 4 at ten o'clock; bring the quarterly figures and the draft budget.\n"
    "Please confirm by reply whether the new time suits you and your team members.\n"
)


def base(subject="Status update", to="4915112345678@sms.example.com", cc=None):
    msg = EmailMessage()
    msg["From"] = '"Ops Desk" <ops@example.org>'
    msg["To"] = to
    if cc:
        msg["Cc"] = cc
    msg["Subject"] = subject
    return msg


def alternative():
    msg = base()
    msg.set_content("Short plain text.\nSecond line.\n")
    msg.add_alternative("<html><body><p>Short <b>HTML</b> text.</p></body></html>\n", subtype="html")
    msg.set_boundary("==alt-boundary-1==")
    return msg


def nested_mixed_alternative():
    msg = base(subject="Report attached")
    msg.set_content("The report is attached.\nRegards\n")
    msg.add_alternative("<p>The report is attached.</p>\n", subtype="html")
    msg.set_boundary("==inner-alt-2==")
    msg.add_attachment(bytes(range(256)) * 20, maintype="application", subtype="pdf", filename="report.pdf")
    msg.set_boundary("==outer-mixed-2==")
    msg.get_payload()[0].set_boundary("==inner-alt-2==")
    return msg


def quoted_printable():
    msg = base(subject="Umlauts")
    text = ""
    for i in range(120):
        text += f"Zeile {i}: Grüße aus Köln, Preis = {i} Euro; Straße Nr. {i * 3}. " + "äöüß" * (i % 7) + "\n"
    text += "A very long line without breaks " + "xyzzy=" * 40 + "\n"
    msg.set_content(text, charset="iso-8859-1", cte="quoted-printable")
    return msg


def quoted_printable_alternative():
    msg = base(subject="QP alternative")
    msg.set_content("Prix: 5 € — très bien.\nÇa va = oui.\n", cte="quoted-printable")
    msg.add_alternative("<p>Prix: 5 €</p>\n", subtype="html", cte="quoted-printable")
    msg.set_boundary("==qp-alt-3==")
    return msg


def base64_text():
    msg = base(subject="Base64 body")
    msg.set_content(PARAGRAPH * 80, cte="base64")
    return msg


def encoded_headers():
    msg = base(
        subject="Grüße und Glückwünsche zum Jubiläum",
        to='"Jürgen Müller" <4917011111111@sms.example.com>, "Zoë Ågren" <4917022222222@SMS.Example.com>',
        cc='"Ñandú" <4917033333333@sms.example.com>',
    )
    msg.set_content("Herzlichen Glückwunsch!\n", cte="8bit")
    return msg


def attachments():
    msg = base(subject="Files")
    msg.set_content(PARAGRAPH)
    msg.add_attachment("attached notes, not for the text message\n", filename="notes.txt")
    inline = EmailMessage()
    inline.set_content("inline text, not for the text message\n", disposition="inline")
    msg.attach(inline)
    msg.add_attachment(b"\x89PNG\r\n\x1a\n" + bytes(300), maintype="image", subtype="png", filename="logo.png")
    msg.set_boundary("==files-4==")
    return msg


def lf_only():
    return alternative()


def big_attachment():
    msg = base(subject="Big file")
    msg.set_content(PARAGRAPH * 3)
    msg.add_attachment(os.urandom(0) + bytes((i * 7919) % 251 for i in range(2 * 1024 * 1024)),
                       maintype="application", subtype="octet-stream", filename="big.bin")
    msg.set_boundary("==big-5==")
    return msg


def big_attachment_then_text():
    msg = EmailMessage()
    for name in ("From", "To", "Subject"):
        msg[name] = base()[name]
    msg.make_mixed()
    att = EmailMessage()
    att.set_content(bytes((i * 31) % 256 for i in range(2 * 1024 * 1024)), maintype="application",
                    subtype="octet-stream", filename="first.bin")
    msg.attach(att)
    body = EmailMessage()
    body.set_content("Text after the big attachment.\n")
    msg.attach(body)
    msg.set_boundary("==big-then-text-6==")
    return msg


def cc_only():
    msg = EmailMessage()
    msg["From"] = "ops@example.org"
    msg["Cc"] = "4915100000001@sms.example.com"
    msg["Subject"] = "No To"
    msg.set_content("Nobody in To.\n")
    return msg


def trace_lines(count, width):
    lines = []
    for i in range(count):
        lines.append(("Received", f"from relay{i}.example.net (relay{i}.example.net [192.0.2.{i % 250}]) "
                      f"by mx{i}.example.org with ESMTPS id {i:08X}{'a' * width}; Mon, 14 Dec 2026 10:{i % 60:02d}:00 +0000"))
    return lines


def with_trace(msg, lines):
    # Trace and signature lines go first, as relays prepend them.
    old = list(msg.items())
    for name in list(msg.keys()):
        del msg[name]
    for name, value in lines + old:
        msg[name] = value
    return msg


def long_header():
    msg = base(to="4915111111111@sms.example.com, 4915122222222@sms.example.com",
               cc="4915133333333@sms.example.com")
    msg.set_content(PARAGRAPH)
    msg.add_alternative("<p>html</p>\n", subtype="html")
    msg.set_boundary("==long-header-7==")
    dkim = ("v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=sel1; h=from:to:subject:date; "
            "bh=" + "Q" * 44 + "; b=" + "AbCdEfGh" * 120)
    return with_trace(msg, trace_lines(40, 20) + [("DKIM-Signature", dkim), ("ARC-Seal", "i=1; " + "z" * 900)])


def huge_header():
    msg = base(to="4915144444444@sms.example.com")
    msg.set_content(PARAGRAPH)
    return with_trace(msg, trace_lines(700, 20))


def utf8_quoted_printable():
    msg = base(subject="Köln")
    msg.set_content("Grüße 10 € — “quoted” ✓ done.\n", charset="utf-8", cte="quoted-printable")
    return msg


def latin9_part():
    msg = base(subject="Prix en € et œuvres — Ω")
    msg.set_content("Prix: 5 € pour l'œuvre de Šimon.\n", charset="iso-8859-15", cte="quoted-printable")
    msg.add_alternative("<p>Prix: 5 €</p>\n", subtype="html", charset="utf-8", cte="base64")
    msg.set_boundary("==latin9-8==")
    return msg


def long_utf8_8bit():
    # Many characters of two and three bytes: chunk edges fall inside them.
    msg = base(subject=" ".join(["Straße"] * 12))
    msg.set_content(("Grüße aus Köln, 10 € je Straße; " * 3 + "\n") * 60, charset="utf-8", cte="8bit")
    return msg


def long_text_plain():
    msg = base(subject="Long text")
    msg.set_content(PARAGRAPH * 150, cte="7bit")
    return msg


FIXTURES = {
    "alternative": (alternative, SMTP),
    "nested_mixed_alternative": (nested_mixed_alternative, SMTP),
    "quoted_printable": (quoted_printable, SMTP),
    "quoted_printable_alternative": (quoted_printable_alternative, SMTP),
    "base64_text": (base64_text, SMTP),
    "encoded_headers": (encoded_headers, SMTP),
    "attachments": (attachments, SMTP),
    "lf_only": (lf_only, LF),
    "big_attachment": (big_attachment, SMTP),
    "big_attachment_then_text": (big_attachment_then_text, SMTP),
    "cc_only": (cc_only, SMTP),
    "long_header": (long_header, SMTP),
    "huge_header": (huge_header, SMTP),
    "long_text_plain": (long_text_plain, SMTP),
    "utf8_quoted_printable": (utf8_quoted_printable, SMTP),
    "latin9_part": (latin9_part, SMTP),
    "long_utf8_8bit": (long_utf8_8bit, SMTP),
}


def windows_1252(text):
    return text.encode("cp1252", errors="replace") if text is not None else None


def python_reading(raw):
    parsed = BytesParser(policy=email.policy.default).parsebytes(raw)
    body = parsed.get_body(preferencelist=("plain",))
    plain = windows_1252(body.get_content()) if body is not None else None
    subject = windows_1252(str(parsed["Subject"])) if parsed["Subject"] is not None else None
    rcpt = None
    if parsed["To"] is not None:
        rcpt = [a.addr_spec.lower() for a in parsed["To"].addresses]
        if parsed["Cc"] is not None:
            rcpt += [a.addr_spec.lower() for a in parsed["Cc"].addresses]
    return plain, subject, rcpt


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (build, policy) in FIXTURES.items():
        raw = build().as_bytes(policy=policy)
        plain, subject, rcpt = python_reading(raw)
        with open(os.path.join(out, name + ".eml"), "wb") as f:
            f.write(raw)
        for suffix, content in ((".plain", plain), (".subj", subject), (".rcpt", rcpt)):
            path = os.path.join(out, name + suffix)
            if content is None:
                if os.path.exists(path):
                    os.remove(path)
                continue
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else "".join(a + "\n" for a in content).encode())
    with open(os.path.join(out, "fixtures.stamp"), "w") as f:
        f.write("\n".join(FIXTURES) + "\n")


if __name__ == "__main__":
    main()
