"""SMTP server for the tests, on 127.0.0.1 and a free port.

Prints the port on its first line of output, then serves until ended. Each
accepted message is written into OUTPUT_DIR as N.envelope (sender, then one
recipient per line) and N.eml (the message as received, dots unstuffed);
the .envelope file is renamed into place last, so it marks a complete mail.

Options: --auth-required asks for a login before MAIL; --refuse ADDRESS
refuses that recipient.
"""
import argparse
import asyncio
import itertools
import os
import sys

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, output_dir, refused):
        self.output_dir = output_dir
        self.refused = refused
        self.numbers = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(self.numbers)
        base = os.path.join(self.output_dir, str(n))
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
    args = parser.parse_args()
    handler = Handler(args.output_dir, args.refuse)

    def factory():
        return SMTP(handler, hostname="peer.test", auth_required=args.auth_required,
                    auth_require_tls=False, authenticator=lambda *a: False)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
