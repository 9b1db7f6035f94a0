// Graphics state, matrices, paths and painting: the display list a snippet
// leaves (kind, style, pen colour 0xBBGGRR, pen width, fill flags and
// colour, absolute points or frame in device units, box), and the parameters
// the operators push back. A drawn picture is a valid placeable metafile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "epsdebug.h"
#include "hookedtest.h"
#include "qvxsup.h"
#include "testutil.h"
#include "wmfcheck.h"
#include "epswmf.h"

extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

using namespace qvxtest;

namespace {

struct Row {
    const char *text;
    short code;
    const char *list;
};

class EpsPaths : public HookedTest {};

void RunRows(const Row *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        EpsRun r = EpsRunSnippet(rows[i].text);
        EXPECT_EQ(r.code, rows[i].code) << rows[i].text;
        EXPECT_EQ(r.list, rows[i].list) << rows[i].text;
    }
}

#define RUN(rows) RunRows(rows, sizeof rows / sizeof rows[0])

}  // namespace

TEST_F(EpsPaths, Construction)
{
    const Row rows[] = {
        // Three lines and the closing line become one open polygon.
        {"newpath 10 10 moveto 100 10 lineto 100 100 lineto closepath", 0,
         "8 s5 pen=000000 w=0 fill=00/000000 pts 10,10 100,10 100,100 10,10 box=10,10,100,100\n"},
        // No closing line when the point is back at the start.
        {"newpath 10 10 moveto 100 10 lineto 10 10 lineto closepath", 0,
         "8 s5 pen=000000 w=0 fill=00/000000 pts 10,10 100,10 10,10 box=10,10,100,10\n"},
        // moveto closes the subpath before (without a line).
        {"0 0 moveto 1 1 lineto 2 2 moveto 3 3 lineto", 0,
         "8 s5 pen=000000 w=0 fill=00/000000 pts 0,0 1,1 box=0,0,1,1\n6 s5 pen=000000 w=0 pts 2,2 3,3 box=2,2,3,3\n"},
        // At the very start an arc draws a line from (0, 0).
        {"0 0 10 0 360 arc", 0,
         "6 s5 pen=000000 w=0 pts 0,0 10,0 box=0,0,10,0\n"
         "3 s0 pen=000000 w=0 fill=00/000000 frame -10,-10 10,10 box=-10,-10,10,10\n"},
        {"0 0 moveto 10 0 20 0 30 0 curveto", 0,
         "8 s0 pen=000000 w=0 fill=00/000000 pts 0,0 10,0 20,0 30,0 box=0,0,30,0\n"},
        {"1 1 moveto 2 2 3 3 5 arcto", 0,
         "6 s5 pen=000000 w=0 pts 1,1 2,2 box=1,1,2,2\n6 s5 pen=000000 w=0 pts 2,2 3,3 box=2,2,3,3\n"},
        {"newpath 1 1 lineto", 1014, ""},
        {"newpath 0 0 moveto 1 1 lineto closepath 2 2 rlineto", 1014,
         "8 s5 pen=000000 w=0 fill=00/000000 pts 0,0 1,1 0,0 box=0,0,1,1\n"},
        {"closepath 1 1 rmoveto", 1014, ""},
        {"(a) 1 moveto", 1020, ""},
        // A %%BoundingBox: below 300 points scales device units and pens.
        {"%%BoundingBox: 0 0 100 50\n1 setlinewidth 1 0 moveto 2 0 lineto stroke", 0,
         "8 s0 pen=000000 w=10 fill=00/000000 pts 10,0 20,0 box=10,0,20,0\n"},
    };
    RUN(rows);
    EpsRun r = EpsRunSnippet("newpath 10 10 moveto 20 20 lineto closepath currentpoint pathbbox");
    EXPECT_EQ(r.stack, "real 1 32000\nreal 1 32000\nreal 1 0\nreal 1 0\nreal 1 640\nreal 1 400\n");
}

