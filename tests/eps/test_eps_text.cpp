// Fonts, text and images: the Label nodes the show operators make (text as
// shown, face, style bits, height, width, angle, anchor, box), the font
// operators, escape decoding, and the image operators that draw nothing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>

#include "epsdebug.h"
#include "hookedtest.h"
#include "testutil.h"

using namespace qvxtest;

namespace {

struct Row {
    const char *text;
    short code;
    const char *stack;
    const char *list;
};

class EpsText : public HookedTest {};

void RunRows(const Row *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        EpsRun r = EpsRunSnippet(rows[i].text);
        EXPECT_EQ(r.code, rows[i].code) << rows[i].text;
        EXPECT_EQ(r.stack, rows[i].stack) << rows[i].text;
        EXPECT_EQ(r.list, rows[i].list) << rows[i].text;
    }
}

#define RUN(rows) RunRows(rows, sizeof rows / sizeof rows[0])

int FilesIn(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST_F(EpsText, Show)
{
    const Row rows[] = {
        // One label per show; the next show without a moveto shares the anchor.
        {"/Helvetica findfont 12 scalefont setfont 100 200 moveto (Hello) show (Hello) show currentpoint", 0,
         "real 1 144\nreal 1 200\n",
         "5 s0 pen=000000 w=0 \"Hello\" face=HELVETICA h=12 w=0 angle=0 at 100,209.6 box=100,197.6,130,209.6\n"
         "5 s0 pen=000000 w=0 \"Hello\" face=HELVETICA h=12 w=0 angle=0 at 100,209.6 box=100,197.6,130,209.6\n"},
        {"/Times-BoldItalic findfont 12 scalefont setfont 0 0 moveto 1 0 0 setrgbcolor (A) show", 0, "",
         "5 s3 pen=0000FF w=0 \"A\" face=TIMES h=12 w=0 angle=0 at 0,9.6 box=0,-2.4,6,9.6\n"},
        {"/Helvetica findfont 12 scalefont setfont 0 0 moveto 1 2 (Hi) ashow", 0, "",
         "5 s0 pen=000000 w=0 \"Hi\" face=HELVETICA h=12 w=4 angle=0 at 0,9.6 box=0,-2.4,8,9.6\n"},
        {"/Helvetica findfont 12 scalefont setfont 90 rotate 10 20 moveto 1 2 3 4 5 (Hi) awidthshow", 0, "",
         "5 s0 pen=000000 w=0 \"Hi\" face=HELVETICA h=12 w=0 angle=2700 at -29.6,10 box=-29.6,-1.99995,-17.6,10\n"},
        // No setfont: the default face, the height from the matrix.
        {"0 0 moveto (x) show", 0, "", "5 s0 pen=000000 w=0 \"x\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
        {"/Courier findfont [12 0 0 -14 0 0] makefont setfont 0 0 moveto (c) show", 0, "",
         "5 s0 pen=000000 w=0 \"c\" face=COURIER h=14 w=0 angle=0 at 0,11.2 box=0,-2.8,7,11.2\n"},
        {"/Times-Roman findfont 12.6 scalefont 0 scalefont setfont (t) show", 0, "",
         "5 s0 pen=000000 w=0 \"t\" face=TIMES-ROMAN h=13 w=0 angle=0 at 0,10.4 box=0,-2.6,6,10.4\n"},
        // A change of the matrix does not move the anchor of the next label.
        {"/Helvetica findfont 10 scalefont setfont 20 30 moveto gsave 1 -1 scale (a) show grestore", 0, "",
         "5 s0 pen=000000 w=0 \"a\" face=HELVETICA h=10 w=0 angle=0 at 20,38 box=20,28,25,38\n"},
        // A uniform matrix leaves the face its own width (0 above); one that
        // stretches a direction gives the rule width, which the box takes
        // under every matrix.
        {"/Helvetica findfont 10 scalefont setfont 2 1 scale 0 0 moveto (a) show", 0, "",
         "5 s0 pen=000000 w=0 \"a\" face=HELVETICA h=10 w=10 angle=0 at 0,8 box=0,-2,10,8\n"},
        // show swallows its errors; ashow of a non-string draws nothing.
        {"5 show 1 2 3 ashow () show count", 0, "int 1 0\n", ""},
        {"show", 0, "", ""},
    };
    RUN(rows);
}

TEST_F(EpsText, Escapes)
{
    const Row rows[] = {
        {"0 0 moveto (\\101\\102) show (ab\\4x) show (ab\\n) show (\\12) show (\\200) show", 0, "",
         "5 s0 pen=000000 w=0 \"AB\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \"abx\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \"ab\\n\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \"\\12\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \" \" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
        // \( \) and \\ give the byte after the backslash (fig2dev).
        {"(2\\) Use CNTRL-Q key combination) show (\\() show (a\\\\b) show", 0, "",
         "5 s0 pen=000000 w=0 \"2) Use CNTRL-Q key combination\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 "
         "box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \"(\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"
         "5 s0 pen=000000 w=0 \"a\\b\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
        // An escape cut by the string's end is copied as it is.
        {"(abc\\10) show", 0, "", "5 s0 pen=000000 w=0 \"abc\\10\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
        // The string on the stack is not changed by showing it.
        {"(\\101bc) dup show", 0, "string 6 \\101bc\n",
         "5 s0 pen=000000 w=0 \"Abc\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
    };
    RUN(rows);
    EpsRun r = EpsRunSnippet("/Courier findfont setfont (\\200\\351) show");
    EXPECT_NE(r.list.find("\"\x80\xE9\""), std::string::npos) << r.list;
}

TEST_F(EpsText, FontOperators)
{
    const Row rows[] = {
        {"/Nosuch findfont /FontType get", 0, "int 1 4\n", ""},
        {"/Helvetica-Bold findfont /MyFont exch definefont setfont FontDirectory /MyFont known", 0, "bool 1 1\n",
         ""},
        {"FontDirectory /Symbol known FontDirectory length", 0, "bool 1 1\nint 1 15\n", ""},
        {"/Helvetica findfont /Encoding get length", 0, "int 1 256\n", ""},
        {"/Helvetica findfont /CharStrings get /eacute known", 0, "bool 1 1\n", ""},
        {"currentfont /FontType get", 0, "int 1 4\n", ""},
        {"/Helvetica findfont 12 scalefont setfont (aIl j) stringwidth", 0, "real 1 21\nreal 1 0\n", ""},
        {"5 string length -1 string", 1015, "int 1 5\nint 1 -1\n", ""},
        {"5 setfont", 1020, "", ""},
        {"/Helvetica findfont (x) scalefont", 1020, "dict 3 5\nstring 1 x\n", ""},
        {"makefont", 1017, "", ""},
        {"5 findfont", 1020, "int 1 5\n", ""},
        {"/f 5 definefont", 1010, "name 1 f\nint 1 5\n", ""},
        // A font dictionary of one bucket is read with its own count (setfont
        // installs the font findfont left: none here).
        {"/F 1 dict definefont dup /Encoding known exch {pop pop} forall", 0, "bool 1 0\n", ""},
        {"/F 1 dict definefont setfont 0 0 moveto (\\101bc) show", 0, "",
         "5 s0 pen=000000 w=0 \"Abc\" face=HELVETICA h=1 w=0 angle=0 at 0,0.8 box=0,-0.2,0,0.8\n"},
    };
    RUN(rows);
    // stringwidth on a full stack.
    std::string full = "(a)";
    for (int i = 0; i < 499; i++) full += " 0";
    full += " 499 -1 roll stringwidth";
    EXPECT_EQ(EpsRunSnippet(full).code, 1016);
    // definefont in a loop ends with a code, inside the time cap.
    EpsRun many = EpsRunSnippet("1 1 30000 {pop /F /Courier findfont definefont pop} for");
    EXPECT_TRUE(many.code == 0 || many.code == 64) << many.code;
}

// The first label of a conversion anchors at (0, 0) whatever the conversion
// before it left.
TEST_F(EpsText, PicturePointStartsAtZero)
{
    EpsRunSnippet("100 100 moveto 50 50 translate");
    EpsRun r = EpsRunSnippet("/Helvetica findfont 10 scalefont setfont (a) show");
    EXPECT_EQ(r.list, "5 s0 pen=000000 w=0 \"a\" face=HELVETICA h=10 w=0 angle=0 at 0,8 box=0,-2,5,8\n");
}

TEST_F(EpsText, Images)
{
    TempDir tmp;
    const char *old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.Dir().c_str(), 1);
    const Row rows[] = {
        {"1 2 colorimage", 350, "int 1 1\nint 1 2\n", ""},
        {"1 2 3 4 5 imagemask count", 0, "int 1 0\n", ""},
        {"1 2 3 4 imagemask", 1017, "int 1 1\nint 1 2\nint 1 3\nint 1 4\n", ""},
        {"5 string readhexstring", 350, "string 5 \n", ""},
        {"currentfile 5 string readhexstring", 0, "hexdata 1 \nbool 1 1\n", ""},
        {"currentfile 5 readhexstring", 1020, "int 1 5\n", ""},
        {"currentfile 1 1 1000 {pop 1 string readhexstring pop pop} for 7", 0, "int 1 7\n", ""},
    };
    RUN(rows);
    EXPECT_EQ(FilesIn(tmp.Dir()), 0);  // no temporary file is left behind
    std::string full = "currentfile (a)";
    for (int i = 0; i < 499; i++) full += " 0";
    full += " 499 -1 roll readhexstring";
    EXPECT_EQ(EpsRunSnippet(full).code, 1016);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
