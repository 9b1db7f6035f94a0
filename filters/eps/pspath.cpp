// Path construction, painting and clipping into the display list.
//
// There is no abstract path: every segment becomes a display-list node at
// once, linked at the end of the list with a null pen and no fill. Closing a
// subpath merges its lines and curves into one polygon node. Painting gives
// the current path's nodes (those after paintBase) a fill or a pen; clip
// throws them away. Coordinates in nodes are device units, placed with the
// first-generation writer's helpers.
#include <cmath>
#include <cstring>

#include "eps.h"

namespace {

bool IsNumber(const PSOBJECT &o) { return o.type == PS_INTEGER || o.type == PS_REAL; }
FLOAT AsFloat(const PSOBJECT &o) { return o.type == PS_REAL ? o.f : static_cast<FLOAT>(o.l); }
// Operands read without a type check: anything but a number is 0.
FLOAT Loose(const PSOBJECT &o) { return IsNumber(o) ? AsFloat(o) : 0.0f; }

// PS_NOPOINT in a coordinate means that no point is set. This test reads x alone, whereas
// NoPointAtAll wants both coordinates unset.
bool NoSubpath() { return gs.subpathStart[0] == PS_NOPOINT; }
bool NoPointAtAll() { return gs.subpathStart[0] == PS_NOPOINT && gs.subpathStart[1] == PS_NOPOINT; }

PICOBJECT *NewEPSDrawNode(BYTE kind)
{
    PICOBJECT *n = PicNewObject(kind);
    if (n == nullptr) return nullptr;
    // The line width is scaled to device units, with 0.5 added so that it rounds to the nearest:
    // 2.6 becomes 3. The node is not in the list yet, so until Link is called the caller must free
    // it on failure.
    SHORT w = TruncShort(static_cast<double>(ps.DeviceScale) * gs.lineWidth + 0.5);
    n->penWidth = n->penWidthY = w;
    n->penColor = gs.colorRef;
    return n;
}

void Link(PICOBJECT *n)
{
    // The display list takes over the node here. Its rcBox must already be filled in, since the
    // picture's extents are updated from the node, and psPath.lastNode must be the true end of the
    // list, or the nodes behind it would be cut off.
    UpdatePictureExtents(n);
    n->lpNext = nullptr;
    psPath.lastNode->lpNext = n;
    psPath.lastNode = n;
}

void BoxOfPoints(PICOBJECT *n, const PICPOINTF *pts, LONG count)
{
    PICRECTF &b = n->rcBox;
    // The first point seeds the box, so count must be at least 1.
    b.left = b.right = pts[0].x;
    b.top = b.bottom = pts[0].y;
    for (LONG i = 1; i < count; i++) {
        if (pts[i].x < b.left) b.left = pts[i].x;
        if (pts[i].x > b.right) b.right = pts[i].x;
        if (pts[i].y < b.top) b.top = pts[i].y;
        if (pts[i].y > b.bottom) b.bottom = pts[i].y;
    }
}

void Union(PICRECTF &into, const PICRECTF &b, bool first)
{
    // The first box is copied, not merged, because the zero rectangle callers start with would
    // pull the result to the origin: a box from 10 to 20 would become 0 to 20.
    if (first) {
        into = b;
        return;
    }
    if (b.left < into.left) into.left = b.left;
    if (b.top < into.top) into.top = b.top;
    if (b.right > into.right) into.right = b.right;
    if (b.bottom > into.bottom) into.bottom = b.bottom;
}

PICRECTF ChainBox(const PICOBJECT *q)
{
    PICRECTF r{0, 0, 0, 0};
    for (bool first = true; q != nullptr; q = q->lpNext, first = false) Union(r, q->rcBox, first);
    return r;
}

short AddLine(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, BYTE style)
{
    PICOBJECT *n = NewEPSDrawNode(PIC_LINE);
    if (n == nullptr) return 64;
    n->style = style;
    n->line.ptStart = {x0, y0};
    n->line.ptEnd = {x1, y1};
    PICPOINTF pts[2] = {{x0, y0}, {x1, y1}};
    // The box is taken while the points are still plain device coordinates, and placing follows.
    // Code that reads the ends back later goes through Absolute, which adds the node's origin.
    BoxOfPoints(n, pts, 2);
    PicPlaceLine(n);
    Link(n);
    return 0;
}

// A byte copy of a node, linked at the end; the original gives up the blocks
// and children it owned, so that releasing it frees nothing twice.
short CopyOver(PICOBJECT *p)
{
    PICOBJECT *c = PicNewObject(p->kind);
    if (c == nullptr) return 64;
    *c = *p;
    // The kind-dependent part lies between hData's neighbours and the
    // pattern colour.
    BYTE *part = reinterpret_cast<BYTE *>(&p->shape);
    // The copy now owns the blocks and children, so the original's kind-dependent part is wiped.
    // The length comes from the addresses of two fields, so shape must stay ahead of patternColor
    // in the structure, and lpNext must stay outside that range because MergeSubpath still follows
    // it from the original.
    std::memset(part, 0, static_cast<size_t>(reinterpret_cast<BYTE *>(&p->patternColor) - part));
    p->hData = nullptr;
    psPath.lastNode->lpNext = c;
    c->lpNext = nullptr;
    psPath.lastNode = c;
    return 0;
}

// A node's point i in device units.
PICPOINTF Absolute(const PICOBJECT *n, const PICPOINTF &p) { return {n->xOrg + p.x, n->yOrg + p.y}; }

short MergeSubpath(PICOBJECT *first)
{
    PSPATH &pp = psPath;
    // The list is cut after pathStart and the subpath is rebuilt behind it. The old nodes,
    // reachable only through first, remain the caller's to free, whether this succeeds or fails.
    pp.lastNode = pp.pathStart;
    pp.pathStart->lpNext = nullptr;
    short rc = 0;
    LONG count = 0;
    PICOBJECT *p = first;
    while (p != nullptr && rc == 0) {
        count++;
        if (p->kind == PIC_LINE || p->kind == PIC_POLYLINE) {
            // A line counts for its start point only, as its end is where the next segment starts;
            // the initial 1 covers the end of the last line. Three lines in a row therefore need 4
            // points.
            LONG k = 1;
            PICOBJECT *end = p;
            for (PICOBJECT *q = p; q != nullptr && (q->kind == PIC_LINE || q->kind == PIC_POLYLINE); q = q->lpNext) {
                k += q->kind == PIC_LINE ? 1 : q->poly.nPoints;
                end = q;
            }
            // Checked before k is cast to SHORT for the allocation below.
            if (k > PIC_MAXPOINTS) return PSE_LIMIT;
            PICOBJECT *n = NewEPSDrawNode(PIC_POLYLINE);
            if (n == nullptr) return 64;
            HGLOBAL h = PicNewPoints(static_cast<SHORT>(k));
            PICPOINTF *pts = h != nullptr ? PicLockPoints(h, static_cast<SHORT>(k)) : nullptr;
            if (pts == nullptr) {
                if (h != nullptr) FreeGlobalBlock(h);
                PicFreeObjectList(n);
                return 64;
            }
            LONG added = 0;
            PICOBJECT *q = p;
            while (true) {
                if (q->kind == PIC_LINE) {
                    // For lines A-B, B-C and C-D this adds A, B and C; the end point D is added
                    // after the loop.
                    pts[added++] = Absolute(q, q->line.ptStart);
                } else if (q->poly.hPoints != nullptr) {
                    PICPOINTF *src = PicLockPoints(q->poly.hPoints, q->poly.nPoints);
                    if (src != nullptr) {
                        for (SHORT i = 0; i < q->poly.nPoints && added < k; i++) pts[added++] = Absolute(q, src[i]);
                        GlobalUnlock(q->poly.hPoints);
                    }
                    // The points have been copied, so the block is released now and the handle
                    // cleared. The caller frees these old nodes later and must not find the block
                    // again.
                    FreeGlobalBlock(q->poly.hPoints);
                    q->poly.hPoints = nullptr;
                }
                if (q == end) break;
                q = q->lpNext;
            }
            // Only a run that ends in a line still lacks its last point; a polyline has brought
            // its own.
            if (end->kind == PIC_LINE && added < k) pts[added++] = Absolute(end, end->line.ptEnd);
            n->style = 5;
            n->poly.hPoints = h;
            // The count is what was really stored, which can be less than k: a run that ends in a
            // polyline leaves one slot unused.
            n->poly.nPoints = static_cast<SHORT>(added);
            n->poly.fillColor = gs.colorRef;
            // The box needs absolute coordinates, so it is computed before PicPlacePoints, and an
            // empty run is skipped because BoxOfPoints reads the first point unconditionally.
            if (added > 0) BoxOfPoints(n, pts, added);
            PicPlacePoints(pts, static_cast<SHORT>(added), n);
            GlobalUnlock(h);
            Link(n);
            // The whole run became one node, so the walk goes on behind its last member.
            p = end->lpNext;
            continue;
        }
        rc = CopyOver(p);
        p = p->lpNext;
    }
    if (rc != 0) return rc;
    // When the subpath leaves more than one node, they become the children of one group. Line,
    // line, arc, line, for example, turns into polyline, arc, polyline, and these three are
    // wrapped so that painting can treat them as one shape.
    if (count > 1 && pp.lastNode != pp.pathStart->lpNext) {
        PICOBJECT *g = NewEPSDrawNode(PIC_OPEN_PATH);
        if (g == nullptr) return 64;
        g->style = 5;
        g->path.fillColor = gs.colorRef;
        g->path.lpChild = pp.pathStart->lpNext;
        g->rcBox = ChainBox(g->path.lpChild);
        pp.pathStart->lpNext = g;
        pp.pathGroup = g;
        pp.lastNode = g;
    }
    // The next subpath is built behind this node, so a later merge does not touch what is
    // finished.
    pp.pathStart = pp.lastNode;
    return 0;
}

short ClosePath(bool implicit)
{
    PSPATH &pp = psPath;
    // Nothing was drawn since the last move, so there is nothing to merge, and the current point
    // stays set.
    if (pp.pathElementCount == 0) return 0;
    // This is a close that follows an explicit close with no new point between them. It adds no
    // segment; it gathers the nodes of the current path into one group, or widens the box of the
    // group that already exists.
    if (NoPointAtAll() && gs.pathState == 6) {
        if (pp.pathGroup == nullptr) {
            if (pp.paintBase->lpNext == pp.pathStart && pp.pathStart != pp.head) {
                PICOBJECT *x = PicNewObject(pp.pathStart->kind);
                if (x == nullptr) return 64;
                *x = *pp.pathStart;
                PICOBJECT *g = pp.pathStart;
                // The first node of the path is turned into the group in place, so
                // paintBase->lpNext need not change. Its contents, including the link to the nodes
                // behind it, were copied to x beforehand, and clearing it here leaves x as their
                // sole owner.
                std::memset(static_cast<void *>(g), 0, sizeof *g);
                g->kind = PIC_OPEN_PATH;
                g->style = 5;
                g->penColor = gs.colorRef;
                g->path.fillColor = gs.colorRef;
                g->path.lpChild = x;
                g->rcBox = ChainBox(x);
                pp.pathGroup = g;
                // Both pointers now lie inside the group, so nodes linked from here on become
                // further children behind x.
                pp.lastNode = pp.pathStart = x;
                while (pp.lastNode->lpNext != nullptr) pp.lastNode = pp.lastNode->lpNext;
            } else {
                PICOBJECT *q = pp.paintBase->lpNext;
                if (q == nullptr) return 0;
                PICOBJECT *g = NewEPSDrawNode(PIC_OPEN_PATH);
                if (g == nullptr) return 64;
                g->style = 5;
                g->path.fillColor = gs.colorRef;
                g->path.lpChild = q;
                g->rcBox = ChainBox(q);
                // All nodes after paintBase are now children of g, which takes their place in the
                // list.
                pp.paintBase->lpNext = g;
                pp.pathGroup = pp.lastNode = pp.pathStart = g;
            }
        } else {
            Union(pp.pathGroup->rcBox, pp.lastNode->rcBox, false);
        }
        pp.pathElementCount = 0;
        return 0;
    }
    // An explicit close draws the line back to the start unless the current point is already
    // there. After (0,0), (10,0), (10,10) it adds the line from (10,10) to (0,0), and the merge
    // makes a polyline of 4 points. An implicit close, from a move or a fill, adds no line.
    if (!implicit && (gs.devicePoint[0] != gs.subpathStart[0] || gs.devicePoint[1] != gs.subpathStart[1])) {
        pp.pathElementCount++;
        short rc = AddLine(gs.devicePoint[0], gs.devicePoint[1], gs.subpathStart[0], gs.subpathStart[1], 6);
        if (rc != 0) return rc;
    }
    if (NoPointAtAll() && (gs.pathState == 6 || gs.pathState == 7)) return 0;
    // With all three points unset, a following lineto or curveto fails with PSE_NOPOINT until a
    // moveto or an arc sets a start. State 6 records an explicit close and 7 an implicit one; both
    // tell the other operators that no subpath is waiting to be merged.
    gs.userPoint[0] = gs.userPoint[1] = PS_NOPOINT;
    gs.subpathStart[0] = gs.subpathStart[1] = PS_NOPOINT;
    gs.devicePoint[0] = gs.devicePoint[1] = PS_NOPOINT;
    gs.pathState = implicit ? 7 : 6;
    // Taken before the merge, which cuts this chain off the list. The old nodes are freed below
    // even if the merge failed; what was moved into new nodes has been cleared from them.
    PICOBJECT *first = pp.pathStart->lpNext;
    short rc = MergeSubpath(first);
    if (first != nullptr) PicFreeObjectList(first);
    return rc;
}

void NewPath()
{
    gs.subpathStart[0] = gs.subpathStart[1] = PS_NOPOINT;
    gs.subpathFlag = 5;
    // Only the start of the subpath moves; paintBase stays. Fill and stroke end with this
    // function, so a stroke right after a fill still finds the nodes that were filled.
    psPath.pathStart = psPath.lastNode;
    psPath.pathElementCount = 0;
}

void StartNewPath();

// The point a user-space offset from the current point reaches: in device
// units, from the device point (so a matrix changed since the point was set
// moves nothing already placed), and in the current user space.
void Offset(FLOAT dx, FLOAT dy, FLOAT *ux, FLOAT *uy, FLOAT *X, FLOAT *Y)
{
    const FLOAT *m = gs.ctm;
    FLOAT scale = static_cast<FLOAT>(ps.DeviceScale);
    // Without a device point there is nothing to add to, so the sum is made in user space and
    // transformed as a whole.
    if (gs.devicePoint[0] == PS_NOPOINT && gs.devicePoint[1] == PS_NOPOINT) {
        *ux = gs.userPoint[0] + dx;
        *uy = gs.userPoint[1] + dy;
        TransformPSPoint(*ux, *uy, X, Y);
        return;
    }
    *X = gs.devicePoint[0] + (m[0] * dx + m[2] * dy) * scale;
    *Y = gs.devicePoint[1] + (m[1] * dx + m[3] * dy) * scale;
    // The user point is found by inverting the matrix. With matrix 2 0 0 2 4 0, scale 1, device
    // point (10,10) and offset (5,0), the new device point is (20,10); less the translation that
    // is (16,10), which gives the user point (8,5). A determinant of 0 has no inverse, so the
    // offset is simply added to the old user point.
    FLOAT det = m[0] * m[3] - m[1] * m[2];
    if (det == 0.0f) {
        *ux = gs.userPoint[0] + dx;
        *uy = gs.userPoint[1] + dy;
        return;
    }
    FLOAT x = *X / scale - m[4], y = *Y / scale - m[5];
    *ux = (m[3] * x - m[2] * y) / det;
    *uy = (m[0] * y - m[1] * x) / det;
}

short Budget(LONG add)
{
    // The count grows before the test and stays raised when the limit is reported. It starts again
    // at 0 with a move, a new path or a paint.
    psPath.pathElementCount += add;
    if (psPath.pathElementCount > PIC_MAXPOINTS) return PSE_LIMIT;
    return 0;
}

}  // namespace

