"""SMTP server for the tests, on 127.0.0.1 and a free port.

Prints the port on its first line of output, then serves until ended. Each
accepted message is written into OUTPUT_DIR as N.envelope (sender, then one
recipient per line) and N.eml (the message as received, dots unstuffed);
the .envelope file is renamed into place last, so it marks a complete mail.

Options: --auth-required asks for a login before MAIL; --refuse ADDRESS
refuses that recipient; --port N listens there; --tempfail N answers the
first N messages with a 4xx reply. --starttls or --tls makes a test CA, a
second CA that signed nothing, and a certificate for 127.0.0.1 with openssl
in OUTPUT_DIR/tls/ (ca.pem, other-ca.pem) and asks for STARTTLS before
anything else, or speaks TLS from the start. --login USER:PASSWORD asks for
that login (over TLS only) and writes the login of each message to N.login.
"""
import argparse
import asyncio
import itertools
import os
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", *key, "-keyout", f"{folder}/{ca}.key", "-out", f"{folder}/{ca}.pem",
                "-days", "2", "-subj", f"/CN=Kirvo test {ca}")
    openssl("req", *key, "-keyout", f"{folder}/server.key", "-out", f"{folder}/server.csr", "-subj", "/CN=127.0.0.1")
    with open(f"{folder}/server.ext", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", f"{folder}/server.csr", "-CA", f"{folder}/ca.pem", "-CAkey", f"{folder}/ca.key",
            "-CAcreateserial", "-out", f"{folder}/server.pem", "-days", "2", "-extfile", f"{folder}/server.ext")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(f"{folder}/server.pem", f"{folder}/server.key")
    return context


class Handler:
    def __init__(self, output_dir, refused, tempfail):
        self.output_dir = output_dir
        self.refused = refused
        self.tempfail = tempfail
        self.numbers = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.tempfail > 0:
            self.tempfail -= 1
            return "451 4.3.0 Try again later"
        n = next(self.numbers)
        base = os.path.join(self.output_dir, str(n))
        if session.auth_data is not None:
            with open(base + ".login", "w") as f:
                f.write(session.auth_data.login.decode())
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".tmp", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        os.rename(base + ".tmp", base + ".envelope")
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output_dir")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tempfail", type=int, default=0)
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--login", default="")
    args = parser.parse_args()
    handler = Handler(args.output_dir, args.refuse, args.tempfail)
    context = None
    if args.starttls or args.tls:
        context = make_certificates(os.path.join(args.output_dir, "tls"))
    user, _, password = args.login.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = bool(args.login) and auth_data.login == user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    def factory():
        if args.starttls:
            return SMTP(handler, hostname="peer.test", tls_context=context, require_starttls=True,
                        auth_required=bool(args.login), auth_require_tls=True, authenticator=authenticate)
        # Under TLS from the start the server cannot tell it is encrypted, so
        # it must not insist on STARTTLS before a login.
        return SMTP(handler, hostname="peer.test", auth_required=args.auth_required or bool(args.login),
                    auth_require_tls=False, authenticator=authenticate)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", args.port, ssl=context if args.tls else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
