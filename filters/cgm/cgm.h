// cgm.h - the CGM filter: binary Computer Graphics Metafiles drawn element
// by element through the direct metafile recorder, on virtual files.
#ifndef QVX_CGM_H
#define QVX_CGM_H

#include "recorder.h"

// One row of the element table: class, id, name (for traces) and handler.
typedef short (*CGMHANDLER)(void);
struct CGMELEMENT {
    BYTE bClass;
    BYTE bId;
    LPCSTR lpszName;
    CGMHANDLER lpfnHandler;
};
extern const CGMELEMENT CGMElements[];

struct CGMFONT {
    WORD wPitchAndFamily;
    WORD wBold;
    WORD wItalic;
    WORD wUnderline;
    WORD wStrikeOut;
    char szFace[25];
};

struct CGMPATTERN {
    SHORT nIndex;
    SHORT nx, ny;
    SHORT nPrecision;
    BYTE *lpBits;   // at least 8 bytes; what the element held, zeros after
    CGMPATTERN *lpNext;
};

constexpr DWORD CGM_PARAMBUFFER = 32000;
constexpr int CGM_FONTS = 100;

struct CGMSTATE {
    FILTEROPTION *lpOption;
    // reader
    BYTE *lpParams;
    DWORD dwCapacity;
    DWORD dwParamLength;
    WORD wHeader;
    BYTE bClass, bId;
    WORD wIndex;
    DWORD dwFileSize;
    // precisions
    WORD wIntPrecision;
    WORD wVDCIntPrecision;
    WORD wIndexPrecision;
    WORD wColourPrecision;
    WORD wColourIndexPrecision;
    WORD wRealWhole;
    WORD wVDCRealWhole;
    WORD wVDCType;
    // colour
    WORD wColourMode;
    FLOAT fScale[3];
    COLORREF crTable[256];
    WORD fTableLoaded;
    WORD wProducer;
    WORD fBackgroundFill;
    // picture
    WORD wPictures;
    WORD wXDir, wYDir;
    SHORT x1, y1, x2, y2;
    bool fXEmpty;  // no x widened the extents yet
    SHORT xCorner1, yCorner1, xCorner2, yCorner2;
    bool fPlaceholders;  // BEGIN METAFILE wrote the background placeholders
    bool fPenMade, fBrushMade;  // the conversion created its own pen, brush
    // line
    WORD wLineType;
    SHORT nLineWidth;
    COLORREF crLine;
    // edge
    WORD wEdgeVisible, wEdgeWidthMode;
    SHORT nEdgeWidth;
    WORD wEdgeType;
    COLORREF crEdge;
    // fill
    WORD wInterior;
    COLORREF crFill;
    WORD wHatch;
    SHORT nPattern;
    // text
    COLORREF crText;
    FLOAT fCharHeight;
    WORD wFont;
    WORD wAlignH, wAlignV;
    SHORT nTextAngle;
    // marker
    WORD wMarkerType;
    SHORT nMarkerSize;
    COLORREF crMarker;
    // misc
    COLORREF crAux;
    WORD wTransparency;
    COLORREF crBackground;
    // fonts, patterns
    CGMFONT fonts[CGM_FONTS];
    WORD wFonts;
    CGMPATTERN *lpPatterns;
    CGMPATTERN *lpLastPattern;
    char szDescription[100];
    bool fInDefaults;  // inside METAFILE DEFAULTS REPLACEMENT
};
extern CGMSTATE cgmState;

// ---------------------------------------------------------------- reader (cgmread.cpp)
short IsCGMFile(STREAM fp, BYTE *lpHeader);
short ReadCGMElement(void);
short ReadCGMElementHeader(void);
short ReadCGMParameters(void);
short ReadCGMPartitions(WORD wFirst);
LPCSTR FindCGMElement(BYTE bClass, BYTE bId, WORD *lpwIndex);
short DispatchCGMElement(WORD wIndex);

