"""Nothing lost, nothing crashed: kills at random moments during writes, concurrent clients on
every interface, and the workbook read back with openpyxl after each."""
import contextlib
import errno
import fcntl
import os
import random
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest
import requests

from conftest import FILE_HOLDER, WINDOWS, make_workbook, read_workbook, resolved_path

# Under wine a start takes seconds and a first write-back far longer than on Linux: more time for
# the rounds, and a later kill, so that writes are acknowledged before it.
ROUNDS_SECONDS = 60 if WINDOWS else 40
KILL_AFTER = (0.3, 2.0) if WINDOWS else (0.02, 0.4)


def test_sigkill_at_random_moments_loses_no_acknowledged_write(servers, tmp_path):
    book = make_workbook(tmp_path / "crash.xlsx",
                         {"items": [["id", "label"], [0, "seed"]], "other": [["k", "v"], [1, "x"]]})
    acknowledged = []
    rounds = 0
    left_over = 0
    deadline = time.time() + ROUNDS_SECONDS
    rng = random.Random(7)
    while time.time() < deadline:
        rounds += 1
        server = servers(book)
        # A save cut short by the last kill left its temporary file; the start removed it.
        assert temporaries(book) == [], f"round {rounds}: stale temporary files survive a restart"
        stop = threading.Event()

        def write():
            session = requests.Session()
            while not stop.is_set():
                label = f"r{rounds}-{len(acknowledged)}"
                try:
                    r = session.post(server.url("/api/items"), json={"label": label}, timeout=5)
                except requests.RequestException:
                    return
                if r.status_code == 201:
                    acknowledged.append(label)

        writer = threading.Thread(target=write)
        writer.start()
        time.sleep(rng.uniform(*KILL_AFTER))
        server.proc.send_signal(signal.SIGKILL)
        server.proc.wait()
        stop.set()
        writer.join()
        left_over += len(temporaries(book))
        stored = {row[1] for row in read_workbook(book)["items"][1:] if row and row[1]}
        missing = [label for label in acknowledged if label not in stored]
        assert not missing, f"round {rounds}: acknowledged but not stored: {missing[:5]}"
        assert read_workbook(book)["other"] == [("k", "v"), (1, "x")]
    assert rounds >= 5 and len(acknowledged) > 0
    servers(book)
    assert temporaries(book) == []
    print(f"{rounds} rounds of SIGKILL, {len(acknowledged)} acknowledged writes, none lost, "
          f"{left_over} temporary files left by kills and removed at the next start")


def temporaries(book):
    """The temporary files that saves of the workbook make beside it."""
    folder, name = os.path.split(str(book))
    return sorted(f for f in os.listdir(folder) if f.startswith(f".{name}.") and f.endswith(".tmp"))


def ended_process_id():
    """The id of a process that no longer runs. On Windows an id far above any that a process
    has: the ids of Linux processes mean nothing there, and wine gives an ended process's id to
    the next process at once (the server's own, say)."""
    if WINDOWS:
        return 2_000_000_000
    gone = subprocess.Popen(["true"])
    gone.wait()
    return gone.pid


