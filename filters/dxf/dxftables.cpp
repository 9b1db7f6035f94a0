// Pass 1 of the DXF filter: keywords and their handlers (sections, line
// types, layers, blocks, entities), the header variables, the scale into
// 16-bit metafile units, the group codes stored into nodes, polylines, and
// the frees.
#include <cmath>
#include <cstring>

#include "dxf.h"

namespace {

DXFSTATE &S() { return dxfState; }

// Only the ASCII letters a to z are folded, so the result does not depend on the locale. Keywords
// are matched this way, while header variables, layers, line types and fonts are compared with
// their exact case.
bool SameNoCase(LPCSTR a, LPCSTR b)
{
    for (;; a++, b++) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Working records from OPTIMEM, zeroed.
void *NewRecord(size_t cb)
{
    // The allocator takes a 16-bit size, so cb has to fit a WORD. Callers rely on the zeroing:
    // links, handles and names start as null, and strings copied in need no terminator of their
    // own.
    void *p = OptiMemAlloc(static_cast<WORD>(cb));
    if (p != nullptr) std::memset(p, 0, cb);
    return p;
}

char *NewName(LPCSTR s)
{
    // 120 characters plus a terminator that comes from the zeroed record. A longer name is cut at
    // 120, and strnlen stops the copy at the end of a shorter one.
    char *p = static_cast<char *>(NewRecord(121));
    if (p != nullptr) std::memcpy(p, s, strnlen(s, 120));
    return p;
}

HGLOBAL NewString(LPCSTR s, WORD *lpLength = nullptr)
{
    size_t n = std::strlen(s);
    // The extra zeroed byte is the terminator, so the copy below leaves it out. The length handed
    // back does not count it either: "ABC" takes 4 bytes and reports 3. The caller owns the
    // handle.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n + 1);
    if (h == nullptr) return nullptr;
    std::memcpy(GlobalLock(h), s, n);
    GlobalUnlock(h);
    if (lpLength != nullptr) *lpLength = static_cast<WORD>(n);
    return h;
}

// Reads groups up to the next top-level code, skipping their values.
short SkipDXFItem(void)
{
    // On a return of 0, nGroup holds the top-level code that ended the item and its value is still
    // unread, which is where the dispatchers pick up. A nonzero result from the reader is passed
    // on at once.
    for (;;) {
        if (short rc = NextDXFGroup()) return rc;
        if (IsDXFTopLevel(S().nGroup)) return 0;
        SkipDXFValue(S().nGroup);
    }
}

// ---------------------------------------------------------------- header variables

template <typename F>
short ReadGroups(F use)
{
    // The callback must return true exactly when it has consumed the value. Returning false after
    // reading would make the skip swallow the following line and put codes and values out of step.
    for (;;) {
        if (short rc = NextDXFGroup()) return rc;
        if (IsDXFTopLevel(S().nGroup)) return 0;
        if (!use(S().nGroup)) SkipDXFValue(S().nGroup);
    }
}

short ReadPoint(double &x, double &y, WORD &seen)
{
    // Other groups, such as the z coordinate in 30, are skipped. The flag in seen is set even if
    // no coordinate turned up or the reading stopped early, so it records that the variable was
    // met, not that it was complete.
    short rc = ReadGroups([&](LONG g) {
        if (g == 10 || g == 20) {
            (g == 10 ? x : y) = *ReadDXFDouble();
            // Set for the limits as well as the extents. ComputeDXFScale therefore works out a
            // scale even for a drawing that gives only $LIMMIN and $LIMMAX.
            S().bExtentsRead = 1;
            return true;
        }
        return false;
    });
    seen = 1;
    return rc;
}

short ReadDXFExtMin() { return ReadPoint(S().dExtMinX, S().dExtMinY, S().bExtMinSeen); }
short ReadDXFExtMax() { return ReadPoint(S().dExtMaxX, S().dExtMaxY, S().bExtMaxSeen); }
short ReadDXFLimMin() { return ReadPoint(S().dLimMinX, S().dLimMinY, S().bLimMinSeen); }
short ReadDXFLimMax() { return ReadPoint(S().dLimMaxX, S().dLimMaxY, S().bLimMaxSeen); }

short ReadDXFCurrentColour()
{
    return ReadGroups([](LONG g) {
        if (g != 62) return false;
        // 256 is the DXF value for "by layer" and gives mode 1; a fixed colour gives mode 2. The
        // layer group in StoreDXFGroup ignores layer colours only if both this mode and the line
        // type mode are 2.
        S().wColourMode = ReadDXFInt() == 256 ? 1 : 2;
        return true;
    });
}

short ReadDXFCurrentLineType()
{
    return ReadGroups([](LONG g) {
        if (g != 6) return false;
        ReadDXFString();
        S().wLineTypeMode = std::strcmp(S().szValue, "BYLAYER") == 0 ? 1 : 2;
        return true;
    });
}

short ReadDXFFillMode()
{
    return ReadGroups([](LONG g) {
        if (g != 70) return false;
        // Nonzero becomes 2 and zero becomes 1. The value is copied into bFill when a TRACE, SOLID
        // or 3DFACE node is created, so a later change does not reach existing nodes.
        S().wFillMode = ReadDXFInt() != 0 ? 2 : 1;
        return true;
    });
}

short ReadDXFPointMode()
{
    return ReadGroups([](LONG g) {
        if (g != 70) return false;
        S().wPointMode = static_cast<WORD>(ReadDXFInt());
        return true;
    });
}

short ReadDXFPointSize()
{
    return ReadGroups([](LONG g) {
        if (g != 40) return false;
        // A size of 0 after scaling is not final: AdjustDXFPointSize replaces it once the scale of
        // the drawing is known, provided the flag below is set.
        S().nPointSize = ScaleDXFLength(*ReadDXFDouble());
        S().bPointSizeSeen = 1;
        return true;
    });
}

struct DXFHEADERDEF {
    LPCSTR lpszName;
    short (*lpfnHandler)(void);
};

// Variables that are recognised but whose values are not used. A name found neither here nor in
// kHeaderHandlers makes DispatchDXFHeaderVariable return 350, so a variable to be ignored still
// has to be listed.
constexpr const char *kSkippedVariables[] = {
    "$ACADVER", "$ANGBASE", "$ANGDIR", "$ATTDIA", "$ATTMODE", "$ATTREQ", "$AUNITS", "$AUPREC", "$AXISMODE",
    "$AXISUNIT", "$BLIPMODE", "$CHAMFERA", "$CHAMFERB", "$CLAYER", "$COORDS", "$DIMALT", "$DIMALTD", "$DIMALTF",
    "$DIMAPOST", "$DIMASO", "$DIMASZ", "$DIMBLK", "$DIMBLK1", "$DIMBLK2", "$DIMCEN", "$DIMCLRD", "$DIMCLRE",
    "$DIMCLRT", "$DIMDLE", "$DIMDLI", "$DIMEXE", "$DIMEXO", "$DIMGAP", "$DIMLFAC", "$DIMLIM", "$DIMPOST", "$DIMRND",
    "$DIMSAH", "$DIMSCALE", "$DIMSE1", "$DIMSE2", "$DIMSHO", "$DIMSOXD", "$DIMSTYLE", "$DIMTAD", "$DIMTFAC",
    "$DIMTIH", "$DIMTIX", "$DIMTM", "$DIMTOFL", "$DIMTOH", "$DIMTOL", "$DIMTP", "$DIMTSZ", "$DIMTVP", "$DIMTXT",
    "$DIMZIN", "$DWGCODEPAGE", "$DRAGMODE", "$ELEVATION", "$FILLETRAD", "$FLATLAND", "$HANDLING", "$HANDSEED",
    "$INSBASE", "$LIMCHECK", "$LTSCALE", "$LUNITS", "$LUPREC", "$MAXACTVP", "$MENU", "$MIRRTEXT", "$ORTHOMODE",
    "$OSMODE", "$PELEVATION", "$PEXTMAX", "$PEXTMIN", "$PINSBASE", "$PLIMCHECK", "$PLIMMAX", "$PLIMMIN",
    "$PLINEGEN", "$PLINEWID", "$PSLTSCALE", "$PUCSNAME", "$PUCSORG", "$PUCSXDIR", "$PUCSYDIR", "$QTEXTMODE",
    "$REGENMODE", "$SHADEDGE", "$SHADEDIF", "$SKETCHINC", "$SKPOLY", "$SPLFRAME", "$SPLINESEGS", "$SPLINETYPE",
    "$SURFTAB1", "$SURFTAB2", "$SURFTYPE", "$SURFU", "$SURFV", "$TDCREATE", "$TDINDWG", "$TDUPDATE", "$TDUSRTIMER",
    "$TEXTSIZE", "$TEXTSTYLE", "$THICKNESS", "$TILEMODE", "$TRACEWID", "$TREEDEPTH", "$UCSNAME", "$UCSORG",
    "$UCSXDIR", "$UCSYDIR", "$UNITMODE", "$USERI1", "$USERI2", "$USERI3", "$USERI4", "$USERI5", "$USERR1",
    "$USERR2", "$USERR3", "$USERR4", "$USERR5", "$USRTIMER", "$VISRETAIN", "$WORLDVIEW", "$FASTZOOM", "$GRIDMODE",
    "$GRIDUNIT", "$SNAPANG", "$SNAPBASE", "$SNAPISOPAIR", "$SNAPMODE", "$SNAPSTYLE", "$SNAPUNIT", "$VIEWCTR",
    "$VIEWDIR", "$VIEWSIZE",
};

constexpr DXFHEADERDEF kHeaderHandlers[] = {
    {"$CECOLOR", ReadDXFCurrentColour}, {"$CELTYPE", ReadDXFCurrentLineType}, {"$EXTMIN", ReadDXFExtMin},
    {"$EXTMAX", ReadDXFExtMax},         {"$LIMMIN", ReadDXFLimMin},           {"$LIMMAX", ReadDXFLimMax},
    {"$FILLMODE", ReadDXFFillMode},     {"$PDMODE", ReadDXFPointMode},        {"$PDSIZE", ReadDXFPointSize},
};

// ---------------------------------------------------------------- tables

short ReadDXFSection()
{
    DXFSTATE &ds = S();
    bool noMemory = false;
    // The callback can only say whether it used the value, so an allocation failure is kept in
    // noMemory and turned into 64 after the groups of the item have been read.
    short rc = ReadGroups([&](LONG g) {
        if (g != 2) return false;
        ReadDXFString();
        const char *name = ds.szValue;
        if (std::strcmp(name, "HEADER") == 0) {
            // Starting values for variables the header leaves out. If no point variable is read at
            // all, ComputeDXFScale discards these extents for zeros and a scale of 1.
            ds.dExtMinX = 0, ds.dExtMinY = 32767, ds.dExtMaxX = 32767, ds.dExtMaxY = 0;
            ds.dLimMinX = 0, ds.dLimMinY = 32767, ds.dLimMaxX = 32767, ds.dLimMaxY = 0;
            ds.bHeaderSeen = 1;
        } else if (std::strcmp(name, "TABLES") == 0 || std::strcmp(name, "BLOCKS") == 0 ||
                   std::strcmp(name, "ENTITIES") == 0) {
            // The scale and point size are fixed once, at the first of these
            // sections: a file without tables has a scale too.
            if (!ds.fScaleDone) {
                // The order matters: the point size adjustment uses the scale just computed. The
                // flag also keeps later sections from shrinking the point size again and from
                // changing the scale under coordinates already stored.
                ComputeDXFScale();
                AdjustDXFPointSize();
                ds.fScaleDone = true;
            }
            if (std::strcmp(name, "TABLES") == 0) {
                // The handlers append to these lists, so a second TABLES section would otherwise
                // add to the entries of the first. Nodes are unaffected, because they hold copies
                // of layer colours and not pointers to layers.
                FreeDXFLineTypes();
                FreeDXFLayers();
            }
            if (std::strcmp(name, "ENTITIES") == 0) {
                // The new root is an empty head node that NewNode appends to. Setting lpCurrent
                // here moves the insertion point away from the last block, whose chain would
                // otherwise go on receiving entities, and away from the list just freed.
                FreeDXFNodes(ds.lpRoot);
                ds.lpRoot = static_cast<DXFNODE *>(NewRecord(sizeof(DXFNODE)));
                ds.lpCurrent = ds.lpRoot;
                noMemory = noMemory || ds.lpRoot == nullptr;
            }
        }
        return true;
    });
    return noMemory ? 64 : rc;
}

short EndDXFFile()
{
    // Both tables can go at this point because colours and styles were copied by value while
    // reading. No further group is read; nGroup gets a value that is not a DXF group code.
    FreeDXFLineTypes();
    FreeDXFLayers();
    S().nGroup = -99;
    return 0;
}

short ReadDXFLineType()
{
    DXFSTATE &ds = S();
    // The record is linked before its groups are read, so the list owns it from the start. If
    // reading fails halfway, FreeDXFLineTypes still releases it.
    auto *lt = static_cast<DXFLTYPE *>(NewRecord(sizeof(DXFLTYPE)));
    if (lt == nullptr) return 64;
    DXFLTYPE **tail = &ds.lpLineTypes;
    while (*tail != nullptr) tail = &(*tail)->lpNext;
    *tail = lt;
    bool failed = false;
    short rc = ReadGroups([&](LONG g) {
        if (g == 2) {
            ReadDXFString();
            // A repeated name group replaces the earlier name instead of leaking it.
            OptiMemFree(lt->lpName);
            lt->lpName = NewName(ds.szValue);
            failed = failed || lt->lpName == nullptr;
            return true;
        }
        if (g == 3) {
            ReadDXFString();
            lt->wStyle = 0;
            return true;
        }
        return false;
    });
    return failed ? 64 : rc;
}

short ReadDXFLayer()
{
    DXFSTATE &ds = S();
    auto *layer = static_cast<DXFLAYER *>(NewRecord(sizeof(DXFLAYER)));
    if (layer == nullptr) return 64;
    DXFLAYER **tail = &ds.lpLayers;
    while (*tail != nullptr) tail = &(*tail)->lpNext;
    *tail = layer;
    short fail = 0;
    // An error here does not stop the reading: fail is remembered, the remaining groups are
    // consumed, and at the end it takes precedence over the reader's own result.
    short rc = ReadGroups([&](LONG g) {
        if (g == 2) {
            ReadDXFString();
            OptiMemFree(layer->lpName);
            layer->lpName = NewName(ds.szValue);
            if (layer->lpName == nullptr) fail = 64;
            return true;
        }
        if (g == 6) {
            ReadDXFString();
            // Styles are looked up only among line types already read. CONTINUOUS, or a file
            // without line types, leaves style 0 from the zeroed record; any other unknown name
            // gives 350 unless an earlier failure is already noted.
            if (ds.lpLineTypes != nullptr && std::strcmp(ds.szValue, "CONTINUOUS") != 0) {
                DXFLTYPE *lt = ds.lpLineTypes;
                while (lt != nullptr && (lt->lpName == nullptr || std::strcmp(lt->lpName, ds.szValue) != 0))
                    lt = lt->lpNext;
                if (lt == nullptr) {
                    if (fail == 0) fail = 350;
                } else {
                    layer->wStyle = lt->wStyle;
                }
            }
            return true;
        }
        if (g == 62) {
            // A negative number survives the unsigned field: -7 is kept as 65529, and the cast to
            // SHORT where the colour is used makes it -7 again.
            layer->wColour = static_cast<WORD>(ReadDXFInt());
            return true;
        }
        return false;
    });
    return fail != 0 ? fail : rc;
}

// ---------------------------------------------------------------- nodes

DXFNODE *NewNode(void)
{
    DXFSTATE &ds = S();
    auto *node = static_cast<DXFNODE *>(NewRecord(sizeof(DXFNODE)));
    if (node == nullptr) return nullptr;
    // Defaults for groups the file may omit. The scale factors cannot stay at the zero of the
    // record, since an INSERT without groups 41 and 42 has to keep its size.
    node->nPenWidth = 1;
    node->fXScale = node->fYScale = 1.0f;
    if (ds.lpCurrent == nullptr) {
        // Before any BLOCK or ENTITIES section: read, then dropped.
        FreeDXFNodes(ds.lpOrphan);
        ds.lpOrphan = node;
    } else {
        // The new node goes at the end of whichever chain is open, that of the last BLOCK or that
        // of the ENTITIES root. That chain then owns it, even if the caller fails afterwards.
        ds.lpCurrent->lpNext = node;
        ds.lpCurrent = node;
    }
    ds.lpEntity = node;
    ds.dwEntities++;
    return node;
}

short AddBlock(DXFNODE *node)
{
    DXFSTATE &ds = S();
    if (ds.dwBlocks == ds.dwBlockCap) {
        // A global block, so that the table can outgrow 64 KB.
        DWORD cap = ds.dwBlockCap ? ds.dwBlockCap * 2 : 64;
        // The capacity doubles from 64, so the largest accepted value is 0x08000000; the next,
        // 0x10000000, is refused. This keeps the byte count within 32 bits even with 8-byte
        // pointers, for which 0x08000000 entries take 0x40000000 bytes.
        if (cap > 0x0FFFFFFF) return 64;
        auto *p = static_cast<DXFNODE **>(HugeReAlloc(ds.lpBlocks, cap * sizeof(DXFNODE *)));
        if (p == nullptr) return 64;
        ds.lpBlocks = p;
        ds.dwBlockCap = cap;
    }
    ds.lpBlocks[ds.dwBlocks++] = node;
    return 0;
}

short NewDXFEntityNode(BYTE code)
{
    DXFSTATE &ds = S();
    // Runs before any group of the entity is read. POLYLINE and VERTEX create no node: they only
    // prepare shared state, and the visible segments are added by AddSegment as each vertex ends.
    switch (code) {
    case DXF_POLYLINE:
        ds.wClosed = 1;
        ds.lpEntity = nullptr;
        return 0;
    case DXF_VERTEX:
        ds.lpEntity = nullptr;
        // A vertex without group 42 leaves fBulge at the value of an earlier vertex. Clearing this
        // flag is what keeps that stale value from bending the next segment.
        ds.fBulgeSeen = false;
        if (ds.nVertices <= 0) ds.fBulge = ds.fPrevBulge = 1.0f;
        return 0;
    case DXF_SEQEND:
        ds.lpEntity = nullptr;
        // For wClosed, 2 means closed and 1 open. A closed polyline gets one more line, from the
        // last vertex back to the first; a SEQEND with no polyline open has nVertices at -1 and
        // adds nothing.
        if (ds.wClosed == 2 && ds.nVertices >= 0) {
            DXFNODE *n = NewNode();
            if (n == nullptr) return 64;
            n->bKind = DXF_LINE;
            n->x2 = ds.xCur, n->y2 = ds.yCur, n->x1 = ds.xFirst, n->y1 = ds.yFirst;
            n->lColour = ds.lPolyColour;
            n->nPenWidth = 1;
            ds.lpEntity = nullptr;
        }
        ds.nVertices = -1;
        ds.lPolyColour = 0;
        return 0;
    case DXF_BLOCK: {
        auto *node = static_cast<DXFNODE *>(NewRecord(sizeof(DXFNODE)));
        if (node == nullptr) return 64;
        node->bKind = DXF_BLOCK;
        node->nPenWidth = 1;
        node->fXScale = node->fYScale = 1.0f;
        // The block table owns the node once it is added. If that fails, nothing else refers to
        // the node, so it is freed here.
        if (short rc = AddBlock(node)) {
            OptiMemFree(node);
            return rc;
        }
        // The block node heads its own chain, and entities that follow are appended to it. ENDBLK
        // is merely skipped, so the chain stays open until the next BLOCK or the ENTITIES section.
        ds.lpCurrent = ds.lpEntity = node;
        ds.dwEntities++;
        return 0;
    }
    default: {
        DXFNODE *n = NewNode();
        if (n == nullptr) return 64;
        n->bKind = code;
        if (code == DXF_TRACE || code == DXF_SOLID || code == DXF_3DFACE) {
            // Five points of two 16-bit coordinates make the 20 bytes allocated below. The fifth
            // repeats the first so that the outline is closed.
            n->nCorners = 5;
            n->bFill = static_cast<BYTE>(ds.wFillMode);
            n->hCorners = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20);
            if (n->hCorners == nullptr) return 64;
        }
        return 0;
    }
    }
}

// A segment of the open polyline, straight or (from a vertex with a bulge
// of its own) an arc.
short AddSegment(void)
{
    DXFSTATE &ds = S();
    DXFNODE *n = NewNode();
    if (n == nullptr) return 64;
    n->lColour = ds.lPolyColour;
    n->nPenWidth = ds.nPolyWidth;
    double b = ds.fPrevBulge;
    // The bulge belongs to the vertex where the segment starts, hence the saved previous value.
    // Without a usable bulge the segment is a straight line.
    if (ds.fPrevBulgeSeen && b != 0 && std::isfinite(b)) {
        double x0 = ds.xPrev, y0 = ds.yPrev, x1 = ds.xCur, y1 = ds.yCur;
        double dx = x1 - x0, dy = y1 - y0, c = std::hypot(dx, dy);
        // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. From
        // (0,0) to (10,0) with bulge 0.4142, theta is 90 degrees, h is 5, the centre is (5,5) and
        // the radius about 7.07.
        double theta = 4 * std::atan(b);
        // Two vertices on the same spot would divide by zero below, so they fall through to a line
        // of no length.
        if (c > 0) {
            // The signed distance from the middle of the chord to the centre. A positive value
            // lies to the left of the direction of travel; a negative bulge or an arc of more than
            // half a circle changes the sign.
            double h = c / 2 / std::tan(theta / 2);
            double cx = (x0 + x1) / 2 - dy / c * h, cy = (y0 + y1) / 2 + dx / c * h;
            double r = std::fabs(c / 2 / std::sin(theta / 2));
            n->bKind = DXF_ARC;
            n->bSubKind = 1;
            n->x = DXFShort(cx), n->y = DXFShort(cy);
            n->nRadius = DXFShort(r);
            // Arcs run counter-clockwise from start to end: a negative bulge
            // runs from the current vertex back to the previous one.
            bool ccw = b > 0;
            n->ax1 = ccw ? ds.xPrev : ds.xCur, n->ay1 = ccw ? ds.yPrev : ds.yCur;
            n->ax2 = ccw ? ds.xCur : ds.xPrev, n->ay2 = ccw ? ds.yCur : ds.yPrev;
            n->left = DXFShort(cx - r), n->top = DXFShort(cy - r);
            n->right = DXFShort(cx + r), n->bottom = DXFShort(cy + r);
            return 0;
        }
    }
    n->bKind = DXF_LINE;
    // The starting point goes into x2 and y2 and the end into x1 and y1, the same layout
    // StoreDXFGroup gives a LINE from groups 10 and 11.
    n->x2 = ds.xPrev, n->y2 = ds.yPrev, n->x1 = ds.xCur, n->y1 = ds.yCur;
    return 0;
}

short EndDXFVertex(void)
{
    DXFSTATE &ds = S();
    if (ds.nVertices < 0) ds.nVertices = 0;  // a VERTEX outside a polyline starts one
    ds.nVertices++;
    short rc = 0;
    // The first vertex only fixes the starting point, so a polyline of 4 vertices gives 3 segments
    // here, and SEQEND adds the fourth if it is closed.
    if (ds.nVertices == 1) {
        ds.xFirst = ds.xCur, ds.yFirst = ds.yCur;
    } else {
        rc = AddSegment();
    }
    // The shift must come after AddSegment, which needs both the old and the new vertex. The flag
    // travels with the bulge so the next segment knows whether to use it.
    ds.xPrev = ds.xCur, ds.yPrev = ds.yCur;
    ds.fPrevBulge = ds.fBulge;
    ds.fPrevBulgeSeen = ds.fBulgeSeen;
    return rc;
}

// Kinds that have no node while their groups are read. Their colour is collected in lPolyColour
// and copied into each segment.
bool IsPolyPart(BYTE k) { return k == DXF_POLYLINE || k == DXF_VERTEX || k == DXF_SEQEND; }

void SetCorner(DXFNODE *n, int i, bool isX, SHORT v)
{
    if (n == nullptr || n->hCorners == nullptr) return;
    auto *pts = static_cast<SHORT *>(GlobalLock(n->hCorners));
    // The block holds pairs of x and y, so the y of corner 3 is element 7.
    pts[2 * i + (isX ? 0 : 1)] = v;
    GlobalUnlock(n->hCorners);
}

// The value of group g for an entity of kind code.
short StoreDXFGroup(BYTE code, LONG g)
{
    DXFSTATE &ds = S();
    DXFNODE *n = ds.lpEntity;
    bool corner = code == DXF_TRACE || code == DXF_SOLID || code == DXF_3DFACE;
    // Every group has to have its value read, even if the entity has no use for it; otherwise the
    // reader would take the value for the next code. That is why the reads stand before the tests
    // on kind and node.
    switch (g) {
    case 1:
        ReadDXFString();
        if (code == DXF_TEXT && n != nullptr) {
            if (n->hText != nullptr) GlobalFree(n->hText);
            n->hText = NewString(ds.szValue, &n->wTextLength);
            if (n->hText == nullptr) return 64;
        }
        return 0;
    case 2:
        ReadDXFString();
        if ((code == DXF_DIMENSION || code == DXF_BLOCK || code == DXF_INSERT) && n != nullptr) {
            if (n->hName != nullptr) GlobalFree(n->hName);
            n->hName = NewString(ds.szValue);
            if (n->hName == nullptr) return 64;
            if (code == DXF_INSERT) {
                if (DXFLAYER *l = FindDXFLayer(ds.szValue)) n->lColour = static_cast<SHORT>(l->wColour);
            }
        }
        return 0;
    case 7:
        ReadDXFString();
        if (code == DXF_TEXT && n != nullptr) {
            // The index is the position in DXFFontNames, for instance 3 for ROMANS. A name not
            // found ends at 24, the last entry, so the index always stays inside the table.
            BYTE i = 0;
            while (i < 24 && std::strcmp(DXFFontNames[i], ds.szValue) != 0) i++;
            n->bFont = i;
        }
        return 0;
    case 8:
        ReadDXFString();
        // The layer's colour is copied at once, so the layer must have been read already; an
        // unknown layer changes nothing. Of this group and 62, the one that comes later in the
        // file decides.
        if (!(ds.wColourMode == 2 && ds.wLineTypeMode == 2)) {
            if (DXFLAYER *l = FindDXFLayer(ds.szValue)) {
                if (IsPolyPart(code)) ds.lPolyColour = static_cast<SHORT>(l->wColour);
                else if (n != nullptr) n->lColour = static_cast<SHORT>(l->wColour);
            }
        }
        return 0;
    case 10: case 11: case 12: case 13: case 20: case 21: case 22: case 23: {
        double v = *ReadDXFDouble();
        // The tens digit of the code tells x from y and the last digit numbers the point: 21 is
        // the y of point 1. The axes are scaled by separate functions because each has its own
        // origin.
        bool isX = g < 20;
        SHORT s = isX ? ScaleDXFX(v) : ScaleDXFY(v);
        int which = static_cast<int>(g % 10);
        // Kept in the shared state, as there is no node yet. EndDXFVertex uses the pair once both
        // coordinates have arrived.
        if (code == DXF_VERTEX && which == 0) {
            (isX ? ds.xCur : ds.yCur) = s;
            return 0;
        }
        if (n == nullptr) return 0;
        if (corner) {
            if (which == 0) {
                SetCorner(n, 0, isX, s);
                SetCorner(n, 4, isX, s);
            } else if (which == 1) {
                SetCorner(n, 1, isX, s);
            } else if (which == 2) {
                // TRACE and SOLID list their corners in zigzag order, so the last two are
                // exchanged to make the outline go round. With (0,0), (10,0), (0,10), (10,10), the
                // third goes to place 3 and the fourth to place 2. A 3DFACE already goes round.
                SetCorner(n, code == DXF_3DFACE ? 2 : 3, isX, s);
            } else {
                SetCorner(n, code == DXF_3DFACE ? 3 : 2, isX, s);
            }
            return 0;
        }
        if (code == DXF_LINE) {
            if (which == 0) (isX ? n->x2 : n->y2) = s;
            if (which == 1) (isX ? n->x1 : n->y1) = s;
            return 0;
        }
        if (code == DXF_DIMENSION) {
            if (which == 0) (isX ? n->x : n->y) = s;
            if (which == 2) (isX ? n->x1 : n->y1) = s;
            if (which == 1) (isX ? n->x2 : n->y2) = s;
            return 0;
        }
        if (which == 0 && (code == DXF_ARC || code == DXF_TEXT || code == DXF_POINT || code == DXF_BLOCK ||
                           code == DXF_INSERT || code == DXF_CIRCLE))
            (isX ? n->x : n->y) = s;
        return 0;
    }
    case 40: {
        double v = *ReadDXFDouble();
        if (code == DXF_POLYLINE) ds.nPolyWidth = ScaleDXFLength(v);
        else if (n != nullptr && (code == DXF_ARC || code == DXF_CIRCLE)) n->nRadius = ScaleDXFLength(v);
        else if (n != nullptr && code == DXF_TEXT) n->nHeight = ScaleDXFLength(v);
        return 0;
    }
    case 41: {
        double v = *ReadDXFDouble();
        if (code == DXF_POLYLINE) ds.nPolyWidth = DXFShort(v);
        else if (n != nullptr && code == DXF_INSERT) n->fXScale = static_cast<FLOAT>(v);
        return 0;
    }
    case 42: {
        double v = *ReadDXFDouble();
        if (code == DXF_VERTEX) {
            ds.fBulge = static_cast<FLOAT>(v);
            // A bulge of 0 means a straight segment and counts as none.
            ds.fBulgeSeen = v != 0;
        } else if (n != nullptr && code == DXF_INSERT) {
            n->fYScale = static_cast<FLOAT>(v);
        }
        return 0;
    }
    case 50: {
        double v = *ReadDXFDouble();
        if (n == nullptr) return 0;
        // Units differ by kind: whole degrees for an ARC, tenths for TEXT, so 45.5 becomes 45 or
        // 455. An INSERT has no radius and keeps its rotation in nRadius.
        if (code == DXF_ARC) n->nStart = DXFShort(v);
        else if (code == DXF_TEXT) n->nRotation = DXFShort(v * 10);
        else if (code == DXF_INSERT) n->nRadius = DXFShort(v);
        return 0;
    }
    case 51: {
        double v = *ReadDXFDouble();
        if (n != nullptr && code == DXF_ARC) n->nEnd = DXFShort(v);
        return 0;
    }
    case 62: {
        SHORT v = ReadDXFInt();
        if (IsPolyPart(code)) {
            // 256 stands for "by layer" and leaves the colour taken from the layer group in place.
            // An INSERT ignores its own colour number altogether.
            if (v != 256) ds.lPolyColour = v;
        } else if (code != DXF_INSERT && n != nullptr && v != 256) {
            n->lColour = v;
        }
        return 0;
    }
    case 66:
        ReadDXFInt();
        if (code == DXF_POLYLINE) {
            // This group opens the polyline by ending the -1 state that SEQEND leaves. The width
            // of 1 is a default that a group 40 or 41 read later replaces.
            ds.nVertices = 0;
            ds.nPolyWidth = 1;
        }
        return 0;
    case 70: {
        SHORT v = ReadDXFInt();
        // Only bit 0 says closed; 129 therefore counts as closed and 128 as open.
        if (code == DXF_POLYLINE) ds.wClosed = (v & 1) ? 2 : 1;
        return 0;
    }
    default:
        return SkipDXFValue(g);
    }
}

short ReadDXFEntityOf(BYTE code)
{
    DXFSTATE &ds = S();
    short rc = NewDXFEntityNode(code);
    while (rc == 0) {
        rc = NextDXFGroup();
        if (rc != 0) break;
        if (IsDXFTopLevel(ds.nGroup)) {
            // A vertex is complete only when the next top-level code shows up, since its
            // coordinates and bulge can come in any order. If reading fails before that, no
            // segment is added.
            if (code == DXF_VERTEX) rc = EndDXFVertex();
            break;
        }
        rc = StoreDXFGroup(code, ds.nGroup);
    }
    // A node made while no chain was open is owned by nothing else. lpEntity may still point at
    // it, so that is cleared below as well.
    if (ds.lpOrphan != nullptr) {
        FreeDXFNodes(ds.lpOrphan);
        ds.lpOrphan = nullptr;
    }
    ds.lpEntity = nullptr;
    return rc;
}

template <BYTE code>
short ReadDXFEntity()
{
    // The kind is a template argument so that each entity gets a plain function without
    // parameters, as the keyword table requires.
    return ReadDXFEntityOf(code);
}

struct DXFKEYWORDDEF {
    LPCSTR lpszName;
    short (*lpfnHandler)(void);
};

// An unlisted keyword ends in 350, so entities without a handler of their own need a SkipDXFItem
// entry. TABLE can be skipped because its entries arrive as keywords themselves. 3DLINE is stored
// as an ordinary LINE.
constexpr DXFKEYWORDDEF kKeywords[] = {
    {"APPID", SkipDXFItem},    {"DIMSTYLE", SkipDXFItem},  {"SECTION", ReadDXFSection},
    {"ENDSEC", SkipDXFItem},   {"EOF", EndDXFFile},        {"ENDTAB", SkipDXFItem},
    {"TABLE", SkipDXFItem},    {"LTYPE", ReadDXFLineType}, {"LAYER", ReadDXFLayer},
    {"STYLE", SkipDXFItem},    {"VIEW", SkipDXFItem},      {"UCS", SkipDXFItem},
    {"VPORT", SkipDXFItem},    {"DWGMGR", SkipDXFItem},    {"LINE", ReadDXFEntity<DXF_LINE>},
    {"POINT", ReadDXFEntity<DXF_POINT>}, {"CIRCLE", ReadDXFEntity<DXF_CIRCLE>}, {"ARC", ReadDXFEntity<DXF_ARC>},
    {"TRACE", ReadDXFEntity<DXF_TRACE>}, {"SOLID", ReadDXFEntity<DXF_SOLID>},   {"TEXT", ReadDXFEntity<DXF_TEXT>},
    {"SHAPE", SkipDXFItem},    {"BLOCK", ReadDXFEntity<DXF_BLOCK>}, {"ENDBLK", SkipDXFItem},
    {"INSERT", ReadDXFEntity<DXF_INSERT>}, {"ATTDEF", SkipDXFItem}, {"ATTRIB", SkipDXFItem},
    {"POLYLINE", ReadDXFEntity<DXF_POLYLINE>}, {"VERTEX", ReadDXFEntity<DXF_VERTEX>},
    {"SEQEND", ReadDXFEntity<DXF_SEQEND>}, {"3DLINE", ReadDXFEntity<DXF_LINE>},
    {"3DFACE", ReadDXFEntity<DXF_3DFACE>}, {"VIEWPORT", SkipDXFItem}, {"DIMENSION", ReadDXFEntity<DXF_DIMENSION>},
};

}  // namespace

