// Rotation, composites and paths: the stacks their renderers push, the
// coordinate transforms the shape renderers call, and the collection of a
// Closed_path's children into one polygon.
#include <cmath>
#include <cstring>

#include "gen2.h"

namespace {

constexpr double kPi = 3.14159;

// The angle is in tenths of a degree, so 900 gives about 1.5708. It passes through FLOAT before
// widening, and the sines and cosines are taken from that rounded value.
double Radians(SHORT angle) { return static_cast<double>(static_cast<FLOAT>(angle / 1800.0 * kPi)); }

// The factor is the extent divided by the extent plus its change: 100 with a delta of 25 gives
// 0.8. A zero delta or zero sum gives 1, which also avoids a division by zero. Adding as int keeps
// two large SHORT values from wrapping.
FLOAT NodeScale(SHORT extent, SHORT delta)
{
    int sum = extent + delta;
    if (delta == 0 || sum == 0) return 1.0f;
    return static_cast<FLOAT>(extent) / static_cast<FLOAT>(sum);
}

// The scales are fixed at the moment of the push, so later changes to rcBox do not affect them.
// Angle and origin are read through the node pointer on each transform, so the node must outlive
// its stack entry.
G2STACKENTRY EntryOf(DRAWOBJECT *node)
{
    G2STACKENTRY e;
    e.node = node;
    e.xScale = NodeScale(static_cast<SHORT>(node->rcBox.right - node->rcBox.left), node->dxSize);
    e.yScale = NodeScale(static_cast<SHORT>(node->rcBox.bottom - node->rcBox.top), node->dySize);
    return e;
}

// Angles are taken in 0..3599: a negative angle turns the same way as its
// positive equivalent.
bool Turns(SHORT angle) { return G2NormalAngle(angle) > 0; }

// Both offsets are taken before p is overwritten, since each new coordinate needs both old ones.
// With y growing downwards a positive angle turns counter-clockwise: (60, 50) about (50, 50) by
// 900 lands on (50, 40).
void RotatePoint(G2POINT &p, SHORT angle, SHORT cx, SHORT cy)
{
    double a = Radians(G2NormalAngle(angle));
    FLOAT c = static_cast<FLOAT>(std::cos(a)), s = static_cast<FLOAT>(std::sin(a));
    double dx = p.x - cx, dy = p.y - cy;
    p.x = static_cast<SHORT>(G2Short(dx * c + dy * s) + cx);
    p.y = static_cast<SHORT>(G2Short(dy * c - dx * s) + cy);
}

bool QuarterTurns(SHORT angle) { return G2NormalAngle(angle) % 900 == 0; }

// The limits are collected afresh from the four turned corners because a turn can exchange edges;
// a half turn, for instance, puts the old right edge on the left.
void RotateRectAbout(G2RECT *r, SHORT angle, SHORT cx, SHORT cy)
{
    G2POINT c[4] = {{r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    for (G2POINT &p : c) RotatePoint(p, angle, cx, cy);
    G2RECT out = {c[0].x, c[0].y, c[0].x, c[0].y};
    for (const G2POINT &p : c) {
        if (p.x < out.left) out.left = p.x;
        if (p.x > out.right) out.right = p.x;
        if (p.y < out.top) out.top = p.y;
        if (p.y > out.bottom) out.bottom = p.y;
    }
    *r = out;
}

void ScalePoint(G2POINT &p, FLOAT xs, FLOAT ys, SHORT dx, SHORT dy)
{
    p.x = static_cast<SHORT>(G2Short(p.x * static_cast<double>(xs)) + dx);
    p.y = static_cast<SHORT>(G2Short(p.y * static_cast<double>(ys)) + dy);
}

void ScaleRect(G2RECT *r, FLOAT xs, FLOAT ys, SHORT dx, SHORT dy)
{
    G2POINT a = {r->left, r->top}, b = {r->right, r->bottom};
    ScalePoint(a, xs, ys, dx, dy);
    ScalePoint(b, xs, ys, dx, dy);
    *r = G2RECT{a.x, a.y, b.x, b.y};
}

// The steps every shape transform takes, with the callbacks that rotate and
// scale its own coordinates: its own angle, node scaling, then each open
// path and each open composite from the innermost outwards.
template <typename Rotate, typename Scale>
void ApplyTransforms(DRAWOBJECT *node, Rotate rotate, Scale scale)
{
    const G2WRITERSTATE &ws = g2State;
    // Rotation does not depend on fScaleNodes; only the scale-and-shift steps do. The flag passed
    // to rotate is true for the shape's own angle and false for a container's.
    if (Turns(node->nAngle)) rotate(node, true);
    if (ws.fScaleNodes) {
        G2STACKENTRY own = EntryOf(node);
        scale(own.xScale, own.yScale, node->xOrg, node->yOrg);
    }
    // The depth is the index of the top entry, not a count, so -1 means an empty stack and the
    // loop is skipped.
    for (SHORT i = ws.nPathDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.paths[i];
        if (Turns(e.node->nAngle)) rotate(e.node, false);
        if (ws.fScaleNodes) scale(e.xScale, e.yScale, e.node->xOrg, e.node->yOrg);
    }
    for (SHORT i = ws.nCompositeDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.composites[i];
        if (Turns(e.node->nAngle)) rotate(e.node, false);
        if (ws.fScaleNodes) scale(e.xScale, e.yScale, e.node->xOrg, e.node->yOrg);
    }
}

}  // namespace

// Each angle is tested by itself and not as a sum: a shape at 450 inside a path at 450 still
// counts as rotated, although together they make 900.
SHORT IsRotated(DRAWOBJECT *node)
{
    const G2WRITERSTATE &ws = g2State;
    if (!QuarterTurns(node->nAngle)) return 1;
    for (SHORT i = 0; i <= ws.nPathDepth; i++) {
        if (!QuarterTurns(ws.paths[i].node->nAngle)) return 1;
    }
    for (SHORT i = 0; i <= ws.nCompositeDepth; i++) {
        if (!QuarterTurns(ws.composites[i].node->nAngle)) return 1;
    }
    return 0;
}

// Searching from index 0 finds the outermost match first; path entries of other kinds are passed
// over.
DRAWOBJECT *OutermostClosedPath(void)
{
    for (SHORT i = 0; i <= g2State.nPathDepth; i++) {
        if (g2State.paths[i].node->bKind == DK_CLOSED_PATH) return g2State.paths[i].node;
    }
    return nullptr;
}

// The stacks hold G2_MAXDEPTH entries: a deeper container fails with 64.
SHORT RenderComposite(DRAWOBJECT *node)
{
    G2WRITERSTATE &ws = g2State;
    if (ws.nCompositeDepth + 1 >= G2_MAXDEPTH) return 64;
    ws.composites[++ws.nCompositeDepth] = EntryOf(node);
    return 0;
}

// A path is pushed whatever its kind, but only a Closed_path goes on to become the pending
// collector of points.
SHORT RenderPath(DRAWOBJECT *node)
{
    G2WRITERSTATE &ws = g2State;
    if (ws.nPathDepth + 1 >= G2_MAXDEPTH) return 64;
    ws.paths[++ws.nPathDepth] = EntryOf(node);
    if (node->bKind != DK_CLOSED_PATH) return 0;
    SHORT rc = 0;
    // An earlier pending path is drawn before lpPending is replaced, since this pointer is how its
    // points are reached. A failed flush is reported at the end, after the new path has already
    // become pending.
    if (ws.fPending && ws.lpPending != nullptr && ws.lpPending->poly.hPoints != nullptr) rc = FlushClosedPath(ws.lpPending);
    // The node must start without points, so that the first block AppendPathPoints receives is
    // adopted instead of being joined to old data.
    G2FreeBlock(node->poly.hPoints);
    node->poly.hPoints = nullptr;
    node->poly.nPoints = 0;
    ws.lpPending = node;
    ws.fPending = 1;
    return rc;
}

void TransformLine(DRAWOBJECT *node)
{
    G2POINT *s = &node->line.ptStart, *e = &node->line.ptEnd;
    ApplyTransforms(
        node,
        [&](DRAWOBJECT *angleNode, bool) {
            RotatePoint(*s, angleNode->nAngle, node->xCenter, node->yCenter);
            RotatePoint(*e, angleNode->nAngle, node->xCenter, node->yCenter);
        },
        [&](FLOAT xs, FLOAT ys, SHORT dx, SHORT dy) {
            ScalePoint(*s, xs, ys, dx, dy);
            ScalePoint(*e, xs, ys, dx, dy);
        });
}

void TransformArc(DRAWOBJECT *node)
{
    DRAWARC &a = node->arc;
    ApplyTransforms(
        node,
        [&](DRAWOBJECT *angleNode, bool) {
            // An upright frame cannot describe a tilted ellipse, and turning its corners would
            // only give a larger bounding box. For other angles the end points are left alone too,
            // so they stay in step with the frame.
            if (!QuarterTurns(angleNode->nAngle)) return;
            RotatePoint(a.ptStart, angleNode->nAngle, node->xCenter, node->yCenter);
            RotatePoint(a.ptEnd, angleNode->nAngle, node->xCenter, node->yCenter);
            RotateRectAbout(&a.rcFrame, angleNode->nAngle, node->xCenter, node->yCenter);
        },
        [&](FLOAT xs, FLOAT ys, SHORT dx, SHORT dy) {
            ScalePoint(a.ptStart, xs, ys, dx, dy);
            ScalePoint(a.ptEnd, xs, ys, dx, dy);
            ScaleRect(&a.rcFrame, xs, ys, dx, dy);
        });
}

// The rectangle is changed in place. A container whose angle is not a quarter turn adds no
// rotation here, but its scaling still applies.
void TransformRect(G2RECT *rect, DRAWOBJECT *node)
{
    ApplyTransforms(
        node,
        [&](DRAWOBJECT *angleNode, bool) {
            if (!QuarterTurns(angleNode->nAngle)) return;
            RotateRectAbout(rect, angleNode->nAngle, angleNode->xCenter, angleNode->yCenter);
        },
        [&](FLOAT xs, FLOAT ys, SHORT dx, SHORT dy) { ScaleRect(rect, xs, ys, dx, dy); });
}

// Vertices can take a turn of arbitrary size, so there is no quarter-turn test as for rectangles.
// One step is finished for the whole array before the next begins.
void TransformPoints(G2POINT *points, SHORT count, DRAWOBJECT *node)
{
    ApplyTransforms(
        node,
        [&](DRAWOBJECT *angleNode, bool) {
            for (SHORT i = 0; i < count; i++) RotatePoint(points[i], angleNode->nAngle, angleNode->xCenter, angleNode->yCenter);
        },
        [&](FLOAT xs, FLOAT ys, SHORT dx, SHORT dy) {
            for (SHORT i = 0; i < count; i++) ScalePoint(points[i], xs, ys, dx, dy);
        });
}

// The anchor follows the scales and origins of the open containers only: neither rotation nor the
// label's own node scale is applied. With fScaleNodes clear the point stays unchanged.
void TransformTextPoint(G2POINT *point)
{
    const G2WRITERSTATE &ws = g2State;
    if (!ws.fScaleNodes) return;
    for (SHORT i = ws.nPathDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.paths[i];
        ScalePoint(*point, e.xScale, e.yScale, e.node->xOrg, e.node->yOrg);
    }
    for (SHORT i = ws.nCompositeDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.composites[i];
        ScalePoint(*point, e.xScale, e.yScale, e.node->xOrg, e.node->yOrg);
    }
}

// This is the same walk as for the text point, but the shift is the container's box corner instead
// of xOrg and yOrg. Box and anchor therefore move alike only where those two coincide.
void TransformTextRect(G2RECT *rect)
{
    const G2WRITERSTATE &ws = g2State;
    if (!ws.fScaleNodes) return;
    for (SHORT i = ws.nPathDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.paths[i];
        ScaleRect(rect, e.xScale, e.yScale, e.node->rcBox.left, e.node->rcBox.top);
    }
    for (SHORT i = ws.nCompositeDepth; i >= 0; i--) {
        const G2STACKENTRY &e = ws.composites[i];
        ScaleRect(rect, e.xScale, e.yScale, e.node->rcBox.left, e.node->rcBox.top);
    }
}

// The block h (count points) joins the pending Closed_path's points; the
// block is taken over in every case. More than G2_MAXPOINTS collected
// points fail with 64, the path keeping the points it had.
SHORT AppendPathPoints(HGLOBAL h, SHORT count)
{
    DRAWOBJECT *path = g2State.lpPending;
    // With no path collecting, the points are dropped and the call still succeeds.
    if (path == nullptr || h == nullptr) {
        G2FreeBlock(h);
        return 0;
    }
    if (path->poly.hPoints == nullptr) {
        path->poly.hPoints = h;
        path->poly.nPoints = count;
        return 0;
    }
    // The sum is formed in long so the limit test sees the true value: 30000 + 10000 would wrap to
    // -25536 in a SHORT.
    long total = static_cast<long>(path->poly.nPoints) + count;
    if (total > G2_MAXPOINTS) {
        G2FreeBlock(h);
        return 64;
    }
    HGLOBAL joined = G2AllocBlock(static_cast<DWORD>(total) * sizeof(G2POINT));
    G2POINT *dst = static_cast<G2POINT *>(G2LockBlock(joined));
    const G2POINT *a = static_cast<const G2POINT *>(G2LockBlock(path->poly.hPoints));
    const G2POINT *b = static_cast<const G2POINT *>(G2LockBlock(h));
    SHORT rc = 0;
    if (dst == nullptr || a == nullptr || b == nullptr) {
        rc = 64;
    } else {
        std::memcpy(dst, a, sizeof(G2POINT) * static_cast<size_t>(path->poly.nPoints));
        // New points go after the old ones, so the polygon keeps the order in which its children
        // arrive: 3 points joining 4 are copied to index 4 onwards.
        std::memcpy(dst + path->poly.nPoints, b, sizeof(G2POINT) * static_cast<size_t>(count));
    }
    G2UnlockBlock(joined);
    G2UnlockBlock(path->poly.hPoints);
    G2UnlockBlock(h);
    G2FreeBlock(h);
    // The path's old block is given up only after a successful copy. On failure just the new
    // allocation is released, and the path keeps its block and count.
    if (rc != 0) {
        G2FreeBlock(joined);
        return rc;
    }
    G2FreeBlock(path->poly.hPoints);
    path->poly.hPoints = joined;
    path->poly.nPoints = static_cast<SHORT>(total);
    return 0;
}

// Pen and brush are set first because a metafile polygon is drawn with the objects selected at
// that point. An error skips the later writes but not the clean-up, so the node always ends
// without points and a second flush returns 0 at once.
SHORT FlushClosedPath(DRAWOBJECT *node)
{
    if (node == nullptr || node->poly.hPoints == nullptr) return 0;
    SHORT count = node->poly.nPoints;
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->poly.crFill, node->poly.bFill, node);
    const G2POINT *pts = static_cast<const G2POINT *>(G2LockBlock(node->poly.hPoints));
    if (rc == 0 && pts == nullptr) rc = 64;
    if (rc == 0) rc = WritePointsRecord(META_POLYGON, pts, count);
    G2UnlockBlock(node->poly.hPoints);
    G2FreeBlock(node->poly.hPoints);
    node->poly.hPoints = nullptr;
    node->poly.nPoints = 0;
    return rc;
}
