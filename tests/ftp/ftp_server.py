# A throw-away FTP server for the tests: root folder, user, password, and
# optionally the address to listen on and "refuse-active" (PORT and EPRT
# refused, as behind a careful firewall). Prints its port on the first line
# and serves until killed. File names are bytes on the wire and on disk.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
refuse_active = "refuse-active" in sys.argv[5:]
logging.basicConfig(level=logging.ERROR)


class Handler(FTPHandler):
    # Names that are not UTF-8 pass through unchanged.
    unicode_errors = "surrogateescape"

    def push(self, data):
        # Replies may carry such names too.
        super(FTPHandler, self).push(data.encode("utf8", "surrogateescape"))

    def ftp_PORT(self, line):
        if refuse_active:
            self.respond("500 Active mode is not allowed here.")
        else:
            super().ftp_PORT(line)

    def ftp_EPRT(self, line):
        if refuse_active:
            self.respond("500 Active mode is not allowed here.")
        else:
            super().ftp_EPRT(line)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
server = FTPServer((host, 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