// The order matters, because nodes store the position and not the name. Place 24 is the result for
// a font that was not found.
const char *const DXFFontNames[25] = {
    "STANDARD", "TXT",     "MONOTXT", "ROMANS",   "ROMAND",   "ROMANC",  "ROMANT", "ITALICC", "ITALIC",
    "ITALICT",  "SCRIPTS", "SCRIPTC", "GREEKS",   "GREEKC",   "GOTHICE", "GOTHICG", "GOTHICI", "CYRILLIC",
    "CYRILTLC", "SYASTRO", "SYMAP",   "SYMATH",   "SYMETRO",  "SYMUSIC", "",
};

short DispatchDXFKeyword(void)
{
    // Called with the keyword's value still unread. On success the handler has read up to the next
    // top-level code. Failures are 8 for the end of input, 64 for lack of memory and 350 for an
    // unknown name.
    DXFSTATE &ds = S();
    ReadDXFString();
    if (ds.fEnd) return 8;
    for (const DXFKEYWORDDEF &k : kKeywords) {
        if (SameNoCase(k.lpszName, ds.szValue)) {
            return k.lpfnHandler();
        }
    }
    return 350;
}

short DispatchDXFHeaderVariable(void)
{
    DXFSTATE &ds = S();
    ReadDXFString();
    if (ds.fEnd) return 8;
    // The variables with an effect are tried first, then those to be skipped. Unlike keywords, the
    // names must match in case.
    for (const DXFHEADERDEF &h : kHeaderHandlers) {
        if (std::strcmp(h.lpszName, ds.szValue) == 0) return h.lpfnHandler();
    }
    for (const char *name : kSkippedVariables) {
        if (std::strcmp(name, ds.szValue) == 0) return SkipDXFItem();
    }
    return 350;
}

