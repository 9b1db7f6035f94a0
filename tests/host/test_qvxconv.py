#!/usr/bin/python3
"""End-to-end tests of qvxconv, the command-line host.

Run from the repository root:
    /usr/bin/python3 tests/host/test_qvxconv.py --build <build dir> --corpus <corpus dir>

Two kinds of filter library are used:
- the real Targa filter (build/lib/qvxitga.so) on corpus files, with the
  BMP read back by Pillow;
- a small stand-in filter compiled here from C (see MOCK_SOURCE) that
  records the option record it receives in its output, reports progress on
  request and returns the result code its input asks for. It lets the
  host's own work (options, detection order, messages, progress, Ctrl-C) be
  checked exactly, whatever the real filters do.
"""

import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

REPO = Path(__file__).resolve().parents[2]
BUILD = None
CORPUS = None
QVXCONV = None
LIBDIR = None

TGA_SAMPLE = "tga/pil_200x32_rgb_bl_raw.tga"
USAGE_MARK = "usage: qvxconv"

# The stand-in filter. Its input is a text file that starts with "MOCKFILE"
# and may set: steps=N (progress calls), delay=US (microseconds between
# them), result=R (code returned), ignore=1 (go on after a stop answer),
# ext=XYZ (written into ext). Its output holds one line with what it saw.
MOCK_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "qvxfilter.h"

#define EXPORT __attribute__((visibility("default")))

static int AllZero(const void *p, size_t n)
{
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return 0;
    return 1;
}

#ifndef NO_ISMYFILE
EXPORT short QVXISMYFILE(char *szInFile)
{
    char buf[8] = {0};
    FILE *f = fopen(szInFile, "rb");
    if (!f) return 0;
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return n == 8 && memcmp(buf, "MOCKFILE", 8) == 0 ? 7 : 0;
}
#endif

EXPORT short WEP(short bSystemExit) { return 1; }

