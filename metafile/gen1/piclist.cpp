// The first-generation display list: the kind table, new nodes and point
// blocks, counting nodes for progress, and releasing lists with everything
// their nodes own.
#include <cstring>

#include "gen1.h"

// Display-list nodes are built, counted and released here, and a table pairs a name, a number and
// a render function for the list's kinds. Several kinds share one renderer, as the four path kinds
// share PicRenderPath, which reads the node's kind to tell them apart. A node owns the blocks
// behind its handles until a renderer takes one and nulls the field, and the release frees what is
// left. Composites and paths hold a child list of their own; counting and freeing both follow
// those lists by loop instead of recursion.
const OBJECTKIND PicObjectKinds[PIC_KINDS] = {
    {"Arc", 0, PicRenderArc},
    {"Polygon (closed)", 1, PicRenderPolygon},
    {"Composite", 2, PicRenderComposite},
    {"Ellipse", 3, PicRenderEllipse},
    {"NULL", 4, PicRenderNothing},
    {"Label", 5, PicRenderLabel},
    {"Line", 6, PicRenderLine},
    {"NULL", 7, PicRenderNothing},
    {"Polygon (open)", 8, PicRenderPolyline},
    {"Pie", 9, PicRenderPie},
    {"Rectangle", 10, PicRenderRectangle},
    {"Round Rect", 11, PicRenderRoundRect},
    {"NULL", 7, PicRenderNothing},
    {"Chord", 13, PicRenderChord},
    {"Clockwise_arc", 14, PicRenderArc},
    {"Closed_parabola", 15, PicRenderParabola},
    {"Closed_spline", 16, PicRenderSpline},
    {"Closed_path", 17, PicRenderPath},
    {"Open_parabola", 18, PicRenderParabola},
    {"Open_spline", 19, PicRenderSpline},
    {"Open_path", 20, PicRenderPath},
    {"NULL", 21, PicRenderNothing},
    {"Bitmap", 22, PicRenderBitmap},
    {"Open_bezier", 23, PicRenderBezier},
    {"Closed_bezier", 24, PicRenderBezier},
    {"Text", 25, PicRenderText},
    {"Vbm", 26, PicRenderBitmap},
    {"Clip_path", 27, PicRenderPath},
    {"TILED_PATH", 28, PicRenderPath},
    {"NULL", 29, PicRenderNothing},
    {"PaintRgn", 35, PicRenderPaintRgn},
    {"SetROP2", 36, PicRenderSetROP2},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 0, PicRenderNothing},
    {"NULL", 41, PicRenderNothing},
    {"NULL", 42, PicRenderNothing},
    {"NULL", 43, PicRenderNothing},
    {"NULL", 44, PicRenderNothing},
    {"NULL", 45, PicRenderNothing},
    {"NULL", 46, PicRenderNothing},
    {"NULL", 47, PicRenderNothing},
    {"NULL", 48, PicRenderNothing},
    {"NULL", 49, PicRenderNothing},
    {"NULL", 50, PicRenderNothing},
    {"Comment", 51, PicRenderComment},
    {"Clip", 52, PicRenderClip},
};

namespace {

// These kinds keep their children in node->path.lpChild, while composites use node->comp.lpChild.
// A kind added here also needs a place among the path cases of PicFreeObjectList, or its children
// are counted but not freed.
bool IsPath(BYTE kind)
{
    return kind == PIC_CLOSED_PATH || kind == PIC_OPEN_PATH || kind == PIC_CLIP_PATH || kind == PIC_TILED_PATH;
}

// Nodes and the list header: global blocks, or OPTIMEM blocks in the EPS form.
void *AllocRecord(size_t cb)
{
#ifdef QVX_OPTIMEM
    return OptiMemCalloc(1, static_cast<WORD>(cb));
#else
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(cb));
    // The block stays locked for its whole life, so callers can link nodes by plain pointer;
    // FreeRecord undoes this one lock.
    return h ? GlobalLock(h) : nullptr;
#endif
}

void FreeRecord(void *p)
{
    if (p == nullptr) return;
#ifdef QVX_OPTIMEM
    OptiMemFree(p);
#else
    // Only the pointer is kept by callers, so the handle is recovered from it. The pointer must be
    // the start of a block from AllocRecord.
    HGLOBAL h = GlobalHandle(p);
    if (h == nullptr) return;
    GlobalUnlock(h);
    GlobalFree(h);
#endif
}

void FreeHandle(HGLOBAL &h)
{
    if (h != nullptr) FreeGlobalBlock(h);
    // Clearing the caller's field makes a second release of the same field do nothing.
    h = nullptr;
}

}  // namespace

// AllocRecord narrows the size to a WORD for OPTIMEM, and a record of 0x10010 bytes would silently
// become a 0x10 byte block.
static_assert(sizeof(PICOBJECT) < 0xFFFF && sizeof(PICTURELIST) < 0xFFFF, "records fit an OPTIMEM block");

