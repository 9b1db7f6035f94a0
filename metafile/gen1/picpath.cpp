// Containers of the display list (composites and paths), the point-list
// renderers that every flattened shape ends in, the collection of points
// inside paths, the records a path ends with, and the clip comment.
//
// A block handed to the collecting functions (PicAppendPathPoints,
// PicAppendPathFigure, PicWritePathPolyline) belongs to them from then on,
// whatever they answer, so no failure leaves a block behind.
#include <cstring>
#include <initializer_list>

#include "gen1.h"

namespace {

// Writes points as x, y pairs of 16-bit values.
SHORT PutPoints(const PICPOINTF *p, SHORT n)
{
    BYTE buf[4096];
    size_t used = 0;
    for (SHORT i = 0; i < n; i++) {
        SetINTELWORD(buf + used, static_cast<WORD>(PicFloatToShort(p[i].x)));
        SetINTELWORD(buf + used + 2, static_cast<WORD>(PicFloatToShort(p[i].y)));
        used += 4;
        if (used == sizeof buf) {
            if (SHORT rc = WMFPutBytes(buf, static_cast<DWORD>(used))) return rc;
            used = 0;
        }
    }
    return used ? WMFPutBytes(buf, static_cast<DWORD>(used)) : 0;
}

// One Polyline or Polygon record of n points.
SHORT PutPolyRecord(WORD fn, const PICPOINTF *p, SHORT n)
{
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(fn) + 2 * static_cast<DWORD>(n), fn)) return rc;
    if (SHORT rc = WMFPutWord(static_cast<WORD>(n))) return rc;
    return PutPoints(p, n);
}

void Release(HGLOBAL h)
{
    if (h != nullptr) {
        GlobalUnlock(h);
        FreeGlobalBlock(h);
    }
}

PICTRANSFORM *Innermost(void)
{
    SHORT d = picState.nTransformDepth;
    return d >= 0 && d < PIC_MAXTRANSFORMS ? &picState.transforms[d] : nullptr;
}

// Locks a node's point block and brings its points into metafile units.
PICPOINTF *TransformedPoints(PICOBJECT *node)
{
    PICPOINTF *p = PicLockPoints(node->poly.hPoints, node->poly.nPoints);
    if (p != nullptr) PicTransformPoints(p, node->poly.nPoints, node, 0);
    return p;
}

// The node's locked point block, unlocked and taken from the node, for the
// path collection to own.
HGLOBAL HandOverPoints(PICOBJECT *node)
{
    HGLOBAL h = node->poly.hPoints;
    GlobalUnlock(h);
    node->poly.hPoints = nullptr;
    return h;
}

// Locks the points of a block handed to a collecting function. When there
// are none, or the block does not hold them, the block is freed and null
// comes back, with rc 0 or 64.
PICPOINTF *LockHandedPoints(HGLOBAL hPoints, SHORT count, SHORT &rc)
{
    rc = 0;
    if (count > 0) {
        PICPOINTF *p = PicLockPoints(hPoints, count);
        if (p != nullptr) return p;
        rc = 64;
    }
    FreeGlobalBlock(hPoints);
    return nullptr;
}

// Frees the figures a closed path has collected.
void ClearFigures()
{
    PICWRITERSTATE &ps = picState;
    FreeGlobalBlock(ps.hFigurePoints);
    FreeGlobalBlock(ps.hFigureCounts);
    ps.hFigurePoints = ps.hFigureCounts = nullptr;
    ps.nFigurePoints = ps.nFigures = 0;
}

// The points a level has collected (null when none), taken from it; their
// count in n.
HGLOBAL TakeCollected(PICTRANSFORM *level, SHORT &n)
{
    HGLOBAL h = level->hCollected;
    n = level->nCollected;
    level->hCollected = nullptr;
    level->nCollected = 0;
    return h;
}

}  // namespace

SHORT PicRenderComposite(PICOBJECT *node) { return PicPushTransform(node); }

SHORT PicRenderPath(PICOBJECT *node)
{
    PICWRITERSTATE &ps = picState;
    if (SHORT rc = PicPushTransform(node)) return rc;
    ps.nPathDepth++;
    if (ps.nPathDepth != 0) return 0;
    if (node->kind == PIC_CLIP_PATH) {
        ps.bPathKind = PIC_NOPATH;
        return 0;
    }
    ps.bPathKind = node->kind;
    ClearFigures();
    ps.nPathLevel = ps.nTransformDepth;
    if (SHORT rc = PicUsePen(node)) return rc;
    return PicUseBrush(node->path.fillColor, node->path.fillFlags, node);
}

SHORT PicRenderPolyline(PICOBJECT *node)
{
    SHORT n = node->poly.nPoints;
    if (n <= 0) return 0;
    PICPOINTF *p = TransformedPoints(node);
    if (p == nullptr) return 64;
    if (PicInsidePath()) return PicAppendPathPoints(HandOverPoints(node), n);
    SHORT rc = PicUsePen(node);
    if (rc == 0) rc = PutPolyRecord(META_POLYLINE, p, n);
    Release(node->poly.hPoints);
    node->poly.hPoints = nullptr;
    return rc;
}