#ifndef NO_IMPORT
EXPORT short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *o)
{
    char text[512] = {0};
    int steps = 10, delay = 0, result = 0, ignore = 0;
    char ext[8] = "-";
    FILE *in = fopen(szInFile, "rb");
    if (!in) return 10;
    size_t n = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[n] = 0;
    sscanf(text, "MOCKFILE steps=%d delay=%d result=%d ignore=%d ext=%7s", &steps, &delay, &result, &ignore, ext);
    if (steps < 1) steps = 1;

    char marker[4200];
    snprintf(marker, sizeof marker, "%s.running", szOutFile);
    FILE *m = fopen(marker, "wb");
    if (m) fclose(m);

    FILE *out = fopen(szOutFile, "wb");
    if (!out) return 14;
    const char *b = (const char *)o;
    size_t cmdlen = strnlen(o->CmdLine, sizeof o->CmdLine);
    int zero = o->type == 0 && AllZero(b + offsetof(FILTEROPTION, ext), 10) &&
               AllZero(b + offsetof(FILTEROPTION, rect), 8 + 10 + 112) &&
               AllZero(b + offsetof(FILTEROPTION, hwnd), 2 + 2 + 1 + 8 + 4 + 8 + 8) &&
               cmdlen < sizeof o->CmdLine && AllZero(o->CmdLine + cmdlen, sizeof o->CmdLine - cmdlen) &&
               AllZero(b + offsetof(FILTEROPTION, Filler), 176);
    fprintf(out, "dwOption=%u dpi=%u start=%u end=%u disp=%d zero=%d cmdline=[%.*s]\n", (unsigned)o->dwOption,
            (unsigned)o->dpi, (unsigned)o->start, (unsigned)o->end, o->Disp != NULL, zero, (int)cmdlen, o->CmdLine);
    fflush(out);

    short answer = 0;
    if (o->Disp) {
        unsigned range = (unsigned short)(o->end - o->start);
        for (int i = 0; i <= steps; ++i) {
            short r = o->Disp((short)(unsigned short)(o->start + range * (unsigned)i / (unsigned)steps));
            if (r != 0 && !ignore) { answer = r; break; }
            if (delay > 0) usleep((useconds_t)delay);
        }
    }
    fclose(out);
    if (answer != 0) return answer;
    if (strcmp(ext, "-") != 0) memcpy(o->ext, ext, strlen(ext) + 1);
    return (short)result;
}
#endif
"""


def base_env(**extra):
    env = {k: v for k, v in os.environ.items() if k != "QVX_FILTER_PATH"}
    env.update(extra)
    return env


def run(args, env=None, timeout=120):
    return subprocess.run([str(QVXCONV)] + [str(a) for a in args], capture_output=True, text=True,
                          env=env if env is not None else base_env(), timeout=timeout,
                          stdin=subprocess.DEVNULL)


def lines(text):
    return [l for l in text.splitlines() if l.strip()]


def tga_filter_converts():
    """True when the Targa filter converts a plain corpus file (it is not a placeholder)."""
    with tempfile.TemporaryDirectory() as d:
        out = Path(d) / "probe.bmp"
        r = run(["--filter", "tga", CORPUS / TGA_SAMPLE, out])
        return r.returncode == 0


class Session:
    """Runs qvxconv with stderr on a pseudo-terminal and its output collected."""

    def __init__(self, args, env):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([str(QVXCONV)] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=slave, env=env)
        os.close(slave)
        self.err = b""

    def pump(self, seconds, until=None):
        """Collects terminal output for up to seconds; returns early when the
        process ends or until (a predicate) holds."""
        stop = time.monotonic() + seconds
        while until is None or not until():
            left = stop - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:  # EIO: the child closed the terminal
                    chunk = b""
                if not chunk:
                    if self.proc.poll() is not None:
                        return
                    time.sleep(0.01)
                self.err += chunk
            elif self.proc.poll() is not None:
                return

    def wait_for(self, predicate, seconds):
        self.pump(seconds, predicate)
        return predicate()

    def finish(self, seconds=60):
        stop = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < stop:
            self.pump(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        self.pump(0.3)
        out = self.proc.stdout.read().decode()
        self.proc.stdout.close()
        self.proc.wait()
        os.close(self.master)
        return self.proc.returncode, out, self.err.decode(errors="replace")


class HostTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="qvxconv-test-"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def assertFailLine(self, r, expected=None, contains=None):
        """Status 1, nothing on stdout, exactly one line on stderr."""
        self.assertEqual(r.returncode, 1, f"stdout={r.stdout!r} stderr={r.stderr!r}")
        err = lines(r.stderr)
        self.assertEqual(len(err), 1, f"expected one line on stderr, got {r.stderr!r}")
        self.assertTrue(err[0].startswith("qvxconv: "), err[0])
        if expected is not None:
            self.assertEqual(err[0], expected)
        if contains is not None:
            self.assertIn(contains, err[0])
        return err[0]


class MockTestCase(HostTestCase):
    """Tests with stand-in filters compiled into a folder of their own."""

    @classmethod
    def setUpClass(cls):
        cc = shutil.which("cc") or shutil.which("gcc")
        if cc is None:
            raise unittest.SkipTest("no C compiler for the stand-in filter")
        cls.libs = Path(tempfile.mkdtemp(prefix="qvxconv-mock-"))
        src = cls.libs / "mock.c"
        src.write_text(MOCK_SOURCE)

        def build(folder, name, *defs):
            folder.mkdir(exist_ok=True)
            subprocess.run([cc, "-shared", "-fPIC", "-w", "-I", str(REPO / "include"), *defs, "-o",
                            str(folder / name), str(src)], check=True)

        cls.mockdir = cls.libs / "mock"                 # content test + extension fallback
        build(cls.mockdir, "qvxieps.so")                # a filter with a content test
        build(cls.mockdir, "qvxipcx.so", "-DNO_ISMYFILE")  # no QVXISMYFILE: chosen by extension
        build(cls.mockdir, "qvximet.so")                # accepts-all kind: only by extension
        build(cls.mockdir, "qvxiimg.so")                # a second content test claiming the same files
        cls.noimport = cls.libs / "noimport"
        build(cls.noimport, "qvxitga.so", "-DNO_IMPORT")
        cls.garbage = cls.libs / "garbage"
        cls.garbage.mkdir()
        (cls.garbage / "qvxitga.so").write_text("this is not a shared library\n")
        cls.empty = cls.libs / "empty"
        cls.empty.mkdir()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.libs, ignore_errors=True)

    def env(self, *folders):
        return base_env(QVX_FILTER_PATH=":".join(str(f) for f in folders))

    def mockfile(self, name="in.mock", **params):
        text = "MOCKFILE"
        if params:
            p = dict(steps=10, delay=0, result=0, ignore=0, ext="-")
            p.update(params)
            text += " " + " ".join(f"{k}={p[k]}" for k in ("steps", "delay", "result", "ignore", "ext"))
        path = self.tmp / name
        path.write_text(text + "\n" + "padding so that the file holds more than 32 bytes\n")
        return path

    def seen(self, out):
        """The stand-in's record of the option record, as a dict."""
        line = out.read_text().splitlines()[0]
        head, cmd = line.split(" cmdline=", 1)
        d = dict(kv.split("=", 1) for kv in head.split())
        d["cmdline"] = cmd[1:-1]
        return d


