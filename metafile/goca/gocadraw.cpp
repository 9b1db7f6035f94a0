// Drawing orders: lines, relative lines, fillets and Beziers, boxes,
// markers, character strings, the image placement and the escapes.
#include <cmath>
#include <cstring>

#include "goca.h"

namespace {

// Chooses between the two input forms. It is read afresh from metState on each call, and on it
// depend the coordinate size, the extending of polylines, box flags, text conversion, angles and
// how bounds are widened, so a change to one form usually needs a look at the other branch.
bool IsPif(void) { return metState.bMotorola == GOCA_PIF; }

// Reads n coordinate pairs; false when the operands ended early.
bool ReadPoints(GocaOperands &ops, PICPOINTF *out, DWORD n)
{
    // There is no check inside the loop: a pair that runs past the operands is still stored, and
    // only the fShort flag tells the caller to discard the whole array.
    for (DWORD i = 0; i < n; i++) {
        out[i].x = static_cast<FLOAT>(ops.Coord());
        out[i].y = static_cast<FLOAT>(ops.Coord());
    }
    return !ops.fShort;
}

// Bytes per coordinate, used to turn an operand length into a point count. PIF has a fixed size of
// 2, so 12 bytes of operands give 12 / 2 / 2 = 3 points there.
DWORD CoordSize(void) { return IsPif() ? 2u : metState.bCoordSize; }

// Stores the points in the node: a new block of count points, the box
// around them, the bounds rule and the current position.
SHORT FinishPolyline(PICOBJECT *node, HGLOBAL h, SHORT count)
{
    // Needs count >= 1, because pts[0] seeds the box and pts[count - 1] becomes the current
    // position. The block belongs to this function until it is stored in the node: a failed lock
    // frees it here, so callers must not free it again.
    PICPOINTF *pts = PicLockPoints(h, count);
    if (pts == nullptr) {
        GlobalFree(h);
        return 64;
    }
    node->poly.hPoints = h;
    node->poly.nPoints = count;
    node->rcBox = GocaBox(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (SHORT i = 1; i < count; i++) GocaWidenBox(&node->rcBox, pts[i].x, pts[i].y);
    // Copied out before the unlock, since pts must not be read once the block is released.
    PICPOINTF last = pts[count - 1];
    GlobalUnlock(h);
    GocaBoundsRule(node);
    GocaSetCurPos(last.x, last.y);
    return 0;
}

// The kind and fill of a new polyline: the OS/2 form closes polygons in
// areas (given-position lines always, lines at the current position when a
// pattern is set); the PIF form draws open polygons with the pattern.
void SetPolylineKind(PICOBJECT *node, bool fGiven)
{
    METSTATE &ms = metState;
    if (IsPif()) {
        node->kind = PIC_POLYLINE;
        node->poly.fillFlags = ms.cur.bPattern;
        node->poly.fillColor = ms.dwLineColor;
        return;
    }
    // Outside an area the result is an open polyline without fill. Inside one, a line at the
    // current position with no pattern also stays open, but still records the area's fill colour.
    if (ms.nAreas != 0 && (fGiven || ms.cur.bPattern != 0)) {
        node->kind = PIC_POLYGON;
        node->poly.fillFlags = fGiven ? ms.cur.bPattern : BYTE{0};
        node->poly.fillColor = ms.dwFillColor;
    } else {
        node->kind = PIC_POLYLINE;
        node->poly.fillFlags = 0;
        if (ms.nAreas != 0) node->poly.fillColor = ms.dwFillColor;
    }
}

// Whether a line at the current position extends the last polyline (the
// OS/2 form, inside areas, without a new position in between).
bool ExtendsLast(DWORD n)
{
    METSTATE &ms = metState;
    PICOBJECT *last = ms.lpLastObject;
    // The last object can only be extended while its final point is still the current position,
    // which is what fNewPosition == 0 stands for here. The sum is compared as DWORD, so it cannot
    // wrap in a SHORT before the PIC_MAXPOINTS test.
    return !IsPif() && ms.nAreas != 0 && !ms.fNewPosition && last != nullptr &&
           (last->kind == PIC_POLYLINE || last->kind == PIC_POLYGON) && last->poly.nPoints > 0 &&
           static_cast<DWORD>(last->poly.nPoints) + n <= static_cast<DWORD>(PIC_MAXPOINTS);
}

// Appends points to the last polyline: its block grows by the new points.
SHORT ExtendPolyline(const PICPOINTF *pts, DWORD n)
{
    // Relies on ExtendsLast having just returned true: that guarantees a polyline or polygon as
    // last object and keeps the total within PIC_MAXPOINTS. The caller passes only the new points,
    // without the current position, which the polyline already ends on. With 3 points stored and 2
    // new ones, total is 5 and slots 3 and 4 are filled.
    METSTATE &ms = metState;
    PICOBJECT *node = ms.lpLastObject;
    SHORT first = node->poly.nPoints;
    SHORT total = static_cast<SHORT>(first + n);
    HGLOBAL h = GlobalReAllocCopy(node->poly.hPoints, static_cast<DWORD>(total) * sizeof(PICPOINTF), GHND);
    // The node keeps its old handle and count when the block cannot grow.
    if (h == nullptr) return 64;
    node->poly.hPoints = h;
    PICPOINTF *p = PicLockPoints(h, total);
    if (p == nullptr) return 64;
    for (DWORD i = 0; i < n; i++) {
        p[first + i] = pts[i];
        GocaWidenBox(&node->rcBox, pts[i].x, pts[i].y);
    }
    PICPOINTF last = p[total - 1];
    GlobalUnlock(h);
    // The count is raised only after the new points are in the block, so an early return above
    // leaves nPoints describing the old points.
    node->poly.nPoints = total;
    GocaBoundsRule(node);
    GocaSetCurPos(last.x, last.y);
    return 0;
}

// A new polyline through the points (the block is taken over).
SHORT NewPolyline(const PICPOINTF *pts, DWORD n, bool fGiven, bool fSplit)
{
    METSTATE &ms = metState;
    // The split must come before NewMetDrawObject, as it concerns the figure so far and not the
    // new object. Only the absolute orders at given points ask for it; relative lines pass false.
    if (fSplit && IsPif()) {
        if (SHORT rc = PifSplitFigure()) return rc;
    }
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    SetPolylineKind(node, fGiven);
    HGLOBAL h = PicNewPoints(static_cast<SHORT>(n));
    if (h == nullptr) return 64;
    PICPOINTF *p = static_cast<PICPOINTF *>(GlobalLock(h));
    std::memcpy(p, pts, n * sizeof(PICPOINTF));
    GlobalUnlock(h);
    return FinishPolyline(node, h, static_cast<SHORT>(n));
}

// The polyline orders: at the current position or at given points.
// Up to 127 pairs fit a length byte, 32767 the long form.
SHORT PolylineOrder(bool fAtCP, bool fCurve)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // A remainder too short for a full pair is dropped by the division and never read.
    DWORD n = (ops.left / CoordSize()) / 2;
    if (n == 0) return 350;  // no points
    PICPOINTF pts[130];
    // At the current position, slot 0 holds that position and the operands start at slot 1; at
    // given points they start at slot 0 and overwrite it. The array therefore needs one slot more
    // than the largest pair count.
    DWORD first = fAtCP ? 1 : 0;
    pts[0] = PICPOINTF{ms.fCurX, ms.fCurY};
    if (!ReadPoints(ops, pts + first, n)) return 350;
    // fCurve keeps curves out of the previous polyline. Their callers flatten the last object or
    // change its kind as a whole, which would otherwise also hit the straight lines already stored
    // there.
    if (fAtCP && !fCurve && ExtendsLast(n)) return ExtendPolyline(pts + 1, n);
    return NewPolyline(pts, n + first, !fAtCP, !fAtCP);
}

// Reads signed one-byte offsets, each counted from the point before it and not from the start.
// From (100, 100) the bytes 05 FB 0A 00 give (105, 95) and then (115, 95). The start point is
// either read as a full coordinate pair or taken from the current position.
SHORT RelativeOrder(bool fGiven)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    PICPOINTF pts[130];
    if (fGiven) {
        pts[0].x = static_cast<FLOAT>(ops.Coord());
        pts[0].y = static_cast<FLOAT>(ops.Coord());
        if (ops.fShort) return 350;
    } else {
        pts[0] = PICPOINTF{ms.fCurX, ms.fCurY};
    }
    DWORD n = ops.left / 2;
    if (n == 0) return 350;
    for (DWORD i = 1; i <= n; i++) {
        auto dx = static_cast<int8_t>(ops.Byte());
        auto dy = static_cast<int8_t>(ops.Byte());
        pts[i] = PICPOINTF{pts[i - 1].x + dx, pts[i - 1].y + dy};
    }
    if (!fGiven && ExtendsLast(n)) return ExtendPolyline(pts + 1, n);
    // Cleared for both forms, and only after ExtendsLast has looked at it, so that a following
    // line at the current position may extend the polyline made here.
    ms.fNewPosition = 0;
    if (SHORT rc = NewPolyline(pts, n + 1, fGiven, false)) return rc;
    if (IsPif()) ms.lpLastObject->poly.fillColor = 0;  // the PIF form sets no fill colour here
    return 0;
}

}  // namespace