SHORT PicRenderPolygon(PICOBJECT *node)
{
    SHORT n = node->poly.nPoints;
    if (n <= 0) return 0;
    PICPOINTF *p = TransformedPoints(node);
    if (p == nullptr) return 64;
    if (PicInsidePath()) {
        HGLOBAL h = HandOverPoints(node);
        // Inside an open path a closed shape is drawn at once, as a polyline.
        if (picState.bPathKind == PIC_OPEN_PATH) return PicWritePathPolyline(h, n);
        return PicAppendPathFigure(h, n);
    }
    SHORT rc = PicUsePen(node);
    if (rc == 0) rc = PicUseBrush(node->poly.fillColor, node->poly.fillFlags, node);
    if (rc == 0) rc = PutPolyRecord(META_POLYGON, p, n);
    Release(node->poly.hPoints);
    node->poly.hPoints = nullptr;
    return rc;
}

SHORT PicAppendPathPoints(HGLOBAL hPoints, SHORT count)
{
    PICTRANSFORM *level = Innermost();
    SHORT rc;
    // Without a level the points have nowhere to go.
    PICPOINTF *add = LockHandedPoints(hPoints, level != nullptr ? count : SHORT{0}, rc);
    if (add == nullptr) return rc;
    if (level->hCollected == nullptr) {
        GlobalUnlock(hPoints);
        level->hCollected = hPoints;
        level->nCollected = count;
        return 0;
    }
    SHORT had = level->nCollected;
    PICPOINTF *old = PicLockPoints(level->hCollected, had);
    HGLOBAL hNew = nullptr;
    if (old == nullptr || static_cast<int>(had) + count > PIC_MAXPOINTS ||
        (hNew = PicNewPoints(static_cast<SHORT>(had + count))) == nullptr) {
        rc = 64;
    } else {
        PICPOINTF *dst = static_cast<PICPOINTF *>(GlobalLock(hNew));
        std::memcpy(dst, old, sizeof(PICPOINTF) * had);
        std::memcpy(dst + had, add, sizeof(PICPOINTF) * count);
        GlobalUnlock(hNew);
    }
    Release(hPoints);
    if (old != nullptr) GlobalUnlock(level->hCollected);
    if (rc == 0) {
        FreeGlobalBlock(level->hCollected);
        level->hCollected = hNew;
        level->nCollected = static_cast<SHORT>(had + count);
    }
    return rc;
}

SHORT PicAppendPathFigure(HGLOBAL hPoints, SHORT count)
{
    PICWRITERSTATE &ps = picState;
    SHORT rc;
    PICPOINTF *add = LockHandedPoints(hPoints, count, rc);
    if (add == nullptr) return rc;
    SHORT had = ps.hFigurePoints != nullptr ? ps.nFigurePoints : 0;
    SHORT figures = ps.hFigureCounts != nullptr ? ps.nFigures : 0;
    PICPOINTF *old = had > 0 ? PicLockPoints(ps.hFigurePoints, had) : nullptr;
    SHORT *oldCounts = figures > 0 ? static_cast<SHORT *>(GlobalLock(ps.hFigureCounts)) : nullptr;
    HGLOBAL hNew = nullptr, hCounts = nullptr;
    int total = had + count + 1;
    if ((had > 0 && old == nullptr) || (figures > 0 && (oldCounts == nullptr ||
                                                        GlobalSize(ps.hFigureCounts) < 2u * figures)) ||
        total > PIC_MAXPOINTS || figures >= PIC_MAXPOINTS || (hNew = PicNewPoints(static_cast<SHORT>(total))) == nullptr ||
        (hCounts = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 2u * (figures + 1))) == nullptr) {
        rc = 64;
        FreeGlobalBlock(hNew);
    } else {
        PICPOINTF *dst = static_cast<PICPOINTF *>(GlobalLock(hNew));
        if (had > 0) std::memcpy(dst, old, sizeof(PICPOINTF) * had);
        std::memcpy(dst + had, add, sizeof(PICPOINTF) * count);
        dst[had + count] = add[0];  // the closing point
        GlobalUnlock(hNew);
        SHORT *counts = static_cast<SHORT *>(GlobalLock(hCounts));
        if (figures > 0) std::memcpy(counts, oldCounts, 2u * figures);
        counts[figures] = static_cast<SHORT>(count + 1);
        GlobalUnlock(hCounts);
    }
    Release(hPoints);
    if (old != nullptr) GlobalUnlock(ps.hFigurePoints);
    if (oldCounts != nullptr) GlobalUnlock(ps.hFigureCounts);
    if (rc == 0) {
        FreeGlobalBlock(ps.hFigurePoints);
        FreeGlobalBlock(ps.hFigureCounts);
        ps.hFigurePoints = hNew;
        ps.nFigurePoints = static_cast<SHORT>(total);
        ps.hFigureCounts = hCounts;
        ps.nFigures = static_cast<SHORT>(figures + 1);
    }
    return rc;
}