namespace {

// The nodes made from now on belong to a new path: a later paint takes in
// neither an abandoned path (it stays in the list, invisible) nor one that
// was painted already (it keeps its colours).
void StartNewPath()
{
    psPath.paintBase = psPath.lastNode;
    psPath.pathGroup = nullptr;
    psPath.paintedMark = nullptr;
}

}  // namespace

short op_newpath()
{
    StartNewPath();
    NewPath();
    return 0;
}

short op_moveto()
{
    if (gs.pathState != 6 && gs.pathState != 7) {
        // An open subpath is merged first, while pathStart still marks its beginning. This happens
        // even if the operands turn out to be missing.
        short rc = ClosePath(true);
        if (rc != 0) return rc;
    }
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    // Copied by value, since the stack slots are given up before the types are checked.
    PSOBJECT x = PsTop(1), y = PsTop(0);
    PsPop(2);
    if (!IsNumber(x) || !IsNumber(y)) return PSE_TYPE;
    gs.userPoint[0] = AsFloat(x);
    gs.userPoint[1] = AsFloat(y);
    gs.pathState = 1;
    TransformPSPoint(gs.userPoint[0], gs.userPoint[1], &gs.subpathStart[0], &gs.subpathStart[1]);
    gs.subpathFlag = 1;
    gs.devicePoint[0] = gs.subpathStart[0];
    gs.devicePoint[1] = gs.subpathStart[1];
    SetPicturePoint();
    psPath.pathStart = psPath.lastNode;
    psPath.pathElementCount = 0;
    // The last path has been painted, so this move begins a new one: paintBase moves behind the
    // painted nodes. Otherwise the next fill would recolour them.
    if (psPath.paintedMark != nullptr) {
        psPath.pathGroup = nullptr;
        psPath.paintedMark = nullptr;
        psPath.paintBase = psPath.lastNode;
    }
    return 0;
}