// In the PIF form both coordinates go through TruncLong, so the stored position can differ from
// the arguments. Callers that go on to use the position must read it back from metState, as
// StringOrder does.
void GocaSetCurPos(double x, double y)
{
    METSTATE &ms = metState;
    if (IsPif()) {
        x = static_cast<double>(TruncLong(x));
        y = static_cast<double>(TruncLong(y));
    }
    ms.fCurX = static_cast<FLOAT>(x);
    ms.fCurY = static_cast<FLOAT>(y);
}

// ---------------------------------------------------------------- lines

SHORT MetLineAtCP(void)
{
    SHORT rc = PolylineOrder(true, false);
    // Cleared after the order, because ExtendsLast reads the flag during it, and cleared even when
    // the order fails. MetLine leaves the flag as it was.
    metState.fNewPosition = 0;
    return rc;
}

SHORT MetLine(void) { return PolylineOrder(false, false); }

namespace {

// Passes an error through, otherwise flattens the object that PolylineOrder just made, which is
// still lpLastObject. At the current position the count includes that position, so one operand
// pair gives 2 points and stays a straight line, while two pairs give 3 and are flattened.
SHORT Flatten(SHORT rc)
{
    if (rc != 0) return rc;
    PICOBJECT *node = metState.lpLastObject;
    if (node->poly.nPoints < 3) return 0;  // two points: the straight line itself
    return PicFlattenFillet(node);
}

}  // namespace

