// The interpreter's core, run on snippets: the code each one ends with and
// the operand stack it leaves ("<type> <attribute> <value or text>" a line,
// bottom first). Rows marked gs agree with Ghostscript's pstack; the other
// rows are where this interpreter is defined to differ (16-bit integers from
// decimal text, 16-bit bitwise operators, rounding to an integer, texts
// kept as source, and the faults it mends).
#include <gtest/gtest.h>

#include <string>

#include "epsdebug.h"
#include "hookedtest.h"

using namespace qvxtest;

namespace {

struct Row {
    const char *text;
    short code;
    const char *stack;
};

class EpsInterp : public HookedTest {};

void RunRows(const Row *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        EpsRun r = EpsRunSnippet(rows[i].text);
        EXPECT_EQ(r.code, rows[i].code) << rows[i].text;
        EXPECT_EQ(r.stack, rows[i].stack) << rows[i].text;
    }
}

#define RUN(rows) RunRows(rows, sizeof rows / sizeof rows[0])

}  // namespace

TEST_F(EpsInterp, TokensAndLiterals)
{
    const Row rows[] = {
        {"1 -2 +3", 0, "int 1 1\nint 1 -2\nint 1 3\n"},                         // gs
        {"70000 16#FFFF", 0, "int 1 4464\nint 1 -1\n"},                         // 16-bit decimal text
        {"16#ff 8#777", 0, "int 1 255\nint 1 511\n"},                           // gs
        {"2#101", 1021, ""},                                                   // only radix 16 and 8
        {"1e5", 1021, ""},                                                     // no exponents
        {"1.5 -.25", 0, "real 1 1.5\nreal 1 -0.25\n"},                          // gs
        {"<0011223344 55> <FF> <>", 0, "hex 2 0011223344 55\nint 1 255\nint 1 0\n"},
        {"<41 42 43", 0, "hex 2 41 42 43\n"},                                  // open at the end: as read
        {"{1 2 add} {/a/b} {}", 0, "proc 3 1 2 add\nproc 3  /a /b\nproc 0 \n"},
        {"(a b ) (x(y)z)", 0, "string 3 a b\nstring 5 x(y)z\n"},
        {"/name /a/b", 0, "name 1 name\nname 1 a\nname 1 b\n"},
        {"\x04 1 \x1a 2", 0, "int 1 1\nint 1 2\n"},
        // A backslash takes the next byte: (2\) is not the end (fig2dev).
        {"(2\\) Use CNTRL-Q key combination) length", 0, "int 1 31\n"},
        {"{(2\\) }) x} exec", 1021, "string 5 2\\) }\n"},
        // A slash inside a string stays as written.
        {"(/d) length", 0, "int 1 2\n"},
        // A line feed alone ends a line as a carriage return does.
        {"{1\n2\r\n3} (a\nb)", 0, "proc 3 1 2 3\nstring 3 a b\n"},
        {"/x 1 def\ncurrentdict\n/x\nknown", 0, "bool 1 1\n"},
        {"[ 1 2 3 ] [ ]", 0, "array 3 1 2 3\narray 0 \n"},
        {"{[1 2] 3} exec", 0, "array 2 1 2\nint 1 3\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, Comments)
{
    std::string c256 = "%" + std::string(256, 'x') + "\n1";
    std::string c257 = "%" + std::string(257, 'x') + "\n1";
    EXPECT_EQ(EpsRunSnippet(c256).code, 0);
    EXPECT_EQ(EpsRunSnippet(c257).code, 1013);
    EXPECT_EQ(EpsRunSnippet(c257).result, 36);
    const Row rows[] = {
        {"%%BoundingBox: (atend)\n1", 0, "int 1 1\n"},
        {"%%BoundingBox: 0 0 100 50\n{1 % note\n2}", 0, "proc 2 1 2\n"},
        {"%%EndPageSetup\n3", 0, "int 1 3\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, StackAndControl)
{
    const Row rows[] = {
        {"1 2 3 count", 0, "int 1 1\nint 1 2\nint 1 3\nint 1 3\n"},                 // gs
        {"1 2 3 2 copy", 0, "int 1 1\nint 1 2\nint 1 3\nint 1 2\nint 1 3\n"},       // gs
        {"(ab) (xyz) copy", 0, "string 3 abz\n"},
        {"1 2 3 3 1 roll", 0, "int 1 3\nint 1 1\nint 1 2\n"},                       // gs
        {"1 2 3 3 -1 roll", 0, "int 1 2\nint 1 3\nint 1 1\n"},                      // gs
        {"1 2 3 3 -5 roll", 0, "int 1 1\nint 1 2\nint 1 3\n"},                      // j < -n rolls nothing
        {"1 2 3 1 index", 0, "int 1 1\nint 1 2\nint 1 3\nint 1 2\n"},               // gs
        {"5 exch", 1017, "int 1 5\n"},
        {"pop 1", 0, "int 1 1\n"},
        {"0 1 2 {} for 0 0.5 1.5 {} for", 0,
         "int 1 0\nint 1 1\nint 1 2\nint 1 0\nint 1 0\nint 1 1\nint 1 1\n"},
        {"{exit} loop 3 {exit} repeat 7", 0, "int 1 7\n"},
        {"true {1} {2} ifelse", 0, "int 1 1\n"},
        {"false {1} if 9", 0, "int 1 9\n"},
        {"exit", 980, ""},
        {"/moveto load /nosuch load", 0, "proc 1 moveto\nname 1 nosuch\n"},
        {"{nosuch} stopped {1} stopped", 0, "bool 1 1\nint 1 1\nbool 1 0\n"},
        {"/showpage {showpage} def showpage 4", 0, "int 1 4\n"},
        {"true setstrokeadjust 5", 0, "int 1 5\n"},
        {"/f {g} def /g {1} def {f} bind", 0, "proc 1 f\n"},
        {"/x 1 def /x 2 store x", 0, "int 1 2\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, Dictionaries)
{
    const Row rows[] = {
        {"3 dict begin /x 5 def end count", 0, "int 1 0\n"},
        {"end 1 /x 1 def", 1003, "int 1 1\nname 1 x\nint 1 1\n"},
        {"statusdict /product get", 0, "name 1 product\n"},
        {"30 setjobtimeout 60 setjobtimeout jobtimeout jobname", 0, "int 1 30\n"},
        {"systemdict /x known", 0, "bool 1 0\n"},
        {"/x where /y 3 def /y where", 0, "bool 1 0\nint 1 3\nbool 1 1\n"},
        {"3.5 type mark type", 0, "name 1 realtype\nname 1 marktype\n"},
        {"(12) cvi 65535 cvr", 0, "int 1 12\nreal 1 -1\n"},
        {"123 (xxxxx) cvs", 0, "string 1 123xx\n"},
        {"/d 2 dict def d /k 1 put d /k get d length", 0, "int 1 1\nint 1 1\n"},
        {"/d 2 dict def d /q get", 1021, ""},
        {"5 dict 1 2 def", 1020, "dict 5 0\nint 1 1\nint 1 2\n"},  // keys are names or strings
    };
    RUN(rows);
    // A 20th begin.
    std::string text;
    for (int i = 0; i < 20; i++) text += "1 dict begin ";
    EXPECT_EQ(EpsRunSnippet(text).code, 1001);
}

TEST_F(EpsInterp, ArraysAndStrings)
{
    const Row rows[] = {
        {"3 array", 0, "array 3 NULL NULL NULL\n"},
        {"[1 [2 3] 4] 1 get", 0, "array 2 2 3\n"},                        // gs
        {"[1 [2 3] 4] dup 1 9 put", 0, "array 3 1 9 4\n"},
        {"[1 [2 3] 4] dup 3 9 put", 0, "array 3 1 [2 3] 4 9\n"},
        {"{1 (ab) /c {d}} exec 4 array astore aload pop", 0, "int 1 1\nstring 2 ab\nstring 1 c\nproc 1 d\n"},
        {"(abc) 1 get (abc) 1 1 getinterval", 0, "int 1 98\nstring 1 b\n"},  // gs
        {"[1 2 3 4] 1 2 getinterval", 0, "array 2 2 3\n"},                  // gs
        {"(abc) (ab) anchorsearch", 0, "string 1 c\nstring 2 ab\nbool 1 1\n"},  // gs
        {"(abc) (x) anchorsearch", 0, "string 3 abc\nbool 1 0\n"},          // gs
        {"[1 2 3] {exit} forall 8", 0, "int 1 1\nint 1 8\n"},
        {"(ab) {} forall", 0, "int 1 97\nint 1 98\n"},                     // gs
        {"[true false 1] aload pop", 0, "bool 1 1\nbool 1 0\nint 1 1\n"},  // gs: booleans stay booleans
        {"[1 2 3] length matrix length", 0, "int 1 3\nint 1 6\n"},
        {"[1 2 3] dup 0 [7 8] putinterval", 0, "array 3 7 8 3\n"},
        {"StandardEncoding length", 0, "int 1 256\n"},
        {"5 -1 array", 1015, "int 1 5\nint 1 -1\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, Arithmetic)
{
    const Row rows[] = {
        {"5 -3 add -3 5 add", 0, "int 1 2\nint 1 2\n"},                     // gs
        {"30000 30000 mul dup add dup dup add", 0, "int 1 1800000000\nreal 1 3.6e+09\n"},
        {"7 2 div 7 2 idiv -7 2 idiv -7 2 mod", 0, "real 1 3.5\nint 1 3\nint 1 -3\nint 1 -1\n"},  // gs
        {"-32768 -32768 mul -2 mul dup neg exch abs", 0, "real 1 2.14748365e+09\nreal 1 2.14748365e+09\n"},
        {"0 1 atan 1 0 atan 0 0 atan 0 -1 atan", 0, "real 1 0\nreal 1 90\nreal 1 270\nreal 1 180\n"},
        {"1 1 atan -1 -1 atan -1 1 atan", 0, "real 1 44.9999504\nreal 1 224.999954\nreal 1 315.000061\n"},
        {"65537 65536 or 1 15 bitshift -8 -1 bitshift", 0, "int 1 1\nint 1 -32768\nint 1 -4\n"},
        {"1 16 bitshift -1 -16 bitshift", 0, "int 1 0\nint 1 -1\n"},
        {"true not 0 not", 0, "bool 1 0\nint 1 -1\n"},                      // gs
        {"1 1.0 eq (a) /a eq (abc) (abd) lt", 0, "bool 1 1\nbool 1 1\nbool 1 1\n"},  // gs
        {"2.5 round -2.5 round 0.4 round", 0, "int 1 3\nint 1 -3\nint 1 0\n"},
        {"2.5 ceiling -2.5 floor", 0, "real 1 3\nreal 1 -3\n"},             // gs
        {"[5] 3 mul 1 array 3 mul (7) 2 mul", 0, "int 1 15\nint 1 0\nint 1 14\n"},
        {"1 0 div", 1007, "int 1 1\nint 1 0\n"},
        {"1 0 idiv", 1007, "int 1 1\nint 1 0\n"},
        {"1 0 mod", 1007, "int 1 1\nint 1 0\n"},
        {"-32768 -1 mod", 0, "int 1 0\n"},
        {"0 ln", 1007, "int 1 0\n"},
        {"-1 0.5 exp", 1007, "int 1 -1\nreal 1 0.5\n"},
        {"1e30 cvi", 1021, ""},
        {"100000.0 cvi 1.0 0.0 div", 1007, "int 1 100000\nreal 1 1\nreal 1 0\n"},
        {"-4 sqrt", 1015, "real 1 0\n"},
        {"(a) 1 add", 1020, "string 1 a\nint 1 1\n"},
        {"(a) 1 sub", 1020, "string 1 a\n"},
        {"mark mark eq null null eq", 0, "bool 1 1\nbool 1 1\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, Marks)
{
    const Row rows[] = {
        {"mark 1 2 counttomark", 0, "mark 1 0\nint 1 1\nint 1 2\nint 1 2\n"},
        {"1 2 3 4 5 counttomark", 0, "int 1 1\nint 1 2\nint 1 3\nint 1 4\nint 1 5\nint 1 5\n"},
        {"1 mark 2 3 cleartomark", 0, "int 1 1\n"},
        {"1 2 cleartomark", 0, ""},
        {"1 2 ]", 0, "array 2 1 2\n"},  // no mark: one array of everything
    };
    RUN(rows);
}

// The faults the interpreter mends, each shown by the input that met it.
TEST_F(EpsInterp, MendedFaults)
{
    // Long tokens are kept whole, whatever their length.
    std::string longName = "/" + std::string(5000, 'n');
    EXPECT_EQ(EpsRunSnippet(longName).stack, "name 1 " + std::string(5000, 'n') + "\n");
    std::string longString = "(" + std::string(40000, 's') + ")";
    EXPECT_EQ(EpsRunSnippet(longString).code, 1013);  // beyond a string's 32767 bytes
    std::string longProc = "{" + std::string(40000, 'p') + "} length";
    EXPECT_EQ(EpsRunSnippet(longProc).stack, "int 1 1\n");

    // A name value pushed on a full stack.
    std::string full = "/n /v def";
    for (int i = 0; i < 500; i++) full += " 0";
    full += " n";
    EXPECT_EQ(EpsRunSnippet(full).code, 1016);
    std::string fullMark = "";
    for (int i = 0; i < 500; i++) fullMark += " 0";
    EXPECT_EQ(EpsRunSnippet(fullMark + " ]").code, 1016);
    EXPECT_EQ(EpsRunSnippet(fullMark + " counttomark").code, 1016);

    const Row rows[] = {
        // Negative counts and indexes.
        {"1 2 -1 copy", 1015, "int 1 1\nint 1 2\nint 1 -1\n"},
        {"1 2 -2 1 roll", 1015, "int 1 1\nint 1 2\nint 1 -2\nint 1 1\n"},
        {"[1 2] -1 5 put 3", 1015, ""},
        {"(ab) -1 65 put", 1015, ""},
        {"[1 2] -1 [3] putinterval", 1015, ""},
        {"(ab) -1 (c) putinterval", 1015, ""},
        // get and getinterval on long texts.
        {"[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30] 29 get", 0, "int 1 30\n"},
        // Anonymous dictionaries stay alive while the dictionary stack holds them.
        {"10 dict begin currentdict /k known currentdict pop currentdict dup eq", 0, "bool 1 0\nbool 1 1\n"},
        // A dictionary copied onto itself.
        {"/d 4 dict def d /a 1 put d d copy length", 0, "int 1 1\n"},
        // Bodies, keys and values without a text.
        {"true 5 if 6", 0, "int 1 6\n"},
        {"5 loop", 1020, ""},
        {"5 load", 1020, "int 1 5\n"},
        {"5 where", 1020, "int 1 5\n"},
        {"5 1 store", 1020, "int 1 5\nint 1 1\n"},
        {"[1 2] 0 3 dict put", 1020, ""},
        {"[1 2] 0 mark put", 1020, ""},
        {"mark mark 2 array astore", 1020, "mark 1 0\nmark 1 0\narray 2 NULL NULL\n"},
        // Recursion through the nested dictionaries.
        {"/d 5 dict def d begin /f {f} def f", 1004, ""},
        // eq on marks, nulls and dictionaries.
        {"mark 1 eq", 0, "bool 1 0\n"},
        // Ordinary recursion stops at the exec-name rule.
        {"/r {r} def r", 1021, ""},
        // put into a procedure stays refused.
        {"{1 2} dup 0 9 put", 1020, "proc 2 1 2\n"},
    };
    RUN(rows);
}

TEST_F(EpsInterp, NestedBodiesToTheCap)
{
    // {{ ... {8} exec ... } exec} exec: the innermost body runs inside all the
    // others.
    auto nest = [](int n) {
        std::string s(static_cast<size_t>(n), '{');
        s += "8";
        for (int i = 0; i < n; i++) s += " } exec";
        return s;
    };
    EpsRun atCap = EpsRunSnippet(nest(500));
    EXPECT_EQ(atCap.code, 0);
    EXPECT_EQ(atCap.stack, "int 1 8\n");
    EpsRun past = EpsRunSnippet(nest(501));
    EXPECT_EQ(past.code, 1004);
    EXPECT_EQ(past.result, 353);
    // A body that runs itself through exec.
    EXPECT_EQ(EpsRunSnippet("/d 2 dict def d /b {/b load exec} put d begin b").code, 1004);
    // Names nested deeper than the exec-name stack.
    std::string chain = "/a0 {7} def ";
    for (int i = 1; i <= 300; i++) chain += "/a" + std::to_string(i) + " {a" + std::to_string(i - 1) + "} def ";
    chain += "a300";
    EXPECT_EQ(EpsRunSnippet(chain).code, 1004);
}

TEST_F(EpsInterp, BudgetEndsEndlessLoops)
{
    QvxEpsHookSetBudget(100000);
    EXPECT_EQ(EpsRunSnippet("{} loop").code, 1013);
    EXPECT_EQ(EpsRunSnippet("1 0 0 {pop} for").code, 1013);
    EXPECT_EQ(EpsRunSnippet("{{nosuch} stopped pop} loop").code, 1013);
    EXPECT_EQ(EpsRunSnippet("{} loop").result, 36);
    QvxEpsHookSetBudget(0);
}