short op_rmoveto()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT dx = PsTop(1), dy = PsTop(0);
    PsPop(2);
    if (gs.userPoint[0] == PS_NOPOINT && gs.userPoint[1] == PS_NOPOINT) return PSE_NOPOINT;
    if (!IsNumber(dx) || !IsNumber(dy)) return PSE_TYPE;
    FLOAT ux, uy, X, Y;
    // The target must be computed before ClosePath, which unsets the current point that the offset
    // starts from.
    Offset(AsFloat(dx), AsFloat(dy), &ux, &uy, &X, &Y);
    // The move starts a new subpath, as moveto does: the segments before it
    // and after it are not joined.
    if (gs.pathState != 6 && gs.pathState != 7) {
        short rc = ClosePath(true);
        if (rc != 0) return rc;
        psPath.pathStart = psPath.lastNode;
    }
    gs.userPoint[0] = ux;
    gs.userPoint[1] = uy;
    gs.subpathStart[0] = X;
    gs.subpathStart[1] = Y;
    gs.subpathFlag = 1;
    gs.devicePoint[0] = gs.subpathStart[0];
    gs.devicePoint[1] = gs.subpathStart[1];
    SetPicturePoint();
    gs.pathState = 1;
    psPath.pathElementCount = 0;
    if (psPath.paintedMark != nullptr) {
        psPath.pathGroup = nullptr;
        psPath.paintedMark = nullptr;
        psPath.paintBase = psPath.lastNode;
    }
    return 0;
}