SHORT MetFilletAtCP(void)
{
    SHORT rc = PolylineOrder(true, true);
    if (rc == 0) metState.fNewPosition = 0;
    return Flatten(rc);
}

SHORT MetFillet(void) { return Flatten(PolylineOrder(false, true)); }

SHORT MetBezierAtCP(void)
{
    SHORT rc = PolylineOrder(true, true);
    if (rc == 0) {
        // The points are stored as an ordinary polyline first, with its box and current position,
        // and only the kind is changed afterwards. The box thus encloses the control points.
        metState.lpLastObject->kind = PIC_OPEN_BEZIER;
        metState.fNewPosition = 0;
    }
    return rc;
}

SHORT MetBezier(void)
{
    SHORT rc = PolylineOrder(false, true);
    if (rc == 0) metState.lpLastObject->kind = PIC_OPEN_BEZIER;
    return rc;
}

SHORT MetRelLineAtCP(void) { return RelativeOrder(false); }
SHORT MetRelLineAtGiven(void) { return RelativeOrder(true); }

// ---------------------------------------------------------------- boxes

namespace {

SHORT BoxOrder(bool fAtCP)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // The operands are a flag byte, one skipped byte, the first corner unless it is the current
    // position, the opposite corner and the two corner axes. All are read before the object is
    // created, so short operands leave no half-filled box behind.
    BYTE flags = ops.Byte();
    ops.Skip(1);
    FLOAT x1 = ms.fCurX, y1 = ms.fCurY;
    if (!fAtCP) {
        x1 = static_cast<FLOAT>(ops.Coord());
        y1 = static_cast<FLOAT>(ops.Coord());
    }
    FLOAT x2 = static_cast<FLOAT>(ops.Coord());
    FLOAT y2 = static_cast<FLOAT>(ops.Coord());
    LONG h = ops.Coord();
    LONG v = ops.Coord();
    if (ops.fShort) return 350;

    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    if (IsPif()) {
        // The flag bits differ by form: 0x40 asks for the outline in PIF but for the fill in the
        // OS/2 form, where 0x20 is the outline. Without the outline bit the style becomes 5
        // instead of the current line style.
        node->style = (flags & 0x40) ? ms.bNodeLineStyle : BYTE{5};
        if (!(flags & 0x02)) node->box.fillColor = ms.dwLineColor;
        node->box.fillFlags = ms.cur.bPattern;
    } else {
        node->style = (flags & 0x20) ? ms.bNodeLineStyle : BYTE{5};
        if (flags & 0x40) {
            node->box.fillColor = ms.dwFillColor;
            // A box that asks for a fill while no pattern is set is filled solid, since a value of
            // 0 would mean no fill, as in the branch below.
            node->box.fillFlags = ms.cur.bPattern != 0 ? ms.cur.bPattern : PIC_FILL_SOLID;
        } else {
            node->box.fillFlags = 0;
        }
    }
    // Corners are rounded only when both axes are nonzero. The OS/2 form keeps the smaller one as
    // the single corner size: axes 10 and 6 give 6, and 0 and 6 give a plain rectangle with size
    // 0.
    node->kind = h != 0 && v != 0 ? PIC_ROUNDRECT : PIC_RECTANGLE;
    if (!IsPif()) node->box.cornerSize = static_cast<SHORT>(h < v ? h : v);
    // Frames hold left <= right and top >= bottom, whichever corner came first.
    node->box.rcFrame = PICRECTF{x1 < x2 ? x1 : x2, y1 < y2 ? y2 : y1, x1 < x2 ? x2 : x1, y1 < y2 ? y1 : y2};
    node->rcBox = GocaBox(x1, y1, x2, y2);
    GocaBoundsRule(node);
    return 0;
}

}  // namespace