// ---------------------------------------------------------------- scale

SHORT DXFShort(double v)
{
    // Truncated, the low 16 bits kept; NaN 0, beyond the 32-bit range clamped.
    if (!(v == v)) return 0;
    // The clamp has to come before the cast, as converting a double outside the 32-bit range is
    // undefined in C++. Wrapping to 16 bits is defined: 40000 becomes -25536 and 70000 becomes
    // 4464.
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    return static_cast<SHORT>(static_cast<WORD>(static_cast<uint32_t>(static_cast<int32_t>(v))));
}

// Positions are measured from the minimum of the extents: with a minimum of 100 and a scale of 20,
// 150 becomes 1000. Lengths below have no origin and are only multiplied.
SHORT ScaleDXFX(double v) { return DXFShort(static_cast<FLOAT>((v - S().dExtMinX) * S().fScale)); }
SHORT ScaleDXFY(double v) { return DXFShort(static_cast<FLOAT>((v - S().dExtMinY) * S().fScale)); }
SHORT ScaleDXFLength(double v) { return DXFShort(static_cast<FLOAT>(v * S().fScale)); }

void ComputeDXFScale(void)
{
    DXFSTATE &ds = S();
    // Extents and limits stand in for each other, corner by corner. The flags are not changed by
    // the copying, so at most one line of each pair takes effect.
    if (!ds.bLimMinSeen && ds.bExtMinSeen) ds.dLimMinX = ds.dExtMinX, ds.dLimMinY = ds.dExtMinY;
    if (!ds.bExtMinSeen && ds.bLimMinSeen) ds.dExtMinX = ds.dLimMinX, ds.dExtMinY = ds.dLimMinY;
    if (!ds.bLimMaxSeen && ds.bExtMaxSeen) ds.dLimMaxX = ds.dExtMaxX, ds.dLimMaxY = ds.dExtMaxY;
    if (!ds.bExtMaxSeen && ds.bLimMaxSeen) ds.dExtMaxX = ds.dLimMaxX, ds.dExtMaxY = ds.dLimMaxY;
    if (!ds.bExtentsRead) {
        ds.dExtMinX = ds.dExtMinY = ds.dExtMaxX = ds.dExtMaxY = 0;
        ds.fScale = 1.0f;
    } else {
        double w = ds.dExtMaxX - ds.dExtMinX, h = ds.dExtMaxY - ds.dExtMinY;
        double m = w > h ? w : h;
        FLOAT scale = ds.fScale;
        // Aims at a larger side of 10000 to 20000 units: 400 gives a scale of 25, 15000 stays at
        // 1, and 50000 gives 0.4. A size of 0 keeps the previous scale.
        if (m > 0) scale = static_cast<FLOAT>(m > 20000 ? 20000 / m : m > 10000 ? 1.0 : 10000 / m);
        // Inverted extents (ezdxf writes 1e20 and -1e20 when it has none):
        // the limits instead, as for a scale of 0; inverted limits too give
        // scale 1 from extents 0.
        if (w < 0 || h < 0 || !(m == m) || scale == 0) {
            ds.dExtMinX = ds.dLimMinX, ds.dExtMinY = ds.dLimMinY;
            ds.dExtMaxX = ds.dLimMaxX, ds.dExtMaxY = ds.dLimMaxY;
            w = ds.dExtMaxX - ds.dExtMinX, h = ds.dExtMaxY - ds.dExtMinY;
            m = w > h ? w : h;
            if (w < 0 || h < 0 || !(m == m)) {
                ds.dExtMinX = ds.dExtMinY = ds.dExtMaxX = ds.dExtMaxY = 0;
                scale = 1.0f;
            } else {
                // The limits are always fitted to 10000, with no range left at scale 1: a side of
                // 40000 gives 0.25. Extreme sizes can make the quotient zero or infinite as a
                // FLOAT, which the next line turns into 1.
                scale = m > 0 ? static_cast<FLOAT>(10000 / m) : 1.0f;
                if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0f;
            }
        }
        ds.fScale = scale;
    }
    mfState.xMin = mfState.yMin = 0x7FFF;
    mfState.xMax = mfState.yMax = 0;
}