namespace {

short LineTo(bool relative)
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (NoSubpath()) return PSE_NOPOINT;
    PSOBJECT x = PsTop(1), y = PsTop(0);
    if (!IsNumber(x) || !IsNumber(y)) {
        PsPop(2);
        return PSE_TYPE;
    }
    short rc = Budget(1);
    if (rc != 0) return rc;
    FLOAT ux = AsFloat(x), uy = AsFloat(y);
    // The first segment fixes the start of the subpath at the point it leaves from; an explicit
    // close draws back to it.
    if (psPath.pathElementCount == 1) {
        gs.subpathStart[0] = gs.devicePoint[0];
        gs.subpathStart[1] = gs.devicePoint[1];
    }
    FLOAT X, Y;
    if (relative)
        Offset(ux, uy, &ux, &uy, &X, &Y);
    else
        TransformPSPoint(ux, uy, &X, &Y);
    // The line starts at the old device point, so the current point is updated only afterwards.
    // The operands are popped last, and a limit or memory error leaves them on the stack.
    rc = AddLine(gs.devicePoint[0], gs.devicePoint[1], X, Y, 5);
    if (rc != 0) return rc;
    gs.userPoint[0] = ux;
    gs.userPoint[1] = uy;
    gs.devicePoint[0] = X;
    gs.devicePoint[1] = Y;
    SetPicturePoint();
    if (relative) gs.pathState = 1;
    PsPop(2);
    return 0;
}