SHORT MetBoxAtCP(void) { return BoxOrder(true); }
SHORT MetBox(void) { return BoxOrder(false); }

// ---------------------------------------------------------------- markers

namespace {

// Adds one stroke as an object of its own and returns its box through last, which MarkerOrder
// needs after the loop. On failure last is left unchanged.
SHORT MarkerLine(SHORT x1, SHORT y1, SHORT x2, SHORT y2, PICRECTF *last)
{
    METSTATE &ms = metState;
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    node->kind = PIC_LINE;
    node->line.ptEnd = PICPOINTF{static_cast<FLOAT>(x1), static_cast<FLOAT>(y1)};
    node->line.ptStart = PICPOINTF{static_cast<FLOAT>(x2), static_cast<FLOAT>(y2)};
    node->rcBox = GocaBox(x1, y1, x2, y2);
    // Every line widens the picture; the OS/2 form widens the container
    // once, from the last line.
    if (IsPif())
        GocaBoundsRule(node);
    else
        GocaWidenPicture(node->rcBox);
    *last = node->rcBox;
    return 0;
}

// A marker is a cross of two diagonals reaching 5 units each way. At (100, 200) they run between
// (105, 195) and (95, 205) and between (105, 205) and (95, 195). Both have the same box, so last
// covers the whole marker after the second stroke.
SHORT DrawMarker(SHORT x, SHORT y, PICRECTF *last)
{
    auto s = [](int v) { return static_cast<SHORT>(v); };
    if (SHORT rc = MarkerLine(s(x + 5), s(y - 5), s(x - 5), s(y + 5), last)) return rc;
    return MarkerLine(s(x + 5), s(y + 5), s(x - 5), s(y - 5), last);
}

SHORT MarkerOrder(bool fAtCP)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    DWORD n = (ops.left / CoordSize()) / 2;
    // At the current position no operands are needed, as that position gets a marker itself. With
    // given points an empty list is an error, which also means last has been filled by at least
    // one marker when the container is widened below.
    if (n == 0 && !fAtCP) return 350;
    PICPOINTF pts[130];
    if (!ReadPoints(ops, pts, n)) return 350;
    PICRECTF last{};
    if (fAtCP) {
        if (SHORT rc = DrawMarker(static_cast<SHORT>(TruncLong(ms.fCurX)), static_cast<SHORT>(TruncLong(ms.fCurY)), &last))
            return rc;
    }
    for (DWORD i = 0; i < n; i++) {
        if (SHORT rc = DrawMarker(static_cast<SHORT>(TruncLong(pts[i].x)), static_cast<SHORT>(TruncLong(pts[i].y)), &last))
            return rc;
    }
    if (!IsPif()) GocaWidenContainer(last);
    return 0;
}

}  // namespace