TEST_F(EpsPaths, Painting)
{
    const Row rows[] = {
        {"newpath 10 10 moveto 100 10 lineto 100 100 lineto closepath fill", 0,
         "1 s5 pen=000000 w=0 fill=40/000000 pts 10,10 100,10 100,100 10,10 box=10,10,100,100\n"},
        {"newpath 0 0 moveto 100 0 lineto 100 100 lineto closepath stroke", 0,
         "8 s0 pen=000000 w=0 fill=00/000000 pts 0,0 100,0 100,100 0,0 box=0,0,100,100\n"},
        {"newpath 0 0 moveto 100 0 lineto 100 100 lineto closepath gsave fill grestore stroke", 0,
         "1 s0 pen=000000 w=0 fill=40/000000 pts 0,0 100,0 100,100 0,0 box=0,0,100,100\n"},
        // Two closed subpaths: one Closed_path over two filled polygons.
        {"newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath 20 20 moveto 30 20 lineto 30 30 lineto closepath "
         "1 0 0 setrgbcolor fill",
         0,
         "17 s5 pen=000000 w=0 fill=40/0000FF box=0,0,30,30\n"
         "  1 s5 pen=000000 w=0 fill=40/0000FF pts 0,0 10,0 10,10 0,0 box=0,0,10,10\n"
         "  1 s5 pen=000000 w=0 fill=40/0000FF pts 20,20 30,20 30,30 20,20 box=20,20,30,30\n"},
        // Arcs: an Arc fills as a Chord, a clockwise arc stays unfilled.
        {"newpath 0 0 50 0 90 arc fill", 0,
         "13 s0 pen=000000 w=0 fill=40/000000 pts 50,0 -8.39233e-05,50 frame -50,-50 50,50 box=-50,-50,50,50\n"},
        {"newpath 0 0 50 0 90 arcn fill", 0,
         "14 s0 pen=000000 w=0 fill=00/000000 pts 50,0 -8.39233e-05,50 frame -50,-50 50,50 box=-50,-50,50,50\n"},
        // Every paint keeps its own colour: a new path does not take in a
        // painted one.
        {"newpath 0 0 10 0 360 arc fill newpath 0 0 50 0 90 arc 1 setgray fill", 0,
         "3 s0 pen=000000 w=0 fill=40/000000 frame -10,-10 10,10 box=-10,-10,10,10\n"
         "13 s0 pen=000000 w=0 fill=40/FFFFFF pts 50,0 -8.39233e-05,50 frame -50,-50 50,50 box=-50,-50,50,50\n"},
        // (The pen colour is the colour when the node was made.)
        {"0 0 5 0 360 arc 0.5 setgray fill 20 0 5 0 360 arc 1 setgray fill", 0,
         "17 s5 pen=000000 w=0 fill=40/7F7F7F box=-5,-5,5,5\n"
         "  6 s5 pen=000000 w=0 pts 0,0 5,0 box=0,0,5,0\n"
         "  3 s0 pen=000000 w=0 fill=40/7F7F7F frame -5,-5 5,5 box=-5,-5,5,5\n"
         "3 s0 pen=7F7F7F w=0 fill=40/FFFFFF frame 15,-5 25,5 box=15,-5,25,5\n"},
        // A dash array gives the dashed pen.
        {"[3 3] 0 setdash 0 0 moveto 1 1 lineto stroke", 0,
         "8 s1 pen=000000 w=0 fill=00/000000 pts 0,0 1,1 box=0,0,1,1\n"},
        // Lines and an arc in one subpath: a group, filled as one.
        {"0 0 moveto 1 0 lineto 1 1 lineto 0 0 10 0 90 arc closepath fill", 0,
         "17 s5 pen=000000 w=0 fill=40/000000 box=-10,-10,10,10\n"
         "  8 s5 pen=000000 w=0 fill=00/000000 pts 0,0 1,0 1,1 10,0 box=0,0,10,1\n"
         "  0 s0 pen=000000 w=0 fill=00/000000 pts 10,0 -1.71661e-05,10 frame -10,-10 10,10 box=-10,-10,10,10\n"
         "  8 s5 pen=000000 w=0 fill=00/000000 pts -1.71264e-05,10 0,0 box=-1.71264e-05,0,0,10\n"},
    };
    RUN(rows);
}

