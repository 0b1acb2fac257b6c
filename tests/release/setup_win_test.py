#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows setup program under 64-bit Wine, in a prefix of its own made
new for the test, as a user runs it: silent installs, the files each writes
checked against the whole of drive C: before it, the OBS module loaded by a
Windows libobs from where the setup put it, and the uninstaller, after which
only what the user had (or put there since) is left, also in the folders
the setup wrote to.

Usage: setup_win_test.py SETUP.exe WORK_DIR
The environment names: WIN64_BUILD (the Win64 build: its plug-ins, compared
with the installed ones, and its libobs driver), WIN_BIN (the win32 build's
programs), LINUX_BUILD (the model programs and the luma maps), and the Wine
settings (cmake/wine-env.sh) without WINEPREFIX, which the test makes.
"""
import filecmp
import os
import shutil
import subprocess
import sys

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = os.path.dirname(TESTS)
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "win64"))
import harness  # noqa: E402
from harness import ProcessGroup, run  # noqa: E402

PROGRAM_FILES = "Program Files"
INSTALL = f"{PROGRAM_FILES}/Diamond Fade"
OFX = f"{PROGRAM_FILES}/Common Files/OFX/Plugins"
OBS = "ProgramData/obs-studio/plugins"
KDENLIVE = f"{PROGRAM_FILES}/kdenlive"
ROAMING = "users/{user}/AppData/Roaming"
LOCAL = "users/{user}/AppData/Local"
MAPS = ["diamondfade-1080x1080.png", "diamondfade-1080x1920.png", "diamondfade-1440x1080.png",
        "diamondfade-1920x1080.png"]


def walk_user_folders(drive):
    """(folder, its file names) under DRIVE (a Wine prefix's drive_c), as
    paths from it, but Windows' own folders and the temporary ones, which
    Wine itself writes to."""
    for folder, subfolders, names in os.walk(drive):
        relative = os.path.normpath(os.path.relpath(folder, drive))
        if relative == "windows" or relative.endswith("/Temp") or "/Microsoft" in relative:
            subfolders[:] = []
            continue
        yield relative, names


def files_of(drive):
    return {os.path.normpath(os.path.join(folder, name))
            for folder, names in walk_user_folders(drive) for name in names}


def folders_of(drive):
    return {folder for folder, _ in walk_user_folders(drive)}


class Prefix:
    """A new 64-bit Wine prefix of the test's own, and programs run in it
    until Wine has finished with them."""

    def __init__(self, work):
        self.path = harness.fresh_folder(os.path.join(work, "prefix"))
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH="win64")
        run(["sh", os.path.join(SOURCES, "cmake", "wine-prefix.sh")], env=self.env)
        self.drive = os.path.join(self.path, "drive_c")
        users = [u for u in os.listdir(os.path.join(self.drive, "users")) if u != "Public"]
        self.user = users[0]

    def at(self, relative):
        return os.path.join(self.drive, relative.format(user=self.user))

    def run(self, program, *arguments):
        """PROGRAM's exit status, once every process of the prefix has ended
        (an uninstaller runs on from a copy of itself)."""
        with ProcessGroup(["wine", program, *arguments], env=self.env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as started:
            out, _ = started.process.communicate(timeout=300)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)
        return started.process.returncode, out.decode(errors="replace")

    def registry(self, hive):
        with open(os.path.join(self.path, hive), encoding="utf-8", errors="replace") as f:
            return f.read()


UNINSTALL_KEY = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\DiamondFade]"


def plant(path, text="the user's own\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class Setup(harness.Case):
    def test_install_reinstall_obs_and_uninstall(self):
        """For all users, every part: the setup writes exactly the files of
        each part where its host looks, and the same again over itself; the
        OBS module loads from OBS's plug-in folder and draws the model's
        frames; the uninstaller, found in Apps & features' registry key,
        leaves exactly the files the user had before and put there since.
        Then for this user alone, with Kdenlive's folder missing and the
        parts named on the command line: Kdenlive's part is skipped with a
        word why, the others go into the user's own folders, and the
        uninstaller takes them away again."""
        setup = sys.argv[1]
        prefix = Prefix(self.work)
        # No prefix is left behind, passed or failed: it is over a gigabyte.
        self.addCleanup(shutil.rmtree, prefix.path, True)
        at = prefix.at
        # Kdenlive, as its installer leaves it; others' plug-ins beside ours.
        plant(at(f"{KDENLIVE}/bin/kdenlive.exe"), "Kdenlive\n")
        theirs = [f"{OFX}/other.ofx.bundle/Contents/Win64/other.ofx", f"{OBS}/other/bin/64bit/other.dll",
                  f"{KDENLIVE}/lib/frei0r-1/other.dll", f"{ROAMING}/kdenlive/transitions/mine.xml"]
        for path in theirs:
            plant(at(path))
        before = files_of(prefix.drive)
        folders_before = folders_of(prefix.drive)

        win64, win_bin = os.environ["WIN64_BUILD"], os.environ["WIN_BIN"]
        maps = os.path.join(os.environ["LINUX_BUILD"], "lumas")
        shipped = {
            f"{OFX}/diamondfade.ofx.bundle/Contents/Win64/diamondfade.ofx":
                f"{win64}/diamondfade.ofx.bundle/Contents/Win64/diamondfade.ofx",
            f"{OFX}/diamondfade.ofx.bundle/Contents/Resources/org.diamondfade.DiamondFade.png":
                f"{SOURCES}/resources/org.diamondfade.DiamondFade.png",
            f"{OBS}/diamond-fade/bin/64bit/diamond-fade.dll":
                f"{win64}/obs-plugins/diamond-fade/bin/64bit/diamond-fade.dll",
            f"{KDENLIVE}/lib/frei0r-1/diamondfade.dll": f"{win64}/frei0r-1/diamondfade.dll",
            f"{ROAMING}/kdenlive/transitions/frei0r_diamondfade.xml":
                f"{SOURCES}/frei0r/kdenlive/frei0r_diamondfade.xml",
            f"{ROAMING}/kdenlive/effects/presets/frei0r.diamondfade.json":
                f"{win64}/kdenlive/frei0r.diamondfade.json",
            f"{INSTALL}/diamondfade-luma.exe": f"{win_bin}/diamondfade-luma.exe",
            f"{INSTALL}/vxDLL/diamondfade.dll": f"{win_bin}/diamondfade.dll",
            f"{INSTALL}/vxDLL/fxhost.exe": f"{win_bin}/fxhost.exe",
        }
        # The module's data folder as its build lays it out.
        obs_data = os.path.join(win64, "obs-plugins", "diamond-fade", "data")
        for base, _, names in os.walk(obs_data):
            for name in names:
                inside = os.path.relpath(os.path.join(base, name), obs_data)
                shipped[f"{OBS}/diamond-fade/data/{inside}"] = os.path.join(base, name)
        for name in MAPS:
            shipped[f"{INSTALL}/lumas/{name}"] = os.path.join(maps, name)
            shipped[f"{LOCAL}/Meltytech/Shotcut/transitions/{name}"] = os.path.join(maps, name)
        own = {f"{INSTALL}/{name}" for name in ("README.txt", "LICENSE.txt", "uninstall.exe",
                                                "installed.txt")}
        expected = {os.path.normpath(p.format(user=prefix.user)) for p in shipped} | own

        for attempt in ("first", "over itself"):
            with self.subTest(install=attempt):
                status, out = prefix.run(setup, "/S")
                self.assertEqual(status, 0, out)
                self.assertEqual(files_of(prefix.drive) - before, expected)
                self.assertTrue(before <= files_of(prefix.drive), "a file of the user's is gone")
                for path, source in shipped.items():
                    self.assertTrue(filecmp.cmp(at(path), source, shallow=False), path)
                system = prefix.registry("system.reg")
                self.assertIn(UNINSTALL_KEY, system, "no entry in Apps & features")
                self.assertIn('"QuietUninstallString"="\\"C:\\\\Program Files\\\\Diamond Fade'
                              '\\\\uninstall.exe\\" /S"', system)

        self.check_installed_obs_module(prefix)

        # The user's own files, put since in the folders the setup made.
        since = [f"{INSTALL}/lumas/diamondfade-1280x720.png",
                 f"{LOCAL}/Meltytech/Shotcut/transitions/my-wipe.png",
                 f"{OBS}/diamond-fade/data/notes.txt"]
        for path in since:
            plant(at(path))
        status, out = prefix.run(at(f"{INSTALL}/uninstall.exe"), "/S")
        self.assertEqual(status, 0, out)
        left = {os.path.normpath(p.format(user=prefix.user)) for p in since}
        self.assertEqual(files_of(prefix.drive), before | left)
        self.assertNotIn(UNINSTALL_KEY, prefix.registry("system.reg"))
        self.assertEqual(folders_of(prefix.drive) - folders_before,
                         {os.path.dirname(p) for p in left} |
                         {f"{OBS}/diamond-fade", f"{LOCAL}/Meltytech/Shotcut".format(
                             user=prefix.user), f"{LOCAL}/Meltytech".format(user=prefix.user),
                          INSTALL}, "only the folders holding the user's files stay")
        for path in since:
            os.remove(at(path))

        # For this user alone, Kdenlive gone, three parts named.
        os.remove(at(f"{KDENLIVE}/bin/kdenlive.exe"))
        before = files_of(prefix.drive)
        status, out = prefix.run(setup, "/S", "/CURRENTUSER", "/COMPONENTS=kdenlive,lumas,vxdll")
        self.assertEqual(status, 0, out)
        user_install = f"{LOCAL}/Programs/Diamond Fade"
        expected = {os.path.normpath(p.format(user=prefix.user)) for p in
                    [f"{user_install}/{name}" for name in
                     ("README.txt", "LICENSE.txt", "uninstall.exe", "installed.txt",
                      "diamondfade-luma.exe", "vxDLL/diamondfade.dll", "vxDLL/fxhost.exe")] +
                    [f"{user_install}/lumas/{name}" for name in MAPS] +
                    [f"{LOCAL}/Meltytech/Shotcut/transitions/{name}" for name in MAPS]}
        self.assertEqual(files_of(prefix.drive) - before, expected,
                         "Kdenlive's part skipped, nothing for all users")
        with open(at(f"{user_install}/installed.txt"), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("kdenlive", f.read().lower())
        self.assertIn(UNINSTALL_KEY, prefix.registry("user.reg"), "no entry for the user")
        self.assertNotIn(UNINSTALL_KEY, prefix.registry("system.reg"))
        status, out = prefix.run(at(f"{user_install}/uninstall.exe"), "/S")
        self.assertEqual(status, 0, out)
        self.assertEqual(files_of(prefix.drive), before)
        self.assertNotIn(UNINSTALL_KEY, prefix.registry("user.reg"))
        self.expect("Wine and the programs are stopped, every process of their groups",
                    not harness.running_in_groups(set(ProcessGroup.started)),
                    str(harness.running_in_groups(set(ProcessGroup.started))))

    def check_installed_obs_module(self, prefix):
        """The Windows libobs finds the module by OBS's own search of
        %ProgramData%\\obs-studio\\plugins and draws the model's frame."""
        import obs_win64_test
        from obs_test import Scene, plain, single
        win64 = os.environ["WIN64_BUILD"]
        host = os.path.join(self.work, "obs-host")
        run(["sh", os.path.join(TESTS, "win64", "obs_host.sh"), host,
             os.path.join(win64, "tests", "win64", "diamond_obs_frames.exe")])
        linux = os.environ["LINUX_BUILD"]
        os.environ.update(WINEPREFIX=prefix.path, WINEARCH="win64", OBS_HOST=f"{host}/obs",
                          MODEL_FRAME=f"{linux}/tests/frei0r/diamond_rgba_model_frame")
        work = harness.fresh_folder(os.path.join(self.work, "obs"))
        scene = Scene(work, 640, 360)
        plugins = "C:\\ProgramData\\obs-studio\\plugins\\%module%"
        times = [single(0.3), single(0.7)]
        drawn = obs_win64_test.draw_in_windows_obs(
            work, scene, plain(times),
            modules=[("search", f"{plugins}\\bin\\64bit", f"{plugins}\\data")])
        # libobs joins the file name on with a forward slash.
        self.assertIn("C:\\ProgramData\\obs-studio\\plugins\\diamond-fade\\bin\\64bit"
                      "\\diamond-fade.dll", [path.replace("/", "\\") for path in
                                            obs_win64_test.draw_in_windows_obs.modules])
        for t, (frame, _) in zip(times, drawn):
            self.assertFrameEqual(frame, scene.model(t), 640, msg=f"at {t}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    harness.run_cases(Setup, sys.argv[2], fresh_work=True)
