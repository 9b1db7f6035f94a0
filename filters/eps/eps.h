// eps.h - the Encapsulated PostScript filter QVXIEPS and its interpreter.
//
// The loader (eps.cpp) either copies the preview section of a DOS EPS file
// or runs the PostScript interpreter over the file and writes what it drew
// through the first-generation metafile writer. The interpreter keeps
// composite objects as source text: arrays, procedures, strings and names are
// text blocks that operators scan again when they need an element;
// dictionaries are hash tables of slots.
//
// Files of this folder:
//   eps.cpp       loader, header test, preview copy, the picture record
//   psscan.cpp    the section reader, tokenizer, main loop and DSC comments
//   psexec.cpp    blocks and their references, stacks, name execution,
//                 dictionaries, operator table, InitInterpreter
//   psstack.cpp   stack, control and mark operators
//   psdict.cpp    dictionary, type, conversion and statusdict operators
//   psarray.cpp   array and string operators, number texts
//   psmath.cpp    arithmetic, bitwise and relational operators
//   psgraph.cpp   graphics, image, font and text operators
//   psdebug.cpp   the test entry: a snippet's code and operand stack
#ifndef QVX_EPS_H
#define QVX_EPS_H

#include <cstddef>

#include "gen1.h"
#include "qvxsup.h"

// ---------------------------------------------------------------- loader

