"""The driver of the release tools' Python fuzz harnesses (libFuzzer fuzzes only the C++ code), on
Hypothesis: its generation, its shrinking of a failing input to a small one, and its database of the inputs
that failed before, which every later run tries first. It takes the options run-harness.sh and fuzz.sh give
a libFuzzer harness, so both run it alike:

    HARNESS [-runs=N] [-max_total_time=S] [-seed=N] [-artifact_prefix=P] [other -options] DIR...

Every seed in the folders runs first, as it is. Then each input Hypothesis draws is one of: a seed; a seed
changed a few times (bytes flipped, replaced, inserted or deleted, a harness token inserted, lines doubled
or swapped, a line of another seed spliced in), each change drawn by Hypothesis so that it shrinks; any
bytes; or one the harness makes itself from a random source Hypothesis controls. -runs=N draws N inputs,
with -seed=N the same ones every time (and then without the database); -max_total_time=S keeps drawing,
round after round, until S seconds have passed. The harness's check raises AssertionError when a property fails; any
other exception than the parser's own refusal fails the same way. The input, shrunk, is then saved as
<artifact_prefix>crash-<sha1>, and the run ends with exit 1. The database lies beside the artifact folder
(.hypothesis-<harness>), which run-harness.sh makes anew for each run.
"""
import hashlib
import os
import random
import sys
import time
import traceback

from hypothesis import HealthCheck, Phase, given, seed, settings
from hypothesis import strategies as st
from hypothesis.database import DirectoryBasedExampleDatabase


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


def _edited(data, edits, seeds):
    """The seed with the drawn changes applied, in order."""
    data = bytearray(data)
    for kind, at, blob, token, other in edits:
        at = at % (len(data) + 1)
        if kind == 0 and data:
            data[min(at, len(data) - 1)] ^= 1 << (blob[0] % 8)
        elif kind == 1 and data:
            data[min(at, len(data) - 1)] = blob[0]
        elif kind == 2:
            data[at:at] = blob
        elif kind == 3 and data:
            del data[at:at + 1 + blob[0] % 16]
        elif kind == 4 and token:
            data[at:at] = token
        else:
            lines = bytes(data).split(b"\n")
            i, j = at % len(lines), blob[0] % len(lines)
            if kind == 5:
                lines.insert(j, lines[i])
            elif kind == 6:
                lines[i], lines[j] = lines[j], lines[i]
            else:
                spliced = seeds[other % len(seeds)].split(b"\n")
                lines.insert(j, spliced[at % len(spliced)])
            data = bytearray(b"\n".join(lines))
    return bytes(data)


def _inputs(seeds, tokens, generate):
    edit = st.tuples(st.integers(0, 7), st.integers(0, 1 << 16), st.binary(min_size=1, max_size=8),
                     st.sampled_from(tokens) if tokens else st.just(b""), st.integers(0, len(seeds) - 1))
    kinds = [st.sampled_from(seeds),
             st.builds(_edited, st.sampled_from(seeds), st.lists(edit, min_size=1, max_size=4), st.just(seeds)),
             st.binary(max_size=1024)]
    if generate is not None:
        # The harness's own inputs are made inside the check, so that a property of its generator failing
        # fails like any other, with the random source Hypothesis drew.
        kinds.append(st.randoms(use_true_random=False))
    return st.one_of(kinds)


def run(check, tokens=(), generate=None, argv=None):
    """check(data) tests one input; generate(rng), when given, makes an input of the harness's own."""
    opts, dirs = _options(sys.argv[1:] if argv is None else argv)
    runs = int(opts.get("runs", "-1"))
    total = float(opts["max_total_time"]) if "max_total_time" in opts else None
    prefix = opts.get("artifact_prefix", "./")
    name = os.path.basename(sys.argv[0]).removesuffix(".py")
    database = DirectoryBasedExampleDatabase(
        os.path.join(os.path.dirname(os.path.normpath(prefix)) or ".", f".hypothesis-{name}"))
    seeds = _seeds(dirs)
    tokens = [t.encode() if isinstance(t, str) else t for t in tokens]
    executed = 0
    failing = [None]

    def one(data):
        nonlocal executed
        executed += 1
        try:
            check(data)
        except Exception:
            failing[0] = data
            raise

    def report():
        data = failing[0] if failing[0] is not None else b""
        path = f"{prefix}crash-{hashlib.sha1(data).hexdigest()}"
        with open(path, "wb") as f:
            f.write(data)
        traceback.print_exc()
        print(f"a property failed; the input is saved as {path}", file=sys.stderr)
        print(f"stat::number_of_executed_units: {executed}")
        return 1

    try:
        for data in seeds:
            one(data)
    except Exception:
        return report()

    def drawn(x):
        if isinstance(x, random.Random):
            try:
                x = generate(x)
            except Exception as e:
                # The harness's own input failed its own check before it was whole: what it said is kept.
                failing[0] = f"the harness's generated input: {e}".encode()
                raise
        one(x)

    rounds_end = time.monotonic() + total if total is not None else None
    # A seed makes the run repeatable (the test command's); Hypothesis then leaves its database alone. Without
    # one (fuzz.sh), each round draws anew and the database keeps what failed.
    round_seed = int(opts["seed"]) if "seed" in opts else None
    while True:
        examples = runs if runs >= 0 else 100000 if rounds_end is None else 5000
        test = settings(max_examples=max(examples, 1), deadline=None, database=database, derandomize=False,
                        phases=[Phase.explicit, Phase.reuse, Phase.generate, Phase.shrink],
                        suppress_health_check=list(HealthCheck))(given(_inputs(seeds, tokens, generate))(drawn))
        try:
            (seed(round_seed)(test) if round_seed is not None else test)()
        except Exception:
            return report()
        if rounds_end is None or time.monotonic() >= rounds_end:
            break
        round_seed = None
    print(f"stat::number_of_executed_units: {executed}")
    return 0