@contextlib.contextmanager
def writer_holding(path):
    """A running process that holds path as the writer of a temporary file does, for the block;
    gives its id. On Linux that is this test, with path locked; on Windows another Windows program
    that opened path for itself alone, since Linux ids and locks mean nothing there."""
    if WINDOWS:
        holder = subprocess.Popen([FILE_HOLDER, str(path)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        try:
            yield int(holder.stdout.readline())
        finally:
            holder.stdin.close()  # it lets go and ends; stopped by its pid should it not
            try:
                holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait()
        return
    with open(path, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        yield os.getpid()


def test_start_up_removes_only_stale_temporary_files_of_its_own(servers, tmp_path):
    book = make_workbook(tmp_path / "book.xlsx", {"items": [["id", "label"], [1, "one"]]})
    gone = ended_process_id()
    stale = tmp_path / f".book.xlsx.{gone}.0.12345.tmp"
    stale.write_bytes(b"half a save")
    held = tmp_path / f".book.xlsx.{gone}.1.12345.tmp"
    held.write_bytes(b"not ours to remove")
    with writer_holding(held) as writer:
        kept = [
            # Its writer still runs, or holds it.
            tmp_path / f".book.xlsx.{writer}.0.12345.tmp",
            held,
            # Not of the names a save gives.
            tmp_path / f".book.xlsx.{gone}.tmp",
            tmp_path / f".book.xlsx.{gone}.x.1.tmp",
            tmp_path / f".other.xlsx.{gone}.0.12345.tmp",
            tmp_path / f"book.xlsx.{gone}.0.12345.tmp",
        ]
        for path in kept[:1] + kept[2:]:
            path.write_bytes(b"not ours to remove")
        server = servers(book)
    assert not stale.exists()
    assert all(path.exists() for path in kept)
    assert f'msg="removed stale temporary file" file={resolved_path(stale)}' in server.stdout()
    assert server.post("/api/items", json={"label": "two"}).status_code == 201


def test_failed_write_backs_keep_changes_until_the_file_is_back(servers, tmp_path):
    book = make_workbook(tmp_path / "faults.xlsx", {"items": [["id", "label"], [1, "one"]]})
    server = servers(book)
    saved = tmp_path / "saved.xlsx"
    shutil.copy(book, saved)

    # The workbook replaced by a directory: root cannot write through that.
    (tmp_path / "faults.xlsx").unlink()
    (tmp_path / "faults.xlsx").mkdir()
    r = server.post("/api/items", json={"label": "while a directory"})
    assert r.status_code == 503 and r.json()["error"].startswith("flush failed: ")
    (tmp_path / "faults.xlsx").rmdir()
    # A FIFO in its place: refused at once, not waited on with the engine lock held.
    os.mkfifo(tmp_path / "faults.xlsx")
    r = server.put("/api/items/1", json={"label": "while a fifo"})
    assert r.status_code == 503 and "not a regular file" in r.json()["error"]
    assert server.get("/api/items/1").json()["label"] == "while a fifo"
    (tmp_path / "faults.xlsx").unlink()
    # The workbook gone altogether.
    r = server.put("/api/items/1", json={"label": "while missing"})
    assert r.status_code == 503 and r.json()["error"].startswith("flush failed: ")
    assert server.get("/api/items/2").json()["label"] == "while a directory"

    shutil.copy(saved, book)
    r = server.post("/api/items", json={"label": "after"})
    assert r.status_code == 201
    rows = read_workbook(book)["items"]
    assert rows == [("id", "label"), (1, "while missing"), (2, "while a directory"), (3, "after")]


def test_concurrent_clients_on_every_interface(servers, tmp_path):
    book = make_workbook(tmp_path / "busy.xlsx", {"items": [["id", "label", "n"], [0, "seed", 0]]})
    server = servers(book)
    clients, operations = 8, 500
    errors = []
    health_failures = []
    done = threading.Event()

    def health():
        session = requests.Session()
        while not done.is_set():
            try:
                if session.get(server.url("/health"), timeout=5).status_code != 200:
                    health_failures.append("status")
            except requests.RequestException as e:
                health_failures.append(str(e))
            time.sleep(0.05)

    def client(c):
        session = requests.Session()
        prefix = f"c{c}-"
        for i in range(operations):
            label = f"{prefix}{i}"
            kind = i % 5
            if kind in (0, 1):
                r = session.post(server.url("/api/items"), json={"id": label, "label": label, "n": i})
                ok = r.status_code == 201
            elif kind == 2:
                r = session.post(server.url("/api/sql"), json={
                    "query": f"UPDATE items SET n = '{i}' WHERE id = '{prefix}{i - 1}'"})
                ok = r.status_code == 200
            elif kind == 3:
                q = '{ create_items(id: "%s", label: "%s", n: "%d") { id } }' % (label, label, i)
                r = session.post(server.url("/graphql"), json={"query": q})
                ok = r.status_code == 200 and "errors" not in r.json()
            else:
                r = session.delete(server.url(f"/api/items/{prefix}{i - 4}"))
                ok = r.status_code == 204
            if not ok:
                errors.append((label, kind, r.status_code, r.text[:200]))

    watcher = threading.Thread(target=health)
    watcher.start()
    threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    watcher.join()
    assert not errors, errors[:5]
    assert not health_failures, health_failures[:5]

    in_memory = server.get("/api/items").json()
    expected = 1 + clients * (operations // 5) * 2  # two creates and one delete per five
    assert len(in_memory) == expected
    assert len({r["id"] for r in in_memory}) == len(in_memory)
    stored = read_workbook(book)["items"]
    assert stored[0] == ("id", "label", "n")
    as_text = lambda v: "" if v is None else str(v)
    assert [tuple(as_text(v) for v in row) for row in stored[1:]] == [
        (as_text(r["id"]), as_text(r["label"]), as_text(r["n"])) for r in in_memory]


def test_oversized_head_and_body_are_refused_and_serving_goes_on(servers, people_book):
    server = servers(people_book)
    cases = [
        # A megabyte of header fields.
        (b"GET /api/people HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n",
         b"HTTP/1.1 431 "),
        # A body announced beyond 64 MiB is refused before it is sent.
        (b"POST /api/people HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         b"Content-Length: 70000000\r\n\r\n{", b"HTTP/1.1 413 "),
    ]
    for raw, status in cases:
        with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
            try:
                s.sendall(raw)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the answer may come and the connection close before all is sent
            reply = b""
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            assert reply.startswith(status), reply[:200]
    assert server.get("/api/people/1").json()["name"] == "Ada"


@contextlib.contextmanager
def small_file_system(directory, size="1m"):
    """A tmpfs of the given size mounted on directory for the block; skips the test where the
    process may not mount one."""
    directory.mkdir()
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs",
                              str(directory)], capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    try:
        yield directory
    finally:
        subprocess.run(["umount", "-l", str(directory)], check=False)


def fill(path):
    """Writes path until the file system has no room left."""
    with open(path, "wb", buffering=0) as f:
        for chunk in (b"x" * 65536, b"x" * 4096, b"x"):
            try:
                while True:
                    f.write(chunk)
            except OSError as e:
                assert e.errno == errno.ENOSPC, e


def test_full_disk_keeps_the_old_file_whole_and_the_changes_until_there_is_room(servers, tmp_path):
    with small_file_system(tmp_path / "disk") as disk:
        book = make_workbook(disk / "book.xlsx", {"items": [["id", "label"], [1, "one"]],
                                                  "other": [["k"], ["v"]]})
        before = read_workbook(book)
        server = servers(book)
        fill(disk / "filler")

        r = server.post("/api/items", json={"label": "while full"})
        assert r.status_code == 503 and r.json()["error"].startswith("flush failed: "), r.text
        r = server.put("/api/items/1", json={"label": "changed while full"})
        assert r.status_code == 503 and r.json()["error"].startswith("flush failed: "), r.text
        assert read_workbook(book) == before
        assert sorted(p.name for p in disk.iterdir()) == ["book.xlsx", "filler"]
        assert server.get("/api/items/2").json()["label"] == "while full"

        (disk / "filler").unlink()
        r = server.post("/api/items", json={"label": "after"})
        assert r.status_code == 201, r.text
        assert read_workbook(book) == {
            "items": [("id", "label"), (1, "changed while full"), (2, "while full"), (3, "after")],
            "other": [("k",), ("v",)]}
        assert sorted(p.name for p in disk.iterdir()) == ["book.xlsx"]
        server.stop()