SHORT MetMarkedAtCP(void) { return MarkerOrder(true); }
SHORT MetMarker(void) { return MarkerOrder(false); }

// ---------------------------------------------------------------- strings

const BYTE GocaEbcdic[256] = {
    // 0x00-0x3F have no character: a blank
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x83, 0x84, 0x85, 0xA0, 0x5F, 0x86, 0x87, 0xA4, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0x82, 0x88, 0x89, 0x8A, 0xA1, 0x8C, 0x8B, 0x8D, 0xE1, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0x5F, 0x8E, 0x5F, 0x5F, 0x5F, 0x8F, 0x80, 0xA5, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0x6F, 0x90, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0x4F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAE, 0xAF, 0x5F, 0x5F, 0x5F, 0xF1,
    0xF8, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xA6, 0xA7, 0x91, 0xFE, 0x92, 0x20,
    0xE6, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xAD, 0xA8, 0x5F, 0x5F, 0x5F, 0xFA,
    0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x20, 0x20, 0xAC, 0xAB, 0xFE, 0xAA, 0x7C, 0x5F, 0xFE, 0x27, 0x5F,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x2D, 0x93, 0x94, 0x95, 0xA2, 0x5F,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x5F, 0x96, 0x81, 0x97, 0xA3, 0x98,
    0x5C, 0x20, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xFD, 0x5F, 0x99, 0x5F, 0x5F, 0x5F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xFC, 0x5F, 0x9A, 0x5F, 0x5F, 0x00,
};

// Angle of the vector in whole degrees, growing clockwise with y upwards, from 0 to 359; the zero
// vector gives 0. (1, 1) has a = 45 and gives (720 - 45) % 360 = 315, (-1, 1) has a = -45 and
// gives 585 % 360 = 225. The factor is slightly larger than 1/pi, which keeps an exact 45 from
// being cut to 44 by the cast.
SHORT GetMetVectorAngle(SHORT x, SHORT y)
{
    if (x == 0 && y == 0) return 0;
    if (x == 0) return y > 0 ? 270 : 90;
    int a = static_cast<int>(std::atan(static_cast<double>(y) / x) * 180.0 * 0.31830989161357204);
    return static_cast<SHORT>(x > 0 ? (720 - a) % 360 : (540 - a) % 360);
}

// The same angle counted the other way round: (1, 1) gives 45, (-1, 1) gives -45 + 180 = 135 and
// (1, -1) gives (-45 + 360) % 360 = 315.
SHORT GetPifVectorAngle(SHORT x, SHORT y)
{
    if (x == 0 && y == 0) return 0;
    if (x == 0) return y < 0 ? 270 : 90;
    int a = static_cast<int>(std::atan(static_cast<double>(y) / x) * 180.0 * 0.31830989161357204);
    return static_cast<SHORT>(x < 0 ? a + 180 : (a + 360) % 360);
}