PICOBJECT *PicNewObject(BYTE kind)
{
    auto *node = static_cast<PICOBJECT *>(AllocRecord(sizeof(PICOBJECT)));
    if (node != nullptr) node->kind = kind;
    return node;
}

HGLOBAL PicNewPoints(SHORT n)
{
    // Null means either no points or no memory, so a caller that must tell them apart checks the
    // count first. PicAppendPathPoints also checks its sum against PIC_MAXPOINTS before narrowing
    // it to a SHORT.
    if (n <= 0) return nullptr;
    return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<DWORD>(n) * sizeof(PICPOINTF));
}

PICPOINTF *PicLockPoints(HGLOBAL h, SHORT n)
{
    // A negative count must be refused before the cast below, where -1 would turn into 0xFFFFFFFF.
    if (h == nullptr || n < 0) return nullptr;
    // The count comes from the node, not from the block, so it is checked against the real size
    // before anyone indexes by it. A non-null result must be paired with GlobalUnlock.
    if (GlobalSize(h) < static_cast<DWORD>(n) * sizeof(PICPOINTF)) return nullptr;
    return static_cast<PICPOINTF *>(GlobalLock(h));
}

PICTURELIST *PicNewPictureList(const PICRECTF *rcBounds, PICOBJECT *lpObjects)
{
    auto *list = static_cast<PICTURELIST *>(AllocRecord(sizeof(PICTURELIST)));
    if (list == nullptr) return nullptr;
    HGLOBAL h = GlobalAlloc(GHND, sizeof(PICTURE));
    if (h == nullptr) {
        // On failure lpObjects is left alone and still belongs to the caller; on success it is
        // freed along with the list by FreePictureList.
        FreeRecord(list);
        return nullptr;
    }
    auto *pic = static_cast<PICTURE *>(GlobalLock(h));
    pic->wReserved[2] = 1;
    pic->rcBounds = *rcBounds;
    pic->lpObjects = lpObjects;
    GlobalUnlock(h);
    list->nPictures = 1;
    list->hPictures = h;
    return list;
}

// Children are counted through a stack of pending lists of our own, so that
// deeply grouped lists cannot exhaust the machine stack. Without memory for
// the stack the deeper levels go uncounted (the count only paces progress).
DWORD PicCountObjects(PICOBJECT *list)
{
    DWORD n = 0;
    HGLOBAL hStack = nullptr;
    PICOBJECT **stack = nullptr;
    DWORD depth = 0, room = 0;
    PICOBJECT *node = list;
    while (true) {
        for (; node != nullptr; node = node->lpNext) {
            // A container counts as a node itself. For a line followed by a composite of two arcs,
            // the first pass counts 2 and stacks the arcs, the next pass adds 2, and the result is
            // 4.
            n++;
            PICOBJECT *child = nullptr;
            if (IsPath(node->kind))
                child = node->path.lpChild;
            else if (node->kind == PIC_COMPOSITE)
                child = node->comp.lpChild;
            if (child == nullptr) continue;
            if (depth == room) {
                // Room grows 16, 32, 64 and so on. One entry is needed for each child list still
                // waiting, so many sibling groups fill the stack just as deep nesting does.
                DWORD want = room == 0 ? 16 : room * 2;
                HGLOBAL h = hStack == nullptr ? GlobalAlloc(GMEM_MOVEABLE, want * sizeof(PICOBJECT *))
                                              : (GlobalUnlock(hStack), GlobalReAlloc(hStack, want * sizeof(PICOBJECT *), GMEM_MOVEABLE));
                if (h == nullptr) {
                    // A failed GlobalReAlloc leaves the old block valid but unlocked, so it is
                    // locked again for the lists already waiting. This child list is skipped, and
                    // since room is unchanged the next one tries to grow again.
                    if (hStack != nullptr) stack = static_cast<PICOBJECT **>(GlobalLock(hStack));
                    continue;
                }
                hStack = h;
                stack = static_cast<PICOBJECT **>(GlobalLock(hStack));
                room = want;
            }
            stack[depth++] = child;
        }
        if (depth == 0) break;
        node = stack[--depth];
    }
    if (hStack != nullptr) {
        GlobalUnlock(hStack);
        GlobalFree(hStack);
    }
    return n;
}