void AdjustDXFPointSize(void)
{
    DXFSTATE &ds = S();
    // Each call takes a further fifth off, so this may run only once per drawing. A size of 0 at
    // scale 25 first becomes 11 and then, times 0.8, ends as 8.
    if (!ds.bPointSizeSeen) return;
    if (ds.nPointSize == 0) ds.nPointSize = DXFShort(static_cast<FLOAT>(ds.fScale * 0.45));
    ds.nPointSize = DXFShort(static_cast<FLOAT>(ds.nPointSize * 0.8));
}

DXFLAYER *FindDXFLayer(LPCSTR name)
{
    // The first layer with that exact name wins. The pointer is good only until the layers are
    // freed, so callers copy the colour out at once.
    for (DXFLAYER *l = S().lpLayers; l != nullptr; l = l->lpNext) {
        if (l->lpName != nullptr && std::strcmp(l->lpName, name) == 0) return l;
    }
    return nullptr;
}

// ---------------------------------------------------------------- frees

void FreeDXFNodes(DXFNODE *list)
{
    while (list != nullptr) {
        // The link is read before the node is freed. A node owns its text, name and corner
        // handles, and an empty list is allowed.
        DXFNODE *next = list->lpNext;
        if (list->hText != nullptr) GlobalFree(list->hText);
        if (list->hName != nullptr) GlobalFree(list->hName);
        if (list->hCorners != nullptr) GlobalFree(list->hCorners);
        OptiMemFree(list);
        list = next;
    }
}