void GetCurvePoints(const PICPOINTF *ctrl, PICPOINTF *out, int n, int m)
{
    // Evaluates a Bezier curve of degree d at m evenly spaced parameters. n may be at most 31, the
    // size of B, and m must be at least 2, because the step divides by m - 1.
    int d = n - 1;
    FLOAT B[31];
    B[0] = 1.0f;
    B[d] = 1.0f;
    // Fills B with the binomial coefficients: for d = 3 the loop sets 3 and 3 between the two
    // ones.
    for (int i = 0; i <= d - 2; i++) B[i + 1] = B[i] * static_cast<FLOAT>(d - i) / static_cast<FLOAT>(i + 1);
    FLOAT step = 1.0f / static_cast<FLOAT>(m - 1);
    for (int k = 0; k < m; k++) {
        FLOAT t = static_cast<FLOAT>(k) * step;
        FLOAT x, y, w;
        // The larger of t and 1 - t is factored out, so the ratio r stays at or below 1 and
        // neither end of the curve divides by zero. The rest is a Horner sum. With x values 0, 0,
        // 10, 10 and t = 0.5, r is 1, the sum is 10 + 30 + 0 + 0 = 40, and w = 0.125 brings it to
        // 5.
        if (t <= 0.5f) {
            FLOAT s = 1.0f - t;
            w = std::pow(s, static_cast<FLOAT>(d));
            FLOAT r = t / s;
            x = ctrl[d].x;
            y = ctrl[d].y;
            for (int i = d - 1; i >= 0; i--) {
                x = ctrl[i].x * B[i] + r * x;
                y = ctrl[i].y * B[i] + r * y;
            }
        } else {
            w = std::pow(t, static_cast<FLOAT>(d));
            FLOAT r = (1.0f - t) / t;
            x = ctrl[0].x;
            y = ctrl[0].y;
            for (int i = 1; i <= d; i++) {
                x = ctrl[i].x * B[i] + r * x;
                y = ctrl[i].y * B[i] + r * y;
            }
        }
        out[k] = {w * x, w * y};
    }
}

short CurveTo(bool relative)
{
    if (CheckOperands(6)) return PSE_UNDERFLOW;
    if (NoSubpath()) {
        PsPop(6);
        return PSE_NOPOINT;
    }
    if (psPath.pathElementCount == 0) {
        gs.subpathStart[0] = gs.devicePoint[0];
        gs.subpathStart[1] = gs.devicePoint[1];
    }
    FLOAT u[6];
    // PsTop(5) is the deepest operand, so u holds them in the order they were pushed. Operands
    // that are not numbers count as 0 here and raise no type error.
    for (int i = 0; i < 6; i++) u[i] = Loose(PsTop(5 - i));
    PICPOINTF P[4];
    P[0] = {gs.devicePoint[0], gs.devicePoint[1]};
    // The current point is not changed inside this loop, so all three relative pairs are measured
    // from the start of the curve, not from one another.
    for (int i = 0; i < 3; i++) {
        if (relative)
            Offset(u[2 * i], u[2 * i + 1], &u[2 * i], &u[2 * i + 1], &P[i + 1].x, &P[i + 1].y);
        else
            TransformPSPoint(u[2 * i], u[2 * i + 1], &P[i + 1].x, &P[i + 1].y);
    }
    gs.userPoint[0] = u[4];
    gs.userPoint[1] = u[5];
    gs.devicePoint[0] = P[3].x;
    gs.devicePoint[1] = P[3].y;
    SetPicturePoint();
    int m;
    if (!relative) {
        // The number of points follows the size of the curve. An absolute curve takes half the
        // smaller of the x and y travel over the first two control legs, within 4 to 40: travel of
        // 50 and 30 gives 15 points. A relative curve takes the larger distance between its ends,
        // within 4 to 20: 12 by 7 gives 12.
        int sx = std::abs(TruncShort(P[1].x - P[0].x)) + std::abs(TruncShort(P[2].x - P[1].x));
        int sy = std::abs(TruncShort(P[1].y - P[0].y)) + std::abs(TruncShort(P[2].y - P[1].y));
        m = (sx < sy ? sx : sy) / 2;
        m = m < 4 ? 4 : m > 40 ? 40 : m;
    } else {
        int dx = std::abs(TruncShort(P[3].x - P[0].x)), dy = std::abs(TruncShort(P[3].y - P[0].y));
        m = dx > dy ? dx : dy;
        m = m < 4 ? 4 : m > 20 ? 20 : m;
    }
    PsPop(6);
    // A curve is charged with all its points, not as one element. By now the operands are popped
    // and the current point has moved, and an error does not undo either.
    short rc = Budget(m);
    if (rc != 0) return rc;
    PICOBJECT *n = NewEPSDrawNode(PIC_POLYLINE);
    if (n == nullptr) return 64;
    HGLOBAL h = PicNewPoints(static_cast<SHORT>(m + 1));
    PICPOINTF *pts = h != nullptr ? PicLockPoints(h, static_cast<SHORT>(m + 1)) : nullptr;
    if (pts == nullptr) {
        if (h != nullptr) FreeGlobalBlock(h);
        PicFreeObjectList(n);
        return 64;
    }
    n->style = relative ? 5 : 0;
    n->poly.hPoints = h;
    n->poly.nPoints = static_cast<SHORT>(m);
    n->poly.fillColor = gs.colorRef;
    GetCurvePoints(P, pts, 4, m);
    // The box is read from the points while they are still absolute, before PicPlacePoints handles
    // them.
    BoxOfPoints(n, pts, m);
    PicPlacePoints(pts, static_cast<SHORT>(m), n);
    GlobalUnlock(h);
    Link(n);
    return 0;
}

}  // namespace

