#!/usr/bin/env python3
"""Boots over an emulated phone link: how far a boot is from what the link allows.

Two network namespaces joined by taps, a vde hub and a wirefilter that delays, limits and
drops packets in both directions; `bootshell serve` in one, `bootshell run` in the other.
For each link profile and each tree: the link measured (round trip, throughput), then
cold and warm boots, and per boot the report's time, requests and bytes, the TCP
connections the server accepted (an nftables counter) and the longest chain of requests
one after another (from the run's --trace).

The limit of a boot is the bytes it must move over the measured throughput plus the round
trips that depend on each other: a connection, the configuration, the manifest, then the
files named by the manifest's digests (4 cold; 3 warm, where only the configuration and the
manifest must travel whole). The ratio is the boot's median over that limit.

Needs root (namespaces, taps, nftables); `make bench-network` installs vde2 and nftables
(scripts/install-deps.sh network), builds and runs this. All traffic stays between the two
namespaces it makes; everything it starts is stopped and the namespaces are deleted on any
exit, Ctrl-C and errors included.

    sudo python3 bench/network/network_bench.py [--profiles wifi,4g,3g] [--trees example,heavy]
        [--boots 5] [--fps 60] [--bootshell build/bin/bootshell] [--json FILE] [--keep]
        [--run-args "--no-connections-ahead"]
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# wirefilter's arguments per profile; its delay and loss apply to each direction, its
# bandwidth is bytes a second per direction. What the link then measures is printed.
PROFILES = {
    "wifi": {"label": "Wi-Fi", "delay": "11+2U", "band": 6_200_000, "loss": 0.0, "about": "RTT 21 ms, ~46 Mbit/s"},
    "4g": {"label": "4G", "delay": "30+5U", "band": 2_500_000, "loss": 0.5, "about": "RTT 60 ms, ~17.4 Mbit/s, 0.5% loss"},
    "3g": {"label": "3G", "delay": "100+10U", "band": 260_000, "loss": 1.0, "about": "RTT 200 ms, ~1.6 Mbit/s, 1% loss"},
}

SERVER_IP, DEVICE_IP = "10.231.77.1", "10.231.77.2"
SERVER_MAC, DEVICE_MAC = "02:b5:00:00:00:01", "02:b5:00:00:00:02"
TAP = "bstap"
PORT = 8080
APP_VERSION = "1.0.0"


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw).stdout


# ---------------------------------------------------------------------------------------
# Trees

def lua_functions(target_bytes, seed):
    """Real Lua code of many small functions, as a generated library's, about target_bytes long."""
    rnd = random.Random(seed)
    ops = ["+", "-", "*"]
    out = ["local BenchGenerated = {}\n"]
    size = len(out[0])
    i = 0
    while size < target_bytes:
        i += 1
        k1, k2, k3 = rnd.randint(1, 999), rnd.randint(1, 999), rnd.randint(1, 99)
        body = (
            f"BenchGenerated.f{i} = function(a, b)\n"
            f"    local s = a {rnd.choice(ops)} {k1} {rnd.choice(ops)} b\n"
            f"    if s > {k2} then s = s % {k3 + 1} else s = s {rnd.choice(ops)} {k3} end\n"
            f"    return s, \"item_{rnd.randint(0, 99999)}\"\n"
            f"end\n"
        )
        out.append(body)
        size += len(body)
    return "".join(out)


def make_heavy_source(source):
    """The example grown to about 6.3 MB: three metadata images (1.0, 1.1, 1.2 MB) and both
    Lua libraries grown to 1.5 MB each; the same bytes on every run."""
    with open(os.path.join(source, "publish.json")) as f:
        publish = json.load(f)
    publish.setdefault("aheadOfTimeAssemblies", [])
    publish.setdefault("aotWebDlls", [])
    for n, size in enumerate([1_000_000, 1_100_000, 1_200_000]):
        name = f"HeavyMeta{n}.dll"
        header = f"BSMETA1\n{name}\n".encode()
        # Compiled metadata packs poorly: pseudo-random bytes, so the wire carries about
        # the image's own size.
        payload = random.Random(1000 + n).randbytes(size - len(header))
        with open(os.path.join(source, "metadata", name + ".bytes"), "wb") as f:
            f.write(header + payload)
        publish["aheadOfTimeAssemblies"].append(name)
        publish["aotWebDlls"].append({"name": name, "image": f"metadata/{name}.bytes"})
    for n, code in enumerate(["code/GameLib.lua", "code/MainCode.lua"]):
        path = os.path.join(source, code)
        with open(path) as f:
            original = f.read()
        with open(path, "w") as f:
            f.write(lua_functions(1_500_000 - len(original), 7 + n) + original)
    with open(os.path.join(source, "publish.json"), "w") as f:
        json.dump(publish, f, indent=2)


