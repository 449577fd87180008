"""The end-to-end harness: fixture workbooks made with openpyxl, and the real server binary
started on a free loopback port and stopped again by every test that starts it."""
import os
import signal
import socket
import subprocess
import time

import pytest
import requests
from openpyxl import Workbook, load_workbook

BINARY = os.environ.get("GRIDMILL_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "src", "main", "gridmill")

# The Windows program, run under wine through the launcher that GRIDMILL_BIN names. It stops
# gracefully on SIGINT, which wine delivers as Ctrl+C; SIGTERM ends a wine process outright.
WINDOWS = os.environ.get("GRIDMILL_TARGET") == "windows"
STOP_SIGNAL = signal.SIGINT if WINDOWS else signal.SIGTERM
# A launcher of another Windows program, for the tests that need one beside the server.
FILE_HOLDER = os.environ.get("GRIDMILL_FILE_HOLDER")


def resolved_path(path):
    """How the program names a file it resolved to its full path: under wine the Windows path,
    on the drive Z: that wine maps to the root folder."""
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


def not_on_windows(reason):
    """Skips a test of something the Windows program does not have, giving the reason."""
    return pytest.mark.skipif(WINDOWS, reason=f"Windows: {reason}")


def make_workbook(path, sheets, formats=None):
    """Writes a workbook: sheets maps a sheet name to its rows (lists of cell values, None for an
    empty cell); formats maps (sheet, cell name) to a number format."""
    book = Workbook()
    book.remove(book.active)
    for name, rows in sheets.items():
        sheet = book.create_sheet(name)
        for row in rows:
            sheet.append(list(row))
    for (name, cell), fmt in (formats or {}).items():
        book[name][cell].number_format = fmt
    book.save(path)
    return str(path)


def read_workbook(path):
    """The workbook's sheets as {name: [row tuples]}, trailing empty rows and cells kept as None."""
    book = load_workbook(path)
    return {sheet.title: [tuple(c.value for c in row) for row in sheet.iter_rows()]
            for sheet in book.worksheets}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """A running gridmill process; its output is collected in files under the test's folder."""

    def __init__(self, tmp_path, workbook, args=(), env=None, port=None, wait=True,
                 preexec_fn=None):
        self.port = port or free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.out_path = tmp_path / f"stdout-{self.port}.txt"
        self.err_path = tmp_path / f"stderr-{self.port}.txt"
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("GRIDMILL_")}
        full_env.update(env or {})
        cmd = [BINARY, "-file", str(workbook), "-host", "127.0.0.1", "-port", str(self.port),
               *args]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, stdout=out, stderr=err, env=full_env,
                                         stdin=subprocess.DEVNULL, preexec_fn=preexec_fn)
        if wait:
            try:
                self.wait_ready()
            except BaseException:
                self.stop(signal.SIGKILL)  # no test holds it yet to stop it
                raise

    def wait_ready(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"server exited with {self.proc.returncode}:\n"
                                     f"{self.stdout()}\n{self.stderr()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.02)
        raise AssertionError("server did not start listening")

    def url(self, path):
        return self.base + path

    def get(self, path, **kw):
        return requests.get(self.url(path), timeout=30, **kw)

    def post(self, path, **kw):
        return requests.post(self.url(path), timeout=30, **kw)

    def put(self, path, **kw):
        return requests.put(self.url(path), timeout=30, **kw)

    def delete(self, path, **kw):
        return requests.delete(self.url(path), timeout=30, **kw)

    def request(self, method, path, **kw):
        return requests.request(method, self.url(path), timeout=30, **kw)

    def stdout(self):
        return self.out_path.read_text(errors="replace")

    def stderr(self):
        return self.err_path.read_text(errors="replace")

    def stop(self, sig=STOP_SIGNAL, timeout=20):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def run_to_exit(tmp_path, args=(), env=None, timeout=20):
    """Runs the binary to its end (a start-up that fails); returns (status, stdout, stderr)."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("GRIDMILL_")}
    full_env.update(env or {})
    proc = subprocess.run([BINARY, *args], capture_output=True, env=full_env, timeout=timeout,
                          cwd=tmp_path, stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(
        errors="replace")


@pytest.fixture
def servers(tmp_path):
    """Starts servers on demand and stops every one of them after the test."""
    started = []

    def start(workbook, *args, **kw):
        server = Server(tmp_path, workbook, args=args, **kw)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop(signal.SIGKILL if server.proc.poll() is None else STOP_SIGNAL)


PEOPLE = [
    ["id", "name", "age"],
    [1, "Ada", 36],
    [2, "Alan", 41],
    [3, "Grace", 85],
]


@pytest.fixture
def people_book(tmp_path):
    return make_workbook(tmp_path / "book.xlsx", {"people": PEOPLE, "notes": [["only a header"]]})