short op_lineto() { return LineTo(false); }
short op_rlineto() { return LineTo(true); }
short op_curveto() { return CurveTo(false); }
short op_rcurveto() { return CurveTo(true); }

namespace {

constexpr double kPi = 3.141596;

// arc, and arcn through it: the node made (null when none), or the error.
short Arc(PICOBJECT **made)
{
    *made = nullptr;
    if (CheckOperands(5)) return PSE_UNDERFLOW;
    for (int i = 0; i < 5; i++)
        if (!IsNumber(PsTop(i))) {
            PsPop(5);
            return PSE_TYPE;
        }
    FLOAT x = AsFloat(PsTop(4)), y = AsFloat(PsTop(3)), r = AsFloat(PsTop(2));
    FLOAT angle1 = AsFloat(PsTop(1)), angle2 = AsFloat(PsTop(0));
    PsPop(5);
    FLOAT a1 = static_cast<FLOAT>(angle1 * kPi / 180.0);
    FLOAT sx = static_cast<FLOAT>(x + r * std::cos(static_cast<double>(a1)));
    FLOAT sy = static_cast<FLOAT>(y + r * std::sin(static_cast<double>(a1)));
    gs.userPoint[0] = sx;
    gs.userPoint[1] = sy;
    FLOAT SX, SY;
    TransformPSPoint(sx, sy, &SX, &SY);
    // With no point set, the arc's start becomes both the current point and the start of the
    // subpath. After a paint it also starts a new path, so the painted nodes keep their look.
    if (psPath.pathElementCount == 0 && NoPointAtAll()) {
        // The arc starts a subpath as moveto does.
        gs.subpathStart[0] = gs.devicePoint[0] = SX;
        gs.subpathStart[1] = gs.devicePoint[1] = SY;
        if (psPath.paintedMark != nullptr) StartNewPath();
    }
    short rc;
    // A line joins the current point to the start of the arc, unless the two differ by less than
    // one device unit in both directions: a gap of 0.6 draws nothing.
    if (TruncShort(gs.devicePoint[0] - SX) != 0 || TruncShort(gs.devicePoint[1] - SY) != 0) {
        if (NoSubpath()) return PSE_NOPOINT;
        rc = Budget(1);
        if (rc == 0) rc = AddLine(gs.devicePoint[0], gs.devicePoint[1], SX, SY, 5);
        if (rc != 0) return rc;
    }
    rc = Budget(1);
    if (rc != 0) return rc;
    PICPOINTF corners[4];
    // The corners of the square around the circle are transformed one by one, because a rotating
    // or mirroring matrix can change which of them is leftmost or topmost.
    TransformPSPoint(x - r, y - r, &corners[0].x, &corners[0].y);
    TransformPSPoint(x - r, y + r, &corners[1].x, &corners[1].y);
    TransformPSPoint(x + r, y + r, &corners[2].x, &corners[2].y);
    TransformPSPoint(x + r, y - r, &corners[3].x, &corners[3].y);
    // Angles such as 0 and 360, or 90 and 450, make an ellipse. The caller's pointer stays null in
    // that case, so op_arcn leaves the node's kind alone.
    bool full = angle2 - angle1 == 360.0f;
    PICOBJECT *n = NewEPSDrawNode(full ? PIC_ELLIPSE : PIC_ARC);
    if (n == nullptr) return 64;
    BoxOfPoints(n, corners, 4);
    if (full) {
        n->box.fillColor = gs.colorRef;
        n->box.rcFrame = n->rcBox;
        PicPlaceFrame(n);
    } else {
        FLOAT a2 = static_cast<FLOAT>(angle2 * kPi / 180.0);
        FLOAT ex = static_cast<FLOAT>(x + r * std::cos(static_cast<double>(a2)));
        FLOAT ey = static_cast<FLOAT>(y + r * std::sin(static_cast<double>(a2)));
        FLOAT EX, EY;
        TransformPSPoint(ex, ey, &EX, &EY);
        n->arc.ptStart = {SX, SY};
        n->arc.ptEnd = {EX, EY};
        n->arc.fillColor = gs.colorRef;
        n->arc.rcFrame = n->rcBox;
        // The current point moves to the end of the arc, so that the next segment continues from
        // there.
        gs.userPoint[0] = ex;
        gs.userPoint[1] = ey;
        gs.devicePoint[0] = EX;
        gs.devicePoint[1] = EY;
        SetPicturePoint();
        PicPlaceArc(n);
        *made = n;
    }
    Link(n);
    return 0;
}

}  // namespace

short op_arc()
{
    PICOBJECT *n;
    return Arc(&n);
}

short op_arcn()
{
    PICOBJECT *n;
    short rc = Arc(&n);
    // The node is already in the list, but its ends and box are the same for both directions, so
    // changing the kind is enough.
    if (rc == 0 && n != nullptr) n->kind = PIC_CLOCKWISE_ARC;
    return rc;
}