namespace {

enum StringKind { STR_ATCP, STR_GIVEN, STR_MOVEATCP, STR_MOVE, STR_EXT };

// A copy of a zero-terminated string in a new block; null when none.
HGLOBAL CopyFace(HGLOBAL hFace)
{
    // A face that is absent or cannot be locked is replaced by the default name, so a null result
    // means that the new block failed. Each label gets its own copy, independent of the current
    // face in metState.
    const char *face = hFace != nullptr ? static_cast<const char *>(GlobalLock(hFace)) : nullptr;
    const char *src = face != nullptr ? face : "helvetica";
    size_t n = std::strlen(src) + 1;
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(n));
    char *dst = h != nullptr ? static_cast<char *>(GlobalLock(h)) : nullptr;
    if (dst != nullptr) {
        std::memcpy(dst, src, n);
        GlobalUnlock(h);
    } else if (h != nullptr) {
        GlobalFree(h);
        h = nullptr;
    }
    if (face != nullptr) GlobalUnlock(hFace);
    return h;
}

SHORT StringOrder(StringKind kind)
{
    METSTATE &ms = metState;
    bool pif = IsPif();
    // The default is written back to metState, so later strings see 8 as well. A zero cell would
    // give a font and a box without size.
    if (ms.nCellWidth == 0) ms.nCellWidth = 8;
    if (ms.nCellHeight == 0) ms.nCellHeight = 8;
    GocaOperands ops;
    if (SHORT rc = kind == STR_EXT ? GocaLongLengthForm(&ops) : GocaLengthForm(&ops)) return rc;

    bool fPos = kind == STR_GIVEN || kind == STR_MOVE || kind == STR_EXT;
    FLOAT x = ms.fCurX, y = ms.fCurY;
    if (fPos) {
        x = static_cast<FLOAT>(ops.Coord());
        y = static_cast<FLOAT>(ops.Coord());
    }
    // For most kinds the text is all that remains of the operands. The extended form has four
    // coordinates, two skipped bytes and an explicit count first, and Need checks that count
    // before the text is used.
    DWORD n = ops.left;
    if (kind == STR_EXT) {
        for (int i = 0; i < 4; i++) ops.Coord();
        ops.Skip(2);
        n = static_cast<WORD>(ops.MotorWord());
        if (!ops.Need(n)) return 350;
    }
    if (ops.fShort) return 350;
    const BYTE *text = ops.p;

    // The position orders move first (the PIF CharString does not move).
    if (fPos && !(pif && kind == STR_GIVEN)) {
        GocaSetCurPos(x, y);
        // Read back because the PIF form truncates the position, and the label must start where
        // the position now is.
        x = ms.fCurX;
        y = ms.fCurY;
    }

    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    node->kind = PIC_LABEL;
    node->style = 0;  // a label's style would be read as text style

    // GHND zeroes the block, so the extra byte ends the text without being written. cchText counts
    // the text alone.
    HGLOBAL hText = GlobalAlloc(GHND, n + 1);
    BYTE *dst = hText != nullptr ? static_cast<BYTE *>(GlobalLock(hText)) : nullptr;
    if (dst == nullptr) {
        if (hText != nullptr) GlobalFree(hText);
        return 64;
    }
    for (DWORD i = 0; i < n; i++) dst[i] = pif ? GocaEbcdic[text[i]] : text[i];
    GlobalUnlock(hText);
    node->label.hText = hText;
    node->label.cchText = static_cast<SHORT>(n);
    node->label.hFace = CopyFace(ms.hFace);
    if (node->label.hFace == nullptr) return 64;

    FLOAT h = ms.nCellHeight;
    SHORT width;
    FLOAT oy;
    if (pif) {
        // Label angles are in tenths of a degree, so 90 becomes 900.
        node->angle = static_cast<SHORT>(GetPifVectorAngle(ms.cur.nCharAngleX, ms.cur.nCharAngleY) * 10);
        width = ms.nCellWidth;
        oy = y - h;
        node->xOrg = x;
    } else {
        node->angle = static_cast<SHORT>(GetMetVectorAngle(ms.cur.nCharAngleX, ms.cur.nCharAngleY) * 10);
        // The OS/2 form narrows the font to nine tenths in integer arithmetic: a cell of 8 gives
        // 72 / 10 = 7. The box below uses this width too, so 5 characters span 35 units.
        width = static_cast<SHORT>(ms.nCellWidth * 9 / 10);
        oy = kind == STR_GIVEN ? y : y + h * 0.8333333f;
        FLOAT shift = kind == STR_MOVEATCP ? static_cast<FLOAT>(ms.nCellWidth) : h;
        // The angles are multiples of 10 here, so the limits decide just one case: at 2700 a
        // string that moves the current position is not shifted, while the other kinds are. Both
        // ranges start at 900.
        SHORT limit = kind == STR_MOVEATCP ? 2699 : 2701;
        node->xOrg = x;
        if (node->angle >= 899 && node->angle < limit) node->xOrg += shift;
    }
    node->yOrg = oy;
    node->label.fontHeight = ms.nCellHeight;
    node->label.fontWidth = width;
    node->label.xText = node->label.yText = 0;
    node->label.textAlign = ms.bTextFlags;
    node->label.reserved1 = static_cast<SHORT>(ms.nShearAngle * 10);

    FLOAT left = node->xOrg, right = node->xOrg + static_cast<FLOAT>(width) * static_cast<FLOAT>(n);
    bool fMove = kind == STR_MOVEATCP || kind == STR_MOVE || kind == STR_EXT;
    // Boxes rise from the origin by the cell height; the strings that do not
    // move reach as far below it.
    FLOAT lowY = fMove ? oy : oy - h;
    FLOAT highY = oy + h;
    node->rcBox = GocaBox(left, lowY, right, highY);
    GocaBoundsRule(node);

    if (kind == STR_MOVEATCP) {
        // In the PIF form oy is y - h, so highY comes back to y and the position advances along x
        // only.
        FLOAT bottom = pif ? highY : lowY;
        GocaSetCurPos(static_cast<double>(PicFloatToShort(right)), static_cast<double>(PicFloatToShort(bottom)));
    }
    // An odd text may be followed by a pad byte of 0.
    if ((kind == STR_ATCP || kind == STR_GIVEN) && (n & 1) && ms.cbLeft > 0 && ms.lpCursor[0] == 0) {
        ms.lpCursor++;
        ms.cbLeft--;
    }
    return 0;
}

}  // namespace

