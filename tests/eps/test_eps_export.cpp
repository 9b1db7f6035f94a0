// The EPS filter through its exports: the preview copy, a conversion that
// draws nothing, progress, names and memory files, the memory cap. After
// every call the platform's block count is back where it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eps.h"
#include "hookedtest.h"
#include "testutil.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

// The fixture adds nothing of its own; the blocks_ count that the memory cap test compares with
// comes from HookedTest.
class EpsExport : public HookedTest {};

// The program runs numbers, an array, a loop and a dictionary but ends with an empty stack: aload
// pushes 1 2 3 and then the array, hence four pops, and 16#10 2 idiv 3 mul gives 24, popped too.
// It paints nothing before showpage, and the tests of the output size and of the progress values
// depend on that.
const char kCore[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
    "/x 5 def x 3 add pop [1 2 3] aload pop pop pop pop 1 1 10 {pop} for\n"
    "/d 10 dict def d begin /k (v) def end 16#10 2 idiv 3 mul pop showpage\n";

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A DOS EPS file around a PostScript section and previews.
Bytes DosEps(const Bytes &ps, const Bytes &wmf, const Bytes &tif)
{
    // The header is 30 bytes; the last two are never filled in and stay zero.
    Bytes out(30, 0);
    auto put = [&](size_t at, uint32_t v) {
        // Low byte first, whatever the host: 30 is stored as 1E 00 00 00.
        for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint8_t magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    std::memcpy(out.data(), magic, 4);
    // Sections follow the header without gaps. With 100 bytes of PostScript and a 20-byte WMF, the
    // offsets are 30, 130 and 150. An empty preview gets offset 0 and length 0 and does not move
    // what comes after it.
    uint32_t at = 30;
    put(4, at);
    put(8, static_cast<uint32_t>(ps.size()));
    at += static_cast<uint32_t>(ps.size());
    put(12, wmf.empty() ? 0 : at);
    put(16, static_cast<uint32_t>(wmf.size()));
    at += static_cast<uint32_t>(wmf.size());
    put(20, tif.empty() ? 0 : at);
    put(24, static_cast<uint32_t>(tif.size()));
    out.insert(out.end(), ps.begin(), ps.end());
    out.insert(out.end(), wmf.begin(), wmf.end());
    out.insert(out.end(), tif.begin(), tif.end());
    return out;
}

short Preview(const std::string &in, const std::string &out, FILTEROPTION &opt)
{
    // Bit 8 asks for the preview instead of a conversion. The caller's own option is changed and
    // passed on, so the caller can read ext afterwards.
    opt.dwOption |= 8;
    return Load(QVXIMPORTFILTER, in, out, &opt);
}

}  // namespace

TEST_F(EpsExport, HeaderTest)
{
    const char *yes[] = {"%!PS-Adobe-3.0 EPSF-3.0", "%!PS-Adobe-2.0 EPSF-2.0", "%!PS-Adobe-1.0 EPSF-1.0",
                         "%!PS-Adobe-3.0", "xxPS-Adobe-3.0 and more"};
    // The accepted list shows that the first two bytes are not compared and that 3.0 needs no EPSF
    // after it. Here 2.0 without EPSF fails, and so does the right text starting at byte 0 instead
    // of byte 2.
    const char *no[] = {"%!PS-Adobe-2.0\n", "%!PS\n", "PS-Adobe-3.0 EPSF"};
    BYTE buf[32];
    for (const char *s : yes) {
        // Clearing the buffer keeps the tail of a longer earlier string from being matched with a
        // shorter one.
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, s, std::strlen(s));
        EXPECT_EQ(IsEPSFile(nullptr, buf), 1) << s;
    }
    for (const char *s : no) {
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, s, std::strlen(s));
        EXPECT_EQ(IsEPSFile(nullptr, buf), 0) << s;
    }
}