short op_arcto()
{
    if (CheckOperands(5)) return PSE_UNDERFLOW;
    if (NoSubpath()) {
        PsPop(1);
        return PSE_NOPOINT;
    }
    for (int i = 0; i < 5; i++)
        if (!IsNumber(PsTop(i))) {
            PsPop(1);
            return PSE_TYPE;
        }
    FLOAT x1 = AsFloat(PsTop(4)), y1 = AsFloat(PsTop(3)), x2 = AsFloat(PsTop(2)), y2 = AsFloat(PsTop(1));
    // Only the top operand is popped; the four coordinates read above stay on the stack.
    PsPop(1);
    FLOAT X1, Y1, X2, Y2;
    TransformPSPoint(x1, y1, &X1, &Y1);
    TransformPSPoint(x2, y2, &X2, &Y2);
    short rc;
    if (gs.subpathStart[0] != PS_NOPOINT && gs.subpathStart[1] != PS_NOPOINT) {
        rc = Budget(1);
        if (rc == 0) rc = AddLine(gs.devicePoint[0], gs.devicePoint[1], X1, Y1, 5);
        if (rc != 0) return rc;
    }
    rc = Budget(1);
    if (rc == 0) rc = AddLine(X1, Y1, X2, Y2, 5);
    if (rc != 0) return rc;
    gs.userPoint[0] = x2;
    gs.userPoint[1] = y2;
    gs.devicePoint[0] = X2;
    gs.devicePoint[1] = Y2;
    SetPicturePoint();
    return 0;
}

short op_closepath() { return ClosePath(false); }

short op_currentpoint()
{
    // Room for both values is checked first, so a full stack never receives half a point.
    if (CheckStackRoom(2)) return PSE_STACKFULL;
    PsPushReal(gs.userPoint[0]);
    return PsPushReal(gs.userPoint[1]);
}

short op_pathbbox()
{
    if (CheckStackRoom(4)) return PSE_STACKFULL;
    for (int i = 0; i < 4; i++) PsPushReal(ps.boundingBox[i]);
    return 0;
}

short op_charpath()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_BOOLEAN || PsTop(1).type != PS_STRING) {
        PsPop(2);
        return 0;
    }
    PSBLOCK *t = PsTop(1).h;
    // The new reference is taken before anything is released. The pop gives up the operand's own
    // reference, and the text held so far may be the same block.
    PsRef(t);
    if (gs.charpathText != nullptr) PsRelease(gs.charpathText);
    gs.charpathText = t;
    PsPop(2);
    return 0;
}

// ---------------------------------------------------------------- painting

namespace {

// The group of the current path, when it is the path's only node.
bool GroupAlone()
{
    const PSPATH &pp = psPath;
    return pp.pathGroup != nullptr && pp.paintBase->lpNext == pp.pathGroup && pp.pathGroup->lpNext == nullptr;
}

void FillKind(PICOBJECT *q)
{
    BYTE after;
    switch (q->kind) {
    case PIC_ARC: after = PIC_CHORD; break;
    case PIC_POLYGON: after = PIC_POLYGON; break;
    case PIC_POLYLINE: after = PIC_POLYGON; break;
    case PIC_ELLIPSE: after = PIC_ELLIPSE; break;
    case PIC_PIE: after = PIC_PIE; break;
    case PIC_CHORD: after = PIC_CHORD; break;
    case PIC_CLOSED_PATH: after = PIC_CLOSED_PATH; break;
    case PIC_OPEN_PATH: after = PIC_CLOSED_PATH; break;
    // Kinds not listed return without a fill. For the others an open shape becomes its closed
    // counterpart: an arc a chord, a polyline a polygon, an open group a closed one.
    default: return;
    }
    q->kind = after;
    q->shape.fillFlags = PIC_FILL_SOLID;
    q->shape.fillColor = gs.colorRef;
}

// A copy of a node with blocks of its own.
PICOBJECT *OwnCopy(const PICOBJECT *p, short *rc)
{
    *rc = 0;
    PICOBJECT *c = PicNewObject(p->kind);
    if (c == nullptr) {
        *rc = 64;
        return nullptr;
    }
    *c = *p;
    // The structure copy also took over the link and the hData handle of the original; both are
    // cleared so that freeing the copy cannot reach them.
    c->lpNext = nullptr;
    c->hData = nullptr;
    auto copyBlock = [&](HGLOBAL &h) {
        if (h == nullptr) return;
        HGLOBAL src = h;
        // The field is cleared before anything can fail, so if the allocation or a lock fails it
        // holds null and no longer names the original's block, which freeing the copy would
        // release.
        h = nullptr;
        DWORD size = GlobalSize(src);
        HGLOBAL n = GlobalAlloc(GHND, size);
        void *from = GlobalLock(src);
        void *to = n != nullptr ? GlobalLock(n) : nullptr;
        if (from == nullptr || to == nullptr) {
            if (from != nullptr) GlobalUnlock(src);
            if (n != nullptr) GlobalFree(n);
            *rc = 64;
            return;
        }
        std::memcpy(to, from, size);
        GlobalUnlock(src);
        GlobalUnlock(n);
        h = n;
    };
    switch (c->kind) {
    case PIC_POLYGON:
    case PIC_POLYLINE:
        // The copy serves as an outline to be stroked, so a filled polygon is turned back into a
        // polyline.
        if (c->kind == PIC_POLYGON) c->kind = PIC_POLYLINE;
        copyBlock(c->poly.hPoints);
        break;
    case PIC_LABEL:
        copyBlock(c->label.hText);
        if (*rc == 0) copyBlock(c->label.hFace);
        break;
    case PIC_CLOSED_PATH:
    case PIC_OPEN_PATH:
    case PIC_COMPOSITE:
        // A group is given a pen in place, never copied.
        c->path.lpChild = nullptr;
        break;
    default:
        break;
    }
    if (*rc != 0) {
        PicFreeObjectList(c);
        return nullptr;
    }
    return c;
}

void Pen(PICOBJECT *p)
{
    p->penColor = gs.colorRef;
    p->style = gs.dashCount != 0 ? 1 : 0;
}

}  // namespace