// The faults of painting, each with the input that showed it.
TEST_F(EpsPaths, MendedFaults)
{
    const Row rows[] = {
        // newpath abandons A: B's fill does not fill it.
        {"0 0 moveto 10 0 lineto 10 10 lineto newpath 5 5 moveto 9 9 lineto fill", 0,
         "6 s5 pen=000000 w=0 pts 0,0 10,0 box=0,0,10,0\n6 s5 pen=000000 w=0 pts 10,0 10,10 box=10,0,10,10\n"
         "1 s5 pen=000000 w=0 fill=40/000000 pts 5,5 9,9 box=5,5,9,9\n"},
        {"0 0 moveto 10 0 lineto newpath stroke", 0, "6 s5 pen=000000 w=0 pts 0,0 10,0 box=0,0,10,0\n"},
        // clip after painting the same path keeps the paint.
        {"1 1 moveto 3 3 lineto gsave fill grestore clip", 0,
         "1 s5 pen=000000 w=0 fill=40/000000 pts 1,1 3,3 box=1,1,3,3\n"},
        // stroke of an empty path recolours nothing.
        {"0 0 moveto 5 0 lineto stroke newpath 1 0 0 setrgbcolor stroke", 0,
         "8 s0 pen=000000 w=0 fill=00/000000 pts 0,0 5,0 box=0,0,5,0\n"},
    };
    RUN(rows);
    // rmoveto starts a new subpath: the lines on either side are not joined
    // (gnuplot's tics).
    EXPECT_EQ(EpsRunSnippet("0 0 moveto 10 0 rlineto 80 0 rmoveto -10 0 rlineto stroke").list,
              "8 s0 pen=000000 w=0 fill=00/000000 pts 0,0 10,0 box=0,0,10,0\n"
              "8 s0 pen=000000 w=0 fill=00/000000 pts 90,0 80,0 box=80,0,90,0\n");
    // A relative move after a change of the matrix starts from the point as
    // it was placed (fig2dev's 1 -1 scale before a centred label).
    EXPECT_EQ(EpsRunSnippet("10 10 moveto 1 -1 scale 5 0 rlineto currentpoint stroke").list,
              "8 s0 pen=000000 w=0 fill=00/000000 pts 10,10 15,10 box=10,10,15,10\n");
    // A subpath of more than 32767 points.
    EXPECT_EQ(EpsRunSnippet("0 0 moveto 1 1 30000 {1 lineto} for 1 1 5000 {1 lineto} for").code, 1013);
    EXPECT_EQ(EpsRunSnippet("0 0 moveto 1 1 30000 {1 lineto} for").code, 0);
    EXPECT_EQ(EpsRunSnippet("1 1 20000 {pop 0 0 5 0 90 arc fill} for").code, 0);
}

TEST_F(EpsPaths, StateAndMatrices)
{
    struct {
        const char *text;
        short code;
        const char *stack;
    } rows[] = {
        {"0.2 0.4 0.6 setrgbcolor currenthsbcolor", 0, "real 1 0.200000003\nreal 1 0.400000006\nreal 1 0.600000024\n"},
        {"0 setlinecap currentlinecap 2 setlinejoin currentlinejoin 3 setlinecap", 1020, "int 1 1\nint 1 1\n"},
        {"1 setlinewidth currentlinewidth 1 2 scale 1 setlinewidth currentlinewidth 0.5 setlinewidth currentlinewidth",
         0, "real 1 1\nreal 1 2\nreal 1 1\n"},
        {"currentscreen currenttransfer", 0, "real 1 0\nint 1 0\nint 1 0\n"},
        {"grestore", 1017, ""},
        {"5 restore", 1017, "int 1 5\n"},
        {"save 5 restore", 1020, "save 1 saveVMid\nint 1 5\n"},
        {"matrix matrix currentmatrix", 0,
         "matrix 6 1.0 0.0 0.0 1.0 0.0 0.0\nmatrix 6 1.000 0.000 0.000 1.000 0.000 0.000\n"},
        {"2 3 scale 10 20 translate 90 rotate matrix currentmatrix", 0,
         "matrix 6 0.000 3.000 -2.000 0.000 20.000 60.000\n"},
        {"[1 0 0 1 10 20] [2 0 0 3 0 0] matrix concatmatrix", 0, "matrix 6 2.000 0.000 0.000 3.000 20.000 60.000\n"},
        {"[1 0 0 1 neg 0 0] setmatrix 1 1 transform", 0, "real 1 1\nreal 1 -1\n"},
        {"1 2 3 4 5 6 concat 0 0 transform", 0, "real 1 2\nreal 1 1\n"},
        {"[1 0 0 0 0 0] 1 1 3 -1 roll itransform", 1007, "int 1 1\nint 1 1\n"},
        {"10 10 [1 0 0 1 5 5] dtransform", 0, "real 1 10\nreal 1 10\n"},
        {"[1 2 3 4 5 6] defaultmatrix", 1020, "array 6 1 2 3 4 5 6\n"},
        {"45.9 rotate 1 0 transform", 0, "real 1 0.707106173\nreal 1 0.707107365\n"},
        {"/m matrix def m currentmatrix pop m", 0, "matrix 6 1.000 0.000 0.000 1.000 0.000 0.000\n"},
        {"[1 2 3] 0 setdash (x) setdash", 1017, "string 1 x\n"},
        {"(x) 0 setdash", 1020, ""},
    };
    for (const auto &row : rows) {
        EpsRun r = EpsRunSnippet(row.text);
        EXPECT_EQ(r.code, row.code) << row.text;
        EXPECT_EQ(r.stack, row.stack) << row.text;
    }
    // The state as the operators leave it; grestore brings back what gsave kept.
    EXPECT_EQ(EpsRunSnippet("2 3 scale 0.5 setgray 2 setlinewidth [1 2] 0 setdash /Courier findfont 9 scalefont "
                            "setfont 1 1 moveto")
                  .state,
              "ctm=2,0,0,3,0,0 color=7F7F7F width=6 dash=2 font=Courier/9 point=2,3 user=1,1");
    EXPECT_EQ(EpsRunSnippet("gsave 1 0 0 setrgbcolor 5 5 translate 3 setlinewidth grestore").state,
              "ctm=1,0,0,1,0,0 color=000000 width=0 dash=0 font=-/0 point=32000,32000 user=32000,32000");
    // 31 nested gsaves, not 32.
    std::string text;
    for (int i = 0; i < 31; i++) text += "gsave ";
    EXPECT_EQ(EpsRunSnippet(text).code, 0);
    EXPECT_EQ(EpsRunSnippet(text + "gsave").code, 1016);
    // Dash arrays longer than the 11 kept elements.
    EXPECT_EQ(EpsRunSnippet("{1 2 3 4 5 6 7 8 9 10 11 12 13 14 x} cvlit 0 setdash").code, 0);
}

