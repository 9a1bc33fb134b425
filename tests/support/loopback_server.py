"""What every test server of ours shares: it listens on 127.0.0.1 only, prints
its port on the first line of standard output, and ends by itself after
`lifetime` seconds or as soon as the process that started it is gone, so that
no test run can leave one behind."""
import http.server
import os
import threading
import time


def serve(handler_class, lifetime, port=0):
    """Serves on `port`, or on a free one when it is 0."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler_class)
    server.daemon_threads = True
    parent = os.getppid()

    def watchdog():
        deadline = time.monotonic() + lifetime
        while time.monotonic() < deadline and os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