def publish_trees(bootshell, work, trees):
    """Publishes each tree below work/tree/NAME (served at /NAME/) with its package."""
    out = {}
    for name in trees:
        source = os.path.join(work, "source", name)
        shutil.copytree(os.path.join(SOURCE_DIR, "examples", "hello"), source)
        if name == "heavy":
            make_heavy_source(source)
        tree = os.path.join(work, "tree", name)
        package = os.path.join(work, "package", name)
        cdn = f"http://{SERVER_IP}:{PORT}/{name}/"
        run([bootshell, "publish", source, "--out", tree, "--package", package, "--cdn", cdn])
        packed = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs)
        unpacked = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(source) for f in fs)
        out[name] = {"cdn": cdn, "package": package, "packed": packed, "source": unpacked}
    return out


# ---------------------------------------------------------------------------------------
# The link

class Link:
    """Two namespaces joined through a vde hub and a wirefilter; stopped by close()."""

    def __init__(self, work):
        self.work = work
        tag = f"bsnet{os.getpid()}"
        self.server_ns, self.device_ns = tag + "s", tag + "d"
        self.namespaces = []
        self.processes = []  # Popen objects this bench started
        self.switch_pid = None
        self.wirefilter = None
        self.hub = os.path.join(work, "hub")

    def ns(self, namespace, *cmd):
        return ["ip", "netns", "exec", namespace, *cmd]

    def up(self):
        for namespace, ip, mac, peer_ip, peer_mac in [
            (self.server_ns, SERVER_IP, SERVER_MAC, DEVICE_IP, DEVICE_MAC),
            (self.device_ns, DEVICE_IP, DEVICE_MAC, SERVER_IP, SERVER_MAC),
        ]:
            run(["ip", "netns", "add", namespace])
            self.namespaces.append(namespace)
            for cmd in (
                ["ip", "link", "set", "lo", "up"],
                ["ip", "tuntap", "add", "dev", TAP, "mode", "tap"],
                ["ip", "link", "set", TAP, "address", mac],
                ["ip", "addr", "add", ip + "/24", "dev", TAP],
                ["ip", "link", "set", TAP, "up"],
                # No ARP over the emulated link: a lost or delayed ARP answer is not the
                # boot's cost.
                ["ip", "neigh", "replace", peer_ip, "lladdr", peer_mac, "dev", TAP, "nud", "permanent"],
            ):
                run(self.ns(namespace, *cmd))
        pidfile = os.path.join(self.work, "switch.pid")
        with open(os.path.join(self.work, "switch.log"), "w") as logf:
            subprocess.run(
                self.ns(self.server_ns, "vde_switch", "--daemon", "--hub", "--tap", TAP, "--sock", self.hub,
                        "--pidfile", pidfile),
                check=True, stdin=subprocess.DEVNULL, stdout=logf, stderr=logf)
        for _ in range(100):
            if os.path.exists(pidfile) and os.path.getsize(pidfile) > 0:
                break
            time.sleep(0.05)
        with open(pidfile) as f:
            self.switch_pid = int(f.read().strip())
        # Connections the server accepts and the bytes it sends, for each boot.
        run(self.ns(self.server_ns, "nft", "-f", "-"), input=(
            "table inet bsbench {\n"
            "  chain input { type filter hook input priority 0; policy accept;\n"
            f"    tcp dport {PORT} tcp flags & (syn | ack) == syn counter\n  }}\n"
            "  chain output { type filter hook output priority 0; policy accept;\n"
            f"    tcp sport {PORT} counter\n  }}\n"
            "}\n"))

    def shape(self, profile):
        """(Re)starts the wirefilter between the hub and the device's tap with profile's figures."""
        self.stop_wirefilter()
        args = ["wirefilter", "-v", f"{self.hub}:tap://{TAP}", "-d", profile["delay"], "-b", str(profile["band"])]
        if profile["loss"]:
            args += ["-l", str(profile["loss"])]
        # Its standard input stays open (a pipe this bench holds): at end of input it stops.
        self.wirefilter = subprocess.Popen(
            self.ns(self.device_ns, *args), stdin=subprocess.PIPE,
            stdout=open(os.path.join(self.work, "wirefilter.log"), "a"), stderr=subprocess.STDOUT,
            start_new_session=True)
        self.processes.append(self.wirefilter)
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.wirefilter.poll() is not None:
                raise RuntimeError("wirefilter stopped; see " + os.path.join(self.work, "wirefilter.log"))
            if subprocess.run(self.ns(self.device_ns, "ping", "-c", "1", "-W", "1", SERVER_IP),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return
        raise RuntimeError("the emulated link carries no packets")

    def stop_wirefilter(self):
        if self.wirefilter and self.wirefilter.poll() is None:
            os.killpg(self.wirefilter.pid, signal.SIGTERM)
            try:
                self.wirefilter.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.wirefilter.pid, signal.SIGKILL)
                self.wirefilter.wait()
        self.wirefilter = None

    def start_server(self, bootshell, tree_root):
        server = subprocess.Popen(
            self.ns(self.server_ns, bootshell, "serve", tree_root, "--host", SERVER_IP, "--port", str(PORT)),
            stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.work, "serve.log"), "w"),
            stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(server)
        deadline = time.time() + 10
        while time.time() < deadline:
            if server.poll() is not None:
                raise RuntimeError("bootshell serve stopped; see " + os.path.join(self.work, "serve.log"))
            with open(os.path.join(self.work, "serve.log")) as f:
                if "serving" in f.read():
                    return server
            time.sleep(0.05)
        raise RuntimeError("bootshell serve did not start")

    def counters(self):
        """(connections accepted, bytes sent) by the server so far."""
        text = run(self.ns(self.server_ns, "nft", "list", "table", "inet", "bsbench"))
        chains = re.findall(r"chain (\w+).*?counter packets (\d+) bytes (\d+)", text, re.S)
        found = {name: (int(p), int(b)) for name, p, b in chains}
        return found.get("input", (0, 0))[0], found.get("output", (0, 0))[1]

    def close(self):
        self.stop_wirefilter()
        for p in self.processes:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                    p.wait(5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        if self.switch_pid:
            try:
                os.kill(self.switch_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.switch_pid = None
        for namespace in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "del", namespace], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.namespaces = []


def measure_link(link, probe_url, profile):
    """Median round trip of idle pings, and the best of two downloads of about 3 s each."""
    out = run(link.ns(link.device_ns, "ping", "-c", "20", "-i", "0.1", SERVER_IP), timeout=60)
    rtts = [float(t) for t in re.findall(r"time=([\d.]+) ms", out)]
    speeds = []
    for _ in range(2):
        line = run(link.ns(link.device_ns, "curl", "-s", "-o", "/dev/null", "--max-time", "60", "-w",
                           "%{speed_download}", probe_url), timeout=90)
        speeds.append(float(line) * 8)
    return {"rtt_ms": statistics.median(rtts), "rtt_max_ms": max(rtts), "bits_per_s": max(speeds)}


# ---------------------------------------------------------------------------------------
# Boots

def longest_chain(transfers):
    """The most requests that ran strictly one after another (each began after the one
    before it ended): the earliest-ending-first choice finds the longest such sequence."""
    count, free_at = 0, float("-inf")
    for begin, end in sorted(transfers, key=lambda t: t[1]):
        if begin >= free_at:
            count += 1
            free_at = end
    return count


def is_document(url):
    """The configuration, the manifest and a signed release's index: fetched whole at every start."""
    return "/GameConf/" in url or re.search(r"/HotUpdate/dll_[^/]*\.json$", url) or "release" in url.rsplit("/", 1)[-1]


def boot(link, bootshell, tree, data, work, fps, name="boot", extra=()):
    """One boot; its report and trace stay in work as NAME.report.json and NAME.trace.json."""
    report, trace = os.path.join(work, name + ".report.json"), os.path.join(work, name + ".trace.json")
    for f in (report, trace):
        if os.path.exists(f):
            os.remove(f)
    connections_before, wire_before = link.counters()
    cmd = link.ns(link.device_ns, bootshell, "run", "--cdn", tree["cdn"], "--package", tree["package"], "--data", data,
                  "--app-version", APP_VERSION, "--report", report, "--trace", trace, "--fps", str(fps),
                  "--timeout", "180", "--quiet", *extra)
    done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    connections, wire_bytes = link.counters()
    connections -= connections_before
    wire_bytes -= wire_before
    if done.returncode != 0:
        raise RuntimeError(f"boot failed ({done.returncode}): {done.stdout.strip()}")
    with open(report) as f:
        r = json.load(f)
    with open(trace) as f:
        events = json.load(f)["traceEvents"]
    remote = [q for q in r["requests"] if q["url"].startswith(tree["cdn"])]
    transfers = [(e["ts"] / 1000, (e["ts"] + e["dur"]) / 1000) for e in events
                 if e.get("cat") == "transfer" and e["name"].startswith(tree["cdn"])]
    return {
        "ms": r["ms"],
        "frame_max_ms": r["frame_ms"]["max"],
        "requests": len(remote),
        "bytes": r["bytes"]["content_server"],
        "document_bytes": sum(q["bytes"] for q in remote if is_document(q["url"])),
        "not_modified": sum(1 for q in remote if q["code"] == 304),
        "connections": connections,
        "wire_bytes": wire_bytes,
        "chain": longest_chain(transfers),
    }


def limit_ms(needed_bytes, trips, measured):
    return needed_bytes * 8 / measured["bits_per_s"] * 1000 + trips * measured["rtt_ms"]


def median_of(runs, key):
    return statistics.median(run[key] for run in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--profiles", default="wifi,4g,3g")
    parser.add_argument("--trees", default="example,heavy")
    parser.add_argument("--boots", type=int, default=5, help="cold and warm boots per profile and tree")
    parser.add_argument("--fps", type=int, default=60, help="frame rate the boots are paced at (0: unpaced)")
    parser.add_argument("--bootshell", default=os.path.join(SOURCE_DIR, "build", "bin", "bootshell"))
    parser.add_argument("--json", help="write every boot's figures here")
    parser.add_argument("--run-args", default="", help="more arguments for every `bootshell run`, to compare "
                        "(e.g. \"--no-connections-ahead\")")
    parser.add_argument("--link-only", action="store_true", help="measure each profile's link, boot nothing")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (trees, logs, each boot's report and trace)")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("network_bench: needs root (network namespaces, tap devices, nftables); run it with sudo")
    for tool in ("ip", "vde_switch", "wirefilter", "nft", "ping", "curl"):
        if not shutil.which(tool):
            sys.exit(f"network_bench: {tool} is missing: bash scripts/install-deps.sh network")
    bootshell = os.path.abspath(args.bootshell)
    if not os.access(bootshell, os.X_OK):
        sys.exit(f"network_bench: no program at {bootshell}: make build")
    profiles = [p for p in args.profiles.split(",") if p]
    trees = [t for t in args.trees.split(",") if t]
    for p in profiles:
        if p not in PROFILES:
            sys.exit(f"network_bench: unknown profile {p} (known: {', '.join(PROFILES)})")
    for t in trees:
        if t not in ("example", "heavy"):
            sys.exit(f"network_bench: unknown tree {t} (known: example, heavy)")

    # Ctrl-C, SIGTERM and a closed terminal unwind through the finally below.
    def stop(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)

    work = tempfile.mkdtemp(prefix="bs-network-bench-")
    link = Link(work)
    results = []
    try:
        log(f"work folder {work}; {os.cpu_count()} cores")
        published = publish_trees(bootshell, work, trees)
        tree_root = os.path.join(work, "tree")
        os.makedirs(tree_root, exist_ok=True)
        link.up()
        link.start_server(bootshell, tree_root)
        for pname in profiles:
            profile = PROFILES[pname]
            link.shape(profile)
            probe = os.path.join(tree_root, "probe.bin")
            with open(probe, "wb") as f:
                f.write(random.Random(5).randbytes(max(200_000, profile["band"] * 3)))
            measured = measure_link(link, f"http://{SERVER_IP}:{PORT}/probe.bin", profile)
            os.remove(probe)
            log(f"{profile['label']}: wirefilter -d {profile['delay']} -b {profile['band']} -l {profile['loss']}: "
                f"RTT {measured['rtt_ms']:.1f} ms (max {measured['rtt_max_ms']:.1f}), "
                f"{measured['bits_per_s'] / 1e6:.1f} Mbit/s")
            if args.link_only:
                continue
            for tname in trees:
                tree = published[tname]
                cold, warm = [], []
                for i in range(args.boots):
                    data = os.path.join(work, "data", f"{pname}-{tname}-{i}")
                    extra = args.run_args.split()
                    cold.append(boot(link, bootshell, tree, data, work, args.fps, f"{pname}-{tname}-{i}-cold", extra))
                    warm.append(boot(link, bootshell, tree, data, work, args.fps, f"{pname}-{tname}-{i}-warm", extra))
                    shutil.rmtree(data, ignore_errors=True)
                    log(f"  {tname} boot {i + 1}: cold {cold[-1]['ms']:.0f} ms, warm {warm[-1]['ms']:.0f} ms")
                results.append({"profile": pname, "tree": tname, "link": measured, "packed": tree["packed"],
                                "source": tree["source"], "cold": cold, "warm": warm,
                                "cold_limit_ms": limit_ms(median_of(cold, "bytes"), 4, measured),
                                "warm_limit_ms": limit_ms(median_of(warm, "document_bytes"), 3, measured)})
        if results:
            print_tables(results)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"cores": os.cpu_count(), "fps": args.fps, "results": results}, f, indent=2)
    except KeyboardInterrupt as stopped:
        log(f"network_bench: stopped ({stopped}); tearing the link down")
        return 130
    except (RuntimeError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failed:
        detail = getattr(failed, "stderr", None)
        log(f"network_bench: {failed}" + (f": {detail.strip()}" if detail else ""))
        return 1
    finally:
        link.close()
        if args.keep:
            log(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


def print_tables(results):
    print(f"\n{os.cpu_count()} cores; medians of {len(results[0]['cold']) if results else 0} boots each\n")
    print("| link (measured) | tree | cold boot | its limit | ratio | warm boot | its limit | ratio |")
    print("|---|---|---|---|---|---|---|---|")
    for r in results:
        m = r["link"]
        link = f"{PROFILES[r['profile']]['label']}: RTT {m['rtt_ms']:.0f} ms, {m['bits_per_s'] / 1e6:.1f} Mbit/s"
        if PROFILES[r["profile"]]["loss"]:
            link += f", {PROFILES[r['profile']]['loss']}% loss"
        c, w = median_of(r["cold"], "ms"), median_of(r["warm"], "ms")
        print(f"| {link} | {r['tree']} | {c:,.0f} ms | {r['cold_limit_ms']:,.0f} ms | {c / r['cold_limit_ms']:.1f} "
              f"| {w:,.0f} ms | {r['warm_limit_ms']:,.0f} ms | {w / r['warm_limit_ms']:.1f} |")
    print("\n| link | tree | boot | requests | bytes (report) | bytes (wire) | 304s | connections "
          "| longest chain | longest frame |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        for kind in ("cold", "warm"):
            runs = r[kind]
            print(f"| {PROFILES[r['profile']]['label']} | {r['tree']} | {kind} | {median_of(runs, 'requests'):.0f} "
                  f"| {median_of(runs, 'bytes'):,.0f} | {median_of(runs, 'wire_bytes'):,.0f} "
                  f"| {median_of(runs, 'not_modified'):.0f} | {median_of(runs, 'connections'):.0f} "
                  f"| {median_of(runs, 'chain'):.0f} | {median_of(runs, 'frame_max_ms'):.0f} ms |")


if __name__ == "__main__":
    sys.exit(main())
