"""A small mutation fuzzer for the release tools' parsers, which are Python: libFuzzer fuzzes only the C++
code. It takes the options run-harness.sh and fuzz.sh give a libFuzzer harness, so both run it alike:

    HARNESS [-runs=N] [-max_total_time=S] [-seed=N] [-artifact_prefix=P] [other -options] DIR...

Each input is a seed from the folders, mutated a few times (bytes flipped, replaced, inserted, deleted,
lines doubled or swapped, a harness token inserted, a line of another seed spliced in), or one the
harness generates itself. The harness's check raises AssertionError when a property fails; the input is
then saved as <artifact_prefix>crash-<sha1> and the run ends with exit 1. Any other exception than the
parser's own refusal fails the same way.
"""
import hashlib
import os
import random
import sys
import time
import traceback


def _options(argv):
    opts, dirs = {}, []
    for arg in argv:
        if arg.startswith("-") and "=" in arg:
            key, _, value = arg[1:].partition("=")
            opts[key] = value
        else:
            dirs.append(arg)
    return opts, dirs


def _seeds(dirs):
    seeds = []
    for d in dirs:
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                path = os.path.join(d, name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        seeds.append(f.read())
    return seeds or [b""]


def mutate(rng, data, seeds, tokens):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(8)
        at = rng.randint(0, len(data))
        if kind == 0 and data:
            at = min(at, len(data) - 1)
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif kind == 2:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif kind == 3 and data:
            del data[at:at + rng.randint(1, 16)]
        elif kind == 4 and tokens:
            data[at:at] = rng.choice(tokens)
        else:
            lines = bytes(data).split(b"\n")
            if kind == 5:
                i = rng.randrange(len(lines))
                lines.insert(rng.randrange(len(lines) + 1), lines[i])
            elif kind == 6 and len(lines) > 1:
                i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
                lines[i], lines[j] = lines[j], lines[i]
            else:
                other = rng.choice(seeds).split(b"\n")
                lines.insert(rng.randrange(len(lines) + 1), rng.choice(other))
            data = bytearray(b"\n".join(lines))
    return bytes(data)


def run(check, tokens=(), generate=None, argv=None):
    """check(data) tests one input; generate(rng), when given, makes an input of the harness's own."""
    opts, dirs = _options(sys.argv[1:] if argv is None else argv)
    runs = int(opts.get("runs", "-1"))
    deadline = time.monotonic() + float(opts.get("max_total_time", "0") or 0) if "max_total_time" in opts else None
    rng = random.Random(int(opts.get("seed", "1")))
    prefix = opts.get("artifact_prefix", "./")
    seeds = _seeds(dirs)
    tokens = [t.encode() if isinstance(t, str) else t for t in tokens]
    executed = 0
    while (runs < 0 or executed < runs) and (deadline is None or time.monotonic() < deadline):
        if runs < 0 and deadline is None and executed >= 100000:
            break
        if executed < len(seeds):
            data = seeds[executed]
        elif generate is not None and rng.random() < 0.2:
            data = generate(rng)
        else:
            data = mutate(rng, rng.choice(seeds), seeds, tokens)
        try:
            check(data)
        except Exception:
            path = f"{prefix}crash-{hashlib.sha1(data).hexdigest()}"
            with open(path, "wb") as f:
                f.write(data)
            traceback.print_exc()
            print(f"a property failed; the input is saved as {path}", file=sys.stderr)
            print(f"stat::number_of_executed_units: {executed + 1}")
            return 1
        executed += 1
    print(f"stat::number_of_executed_units: {executed}")
    return 0
