// Blocks and nodes of the second-generation list, the kind table, and the
// counting and freeing of lists.
#include <cstring>

#include "gen2.h"

// ---------------------------------------------------------------- blocks

#ifdef QVX_OPTIMEM

HGLOBAL G2AllocBlock(DWORD cb)
{
    if (cb == 0 || cb > 0xFFFF) return nullptr;
    return static_cast<HGLOBAL>(OptiMemCalloc(1, static_cast<WORD>(cb)));
}

HGLOBAL G2ReAllocBlock(HGLOBAL h, DWORD cb)
{
    if (cb == 0 || cb > 0xFFFF) return nullptr;
    if (h == nullptr) return G2AllocBlock(cb);
    return static_cast<HGLOBAL>(SupReAlloc(h, cb));
}

void *G2LockBlock(HGLOBAL h) { return h; }
void G2UnlockBlock(HGLOBAL) {}
DWORD G2BlockSize(HGLOBAL h) { return h == nullptr ? 0 : static_cast<DWORD>(PlatHeapSize(h)); }

void G2FreeBlock(HGLOBAL h)
{
    if (h != nullptr) OptiMemFree(h);
}

DRAWOBJECT *NewDrawObject(void) { return static_cast<DRAWOBJECT *>(OptiMemCalloc(1, sizeof(DRAWOBJECT))); }

void FreeDrawObject(DRAWOBJECT *node)
{
    if (node != nullptr) OptiMemFree(node);
}

#else

HGLOBAL G2AllocBlock(DWORD cb)
{
    if (cb == 0) return nullptr;
    return GlobalAlloc(GHND, cb);
}

HGLOBAL G2ReAllocBlock(HGLOBAL h, DWORD cb)
{
    if (cb == 0) return nullptr;
    if (h == nullptr) return G2AllocBlock(cb);
    return GlobalReAllocCopy(h, cb, GHND);
}

void *G2LockBlock(HGLOBAL h) { return h == nullptr ? nullptr : GlobalLock(h); }

void G2UnlockBlock(HGLOBAL h)
{
    if (h != nullptr) GlobalUnlock(h);
}

DWORD G2BlockSize(HGLOBAL h) { return h == nullptr ? 0 : GlobalSize(h); }

// A block is released only when it is a live block: a size and a lock.
void G2FreeBlock(HGLOBAL h)
{
    if (h == nullptr || GlobalSize(h) == 0) return;
    if (GlobalLock(h) == nullptr) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

// A node is locked once for its whole life; its address is its reference.
DRAWOBJECT *NewDrawObject(void)
{
    HGLOBAL h = GlobalAlloc(GHND, sizeof(DRAWOBJECT));
    if (h == nullptr) return nullptr;
    void *p = GlobalLock(h);
    if (p == nullptr) GlobalFree(h);
    return static_cast<DRAWOBJECT *>(p);
}

void FreeDrawObject(DRAWOBJECT *node)
{
    if (node == nullptr) return;
    HGLOBAL h = GlobalHandle(node);
    GlobalUnlock(h);
    GlobalFree(h);
}

#endif

// ---------------------------------------------------------------- kind table

#ifdef QVX_GEN2_HPGL
#define G2_LABEL_RENDERER RenderLabelRotated
#define G2_TEXT_RENDERER RenderText
#else
#define G2_LABEL_RENDERER RenderLabel
#define G2_TEXT_RENDERER RenderNothing
#endif

const DRAWKINDENTRY DrawObjectKinds[DRAW_KINDS] = {
    {"Arc", 0, RenderArc},
    {"Polygon (closed)", 1, RenderPolygon},
    {"Composite", 2, RenderComposite},
    {"Ellipse", 3, RenderEllipse},
    {"NULL", 4, RenderNothing},
    {"Label", 5, G2_LABEL_RENDERER},
    {"Line", 6, RenderLine},
    {"NULL", 7, RenderNothing},
    {"Polygon (open)", 8, RenderPolyline},
    {"Pie", 9, RenderPie},
    {"Rectangle", 10, RenderRectangle},
    {"Round Rect", 11, RenderRoundRect},
    {"NULL", 7, RenderNothing},
    {"Chord", 13, RenderChord},
    {"Clockwise_arc", 14, RenderArc},
    {"Closed_parabola", 15, RenderParabola},
    {"Closed_spline", 16, RenderSpline},
    {"Closed_path", 17, RenderPath},
    {"Open_parabola", 18, RenderParabola},
    {"Open_spline", 19, RenderSpline},
    {"Open_path", 20, RenderPath},
    {"NULL", 21, RenderNothing},
    {"Bitmap", 22, RenderBitmap},
    {"Open_bezier", 23, RenderBezier},
    {"Closed_bezier", 24, RenderBezier},
    {"Text", 25, G2_TEXT_RENDERER},
    {"Vbm", 26, RenderBitmap},
    {"Clip_path", 27, RenderPath},
    {"TILED_PATH", 28, RenderPath},
    {"NULL", 29, RenderNothing},
    {"PaintRgn", 30, RenderPaintRgn},
    {"SetROP2", 31, RenderSetROP2},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 0, RenderNothing},
    {"NULL", 41, RenderNothing},
    {"NULL", 42, RenderNothing},
    {"NULL", 43, RenderNothing},
    {"NULL", 44, RenderNothing},
    {"NULL", 45, RenderNothing},
    {"NULL", 46, RenderNothing},
    {"NULL", 47, RenderNothing},
    {"NULL", 48, RenderNothing},
    {"NULL", 49, RenderNothing},
    {"NULL", 50, RenderNothing},
    {"Comment", 51, RenderComment},
    {"Clip", 52, RenderClip},
};

