#!/usr/bin/env python3
"""A patched update against a whole one, over an emulated 2 Mbit/s link.

The release of bench_patches (one function changed in each of two 4 MB Lua assemblies, one
picture of thirty changed in a 3 MB base bundle) is published twice after the same earlier
release: into a tree that offers patches and into one published with --patch-versions 0.
A device that booted the earlier release boots the new one from each tree, interleaved;
each boot starts from a copy of that device's data folder. The link is the one of
bench/network/network_bench.py (two namespaces, a vde hub, a wirefilter), shaped to the
profile below. Per boot: the report's time and the bytes from the content server.

Needs root; `bash scripts/install-deps.sh network` installs vde2 and nftables.

    sudo python3 bench/patches/patched_link_bench.py [--boots 3] [--bootshell build/bin/bootshell]
"""
import argparse
import json
import os
import random
import shutil
import signal
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "network"))
import network_bench as nb  # noqa: E402  the link and the boot

# 2 Mbit/s each way, 40 ms each way.
PROFILE = {"label": "2 Mbit/s", "delay": "40+2U", "band": 250_000, "loss": 0.0}
FAST = {"label": "fast", "delay": "0", "band": 100_000_000, "loss": 0.0}


def write_release(source, changed):
    """Two 4 MB assemblies and a 3 MB bundle; `changed` alters one function and one picture."""
    for name, seed in (("MainCode.lua", 1), ("GameLib.lua", 2)):
        path = os.path.join(source, "code", name)
        original = open(path + ".orig").read() if os.path.exists(path + ".orig") else open(path).read()
        if not os.path.exists(path + ".orig"):
            open(path + ".orig", "w").write(original)
        code = nb.lua_functions(4 << 20, seed)
        if changed:
            code = code.replace("BenchGenerated.f12345 = function(a, b)\n",
                                "BenchGenerated.f12345 = function(a, b)\n    a = a + 1\n", 1)
        with open(path, "w") as f:
            f.write(code + original)
    pictures = os.path.join(source, "bundles", "base", "pictures")
    os.makedirs(pictures, exist_ok=True)
    for i in range(30):
        rnd = random.Random(100 + i + (50 if changed and i == 4 else 0))
        with open(os.path.join(pictures, f"p{i}.png"), "wb") as f:
            f.write(bytes(rnd.getrandbits(8) for _ in range(100 << 10)))


def publish(bootshell, source, tree, package, name, version, extra=()):
    settings_path = os.path.join(source, "publish.json")
    settings = json.load(open(settings_path))
    settings["version"] = settings["bundlesversion"] = version
    json.dump(settings, open(settings_path, "w"), indent=2)
    cdn = f"http://{nb.SERVER_IP}:{nb.PORT}/{name}/"
    nb.run([bootshell, "publish", source, "--out", tree, "--package", package, "--cdn", cdn, *extra])
    return {"cdn": cdn, "package": package}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--boots", type=int, default=3)
    parser.add_argument("--bootshell", default=os.path.join(nb.SOURCE_DIR, "build", "bin", "bootshell"))
    args = parser.parse_args()
    bootshell = os.path.abspath(args.bootshell)
    work = tempfile.mkdtemp(prefix="bs-patched-link-")
    link = nb.Link(work)

    def stop(signum, _frame):
        link.close()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        source = os.path.join(work, "source")
        shutil.copytree(os.path.join(nb.SOURCE_DIR, "examples", "hello"), source)
        trees = os.path.join(work, "tree")
        patched_tree, whole_tree = os.path.join(trees, "patched"), os.path.join(trees, "whole")
        packages = os.path.join(work, "package")
        write_release(source, changed=False)
        first = publish(bootshell, source, patched_tree, os.path.join(packages, "patched"), "patched", "1.0.1")
        shutil.copytree(patched_tree, whole_tree)
        shutil.copytree(os.path.join(packages, "patched"), os.path.join(packages, "whole"))
        link.up()
        link.start_server(bootshell, trees)
        # The device on the earlier release.
        link.shape(FAST)
        device = os.path.join(work, "device")
        nb.boot(link, bootshell, first, device, work, 0)
        write_release(source, changed=True)
        sites = {
            "patched": publish(bootshell, source, patched_tree, os.path.join(packages, "patched"), "patched", "1.0.2"),
            "whole": publish(bootshell, source, whole_tree, os.path.join(packages, "whole"), "whole", "1.0.2",
                             ["--patch-versions", "0"]),
        }
        link.shape(PROFILE)
        measured = nb.measure_link(link, first["cdn"] + "StreamingAssets/AssetBundles/base.bundle", PROFILE)
        nb.log(f"link: RTT {measured['rtt_ms']:.0f} ms, {measured['bits_per_s'] / 1e6:.2f} Mbit/s")
        runs = {"patched": [], "whole": []}
        for i in range(args.boots):
            for name in ("patched", "whole") if i % 2 == 0 else ("whole", "patched"):
                data = os.path.join(work, f"data-{name}-{i}")
                shutil.copytree(device, data)
                lock = os.path.join(data, "bootshell.lock")
                if os.path.exists(lock):
                    os.remove(lock)
                result = nb.boot(link, bootshell, sites[name], data, work, 0)
                with open(os.path.join(work, "report.json")) as f:
                    result["saved"] = json.load(f).get("bytes_saved", 0)
                runs[name].append(result)
                nb.log(f"{name}: {result['ms']:.0f} ms, {result['bytes']} bytes from the server, "
                       f"{result['saved']} saved")
        print(f"{PROFILE['label']} link (RTT {measured['rtt_ms']:.0f} ms, {measured['bits_per_s'] / 1e6:.2f} Mbit/s), "
              f"median of {args.boots}:")
        for name, results in runs.items():
            print(f"  {name:8} {statistics.median(r['ms'] for r in results):8.0f} ms  "
                  f"{statistics.median(r['bytes'] for r in results):>10.0f} bytes from the content server")
    finally:
        link.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
