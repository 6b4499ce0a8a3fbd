"""A quick pass of the reliability suite (scripts/reliability runs it in
full): about one damaged archive in eight, three cold rounds of 16
launchers at once and a warm one of 32, eight kills during a cold start,
every hostile environment, and the packer inputs that need no large
files. No case may lose anything."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "reliability"))

import crash  # noqa: E402
import damaged  # noqa: E402
import hostile  # noqa: E402
import packer_inputs  # noqa: E402
import stress  # noqa: E402


class QuickReliability(unittest.TestCase):

    def assertNothingLost(self, tally):
        self.assertGreater(tally.cases, 0)
        self.assertEqual(tally.lost, 0, "\n".join(tally.notes[:40]))

    def test_damaged_archives_end_with_a_failure_line_or_a_right_start(self):
        self.assertNothingLost(damaged.run(quick=True))

    def test_launchers_at_once_all_start_from_a_right_tree(self):
        self.assertNothingLost(stress.run(quick=True))

    def test_a_kill_during_extraction_is_repaired_by_the_next_start(self):
        t = crash.run(quick=True)
        self.assertNothingLost(t)
        self.assertEqual(t.repaired, t.points)

    def test_a_hostile_environment_loses_nothing(self):
        self.assertNothingLost(hostile.run(quick=True))

    def test_the_packer_refuses_what_it_cannot_carry(self):
        self.assertNothingLost(packer_inputs.run(quick=True))


if __name__ == "__main__":
    unittest.main()