void FreeGlobalBlock(HGLOBAL handle)
{
    // The lock serves as a test that the handle still refers to memory. Callers holding a lock of
    // their own drop it first, as Release does.
    if (handle == nullptr || GlobalLock(handle) == nullptr) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

namespace {

// The children of a container go in front of the nodes still to free, so the
// release walks one chain however deeply the lists are nested.
PICOBJECT *SpliceChildren(PICOBJECT *child, PICOBJECT *next)
{
    if (child == nullptr) return next;
    // Children c1, c2 before a remaining node n give the chain c1, c2, n. The tail's link is
    // overwritten, so the child list must not be used separately afterwards.
    PICOBJECT *tail = child;
    while (tail->lpNext != nullptr) tail = tail->lpNext;
    tail->lpNext = next;
    return child;
}

}  // namespace

// Every drawn shape with a pattern fill owns its pattern block, whatever its
// kind (arcs, paths and regions too).
void PicFreeObjectList(PICOBJECT *list)
{
    PICOBJECT *node = list;
    while (node != nullptr) {
        // The link is read before the node is freed, and the container cases below may replace it
        // with their first child.
        PICOBJECT *next = node->lpNext;
        switch (node->kind) {
        case PIC_POLYGON:
        case PIC_POLYLINE:
        case PIC_CLOSED_SPLINE:
        case PIC_OPEN_SPLINE:
        case PIC_OPEN_BEZIER:
        case PIC_CLOSED_BEZIER:
            // hData is released here only under a pattern fill. Points already taken by a renderer
            // are null by now, which FreeHandle skips.
            if (node->poly.fillFlags == PIC_FILL_PATTERN) FreeHandle(node->hData);
            FreeHandle(node->poly.hPoints);
            break;
        case PIC_ARC:
        case PIC_CLOCKWISE_ARC:
        case PIC_ELLIPSE:
        case PIC_PIE:
        case PIC_RECTANGLE:
        case PIC_ROUNDRECT:
        case PIC_CHORD:
        case PIC_CLOSED_PARABOLA:
        case PIC_OPEN_PARABOLA:
            if (node->shape.fillFlags == PIC_FILL_PATTERN) FreeHandle(node->hData);
            break;
        case PIC_COMMENT:
            // A comment's data belongs to the node without regard to any fill flag.
            FreeHandle(node->hData);
            break;
        case PIC_LABEL:
            FreeHandle(node->label.hFace);
            FreeHandle(node->label.hText);
            break;
        case PIC_COMPOSITE:
            // The children join the chain before their parent is freed, and are released by the
            // following turns of this loop.
            next = SpliceChildren(node->comp.lpChild, next);
            node->comp.lpChild = nullptr;
            break;
        case PIC_CLOSED_PATH:
        case PIC_OPEN_PATH:
        case PIC_CLIP_PATH:
        case PIC_TILED_PATH:
            if (node->path.fillFlags == PIC_FILL_PATTERN) FreeHandle(node->hData);
            next = SpliceChildren(node->path.lpChild, next);
            node->path.lpChild = nullptr;
            break;
        case PIC_PAINTRGN:
            if (node->poly.fillFlags == PIC_FILL_PATTERN) FreeHandle(node->hData);
            FreeHandle(node->poly.hPoints);
            break;
        case PIC_TEXT:
            // Released by its renderer once written; a node the walk never
            // reached (or that failed) still holds its block and line runs.
            if (node->text.hText != nullptr) PicFreeTextBlock(node->text.hText);
            node->text.hText = nullptr;
            break;
        case PIC_BITMAP:
        case PIC_VBM:
            if (node->bmp.hBitmap != nullptr) {
                // With style 1 the block holds a file name, and that file is removed together with
                // the node.
                if (node->style == 1) {
                    const char *name = static_cast<const char *>(GlobalLock(node->bmp.hBitmap));
                    if (name != nullptr) {
                        DWORD size = GlobalSize(node->bmp.hBitmap);
                        // The terminator must lie inside the block before strlen may run over it.
                        if (size > 0 && std::memchr(name, 0, size) != nullptr) {
                            char copy[QVX_PATHMAX];
                            size_t len = std::strlen(name);
                            // A name that does not fit with its terminator is not cut short, since
                            // a shortened path could name another file; its file stays.
                            if (len < sizeof copy) {
                                std::memcpy(copy, name, len + 1);
                                RemoveFile(copy);
                            }
                        }
                        GlobalUnlock(node->bmp.hBitmap);
                    }
                }
                FreeHandle(node->bmp.hBitmap);
            }
            break;
        default:
            break;
        }
        FreeRecord(node);
        node = next;
    }
}

void FreePictureList(PICTURELIST *list)
{
    if (list == nullptr) return;
    if (list->hPictures != nullptr) {
        auto *pics = static_cast<PICTURE *>(GlobalLock(list->hPictures));
        if (pics != nullptr) {
            DWORD room = GlobalSize(list->hPictures) / sizeof(PICTURE);
            WORD n = list->nPictures;
            // The stored count is limited to what the block can hold: a count of 5 over room for 2
            // visits 2 pictures.
            if (n > room) n = static_cast<WORD>(room);
            for (WORD i = 0; i < n; i++) {
                if (pics[i].lpObjects != nullptr) PicFreeObjectList(pics[i].lpObjects);
            }
            GlobalUnlock(list->hPictures);
            GlobalFree(list->hPictures);
            list->hPictures = nullptr;
        }
    }
    // The header goes last because it holds the handle of the picture block.
    FreeRecord(list);
}
