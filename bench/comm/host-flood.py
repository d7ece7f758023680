#!/usr/bin/env python3
"""Peak resident memory and throughput of `kovax-cli session` while a host
sends as fast as it can, over telnet (a TCP peer on 127.0.0.1) and over a
serial line (a socat pty pair). Usage: host-flood.py KOVAX-CLI [MiB]"""
import os, socket, subprocess, sys, tempfile, time

cli = sys.argv[1]
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
chunk = (b"host output 0123456789 abcdefghijklmnopqrstuvwxyz \xa1\xd4\xb5\r\n" * 1200)[:65536]
total = mib * 1048576


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


IDLE = 1


def finish(proc, start):
    """Peak memory until the session ends; the time until it showed the last
    byte (it ends IDLE seconds after that)."""
    peak = 0
    while proc.poll() is None:
        peak = max(peak, peak_kb(proc.pid))
        time.sleep(0.05)
    return time.time() - start - IDLE, peak


def telnet():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    port = srv.getsockname()[1]
    proc = subprocess.Popen([cli, "session", "--set", "medium=1", "--set", f'tcpHost="127.0.0.1:{port}"',
                             "--idle", str(IDLE)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    conn, _ = srv.accept()
    start = time.time()
    peak, sent = 0, 0
    while sent < total:
        conn.sendall(chunk)
        sent += len(chunk)
        if sent % (16 * 65536) == 0:
            peak = max(peak, peak_kb(proc.pid))
    conn.close()
    took, last = finish(proc, start)
    return took, max(peak, last)


def serial():
    with tempfile.TemporaryDirectory() as tmp:
        a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
        socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
        while not (os.path.exists(a) and os.path.exists(b)):
            time.sleep(0.05)
        env = dict(os.environ, KOVAX_COM1=a)
        proc = subprocess.Popen([cli, "session", "--set", "medium=0", "--idle", str(IDLE)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        fd = os.open(b, os.O_WRONLY)
        start = time.time()
        peak, sent = 0, 0
        while sent < total:
            sent += os.write(fd, chunk)
            peak = max(peak, peak_kb(proc.pid))
        os.close(fd)
        took, last = finish(proc, start)
        peak = max(peak, last)
        socat.terminate()
        socat.wait()
        return took, peak


for name, run in (("telnet", telnet), ("serial", serial)):
    took, peak = run()
    print(f"host flood {name}: {mib} MiB in {took:.1f} s ({mib / took:.0f} MiB/s), peak resident {peak / 1024:.0f} MB")
