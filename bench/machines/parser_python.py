#!/usr/bin/python3
"""Python's prometheus_client text parser over the same node exporter page: the median time of
one full parse, for comparison with machines_bench (target: at most 0.1 x this).

    parser_python.py [--repeats N] [page]
"""
import statistics
import sys
import time
from pathlib import Path

from prometheus_client.parser import text_string_to_metric_families


def main():
    args = sys.argv[1:]
    repeats = 30
    page = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "machines" / "node-exporter.txt"
    while args:
        arg = args.pop(0)
        if arg == "--repeats" and args:
            repeats = int(args.pop(0))
        else:
            page = Path(arg)
    text = page.read_text(encoding="utf-8")
    times = []
    samples = 0
    for _ in range(repeats):
        start = time.perf_counter()
        samples = sum(len(family.samples) for family in text_string_to_metric_families(text))
        times.append((time.perf_counter() - start) * 1000)
    print(f"prometheus_client: {len(text)} bytes, {samples} samples, {repeats} repeats")
    print(f"prometheus_client parse (median): {statistics.median(times):.3f} ms")


if __name__ == "__main__":
    main()