extern "C" {
QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
QVXEXPORT short QVXISMYFILE(LPSTR szInFile);
QVXEXPORT short QVXLOADEPS(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
}

short IsEPSFile(STREAM fp, BYTE *buf);
short ExtractEPSPreview(void);
short RunEPSInterpreter(LPSTR szInFile, PICTURELIST **lplpList, FILTEROPTION *lpOption);
void UpdatePictureExtents(PICOBJECT *node);

// The option record of the running conversion (may be null).
extern FILTEROPTION *lpEPSOption;

// Picture extents: smallest x, smallest y, largest x, largest y.
struct PSEXTENTS {
    FLOAT xMin, yMin, xMax, yMax;
    bool fHaveBox;
};
extern PSEXTENTS psExtents;

constexpr BYTE DOSEPS_MAGIC[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr size_t DOSEPS_HEADER = 30;

// ---------------------------------------------------------------- objects

enum : SHORT {
    PS_NULL = 0,
    PS_INTEGER = 1,
    PS_BOOLEAN = 2,
    PS_REAL = 3,
    PS_ARRAY = 4,
    PS_PROC = 5,
    PS_STRING = 6,
    PS_NAME = 7,
    PS_MATRIX = 8,
    PS_FONT = 9,
    PS_HEXTEXT = 10,
    PS_HEXDATA = 11,
    PS_MARK = 16,
    PS_SAVE = 32,
    PS_DICT = 128,
};

// Internal codes of the operators.
enum : short {
    PSE_EXIT = 980,
    PSE_DICTFULL = 1001,
    PSE_DICTEMPTY = 1002,
    PSE_NODICT = 1003,
    PSE_EXECSTACK = 1004,
    PSE_ACCESS = 1007,
    PSE_FONT = 1010,
    PSE_LIMIT = 1013,
    PSE_NOPOINT = 1014,
    PSE_RANGE = 1015,
    PSE_STACKFULL = 1016,
    PSE_UNDERFLOW = 1017,
    PSE_TYPE = 1020,
    PSE_UNDEFINED = 1021,
};

// A text or a dictionary. Every holder (an operand, a dictionary's key or
// value, a dictionary-stack entry, a running body, a saved state) counts one
// reference; the block is freed when the last one goes, and whatever remains
// (cycles included) when the conversion ends. A text that grows keeps its
// block, so references never dangle.
struct PSDICTSLOT;
struct PSBLOCK {
    PSBLOCK *lpPrev, *lpNext;  // every live block of the conversion
    DWORD dwRefs;
    bool fDict;
    DWORD cbAlloc;   // bytes of lpData (a text's storage, terminator included)
    WORD nBuckets;   // dictionary: slots of lpData
    BYTE *lpData;    // text: NUL-terminated; dictionary: nBuckets PSDICTSLOT
};

struct PSOBJECT {
    SHORT type;
    SHORT attribute;
    union {
        LONG l;
        FLOAT f;
        PSBLOCK *h;
    };
};

struct PSDICTSLOT {
    PSBLOCK *key;  // null: empty slot
    SHORT type;
    SHORT attribute;
    union {
        LONG l;
        FLOAT f;
        PSBLOCK *h;
    };
    PSDICTSLOT *lpNext;
};

inline bool PsHoldsBlock(SHORT type)
{
    switch (type) {
    case PS_ARRAY: case PS_PROC: case PS_STRING: case PS_NAME: case PS_MATRIX:
    case PS_HEXTEXT: case PS_HEXDATA: case PS_SAVE: case PS_DICT:
        return true;
    default:
        return false;
    }
}
inline bool PsHasText(SHORT type)
{
    return PsHoldsBlock(type) && type != PS_DICT;
}

// Limits.
constexpr SHORT PS_STACKSIZE = 500;
constexpr SHORT PS_EXECNAMES = 250;
constexpr SHORT PS_DICTSTACK = 20;
constexpr SHORT PS_MAXBODIES = 500;       // nested procedure bodies
constexpr DWORD PS_MAXTEXT = 65534;       // a literal text
constexpr DWORD PS_MAXSTRING = 32767;     // a string (16-bit attribute)
constexpr DWORD PS_EXECBUDGET = 1u << 28; // executed tokens and iterations
constexpr DWORD PS_DISPSTEP = 65536;      // operations between Disp calls in loops

// The interpreter's state for one conversion.
struct PSSTATE {
    PSOBJECT stack[PS_STACKSIZE];
    SHORT top;  // -1 empty

    const char *execNames[PS_EXECNAMES];
    SHORT execTop;

    struct {
        PSBLOCK *dict;
    } dictStack[PS_DICTSTACK];
    SHORT dictTop;  // -1 empty
    bool fDefFlag;

    PSBLOCK *lpBlocks;  // list of live blocks
    PSBLOCK *userdict, *errordict, *statusdict, *systemdict;
    PSBLOCK *saveText;     // "saveVMid"
    PSBLOCK *identityText; // the identity matrix

    short nError2;  // secondary error word
    bool fStopped;  // Disp asked to stop: its answer is the result
    char szWhy[80]; // the first name that failed and its code (tests)
    SHORT nBodies;  // procedure bodies running
    DWORD dwOps;    // tokens and iterations executed
    DWORD dwBudget;

    // progress
    WORD wLastProgress;
    WORD wCurrentProgress;

    // DSC
    SHORT DeviceScale;
    FLOAT boundingBox[4];

    RGBQUAD colourTable[256];
};
extern PSSTATE ps;

// The lowest operation budget a test may set (hook), 0 = the default.
extern "C" void QvxEpsHookSetBudget(unsigned long nOps);

// ---------------------------------------------------------------- blocks

PSBLOCK *PsNewText(const char *text, DWORD len, DWORD cbAlloc = 0);  // 1 reference; null when no memory
PSBLOCK *PsNewDict(WORD nBuckets);
inline void PsRef(PSBLOCK *b)
{
    if (b != nullptr) b->dwRefs++;
}
void PsRelease(PSBLOCK *b);
void PsReleaseObject(const PSOBJECT &o);
inline const char *PsText(const PSBLOCK *b) { return b ? reinterpret_cast<const char *>(b->lpData) : ""; }
inline char *PsTextW(PSBLOCK *b) { return reinterpret_cast<char *>(b->lpData); }
// Replaces a text's content, keeping its block: 0 or 64 (1013 beyond a block).
short PsSetText(PSBLOCK *b, const char *text, DWORD len);
void PsFreeAllBlocks(void);

// Growing buffers of the interpreter (OPTIMEM blocks, at most 65535 bytes).
// Short contents stay in the buffer's own bytes.
struct PSBUF {
    char *p = small;
    DWORD len = 0;
    DWORD cap = sizeof small;
    char small[120];
    PSBUF() = default;
    PSBUF(const PSBUF &) = delete;
    PSBUF &operator=(const PSBUF &) = delete;
    ~PSBUF();
    void Free();  // back to the own bytes
    bool Reserve(DWORD n);  // room for n bytes in all
    bool Add(char c)
    {
        if (len + 2 > cap && !Reserve(len + 2)) return false;
        p[len++] = c;
        return true;
    }
    bool Add(const char *s, DWORD n);
    bool AddStr(const char *s);
    void Clear() { len = 0; }
    // NUL-terminated (empty when no memory).
    const char *Str()
    {
        if (len + 1 > cap && !Reserve(len + 1)) return "";
        p[len] = 0;
        return p;
    }
};

// ---------------------------------------------------------------- stacks

short CheckOperands(short n);
short CheckStackRoom(short n);
inline PSOBJECT &PsTop(int below = 0) { return ps.stack[ps.top - below]; }
short PsPush(SHORT type, SHORT attribute, LONG value);
short PsPushReal(FLOAT f);
short PsPushBlock(SHORT type, SHORT attribute, PSBLOCK *b);  // takes the reference
short PsPushText(SHORT type, SHORT attribute, const char *text, DWORD len);
void PsPop(int n = 1);
void PsClearStack(void);

// ---------------------------------------------------------------- execution

short ExecuteName(const char *name);
short ExecuteProcText(const char *text);
short ExecuteProcBlock(PSBLOCK *b);  // holds a reference while it runs
short RunBody(const PSOBJECT &body); // a procedure, or a name
// Counts one operation against the budget; a loop's iteration. 0, 1013 or
// Disp's stop value.
short PsCountOp(void);
short PsReportProgress(void);

// Scanning texts (procedure bodies, array texts).
// Copies the bracketed item at src (without its opening and closing bytes)
// into out; *count gets its element count, *closer the byte that closed it
// (0 at the text's end). Returns the bytes consumed.
DWORD CopyBalancedText(PSBUF &out, const char *src, SHORT *count, char *closer);
DWORD ScanTokenText(const char *src, PSBUF &dst, bool *ok);  // bytes consumed
bool ParseIntegerToken(PSBUF &token);
bool ParseRealToken(const char *token);
LONG TokenToInteger(const char *token);
FLOAT TokenToReal(const char *token);
LONG HexTextToInteger(const char *text);
// Reads one element of an array text at src (white space skipped): its
// object, pushed (room checked). Returns the bytes consumed (0: text ended),
// or sets *err.
DWORD ReadArrayElement(const char *src, PSOBJECT *out, short *err);

inline bool PsIsWhite(int c) { return (c >= 9 && c <= 13) || c == 32; }

// ---------------------------------------------------------------- dictionaries

WORD HashName(const char *name, WORD n);
PSDICTSLOT *DictFind(const char *key, PSBLOCK *dict);
short DictPut(PSBLOCK *key, SHORT type, SHORT attribute, const PSOBJECT &value, PSBLOCK *dict);  // refs taken
PSDICTSLOT *LookupName(const char *name);
PSDICTSLOT *LookupNestedDicts(const char *name);
PSDICTSLOT *LookupTopDict(const char *name);
short DictDefine(PSBLOCK *dict, PSBLOCK *key, const PSOBJECT &value);  // replaces an equal key
DWORD DictCount(PSBLOCK *dict);
typedef short (*PSOPPROC)(void);
short FindOperator(const char *name);
short FindFontKey(const char *name);
PSOPPROC OperatorHandler(short index);
PSOPPROC FontKeyHandler(short index);
short InitInterpreter(void);
short PsKeyText(const PSOBJECT &o, const char **text);  // names and strings, else 1020

// ---------------------------------------------------------------- number texts

// Decimal text of a 16-bit value; the text form of a real with three decimals.
void IntegerToString(LONG n, char *buf);  // at least 8 bytes
void RealToText(FLOAT x, char *buf);      // at least 24 bytes

// ---------------------------------------------------------------- tokenizer

// The section reader of the main loop.
struct PSREADER {
    STREAM fp;
    const BYTE *mem;  // a snippet in memory (tests), else null
    DWORD memLen;
    BYTE *buf;
    DWORD pos, end;
    DWORD before;      // section bytes before buf[0]
    DWORD remaining;   // section bytes not yet read
    DWORD total;
    short err;
};
extern PSREADER psReader;
int PsPeekRefill(void);  // reads the next chunk: the next byte, or -1
// The next byte of the section, -1 at its end (or after a read error).
inline int PsPeek(void)
{
    if (psReader.pos < psReader.end) return psReader.buf[psReader.pos];
    return PsPeekRefill();
}
inline int PsGet(void)
{
    int c = PsPeek();
    if (c >= 0) psReader.pos++;
    return c;
}
short InterpretPostScript(STREAM fp, PICOBJECT **lplpFirst);
// Runs a text from memory through the main loop (test entry): the code before
// mapping to a host result, with the operand stack left for *dump.
short InterpretSnippet(const char *text, size_t len, short *internal, void (*dump)(void *), void *ctx);
short MapInternalCode(short code);

// ---------------------------------------------------------------- operators by family

// psstack.cpp
short op_pop(), op_exch(), op_dup(), op_index(), op_copy(), op_roll(), op_clear(), op_count(), op_readonly(),
    op_null(), op_exit(), op_exec(), op_if(), op_ifelse(), op_loop(), op_repeat(), op_for(), op_load(), op_store(),
    op_bind(), op_StandardEncoding(), op_mark(), op_endarray(), op_cleartomark(), op_counttomark();
// psdict.cpp
short op_dict(), op_begin(), op_end(), op_def(), op_currentdict(), op_userdict(), op_errordict(), op_known(),
    op_where(), op_false(), op_true(), op_type(), op_xcheck(), op_cvi(), op_cvr(), op_cvn(), op_cvlit(), op_cvx(),
    op_cvs(), op_stopped(), op_version(), op_showpage(), op_statusdict(), op_systemdict(), op_setjobtimeout(),
    op_jobtimeout(), op_jobname();
short AddProductEntry(void);
short PsDef(void);
// psarray.cpp
short op_array(), op_aload(), op_astore(), op_length(), op_maxlength(), op_get(), op_put(), op_getinterval(),
    op_putinterval(), op_anchorsearch(), op_forall();
// psmath.cpp
short op_abs(), op_add(), op_sub(), op_mul(), op_div(), op_idiv(), op_mod(), op_neg(), op_round(), op_ceiling(),
    op_floor(), op_sqrt(), op_sin(), op_cos(), op_atan(), op_exp(), op_ln(), op_log(), op_and(), op_or(), op_xor(),
    op_not(), op_bitshift(), op_eq(), op_ne(), op_ge(), op_gt(), op_le(), op_lt();
// psgraph.cpp: graphics state, matrices
short op_gsave(), op_grestore(), op_save(), op_restore(), op_currentflat(), op_currentrgbcolor(),
    op_currentlinecap(), op_currentlinejoin(), op_currentlinewidth(), op_currentmiterlimit(), op_currentscreen(),
    op_currenttransfer(), op_setflat(), op_setgray(), op_setrgbcolor(), op_setlinecap(), op_setlinejoin(),
    op_setlinewidth(), op_setmiterlimit(), op_setdash(), op_setscreen(), op_settransfer();
short op_matrix(), op_defaultmatrix(), op_currentmatrix(), op_setmatrix(), op_concat(), op_concatmatrix(),
    op_transform(), op_dtransform(), op_itransform(), op_translate(), op_scale(), op_rotate();
// pspath.cpp: paths and painting
short op_newpath(), op_moveto(), op_rmoveto(), op_lineto(), op_rlineto(), op_curveto(), op_rcurveto(), op_arc(),
    op_arcn(), op_arcto(), op_closepath(), op_currentpoint(), op_pathbbox(), op_charpath(), op_fill(), op_stroke(),
    op_clip();
// psfont.cpp: fonts and text
short op_findfont(), op_scalefont(), op_makefont(), op_setfont(), op_currentfont(), op_FontDirectory(),
    op_definefont(), op_show(), op_ashow(), op_awidthshow(), op_stringwidth(), op_string();
short BuildFontDirectory(void);
void FreeFontDirectory(void);
PSBLOCK *PsFontDirectory(void);
BYTE GetGlyphCode(const char *name);
struct PSBUF;
void DecodeEscapes(const char *text, PSBUF &out, const char *encoding);
void SplitFontStyle(PSBUF &name, BYTE *style);
// psimage.cpp: images
short op_colorimage(), op_imagemask(), op_currentfile(), op_readhexstring();
void ResetImageState(void);
short op_graphics();  // the operators not built yet: an undefined name
short op_fontkey_Encoding(), op_fontkey_none();

// ---------------------------------------------------------------- graphics state

// A font record: the font's name, its size, the standard font whose face it
// uses, its dictionary. The blocks are kept by the font table.
struct PSFONTREC {
    PSBLOCK *hName;
    SHORT size;
    SHORT fontIndex;
    PSBLOCK *hFontDict;
};

constexpr FLOAT PS_NOPOINT = 32000.0f;
constexpr int PS_DASHES = 11;
constexpr int PS_GSAVES = 31;

struct PSGSTATE {
    FLOAT ctm[6];
    FLOAT color[3];  // blue, green, red
    FLOAT picturePoint[2];
    FLOAT userPoint[2];
    FLOAT subpathStart[2];
    SHORT subpathFlag;
    FLOAT devicePoint[2];
    SHORT pathState;
    BYTE lineCap;
    BYTE lineJoin;
    FLOAT lineWidth;
    FLOAT miterLimit;
    LONG flatness;
    LONG dashCount;
    FLOAT dashOffset;
    FLOAT dashArray[PS_DASHES];
    COLORREF colorRef;
    PSBLOCK *charpathText;  // one reference
    PSFONTREC currentFont;
    FLOAT axisScale[2];
};

// The display-list cursors of the path and painting operators.
struct PSPATH {
    PICOBJECT *head;
    PICOBJECT *lastNode;
    PICOBJECT *pathStart;
    PICOBJECT *paintBase;
    PICOBJECT *pathGroup;
    PICOBJECT *paintedMark;
    LONG pathElementCount;
};

extern PSGSTATE gs;
extern PSPATH psPath;
void InitGraphicsState(void);
void FreeGraphicsState(void);  // drops the references of the state and its saved copies
void TransformPSPoint(FLOAT x, FLOAT y, FLOAT *X, FLOAT *Y);
void SetPicturePoint(void);
// The six numbers of a matrix operand's text.
void PsReadMatrixText(const PSOBJECT &o, FLOAT m[6]);

#endif  // QVX_EPS_H
