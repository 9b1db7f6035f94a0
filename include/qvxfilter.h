/*
 * qvxfilter.h - the interface between a host and a QVX import filter library.
 *
 * A host loads a filter library (qvxitga.so, qvxigif.so, ...), may ask it
 * whether a file is of its format (QVXISMYFILE), and asks it to convert an
 * input file into an output file (QVXIMPORTFILTER). Raster filters write a
 * Windows BMP file, vector filters a placeable Windows metafile.
 *
 * This header is plain C and needs nothing else.
 */
#ifndef QVXFILTER_H
#define QVXFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callbacks of the host, called synchronously from inside a conversion. */

/* Progress and stop: nValue lies in start..end of the option record.
 * Return 0 to go on, any other value to stop the conversion. */
typedef short (*QVXDISPPROC)(short nValue);

/* Comment callback of the metafile writers: the addresses of the comment's
 * text pointer, of its length and of a further 16-bit value. */
typedef short (*QVXCOMMENTPROC)(char **lplpText, short *lpnLength, short *lpnExtra);

/* Font-mapping callback of the metafile writers: the host may rewrite the
 * face name (or LOGFONT) that the pointer names, in place. */
typedef short (*QVXFONTMAPPROC)(uint16_t w1, uint16_t w2, char *lpFace);

/*
 * FILTEROPTION: the option record passed with every conversion.
 *
 * Packed (no padding, fields at odd offsets), multi-byte fields in the
 * machine's (little-endian) order, every non-pointer field at its historic
 * width and pointers at native width. On a 64-bit platform:
 *
 *   offset  width  field
 *        0      1  type        not used by any filter
 *        1     10  ext         "TIF" or "WMF" written by the EPS preview copy
 *       11      8  Disp        progress callback, NULL = none
 *       19      4  dwOption    option bits (bit 0: placeable header, ...)
 *       23      8  rect        four signed 16-bit values; not used
 *       31     10  hostname    not used
 *       41    112  string      not used
 *      153      2  dpi         units per inch of a placeable metafile
 *      155      2  end         end of the progress range
 *      157      2  start       start of the progress range
 *      159      2  hwnd        not used
 *      161      2  fld         not used
 *      163      1  metafile    not used
 *      164      8  lpstr       not used
 *      172      4  bsize       not used
 *      176      8  cbComment   comment callback, NULL = none
 *      184      8  cbFontMap   font-mapping callback, NULL = none
 *      192     80  CmdLine     switches, zero-terminated ("-P", "-W", "-V")
 *      272    176  Filler      reserve
 *   size 448
 *
 * The filters write dwOption, start, end, dpi and ext in place; the host
 * sees those values after the call.
 */
#pragma pack(push, 1)
typedef struct QVXRECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} QVXRECT;

typedef struct FILTEROPTION {
    uint8_t        type;
    char           ext[10];
    QVXDISPPROC    Disp;
    uint32_t       dwOption;
    QVXRECT        rect;
    char           hostname[10];
    char           string[112];
    uint16_t       dpi;
    uint16_t       end;
    uint16_t       start;
    uint16_t       hwnd;
    uint16_t       fld;
    uint8_t        metafile;
    char          *lpstr;
    int32_t        bsize;
    QVXCOMMENTPROC cbComment;
    QVXFONTMAPPROC cbFontMap;
    char           CmdLine[80];
    char           Filler[176];
} FILTEROPTION;
#pragma pack(pop)

/*
 * MEMFILEDESC: a memory file, passed where a file name is expected.
 * Byte 0 is 0 (an empty name) and byte 1 is 'm'. Only the filters whose
 * streams are virtual files (CGM, JPEG, GIF) open memory files; the others
 * answer 10 (input) or 14 (output), and QVXISMYFILE answers 0.
 *
 * data: the file's bytes; taken over (and cleared) when the file is opened.
 *       When the file is closed and data is still NULL, the file's block is
 *       stored here and size is set to the size written. A block handed back
 *       to the host is allocated with malloc(); the host frees it with free().
 * size: the file's size in bytes.
 * fFree: non-zero: the filter frees the data block when it closes the file
 *       (and hands nothing back).
 */
typedef struct MEMFILEDESC {
    char     marker;     /* always 0 */
    char     kind;       /* 'm' */
    uint16_t reserved;
    void    *data;
    uint32_t size;
    uint16_t fFree;
} MEMFILEDESC;

/* FILTERERR: the 16-bit result of every export. 0 is success. */
typedef short FILTERERR;

