#!/usr/bin/python3
"""Runs recording_camsim_test against the camera simulator.

Usage: camsim_record_run.py [--wine] PROGRAM MEDIA_DIR

Inside the private network namespace the test runs in: takes the scenario
from the program, starts tools/camsim with it on 127.0.0.x and runs the
program's recording test.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    if wine:
        args = args[1:]
    program, media = args
    return simharness.run_with_scenario_of(["wine", program] if wine else [program], media,
                                           ["--gtest_filter=Scenario.Write"], ["--gtest_filter=-Scenario.Write"])


if __name__ == "__main__":
    sys.exit(main())