// ---------------------------------------------------------------- decoders and state (cgmstate.cpp)
// Integers of precision p at a byte offset of the parameters: 8 unsigned,
// 16 signed, 32 the low 16 bits; other precisions and bytes past the
// parameters read as 0.
SHORT CGMIntAt(DWORD dwOffset, WORD wPrecision);
LONG CGMLongAt(DWORD dwOffset);  // 32-bit big-endian, 0 past the parameters
SHORT GetCGMWord(WORD k);
BYTE GetCGMByte(DWORD k);
SHORT GetCGMInteger(WORD k);
SHORT GetCGMIndex(WORD k);
SHORT GetCGMColourComponent(WORD k);
SHORT GetCGMColourIndex(WORD k);
SHORT GetCGMVDC(DWORD k);
SHORT GetCGMExtentVDC(WORD k);
FLOAT GetCGMRealVDC(WORD k, DWORD *lpdwNext);
DWORD CGMVDCSize(void);  // bytes of a coordinate, 0 when the precision has none
COLORREF GetCGMColour(DWORD dwOffset, COLORREF crOld);  // the element's colour at that offset
COLORREF GetCGMDirectColour(DWORD dwOffset);
SHORT CGMSaturate(FLOAT f);
short InitCGMState(void);
void ResetCGMAttributes(void);
void WidenCGMExtents(LONG x, LONG y);
void WidenCGMX(LONG x);
SHORT RemapCGMColourIndex(SHORT i);

// ---------------------------------------------------------------- end of the file (cgm.cpp)
short EndCGMRecords(STREAM fp);
short FinishCGMPicture(void);
short WriteCGMBackground(void);
short WriteCGMHeaderSizes(STREAM fp);
bool CGMPlaceholdersInPlace(void);

// ---------------------------------------------------------------- handlers
// class 0, 1, 2, 3, 6, 7 (cgmctrl.cpp)
short CGMNoOp(void);
short CGMBeginMetafile(void);
short CGMEndMetafile(void);
short CGMBeginPicture(void);
short CGMBeginPictureBody(void);
short CGMEndPicture(void);
short CGMMetafileVersion(void);
short CGMMetafileDescription(void);
short CGMVDCType(void);
short CGMIntegerPrecision(void);
short CGMRealPrecision(void);
short CGMIndexPrecision(void);
short CGMColourPrecision(void);
short CGMColourIndexPrecision(void);
short CGMMaximumColourIndex(void);
short CGMColourValueExtent(void);
short CGMMetafileElementList(void);
short CGMDefaultsReplacement(void);
short CGMScalingMode(void);
short CGMColourSelectionMode(void);
short CGMEdgeWidthMode(void);
short CGMVDCExtent(void);
short CGMBackgroundColour(void);
short CGMVDCIntegerPrecision(void);
short CGMVDCRealPrecision(void);
short CGMAuxiliaryColour(void);
short CGMTransparency(void);
short CGMEscape(void);
short CGMApplicationData(void);
// class 4 (cgmprim.cpp)
short CGMPolyline(void);
short CGMDisjointPolyline(void);
short CGMPolymarker(void);
short CGMText(void);
short CGMPolygon(void);
short CGMCellArray(void);
short CGMRectangle(void);
short CGMCircle(void);
short CGMEllipse(void);
short CGMEllipticalArc(void);
short CGMEllipticalArcClose(void);
void EstimateCGMTextBox(SHORT n, SHORT x, SHORT y);
// class 5 (cgmattr.cpp)
short CGMLineType(void);
short CGMLineWidth(void);
short CGMLineColour(void);
short CGMMarkerType(void);
short CGMMarkerSize(void);
short CGMMarkerColour(void);
short CGMTextFontIndex(void);
short CGMTextColour(void);
short CGMCharacterHeight(void);
short CGMCharacterOrientation(void);
short CGMTextAlignment(void);
short CGMInteriorStyle(void);
short CGMFillColour(void);
short CGMHatchIndex(void);
short CGMPatternIndex(void);
short CGMEdgeType(void);
short CGMEdgeWidth(void);
short CGMEdgeColour(void);
short CGMEdgeVisibility(void);
short CGMPatternTable(void);
short CGMColourTable(void);
short SelectCGMLinePen(void);
short SelectCGMEdgePen(void);
short SelectCGMFillBrush(void);
short SelectCGMMarkerPen(void);
short SelectCGMMarkerBrush(void);
void FreeCGMPatterns(void);
WORD CGMBrushStyle(WORD wInterior);
// producers and fonts (cgmfont.cpp)
short SetProducerDefaults(LPCSTR lpsz);
short CGMFontList(void);
DWORD MapCGMFontName(const BYTE *lpBuf, DWORD d, DWORD dwEnd, WORD e);
short MatchCGMFontWord(const BYTE *lpPos, const BYTE *lpEnd, LPCSTR lpszWord);
short SelectCGMTextFont(void);
void ResetCGMFonts(void);

#endif  // QVX_CGM_H