enum {
    QVXERR_OK            = 0,   /* conversion done */
    QVXERR_PCDLIB        = 1,   /* the Photo CD library could not open or convert the image */
    QVXERR_NOINPUTNAME   = 3,   /* no input name */
    QVXERR_NOOUTPUTNAME  = 4,   /* no output name */
    QVXERR_INSEEK        = 7,   /* the input could not be positioned or measured */
    QVXERR_READ          = 8,   /* the input could not be read, or no working block */
    QVXERR_DATAEND       = 9,   /* image data ended early, or a palette could not be written */
    QVXERR_INOPEN        = 10,  /* the input file cannot be opened */
    QVXERR_OUTSEEK       = 11,  /* the output could not be positioned */
    QVXERR_RESOLUTION    = 12,  /* a TIFF resolution value could not be read */
    QVXERR_WRITE         = 13,  /* a write to the output failed */
    QVXERR_OUTCREATE     = 14,  /* the output file cannot be created */
    QVXERR_EMPTY         = 16,  /* the input is empty */
    QVXERR_BMPNODE       = 18,  /* the BMP file of a bitmap node cannot be opened */
    QVXERR_COLOURMAP     = 19,  /* a colour-map record is shorter than it announces */
    QVXERR_HEADER        = 21,  /* the format's header could not be read or placed */
    QVXERR_FAXEXT        = 34,  /* a fax code extension was met */
    QVXERR_NOTFORMAT2    = 35,  /* not this format (the loader's own test) */
    QVXERR_CORRUPT       = 36,  /* corrupt data */
    QVXERR_NOMEMORY      = 64,  /* out of memory */
    QVXERR_BMPHEADER     = 300, /* a BMP header is inconsistent */
    QVXERR_NOTGIF        = 307, /* not a GIF file */
    QVXERR_NOTABLE       = 311, /* a required table or palette is missing or empty */
    QVXERR_NOPREVIEW     = 321, /* the DOS EPS file holds no preview */
    QVXERR_NOTFORMAT     = 350, /* not this format, or an unsupported variant */
    QVXERR_PSEXECSTACK   = 353, /* the PostScript execution stack overflowed */
    QVXERR_PSOPERAND     = 354, /* a PostScript operand error */
    QVXERR_LZWEND        = 355, /* LZW data ended before its end code */
    QVXERR_POINTBUF      = 420, /* a curve point buffer is full, or an index past a table */
    QVXERR_OS2CONSTRUCT  = 431, /* an unsupported OS/2 metafile construct */
    QVXERR_BUSY          = 620, /* the filter is already busy with a conversion */
    QVXERR_PSEXIT        = 980, /* a PostScript exit outside any loop ended the interpretation */
    QVXERR_POINTBUF2     = 850, /* the point buffer of the metafile writer is full */
    QVXERR_STOPPED       = 998  /* stopped by the progress callback */
};

/* Exports. Every filter library exports QVXIMPORTFILTER and WEP; most export
 * QVXISMYFILE and their loader QVXLOAD<format> with the arguments of
 * QVXIMPORTFILTER (QVXLOADTGA, ...). */
short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
short QVXISMYFILE(char *szInFile);
short WEP(short bSystemExit);

/* The Ami Pro drawing filter (QVXISDW) also converts in two calls: QVXLOADSDW
 * reads a drawing into memory and hands it out through ppDrawing (null until
 * the drawing exists; it is handed out also when the load fails later), and
 * QVXSAVEWMF writes a drawing as a placeable metafile, as often as asked.
 * The drawing is opaque and stays the library's: it is released when the
 * library's WEP runs, and a host never frees it. */
typedef struct SDWDRAWING SDWDRAWING;
short QVXLOADSDW(char *szInFile, SDWDRAWING **ppDrawing, FILTEROPTION *lpOption);
short QVXSAVEWMF(char *szOutFile, SDWDRAWING *pDrawing, FILTEROPTION *lpOption);

/* The OS/2 metafile filter's loader: reads the file into a picture list and
 * hands it out through lpPictureOut, also after a failure (null when the
 * input cannot be opened). The list lives in the library's own memory, so
 * only code linked with the library writes or frees it; hosts call
 * QVXIMPORTFILTER. */
struct PICTURELIST;
short QVXLOADMET(char *szInFile, struct PICTURELIST **lpPictureOut, FILTEROPTION *lpOption);