class UsageTests(HostTestCase):
    BAD = [
        ([], "no operands"),
        (["in.tga"], "one operand"),
        (["a", "b", "c"], "three operands"),
        (["--bogus", "a", "b"], "unknown option"),
        (["-x", "a", "b"], "unknown short option"),
        (["--filter"], "missing argument"),
        (["a", "b", "--dpi"], "missing argument at the end"),
        (["--filter", "nosuch", "a", "b"], "unknown filter"),
        (["--dpi", "x", "a", "b"], "not a number"),
        (["--dpi", "70000", "a", "b"], "number too large"),
        (["--dpi", "12abc", "a", "b"], "trailing garbage"),
        (["--dpi", " 12", "a", "b"], "leading blank"),
        (["--dpi", "", "a", "b"], "empty number"),
        (["--option", "-1", "a", "b"], "negative number"),
        (["--option", "0x100000000", "a", "b"], "option too large"),
        (["--option", "0x", "a", "b"], "bare 0x"),
        (["--option", "99999999999999999999999", "a", "b"], "overflow"),
        (["--range", "1"], "range with one number"),
        (["--range", "5", "x", "a", "b"], "range end not a number"),
        (["--range", "0", "65536", "a", "b"], "range end too large"),
        (["--switches", "x" * 80, "a", "b"], "switches too long"),
        (["--verbose=yes", "a", "b"], "value for a flag"),
        (["--list", "extra"], "--list with an operand"),
        (["--detect"], "--detect without input"),
        (["--detect", "a", "b"], "--detect with an operand"),
        (["--list", "--detect", "a"], "--list with --detect"),
    ]

    def test_bad_command_lines(self):
        for args, why in self.BAD:
            with self.subTest(why=why, args=args):
                r = run(args, env=base_env(QVX_FILTER_PATH=str(LIBDIR)))
                self.assertEqual(r.returncode, 1, f"{why}: status {r.returncode}, stderr={r.stderr!r}")
                err = r.stderr.splitlines()
                self.assertTrue(err and err[0].startswith("qvxconv: "), f"{why}: reason line missing: {r.stderr!r}")
                self.assertNotIn(USAGE_MARK, err[0])
                self.assertIn(USAGE_MARK, r.stderr, f"{why}: usage text missing")
                self.assertEqual(r.stdout, "")

    def test_help(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                r = run([flag])
                self.assertEqual(r.returncode, 0)
                self.assertIn(USAGE_MARK, r.stdout)
                for option in ("--filter", "--switches", "--option", "--dpi", "--range", "--list", "--detect",
                               "QVX_FILTER_PATH"):
                    self.assertIn(option, r.stdout)
                self.assertEqual(r.stderr, "")


class TargaTests(HostTestCase):
    """The host with the real Targa filter and the default search path (../lib)."""

    def test_list_shows_targa(self):
        r = run(["--list"])
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = [l.split() for l in r.stdout.splitlines()]
        tga = [row for row in rows if row and row[0] == "QVXITGA"]
        self.assertEqual(len(tga), 1, r.stdout)
        self.assertEqual(tga[0][1], "tga")
        self.assertEqual(Path(tga[0][-1]).resolve(), (LIBDIR / "qvxitga.so").resolve())

    def test_detect_names_targa(self):
        r = run(["--detect", CORPUS / TGA_SAMPLE])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        chosen = [l for l in r.stdout.splitlines() if l.startswith("chosen:")]
        self.assertEqual(len(chosen), 1, r.stdout)
        self.assertEqual(chosen[0].split()[1:3], ["QVXITGA", "tga"], r.stdout)
        self.assertTrue(any(l.startswith("claims:") and "QVXITGA" in l for l in r.stdout.splitlines()), r.stdout)

    def test_convert_corpus_targa(self):
        src = CORPUS / TGA_SAMPLE
        ref = Image.open(src).convert("RGB")
        for args in ([], ["--filter", "tga"], ["--filter", "QVXITGA"], ["--filter", "qvxitga"]):
            with self.subTest(args=args):
                out = self.tmp / "out.bmp"
                r = run(args + [src, out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual((r.stdout, r.stderr), ("", ""), "a successful run prints nothing")
                with Image.open(out) as bmp:
                    self.assertEqual(bmp.format, "BMP")
                    self.assertEqual(bmp.size, ref.size)
                    self.assertEqual(bmp.convert("RGB").tobytes(), ref.tobytes(), "pixels differ from Pillow's")
                out.unlink()

    def test_verbose_names_filter_and_output(self):
        out = self.tmp / "out.bmp"
        r = run(["-v", CORPUS / TGA_SAMPLE, out])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("QVXITGA", r.stdout)
        self.assertIn(str(out), r.stdout)

    def test_text_file_with_targa_filter_gives_350(self):
        text = self.tmp / "notes.txt"
        text.write_text("Hello, this is a plain text file and not a Targa image at all.\n")
        out = self.tmp / "out.bmp"
        r = run(["--filter", "tga", text, out])
        self.assertFailLine(r, expected=f"qvxconv: {text}: 350 not this format, or a variant that is not supported")

    def test_no_filter_claims_file(self):
        # Only the Targa library in the search path, so the answer does not
        # depend on which other filters exist.
        folder = self.tmp / "lib"
        folder.mkdir()
        (folder / "qvxitga.so").symlink_to(LIBDIR / "qvxitga.so")
        text = self.tmp / "in.xyz"
        text.write_text("Hello, this is a plain text file and not a Targa image at all.\n")
        r = run([text, self.tmp / "out.bmp"], env=base_env(QVX_FILTER_PATH=str(folder)))
        self.assertFailLine(r, expected=f"qvxconv: {text}: no filter recognises this file; use --filter")

    def test_missing_input(self):
        r = run([self.tmp / "missing.tga", self.tmp / "out.bmp"])
        self.assertFailLine(r, contains="missing.tga")

    def test_input_and_output_the_same(self):
        src = self.tmp / "in.tga"
        shutil.copy(CORPUS / TGA_SAMPLE, src)
        before = src.read_bytes()
        r = run(["--filter", "tga", src, src])
        self.assertFailLine(r, contains="same file")
        self.assertEqual(src.read_bytes(), before)

    def test_ctrl_c_stops_large_conversion(self):
        if not tga_filter_converts():
            self.skipTest("the Targa filter does not convert yet")
        big = self.tmp / "big.tga"
        Image.radial_gradient("L").resize((4000, 4000)).convert("RGB").save(big)
        out = self.tmp / "big.bmp"
        s = Session([big, out], base_env())
        started = s.wait_for(lambda: b"%" in s.err, 30)
        if not started:
            code, _, err = s.finish()
            self.assertEqual(code, 0, err)
            self.skipTest("the conversion ended before it showed progress")
        s.proc.send_signal(signal.SIGINT)
        code, stdout, err = s.finish()
        if code == 0:
            print("note: the conversion ended before SIGINT arrived", file=sys.stderr)
            return  # a valid outcome
        self.assertEqual(code, 1, f"status {code}: {err!r}")
        msg = [l for l in err.replace("\r", "\n").splitlines() if l.startswith("qvxconv: ")]
        self.assertEqual(msg, [f"qvxconv: {big}: 998 stopped by the progress callback"], repr(err))


class MockFilterTests(MockTestCase):
    def test_default_option_record(self):
        src, out = self.mockfile(), self.tmp / "out.bin"
        r = run([src, out], env=self.env(self.mockdir))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((r.stdout, r.stderr), ("", ""))
        self.assertEqual(self.seen(out), {"dwOption": "0", "dpi": "0", "start": "0", "end": "100", "disp": "1",
                                          "zero": "1", "cmdline": ""})

    def test_options_fill_the_record(self):
        cases = [
            (["--option", "0x100009", "--dpi", "1200", "--range", "10", "20", "--switches", "-P /v"],
             {"dwOption": str(0x100009), "dpi": "1200", "start": "10", "end": "20", "cmdline": "-P /v"}),
            (["--option=4294967295", "--dpi=65535", "--range", "0", "0", "--switches=-W"],
             {"dwOption": "4294967295", "dpi": "65535", "start": "0", "end": "0", "cmdline": "-W"}),
            (["--range", "65535", "65535", "--switches", "y" * 79],
             {"dwOption": "0", "dpi": "0", "start": "65535", "end": "65535", "cmdline": "y" * 79}),
            (["--dpi", "7", "--dpi", "0x10"], {"dpi": "16"}),  # the last one counts
        ]
        for args, want in cases:
            with self.subTest(args=args):
                src, out = self.mockfile(), self.tmp / "out.bin"
                r = run(args + ["--filter", "eps", src, out], env=self.env(self.mockdir))
                self.assertEqual(r.returncode, 0, r.stderr)
                got = self.seen(out)
                self.assertEqual(got["zero"], "1", "the fields no option fills stay zero")
                for k, v in want.items():
                    self.assertEqual(got[k], v, k)

    def test_operands_after_double_dash(self):
        src = self.mockfile(name="-in.mock")
        out = self.tmp / "out.bin"
        r = subprocess.run([str(QVXCONV), "--filter", "eps", "--", "-in.mock", str(out)], capture_output=True,
                           text=True, env=self.env(self.mockdir), cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(out.exists())
        self.assertTrue(src.exists())

    def test_detection_order(self):
        # (file name, content, filter expected, how)
        cases = [
            ("a.mock", True, "QVXIEPS", "content"),    # the content test answers
            ("a.pcx", True, "QVXIEPS", "content"),     # content wins over an extension
            ("a.img", True, "QVXIIMG", "content"),     # of two claimants, the one owning the extension
            ("a.EPS", True, "QVXIEPS", "content"),
            ("a.pcx", False, "QVXIPCX", "extension"),  # no content claim: extension
            ("a.PCX", False, "QVXIPCX", "extension"),  # extensions in any case
            ("a.met", False, "QVXIMET", "extension"),  # accepts-all filters only by extension
        ]
        for name, mock, want, how in cases:
            with self.subTest(name=name, mock=mock):
                src = self.mockfile(name) if mock else self.tmp / name
                if not mock:
                    src.write_text("no magic here, just some text that is long enough\n")
                out = self.tmp / "out.bin"
                r = run(["-v", src, out], env=self.env(self.mockdir))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"filter {want} ", r.stdout)
                self.assertIn(how, r.stdout)
                d = run(["--detect", src], env=self.env(self.mockdir))
                self.assertEqual(d.returncode, 0, d.stderr)
                chosen = [l.split() for l in d.stdout.splitlines() if l.startswith("chosen:")]
                self.assertEqual(chosen[0][1], want, d.stdout)

    def test_no_claim_and_no_extension(self):
        src = self.tmp / "a.xyz"
        src.write_text("no magic here, just some text that is long enough\n")
        r = run([src, self.tmp / "out.bin"], env=self.env(self.mockdir))
        self.assertFailLine(r, expected=f"qvxconv: {src}: no filter recognises this file; use --filter")
        d = run(["--detect", src], env=self.env(self.mockdir))
        self.assertEqual(d.returncode, 1)
        self.assertIn("chosen:  none", d.stdout)

    def test_first_folder_wins_and_empty_components(self):
        src, out = self.mockfile(), self.tmp / "out.bin"
        r = run(["-v", "--filter", "eps", src, out], env=self.env("", self.empty, self.mockdir, LIBDIR, ""))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(str(self.mockdir / "qvxieps.so"), r.stdout)
        r = run(["--list"], env=self.env(self.mockdir, LIBDIR))
        names = [l.split()[0] for l in r.stdout.splitlines()]
        self.assertEqual(names.count("QVXIEPS"), 1)
        self.assertIn("QVXITGA", names)
        # table order: EPS before MET before PCX before TGA
        self.assertEqual([n for n in names if n in ("QVXIEPS", "QVXIMET", "QVXIPCX", "QVXITGA")],
                         ["QVXIEPS", "QVXIMET", "QVXIPCX", "QVXITGA"])

    def test_result_codes_are_reported_with_their_meaning(self):
        cases = [
            (350, "350 not this format, or a variant that is not supported"),
            (36, "36 corrupt data"),
            (14, "14 the output file cannot be created"),
            (998, "998 stopped by the progress callback"),
        ]
        for code, text in cases:
            with self.subTest(code=code):
                src, out = self.mockfile(result=code), self.tmp / "out.bin"
                r = run(["--filter", "eps", src, out], env=self.env(self.mockdir))
                self.assertFailLine(r, expected=f"qvxconv: {src}: {text}")

    def test_failure_keeps_an_existing_output(self):
        src, out = self.mockfile(result=36), self.tmp / "out.bin"
        out.write_text("old")
        r = run(["--filter", "eps", src, out], env=self.env(self.mockdir))
        self.assertFailLine(r, contains="36 corrupt data")
        self.assertTrue(out.exists())

    def test_verbose_notes_preview_kind(self):
        for ext, note in (("TIF", "TIFF"), ("WMF", "metafile"), ("-", None)):
            with self.subTest(ext=ext):
                src, out = self.mockfile(ext=ext), self.tmp / "out.bin"
                r = run(["--verbose", "--filter", "eps", src, out], env=self.env(self.mockdir))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"wrote {out}", r.stdout)
                if note:
                    self.assertIn(note, r.stdout)
                else:
                    self.assertNotIn("preview", r.stdout)
                q = run(["--filter", "eps", src, out], env=self.env(self.mockdir))
                self.assertEqual((q.returncode, q.stdout, q.stderr), (0, "", ""))

    def test_library_problems(self):
        src, out = self.mockfile(), self.tmp / "out.bin"
        cases = [
            (self.empty, ["--filter", "tga"], "not found"),
            (self.empty, [], "no filter libraries found"),
            (self.garbage, ["--filter", "tga"], "cannot load"),
            (self.noimport, ["--filter", "tga"], "QVXIMPORTFILTER"),
        ]
        for folder, args, text in cases:
            with self.subTest(folder=folder.name, args=args):
                r = run(args + [src, out], env=self.env(folder))
                line = self.assertFailLine(r, contains=text)
                if folder == self.empty:
                    self.assertIn(str(folder), line)
        r = run(["--list"], env=self.env(self.empty))
        self.assertFailLine(r, contains="no filter libraries found")
        r = run(["--detect", src], env=self.env(self.empty))
        self.assertFailLine(r, contains="no filter libraries found")

    def test_progress_bar_on_terminal(self):
        src, out = self.mockfile(steps=50), self.tmp / "out.bin"
        s = Session(["--filter", "eps", src, out], self.env(self.mockdir))
        code, stdout, err = s.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("qvxconv [", err)
        self.assertIn("100%", err)
        self.assertEqual(err[err.rfind("%") + 1:].strip(" \r"), "", "the bar is cleared at the end")
        self.assertTrue(err.endswith("\r"), repr(err[-20:]))
        # Without a terminal, nothing.
        r = run(["--filter", "eps", src, out], env=self.env(self.mockdir))
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_ctrl_c_on_pipes(self):
        src, out = self.mockfile(steps=2000, delay=5000), self.tmp / "out.bin"
        marker = Path(str(out) + ".running")
        p = subprocess.Popen([str(QVXCONV), "--filter", "eps", str(src), str(out)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env(self.mockdir))
        stop = time.monotonic() + 30
        while not marker.exists() and time.monotonic() < stop and p.poll() is None:
            time.sleep(0.01)
        self.assertTrue(marker.exists(), "the conversion did not start")
        p.send_signal(signal.SIGINT)
        stdout, stderr = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1, stderr)
        self.assertEqual(lines(stderr), [f"qvxconv: {src}: 998 stopped by the progress callback"])

    def test_ctrl_c_on_terminal(self):
        src, out = self.mockfile(steps=2000, delay=5000), self.tmp / "out.bin"
        s = Session(["--filter", "eps", src, out], self.env(self.mockdir))
        self.assertTrue(s.wait_for(lambda: b"%" in s.err, 30), "no progress bar")
        s.proc.send_signal(signal.SIGINT)
        code, _, err = s.finish()
        self.assertEqual(code, 1, repr(err))
        msg = [l for l in err.replace("\r", "\n").splitlines() if l.startswith("qvxconv: ")]
        self.assertEqual(msg, [f"qvxconv: {src}: 998 stopped by the progress callback"], repr(err))

    def test_second_ctrl_c_ends_at_once(self):
        # A filter that goes on after the stop answer: the second Ctrl-C ends qvxconv.
        src, out = self.mockfile(steps=3000, delay=10000, ignore=1), self.tmp / "out.bin"
        marker = Path(str(out) + ".running")
        p = subprocess.Popen([str(QVXCONV), "--filter", "eps", str(src), str(out)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(self.mockdir))
        stop = time.monotonic() + 30
        while not marker.exists() and time.monotonic() < stop and p.poll() is None:
            time.sleep(0.01)
        self.assertTrue(marker.exists(), "the conversion did not start")
        p.send_signal(signal.SIGINT)
        time.sleep(0.2)
        self.assertIsNone(p.poll(), "the first Ctrl-C only asks the filter to stop")
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=10)
        self.assertEqual(p.returncode, -signal.SIGINT)


def main():
    global BUILD, CORPUS, QVXCONV, LIBDIR
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    ns, rest = ap.parse_known_args()
    BUILD = Path(ns.build).resolve()
    CORPUS = Path(ns.corpus).resolve()
    QVXCONV = BUILD / "bin" / "qvxconv"
    LIBDIR = BUILD / "lib"
    if not QVXCONV.exists():
        print(f"FAIL: {QVXCONV} is missing (build the qvxconv target)")
        return 1
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