void FreeDXFBlocks(void)
{
    DXFSTATE &ds = S();
    // Each entry is the head of a chain, so this frees the block's entities along with it.
    for (DWORD i = 0; i < ds.dwBlocks; i++) FreeDXFNodes(ds.lpBlocks[i]);
    if (ds.lpBlocks != nullptr) {
        // Only the locked address of the table is kept, so the handle has to be looked up from it
        // before unlocking and freeing.
        HGLOBAL h = GlobalHandle(ds.lpBlocks);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    ds.lpBlocks = nullptr;
    ds.dwBlocks = ds.dwBlockCap = 0;
}

void FreeDXFLineTypes(void)
{
    DXFSTATE &ds = S();
    while (DXFLTYPE *lt = ds.lpLineTypes) {
        // The head moves on before the record is freed, so the list is valid at every step and
        // ends empty. A second call, as after EndDXFFile, finds nothing to do.
        ds.lpLineTypes = lt->lpNext;
        OptiMemFree(lt->lpName);
        OptiMemFree(lt);
    }
}

void FreeDXFLayers(void)
{
    DXFSTATE &ds = S();
    while (DXFLAYER *l = ds.lpLayers) {
        ds.lpLayers = l->lpNext;
        OptiMemFree(l->lpName);
        OptiMemFree(l);
    }
}

void FreeDXFAll(void)
{
    DXFSTATE &ds = S();
    FreeDXFNodes(ds.lpOrphan);
    ds.lpOrphan = nullptr;
    FreeDXFBlocks();
    FreeDXFNodes(ds.lpRoot);
    // lpCurrent may point into a block's chain or into the root's, both freed by now, so it is
    // cleared together with the root. The scale and the header values are left as they are.
    ds.lpRoot = ds.lpCurrent = ds.lpEntity = nullptr;
    FreeDXFLineTypes();
    FreeDXFLayers();
    ResetDXFBlockIndex();
}