// No pen is chosen here: the path's pen, made current when it opened, draws.
SHORT PicWritePathPolyline(HGLOBAL hPoints, SHORT count)
{
    SHORT rc;
    PICPOINTF *p = LockHandedPoints(hPoints, count, rc);
    if (p == nullptr) return rc;
    rc = PutPolyRecord(META_POLYLINE, p, count);
    Release(hPoints);
    return rc;
}

SHORT PicWritePathPolyPolygon(PICOBJECT *path)
{
    PICWRITERSTATE &ps = picState;
    SHORT rc = 0;
    SHORT figures = ps.nFigures, total = ps.nFigurePoints;
    if (ps.hFigurePoints != nullptr && ps.hFigureCounts != nullptr && figures > 0 && total > 0) {
        PICPOINTF *p = PicLockPoints(ps.hFigurePoints, total);
        const SHORT *counts = GlobalSize(ps.hFigureCounts) >= 2u * figures
                                  ? static_cast<const SHORT *>(GlobalLock(ps.hFigureCounts))
                                  : nullptr;
        if (p == nullptr || counts == nullptr) {
            rc = 64;
        } else if (figures == 1) {
            rc = PutPolyRecord(path != nullptr && path->kind == PIC_OPEN_PATH ? META_POLYLINE : META_POLYGON, p,
                               total);
        } else {
            rc = WMFSetPolyFillMode(1);
            if (rc == 0)
                rc = WMFWriteRecordHead(4 + static_cast<DWORD>(figures) + 2 * static_cast<DWORD>(total),
                                        META_POLYPOLYGON);
            if (rc == 0) rc = WMFPutWord(static_cast<WORD>(figures));
            for (SHORT i = 0; rc == 0 && i < figures; i++) rc = WMFPutWord(static_cast<WORD>(counts[i]));
            if (rc == 0) rc = PutPoints(p, total);
        }
        if (p != nullptr) GlobalUnlock(ps.hFigurePoints);
        if (counts != nullptr) GlobalUnlock(ps.hFigureCounts);
    }
    ClearFigures();
    return rc;
}

SHORT PicRenderClip(PICOBJECT *node)
{
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_ESCAPE), META_ESCAPE)) return rc;
    if (SHORT rc = WMFPutWord(MFCOMMENT)) return rc;
    if (SHORT rc = WMFPutWord(8)) return rc;
    for (FLOAT v : {node->rcBox.left, node->rcBox.top, node->rcBox.right, node->rcBox.bottom}) {
        if (SHORT rc = WMFPutWord(static_cast<WORD>(PicFloatToShort(v)))) return rc;
    }
    return 0;
}

// After a path's children: the collected points end as the outermost path's
// kind says (a polyline now, or one more figure of a closed path), and the
// path's level is popped. The first failure is the result.
SHORT PicClosePath(void)
{
    PICWRITERSTATE &ps = picState;
    PICTRANSFORM *level = Innermost();
    SHORT n = 0;
    HGLOBAL h = level != nullptr ? TakeCollected(level, n) : nullptr;
    SHORT rc = 0;
    if (ps.bPathKind == PIC_OPEN_PATH) {
        if (ps.nPathDepth >= 0)
            rc = PicWritePathPolyline(h, n);
        else
            FreeGlobalBlock(h);
        if (ps.nPathDepth == 0) ps.bPathKind = PIC_NOPATH;
    } else if (ps.bPathKind == PIC_CLOSED_PATH) {
        if (ps.nPathDepth > 0) {
            rc = PicAppendPathFigure(h, n);
        } else if (ps.nPathDepth == 0) {
            rc = PicAppendPathFigure(h, n);
            SHORT rc2 = PicWritePathPolyPolygon(level != nullptr ? level->node : nullptr);
            if (rc == 0) rc = rc2;
            ps.bPathKind = PIC_NOPATH;
        } else {
            FreeGlobalBlock(h);
        }
    } else {
        FreeGlobalBlock(h);
    }
    if (ps.nPathDepth >= 0) {
        PicPopTransform();
        ps.nPathDepth--;
    }
    return rc;
}

// After a composite's children: points its level collected inside a path are
// handed to the enclosing level, so the path ends with them.
SHORT PicCloseComposite(void)
{
    PICTRANSFORM *level = Innermost();
    if (level == nullptr) return 0;
    SHORT n;
    HGLOBAL h = TakeCollected(level, n);
    PicPopTransform();
    if (h == nullptr) return 0;
    if (PicInsidePath() && Innermost() != nullptr) return PicAppendPathPoints(h, n);
    FreeGlobalBlock(h);
    return 0;
}