TEST_F(EpsExport, PreviewCopy)
{
    TempDir dir;
    Bytes ps = Text(kCore), wmf = Text("WMF-PREVIEW-BYTES"), tif = Text("TIFF-PREVIEW");
    struct Case {
        Bytes file;
        short rc;
        const char *ext;
        Bytes out;
    } cases[] = {
        {DosEps(ps, wmf, tif), 0, "TIF", tif},  // both: the TIFF
        {DosEps(ps, wmf, {}), 0, "WMF", wmf},
        {DosEps(ps, {}, {}), 321, "xy", {}},
        {ps, 321, "xy", {}},                    // plain EPS: ext unchanged
        {Bytes(10, 'a'), 350, "xy", {}},
        {Bytes(), 16, "xy", {}},
        {Text("%!PS-Adobe-2.0 not EPS at all\n"), 350, "xy", {}},
    };
    for (const Case &c : cases) {
        WriteFile(dir.Path("in.eps"), c.file);
        FILTEROPTION opt = MakeOption();
        // The bytes after the terminator are a marker: a three-letter extension and its zero use
        // indexes 0 to 3, so a z at index 5 shows that the field was not cleared or padded. On
        // failure the field must still read xy.
        std::memcpy(opt.ext, "xy\0zzzzzzz", 10);
        EXPECT_EQ(Preview(dir.Path("in.eps"), dir.Path("out"), opt), c.rc);
        EXPECT_STREQ(opt.ext, c.ext);
        if (c.rc == 0) {
            EXPECT_EQ(ReadFile(dir.Path("out")), c.out);
            EXPECT_EQ(opt.ext[5], 'z');  // the rest of the field is left alone
        }
    }
    // A section that ends before its length: 8.
    Bytes cut = DosEps(ps, wmf, tif);
    // The TIFF is the last section, so 9 of its 12 bytes remain while the header still promises
    // 12.
    cut.resize(cut.size() - 3);
    WriteFile(dir.Path("cut.eps"), cut);
    FILTEROPTION opt = MakeOption();
    EXPECT_EQ(Preview(dir.Path("cut.eps"), dir.Path("out"), opt), 8);
}

TEST_F(EpsExport, ConvertsAPictureThatDrawsNothing)
{
    TempDir dir;
    WriteFile(dir.Path("core.eps"), Text(kCore));
    EXPECT_EQ(Load(QVXIMPORTFILTER, dir.Path("core.eps"), dir.Path("out.wmf")), 0);
    Bytes out = ReadFile(dir.Path("out.wmf"));
    // The exact size of a metafile without drawing records; a change to what the writer always
    // emits shows up here.
    EXPECT_EQ(out.size(), 364u);
    EXPECT_TRUE(WmfIsValid(dir.Path("out.wmf")));
    // The same section inside a DOS EPS file.
    WriteFile(dir.Path("dos.eps"), DosEps(Text(kCore), Text("W"), {}));
    EXPECT_EQ(Load(QVXIMPORTFILTER, dir.Path("dos.eps"), dir.Path("dos.wmf")), 0);
    EXPECT_EQ(ReadFile(dir.Path("dos.wmf")), out);
    // Results of the interpreter pass through.
    WriteFile(dir.Path("bad.eps"), Text("%!PS-Adobe-3.0 EPSF-3.0\n1 exch\n"));
    // The interpreter's own code for exch with one operand is 1017, which the export returns as
    // 354; exit outside a loop keeps its 980.
    EXPECT_EQ(Load(QVXIMPORTFILTER, dir.Path("bad.eps"), dir.Path("bad.wmf")), 354);
    WriteFile(dir.Path("exit.eps"), Text("%!PS-Adobe-3.0 EPSF-3.0\nexit\n"));
    EXPECT_EQ(Load(QVXIMPORTFILTER, dir.Path("exit.eps"), dir.Path("exit.wmf")), 980);
    WriteFile(dir.Path("empty.eps"), Bytes());
    EXPECT_EQ(Load(QVXIMPORTFILTER, dir.Path("empty.eps"), dir.Path("empty.wmf")), 8);
}

TEST_F(EpsExport, Progress)
{
    TempDir dir;
    std::string big = kCore;
    // Thousands of short lines give the interpreter enough input to report often; the check below
    // wants more than 40 calls at or below 50.
    for (int i = 0; i < 3000; i++) big += "1 2 add pop % a line of its own\n";
    WriteFile(dir.Path("big.eps"), Text(big));
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, dir.Path("big.eps"), opt);
    ASSERT_EQ(run.rc, 0);
    ASSERT_FALSE(run.values.empty());
    EXPECT_EQ(run.values.back(), 100);
    // The interpreter takes 0..50, the writer (with nothing drawn) its end
    // 100, then the final Disp(100).
    size_t lower = 0;
    for (short v : run.values) {
        EXPECT_TRUE(v <= 50 || v == 100) << v;
        if (v <= 50) lower++;
    }
    EXPECT_GT(lower, 40u);
    // The interpreter reports the lower half in order.
    short prev = -1;
    for (short v : run.values) {
        // Order is checked up to the first value above 50.
        if (v > 50) break;
        EXPECT_GE(v, prev);
        prev = v;
    }
    // The answer to the final call is the result.
    FILTEROPTION stop = MakeOption(0, 100);
    // This run counts the Disp calls, so that the next one can give its answer, 7, at exactly the
    // last of them.
    ProgressRun last = ConvertWithProgress(QVXIMPORTFILTER, dir.Path("big.eps"), stop, 0, 0);
    size_t calls = last.values.size();
    FILTEROPTION stop2 = MakeOption(0, 100);
    ProgressRun ended = ConvertWithProgress(QVXIMPORTFILTER, dir.Path("big.eps"), stop2, static_cast<int>(calls), 7);
    EXPECT_EQ(ended.rc, 7);
    // A stop while interpreting.
    FILTEROPTION early = MakeOption(0, 100);
    // The third call answers 1017, the same number as the interpreter's code for a missing
    // operand. It must not be turned into 354 as that one is.
    ProgressRun stopped = ConvertWithProgress(QVXIMPORTFILTER, dir.Path("big.eps"), early, 3, 1017);
    EXPECT_EQ(stopped.rc, 1017);  // passed through as it is
}

