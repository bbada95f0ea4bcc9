#!/usr/bin/python3
"""With nothing moving, our programs sleep: `tovana host` with the sample player paused,
`tovana preview`, `tovana desktop` under Xvfb, and `tovana-mpris-bridge` on a private
bus with its player paused. Over a few seconds no thread of theirs wakes more than a
couple of times (a timer that ticks each second would wake it at every tick).

  idle_test.py BIN_DIR
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
# Nothing is written into the source tree.
sys.dont_write_bytecode = True
import process_figures  # noqa: E402  (the sessions and the counting of the benchmark)

BUILD = os.path.dirname(os.path.abspath(sys.argv[1])) if len(sys.argv) > 1 else ""
PATIENCE = float(os.environ.get("TOVANA_PATIENCE", "1"))
WINDOW = 4.0
# Fewer than one wakeup a second over the window.
MOST = 3


class IdleTest(unittest.TestCase):
    def test_nothing_moving_wakes_no_process_of_ours(self):
        with tempfile.TemporaryDirectory(prefix="tovana-idle-test-") as scratch:
            faces = process_figures.Session(BUILD, scratch, "faces")
            bridged = process_figures.Session(BUILD, scratch, "bridge")
            try:
                faces.xvfb()
                host = faces.host()
                faces.player(paused=True)
                preview, _ = faces.preview()
                desktop = faces.desktop()
                self.assertTrue(process_figures.eventually(lambda: " drew " in faces.log("desktop"),
                                                           limit=30 * PATIENCE), faces.log("desktop"))

                bridged.bus()
                bridged.host()
                player = bridged.start([sys.executable, os.path.join(ROOT, "tests", "mpris_bridge", "fake_player.py"),
                                        "--address", bridged.env["DBUS_SESSION_BUS_ADDRESS"]], stdout=subprocess.PIPE)
                self.assertEqual(player.stdout.readline().strip(), "ready")
                bridge = bridged.start([bridged.binary("tovana-mpris-bridge"), "--runtime-dir", bridged.run,
                                        "--container", bridged.container], log="bridge")
                self.assertTrue(process_figures.eventually(
                    lambda: os.path.exists(os.path.join(bridged.container, "widget_state.json")), limit=20 * PATIENCE))
                subprocess.run(["/usr/bin/gdbus", "call", "--address", bridged.env["DBUS_SESSION_BUS_ADDRESS"],
                                "--dest", "org.mpris.MediaPlayer2.fake", "--object-path", "/org/mpris/MediaPlayer2",
                                "--method", "org.mpris.MediaPlayer2.Player.Pause"], check=True, capture_output=True)
                # What the start and the pause set going has ended by then.
                time.sleep(2.5 * PATIENCE)
                counts = process_figures.measure({"host": host.pid, "preview": preview.pid, "window": desktop.pid,
                                                  "bridge": bridge.pid}, WINDOW)
                for name, figures in counts.items():
                    with self.subTest(name):
                        woke = round(figures["wakeupsPerSecond"] * WINDOW)
                        self.assertLessEqual(woke, MOST, f"{name} woke {woke} times in {WINDOW:.0f} s: "
                                             f"{figures['busiest']}")
            finally:
                faces.close()
                bridged.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