SHORT MetCharStrAtCP(void) { return StringOrder(STR_ATCP); }
SHORT MetCharString(void) { return StringOrder(STR_GIVEN); }
SHORT MetCharStrMoveAtCP(void) { return StringOrder(STR_MOVEATCP); }
SHORT MetCharStrMove(void) { return StringOrder(STR_MOVE); }
SHORT MetCharStrExt(void) { return StringOrder(STR_EXT); }

// ---------------------------------------------------------------- images

SHORT MetBitblt(void)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    ops.Skip(2);
    WORD type = static_cast<WORD>(ops.Word());
    if (ops.fShort || type != 204) return 350;
    BYTE name[8];
    // Each byte of the image name unpacks into two characters, high half first: 0x12 becomes 0x31
    // 0x32. This matches the 8-byte form in which the image table keeps its names.
    for (int i = 0; i < 4; i++) {
        BYTE b = ops.Byte();
        name[2 * i] = static_cast<BYTE>(0x30 | (b >> 4));
        name[2 * i + 1] = static_cast<BYTE>(0x30 | (b & 15));
    }
    if (ops.fShort) return 350;
    SHORT found = -1;
    // Searches from the highest slot down, so when a name occurs twice the image in the higher
    // slot is used. The start is capped at the last slot of the table.
    for (SHORT i = ms.nImages < GOCA_MAXIMAGES ? ms.nImages : GOCA_MAXIMAGES - 1; i >= 0; i--) {
        if (std::memcmp(ms.images[i].name, name, 8) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) return 350;
    ops.Skip(4);
    LONG x1 = ops.Coord(), y1 = ops.Coord(), x2 = ops.Coord(), y2 = ops.Coord();
    DWORD src[4];
    for (DWORD &v : src) v = static_cast<DWORD>(ops.Dword());
    if (ops.fShort) return 350;
    const IOCAIMAGE &img = ms.images[found];
    if (img.hBitmap == nullptr || !img.bComplete) return 431;  // no image, or its content never ended

    // The object gets its own copy of the bitmap, so the same image can be placed several times.
    // The copy is made before the object is created; until it is stored in the node, each error
    // path has to free it.
    HGLOBAL hCopy = GlobalAlloc(GHND, img.cbBitmap);
    BYTE *dst = hCopy != nullptr ? static_cast<BYTE *>(GlobalLock(hCopy)) : nullptr;
    const BYTE *from = static_cast<const BYTE *>(GlobalLock(img.hBitmap));
    if (dst == nullptr || from == nullptr) {
        if (from != nullptr) GlobalUnlock(img.hBitmap);
        if (hCopy != nullptr) GlobalFree(hCopy);
        return 431;
    }
    std::memcpy(dst, from, img.cbBitmap);
    GlobalUnlock(img.hBitmap);
    GlobalUnlock(hCopy);

    if (SHORT rc = NewMetDrawObject()) {
        GlobalFree(hCopy);
        return rc;
    }
    PICOBJECT *node = ms.lpLastObject;
    node->kind = PIC_BITMAP;
    node->style = 0;  // an image block, not a file name
    node->bmp.hBitmap = hCopy;
    // The destination covers x1 <= x < x2, y1 <= y < y2, the box ordered as
    // every box (top the larger y). The writer takes right - left + 1 and
    // bottom - top + 1 as the extents, so the top edge y2 comes down by
    // y2 - y1 rows with the bottom at y1 - 1.
    FLOAT lx = static_cast<FLOAT>(x1 < x2 ? x1 : x2), hx = static_cast<FLOAT>(x1 < x2 ? x2 : x1);
    FLOAT ly = static_cast<FLOAT>(y1 < y2 ? y1 : y2), hy = static_cast<FLOAT>(y1 < y2 ? y2 : y1);
    // For corners (5, 10) and (15, 20) this is left 5, top 20, right 14, bottom 9: the writer gets
    // 14 - 5 + 1 = 10 and 9 - 20 + 1 = -10.
    node->rcBox = PICRECTF{lx, hy, hx - 1.0f, ly - 1.0f};
    node->bmp.rcSource = PICRECTF{static_cast<FLOAT>(src[0]), static_cast<FLOAT>(src[1]), static_cast<FLOAT>(src[2]),
                                  static_cast<FLOAT>(src[3])};
    node->bmp.width = static_cast<SHORT>(img.nWidth);
    node->bmp.height = static_cast<SHORT>(img.nHeight);
    node->bmp.bitCount = img.bBitCount;
    node->bmp.bytesPerRow = static_cast<SHORT>(img.nRowBytes);
    node->bmp.reserved1 = 1;  // planes
    node->bmp.dwRop = 0x00CC0020;  // SRCCOPY
    // The picture and the container take in the pixels the image covers.
    PICOBJECT covered = *node;
    // Only this temporary copy carries the true pixel box, 5, 19, 14, 10 in the same example, so
    // the bounds are widened correctly while the node keeps the box the writer expects.
    covered.rcBox = PICRECTF{lx, hy - 1.0f, hx - 1.0f, ly};
    GocaBoundsRule(&covered);
    return 0;
}

// Only type 1 has an effect: it loads image palette entries from the start of the table. Other
// types are accepted and ignored with result 0.
SHORT MetExtendedEscape(void)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLongLengthForm(&ops)) return rc;
    ops.Byte();
    BYTE type = ops.Byte();
    if (ops.fShort) return 350;
    if (type != 1) return 0;
    ops.Skip(16);
    // The length must be whole 4-byte entries, since the loop stops only when left is exactly 0,
    // and at most 256 of them, which keeps i at 255 or below.
    if (ops.fShort || ops.left % 4 != 0 || ops.left / 4 > 256) return 350;
    for (DWORD i = 0; ops.left != 0; i++) {
        BYTE r = ops.Byte(), g = ops.Byte(), b = ops.Byte(), res = ops.Byte();
        // The operands come as red, green, blue, while the entry takes blue first: 10 20 30 00 is
        // stored as 30 20 10 00. Entries past the last one given keep their old values.
        ms.imagePalette[i] = GOCAPALENTRY{b, g, r, res};
    }
    return 0;
}