typedef short (*QVXIMPORTFILTERPROC)(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
typedef short (*QVXLOADSDWPROC)(char *szInFile, SDWDRAWING **ppDrawing, FILTEROPTION *lpOption);
typedef short (*QVXSAVEWMFPROC)(char *szOutFile, SDWDRAWING *pDrawing, FILTEROPTION *lpOption);
typedef short (*QVXISMYFILEPROC)(char *szInFile);
typedef short (*QVXWEPPROC)(short bSystemExit);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(FILTEROPTION) == 448, "FILTEROPTION size");
static_assert(offsetof(FILTEROPTION, ext) == 1, "ext");
static_assert(offsetof(FILTEROPTION, Disp) == 11, "Disp");
static_assert(offsetof(FILTEROPTION, dwOption) == 19, "dwOption");
static_assert(offsetof(FILTEROPTION, rect) == 23, "rect");
static_assert(offsetof(FILTEROPTION, hostname) == 31, "hostname");
static_assert(offsetof(FILTEROPTION, string) == 41, "string");
static_assert(offsetof(FILTEROPTION, dpi) == 153, "dpi");
static_assert(offsetof(FILTEROPTION, end) == 155, "end");
static_assert(offsetof(FILTEROPTION, start) == 157, "start");
static_assert(offsetof(FILTEROPTION, hwnd) == 159, "hwnd");
static_assert(offsetof(FILTEROPTION, fld) == 161, "fld");
static_assert(offsetof(FILTEROPTION, metafile) == 163, "metafile");
static_assert(offsetof(FILTEROPTION, lpstr) == 164, "lpstr");
static_assert(offsetof(FILTEROPTION, bsize) == 172, "bsize");
static_assert(offsetof(FILTEROPTION, cbComment) == 176, "cbComment");
static_assert(offsetof(FILTEROPTION, cbFontMap) == 184, "cbFontMap");
static_assert(offsetof(FILTEROPTION, CmdLine) == 192, "CmdLine");
static_assert(offsetof(FILTEROPTION, Filler) == 272, "Filler");
static_assert(offsetof(MEMFILEDESC, kind) == 1, "MEMFILEDESC kind");
static_assert(offsetof(MEMFILEDESC, data) == 8, "MEMFILEDESC data");
#else
/* C11 and later can check the layout too. */
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FILTEROPTION) == 448, "FILTEROPTION size");
_Static_assert(offsetof(FILTEROPTION, dwOption) == 19, "dwOption");
_Static_assert(offsetof(FILTEROPTION, dpi) == 153, "dpi");
_Static_assert(offsetof(FILTEROPTION, CmdLine) == 192, "CmdLine");
#endif
#endif

/* Text of a result code, for hosts that report failures ("not this format"). */
static inline const char *QvxErrorText(int code)
{
    switch (code) {
    case 0:   return "conversion done";
    case 1:   return "the Photo CD library could not open or convert the image";
    case 3:   return "no input name";
    case 4:   return "no output name";
    case 7:   return "the input could not be positioned";
    case 8:   return "the input could not be read, or no memory for a working block";
    case 9:   return "image data ended early";
    case 10:  return "the input file cannot be opened";
    case 11:  return "the output could not be positioned";
    case 12:  return "a resolution value could not be read";
    case 13:  return "a write to the output failed";
    case 14:  return "the output file cannot be created";
    case 16:  return "the input is empty";
    case 18:  return "a bitmap file named by the drawing cannot be opened";
    case 19:  return "a colour-map record is shorter than it announces";
    case 21:  return "the header could not be read, or the image could not be positioned";
    case 34:  return "a fax code extension was met";
    case 35:  return "not this format";
    case 36:  return "corrupt data";
    case 64:  return "out of memory";
    case 300: return "inconsistent bitmap header";
    case 307: return "not a GIF file";
    case 311: return "a required table or palette is missing";
    case 321: return "the file holds no preview to copy";
    case 350: return "not this format, or a variant that is not supported";
    case 353: return "the PostScript execution stack overflowed";
    case 354: return "a PostScript operand error";
    case 355: return "LZW data ended before its end code";
    case 420: return "a point buffer is full, or an index lies past a table";
    case 431: return "an unsupported OS/2 metafile construct";
    case 620: return "the filter is already busy";
    case 980: return "a PostScript exit outside any loop ended the interpretation";
    case 850: return "the point buffer of the metafile writer is full";
    case 998: return "stopped by the progress callback";
    default:  return "stopped by the progress callback (its answer)";
    }
}

#endif /* QVXFILTER_H */