short op_fill()
{
    PSPATH &pp = psPath;
    short rc = 0;
    // A subpath still open is merged without a closing line; FillKind turns the open kinds into
    // closed ones.
    if (gs.pathState != 6 && gs.pathState != 7) rc = ClosePath(true);
    if (rc == 0) {
        if (GroupAlone()) {
            PICOBJECT *g = pp.pathGroup;
            g->kind = PIC_CLOSED_PATH;
            g->path.fillFlags = PIC_FILL_SOLID;
            g->path.fillColor = gs.colorRef;
            // The group is filled in place and remains the end of the list. A non-null paintedMark
            // tells the next moveto, rmoveto or arc to begin a new path.
            pp.pathStart = pp.lastNode = pp.paintedMark = g;
        } else if (pp.paintBase != nullptr && pp.paintBase->lpNext != nullptr) {
            PICOBJECT *q = pp.paintBase->lpNext;
            LONG count = 0;
            PICRECTF box{0, 0, 0, 0};
            for (PICOBJECT *p = q; p != nullptr; p = p->lpNext) {
                Union(box, p->rcBox, count == 0);
                count++;
                FillKind(p);
            }
            // Several nodes are put under one closed group, which takes its pen settings from the
            // first of them and the joint box gathered in the loop.
            if (count > 1) {
                PICOBJECT *g = NewEPSDrawNode(PIC_CLOSED_PATH);
                if (g == nullptr) {
                    rc = 64;
                } else {
                    g->style = q->style;
                    g->penColor = q->penColor;
                    g->path.fillFlags = PIC_FILL_SOLID;
                    g->path.fillColor = gs.colorRef;
                    g->path.lpChild = q;
                    g->rcBox = box;
                    pp.paintBase->lpNext = g;
                    pp.pathStart = pp.lastNode = g;
                }
            }
            // paintBase serves as a plain marker here: the code in this file only compares
            // paintedMark with null.
            if (rc == 0) pp.paintedMark = pp.paintBase;
        }
    }
    NewPath();
    return rc;
}

short op_stroke()
{
    PSPATH &pp = psPath;
    short rc = 0;
    if (!NoPointAtAll()) {
        // The open subpath is merged as it stands: no line is drawn back to its start, as
        // op_closepath would do.
        gs.subpathStart[0] = gs.subpathStart[1] = PS_NOPOINT;
        gs.pathState = 6;
        PICOBJECT *q = pp.pathStart->lpNext;
        if (q == nullptr) return 0;
        rc = MergeSubpath(q);
        // The merge rebuilt the subpath from new nodes, so the old chain is freed whatever its
        // result.
        PicFreeObjectList(q);
        if (rc != 0) {
            NewPath();
            return rc;
        }
    }
    if (GroupAlone()) {
        PICOBJECT *g = pp.pathGroup;
        g->style = 0;
        g->penColor = gs.colorRef;
        pp.lastNode = pp.pathStart = pp.paintedMark = g;
    } else if (pp.paintBase != nullptr && pp.paintBase->lpNext != nullptr) {
        // An empty path changes nothing.
        PICOBJECT *copies = nullptr, *tail = nullptr;
        for (PICOBJECT *p = pp.paintBase->lpNext; p != nullptr && rc == 0; p = p->lpNext) {
            // In states 6 and 7 the nodes get the pen directly. In any other state they keep their
            // look, and copies with blocks of their own carry the pen.
            if (gs.pathState == 6 || gs.pathState == 7) {
                Pen(p);
                continue;
            }
            PICOBJECT *c = OwnCopy(p, &rc);
            if (c == nullptr) break;
            Pen(c);
            if (tail == nullptr)
                copies = c;
            else
                tail->lpNext = c;
            tail = c;
        }
        // The copies are kept in a chain of their own until the walk is over. Appended at once,
        // they would be met by the same loop and copied again without end, and a failure halfway
        // would leave some of them in the picture.
        if (rc != 0) {
            PicFreeObjectList(copies);
        } else {
            if (copies != nullptr) {
                pp.lastNode->lpNext = copies;
                pp.lastNode = tail;
            }
            pp.paintedMark = pp.paintBase;
        }
    }
    NewPath();
    return rc;
}

short op_clip()
{
    PSPATH &pp = psPath;
    // A path already painted stays as it was painted.
    if (pp.paintedMark != nullptr) return 0;
    PICOBJECT *rest = pp.paintBase->lpNext;
    // The path is detached before it is freed, and the pointers below are then set back to
    // paintBase, since they may point at nodes that no longer exist.
    pp.paintBase->lpNext = nullptr;
    if (rest != nullptr) PicFreeObjectList(rest);
    pp.pathStart = pp.lastNode = pp.paintBase;
    pp.pathGroup = nullptr;
    // If the path began at the head, the list is now empty, so the box gathered from the discarded
    // nodes no longer counts.
    if (pp.paintBase == pp.head) psExtents.fHaveBox = false;
    return 0;
}