SHORT RenderNothing(DRAWOBJECT *) { return 0; }
SHORT RenderClip(DRAWOBJECT *) { return 0; }

// ---------------------------------------------------------------- counting and freeing

void CountObjects(DRAWOBJECT *list)
{
    // Child lists nest at most as deep as the writer's stacks allow, and a
    // deeper list fails in the walk; the count still visits every node.
    for (DRAWOBJECT *node = list; node != nullptr; node = node->lpNext) {
        g2State.nTotal++;
        if (node->bKind == DK_OPEN_PATH || node->bKind == DK_CLOSED_PATH) CountObjects(node->lpChild);
        if (node->bKind == DK_COMPOSITE) CountObjects(node->lpChild);
    }
}

namespace {

void FreeBitmapBlock(DRAWOBJECT *node)
{
    HGLOBAL h = node->bmp.hBitmap;
    if (h == nullptr) return;
    // A bitmap written to a file for the writer is deleted with its node.
    if (node->bStyle == 1) {
        char path[QVX_PATHMAX];
        const char *p = static_cast<const char *>(G2LockBlock(h));
        DWORD size = G2BlockSize(h);
        if (p != nullptr && size > 0) {
            size_t n = strnlen(p, size < QVX_PATHMAX ? size : QVX_PATHMAX);
            if (n < QVX_PATHMAX && n > 0) {
                std::memcpy(path, p, n);
                path[n] = 0;
                G2UnlockBlock(h);
                rt_remove(path);
            } else {
                G2UnlockBlock(h);
            }
        } else if (p != nullptr) {
            G2UnlockBlock(h);
        }
    }
    G2FreeBlock(h);
    node->bmp.hBitmap = nullptr;
}

}  // namespace

// Releases every block a node still owns, then the node. Child lists are
// released depth first; the next pointer is read before a node goes.
void FreeObjectList(DRAWOBJECT *list)
{
    DRAWOBJECT *node = list;
    while (node != nullptr) {
        DRAWOBJECT *next = node->lpNext;
        switch (node->bKind) {
        case DK_POLYGON: case DK_POLYLINE: case DK_CLOSED_SPLINE: case DK_OPEN_SPLINE:
        case DK_OPEN_BEZIER: case DK_CLOSED_BEZIER: case DK_PAINTRGN:
            if (node->poly.bFill == DF_PATTERN) {
                G2FreeBlock(node->hAux);
                node->hAux = nullptr;
            }
            G2FreeBlock(node->poly.hPoints);
            node->poly.hPoints = nullptr;
            break;
        case DK_ELLIPSE: case DK_PIE: case DK_RECTANGLE: case DK_ROUNDRECT: case DK_CHORD:
        case DK_CLOSED_PARABOLA: case DK_OPEN_PARABOLA: case DK_ARC: case DK_CLOCKWISE_ARC:
            if (node->frame.bFill == DF_PATTERN) {
                G2FreeBlock(node->hAux);
                node->hAux = nullptr;
            }
            break;
        case DK_COMPOSITE: case DK_CLOSED_PATH: case DK_OPEN_PATH: case DK_CLIP_PATH: case DK_TILED_PATH:
            // Clip_path and TILED_PATH children are never walked, but they
            // are the node's and go with it.
            FreeObjectList(node->lpChild);
            node->lpChild = nullptr;
            // A Closed_path that was collecting when the write failed.
            G2FreeBlock(node->poly.hPoints);
            node->poly.hPoints = nullptr;
            break;
        case DK_LABEL:
            G2FreeBlock(node->label.hFace);
            node->label.hFace = nullptr;
            G2FreeBlock(node->label.hText);
            node->label.hText = nullptr;
            break;
        case DK_TEXT:
            G2FreeBlock(node->label.hText);
            node->label.hText = nullptr;
            break;
        case DK_BITMAP: case DK_VBM:
            FreeBitmapBlock(node);
            break;
        case DK_COMMENT:
            G2FreeBlock(node->hAux);
            node->hAux = nullptr;
            break;
        default:
            break;
        }
        // A pattern DIB or comment text the kind rules above did not reach
        // (a fill byte other than 0x10 that still selects the pattern).
        G2FreeBlock(node->hAux);
        node->hAux = nullptr;
        FreeDrawObject(node);
        node = next;
    }
}