TEST_F(EpsExport, LoopsAskDisp)
{
    TempDir dir;
    WriteFile(dir.Path("loop.eps"), Text("%!PS-Adobe-3.0 EPSF-3.0\n{} loop\n"));
    FILTEROPTION opt = MakeOption(0, 100);
    // The body is empty and no input follows, so the answer 5 at the second call can end the run
    // only if the loop itself keeps calling Disp.
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, dir.Path("loop.eps"), opt, 2, 5);
    EXPECT_EQ(run.rc, 5);
}

TEST_F(EpsExport, NamesAndMemoryFiles)
{
    TempDir dir;
    WriteFile(dir.Path("core.eps"), Text(kCore));
    std::string in = dir.Path("core.eps"), out = dir.Path("out.wmf");
    // A zero first byte followed by m marks a memory file; it is refused with 10 as input and 14
    // as output, with or without options.
    char memFile[14] = {0, 'm'};
    EXPECT_EQ(QVXIMPORTFILTER(memFile, out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), memFile, nullptr), 14);
    FILTEROPTION opt = MakeOption();
    opt.dwOption = 8;
    EXPECT_EQ(QVXIMPORTFILTER(memFile, out.data(), &opt), 10);
    // Set again so that the second call does not depend on what the first left in the option.
    opt.dwOption = 8;
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), memFile, &opt), 14);
    EXPECT_EQ(QVXISMYFILE(memFile), 0);
    EXPECT_EQ(QVXISMYFILE(in.data()), 1);
    EXPECT_EQ(QVXIMPORTFILTER(nullptr, out.data(), nullptr), 3);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), nullptr, nullptr), 4);
}

TEST_F(EpsExport, MemoryCapOnEveryPath)
{
    TempDir dir;
    std::string text = kCore;
    // These objects stay on the operand stack when the program ends, so the clean-up has to
    // release them as well.
    text += "(a string) /n { 1 2 3 } [4 5 6] <00112233 44> 100 array 5 dict begin /k 1 def end\n";
    WriteFile(dir.Path("core.eps"), Text(text));
    WriteFile(dir.Path("dos.eps"), DosEps(Text(kCore), Text("W"), Text("TIFF")));
    bool sawOk = false, sawOut = false;
    // Steps of 64 up to 4096 stop at many early allocations; steps of 2048 then reach caps where
    // the conversion succeeds.
    for (size_t cap = 0; cap < 200000; cap += cap < 4096 ? 64 : 2048) {
        {
            MemoryLimit limit(cap);
            short rc = Load(QVXIMPORTFILTER, dir.Path("core.eps"), dir.Path("out.wmf"));
            EXPECT_TRUE(rc == 0 || rc == 64 || rc == 8) << cap << ": " << rc;
            if (rc == 0) sawOk = true;
            if (rc == 64) sawOut = true;
            FILTEROPTION opt = MakeOption();
            short rp = Preview(dir.Path("dos.eps"), dir.Path("out.tif"), opt);
            EXPECT_TRUE(rp == 0 || rp == 64 || rp == 8 || rp == 10 || rp == 14) << cap << ": " << rp;
        }
        // Counted after the inner block, once the limit is lifted, so a block kept by either call
        // shows with the cap that caused it.
        EXPECT_EQ(QvxHookBlocksInUse(), blocks_) << cap;
    }
    // Without these two checks the loop would pass even if every cap failed, or none did.
    EXPECT_TRUE(sawOk);
    EXPECT_TRUE(sawOut);
}

TEST_F(EpsExport, WriteAndSeekFailures)
{
    TempDir dir;
    WriteFile(dir.Path("dos.eps"), DosEps(Text(kCore), Text("W"), Text("TIFF")));
    {
        // The limit is 0, so the very first write fails. The inner block ends the failure before
        // the seek cases start.
        FailWritesAfter fail(0);
        FILTEROPTION opt = MakeOption();
        EXPECT_EQ(Preview(dir.Path("dos.eps"), dir.Path("out.tif"), opt), 13);
    }
    // Each round lets one more seek succeed. The code depends on which step meets the failure, and
    // 0 is allowed for rounds that need no further seek.
    for (long seeks = 0; seeks < 6; seeks++) {
        FailSeeksAfter fail(seeks);
        short rc = Load(QVXIMPORTFILTER, dir.Path("dos.eps"), dir.Path("out.wmf"));
        EXPECT_TRUE(rc == 7 || rc == 8 || rc == 11 || rc == 0) << seeks << ": " << rc;
    }
}