TEST_F(EpsPaths, DrawnPictureIsAValidMetafile)
{
    TempDir dir;
    std::string text =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n"
        "newpath 10 10 moveto 190 10 lineto 190 190 lineto closepath 1 0 0 setrgbcolor fill\n"
        "newpath 100 100 50 0 360 arc 0 0 1 setrgbcolor gsave fill grestore 0 setgray 2 setlinewidth stroke\n"
        "newpath 20 150 moveto 60 190 100 110 140 150 curveto [4 2] 0 setdash stroke\n"
        "newpath 150 40 30 0 120 arc fill showpage\n";
    WriteFile(dir.Path("in.eps"), Bytes(text.begin(), text.end()));
    ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, dir.Path("in.eps"), dir.Path("out.wmf")), 0);
    WmfCheck check = CheckWmfFile(dir.Path("out.wmf"));
    EXPECT_TRUE(check.problems.empty());
    EXPECT_GT(check.Count(kWmfEllipse), 0u);
    // The checker, libwmf and ImageMagick read the copy with normalised
    // frames.
    WriteFile(dir.Path("normalised.wmf"), NormalisedFrames(ReadFile(dir.Path("out.wmf"))));
    EXPECT_TRUE(WmfIsValid(dir.Path("normalised.wmf")));
    EXPECT_GT(ReadFile(dir.Path("out.wmf")).size(), 364u);
}

// The writer hangs a label's text cell from its anchor downward in the
// Y-up picture; a label at the foot of the picture still lies inside the
// picture's box (gnuplot's tic labels under the x axis).
TEST_F(EpsPaths, LabelAtTheFootLiesInsideThePicture)
{
    TempDir dir;
    std::string text =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 400\n"
        "newpath 10 100 moveto 200 100 lineto stroke\n"
        "/Helvetica findfont 12 scalefont setfont 20 80 moveto (Ab) show showpage\n";
    WriteFile(dir.Path("in.eps"), Bytes(text.begin(), text.end()));
    ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, dir.Path("in.eps"), dir.Path("out.wmf")), 0);
    WmfCheck check = CheckWmfFile(dir.Path("out.wmf"));
    EXPECT_TRUE(check.problems.empty());
    int textY = 0, height = 0;
    for (const WmfRecord &r : check.records) {
        if (r.function == kWmfCreateFontIndirect) height = r.Short(0);
        if (r.function == kWmfTextOut) textY = r.Short(r.WordCount() - 2);
    }
    // Anchor 80 + 0.8 x 12; the cell reaches 12 below it.
    EXPECT_EQ(textY, 89);
    EXPECT_EQ(height, 12);
    EXPECT_LE(std::min(check.top, check.bottom), textY - height);
    EXPECT_GE(std::max(check.top, check.bottom), 100);
}
