// Drawing objects: making and linking them, the picture and container
// bounds, areas and paths.
#include "goca.h"

namespace {

// Builds the list of drawing objects and keeps the bounds of the picture and of open areas and
// paths. NewMetDrawObject links a node and makes it lpLastObject; once its box is filled in,
// GocaBoundsRule widens the picture and the innermost container. Open containers form a stack in
// aContainers, where index 0 stays unused and nContainer of 0 means none is open. The OS/2 form
// links members behind their container and moves them under it at the end, while PIF hangs the
// first member under it at once, so linking and closing differ by mode.
bool IsPif(void) { return metState.bMotorola == GOCA_PIF; }

// The lower and upper y of a box in the mode's order.
FLOAT &LowY(PICRECTF &r) { return IsPif() ? r.top : r.bottom; }
// Returns a reference, so assigning through it writes the edge that is higher in this mode: bottom
// in PIF, top in the OS/2 form.
FLOAT &HighY(PICRECTF &r) { return IsPif() ? r.bottom : r.top; }
FLOAT LowY(const PICRECTF &r) { return IsPif() ? r.top : r.bottom; }
FLOAT HighY(const PICRECTF &r) { return IsPif() ? r.bottom : r.top; }

void WidenRect(PICRECTF &dst, const PICRECTF &src)
{
    if (src.left < dst.left) dst.left = src.left;
    if (src.right > dst.right) dst.right = src.right;
    if (LowY(src) < LowY(dst)) LowY(dst) = LowY(src);
    if (HighY(src) > HighY(dst)) HighY(dst) = HighY(src);
}

// A bound of the PIF form: a 16-bit whole number.
FLOAT PifBound(FLOAT v) { return static_cast<FLOAT>(PicFloatToShort(v)); }

// Closing steps shared by EndArea and EndPath in the OS/2 form.
void CloseMetContainer(void)
{
    METSTATE &ms = metState;
    // Members were linked behind the container, so its lpNext is the first of them. A chain A, B,
    // C becomes A with child B, C. Making A the last object again lets the next order follow it as
    // a sibling. A container must be open here.
    PICOBJECT *node = ms.aContainers[ms.nContainer].node;
    ms.lpLastObject = node;
    node->path.lpChild = node->lpNext;
    node->penColor = ms.dwLineColor;
    node->lpNext = nullptr;
    ms.nContainer--;
    ms.bFirstMember = 0;
}

// PIF: closes the innermost area; its members already hang under it.
void ClosePifArea(void)
{
    METSTATE &ms = metState;
    PICOBJECT *area = ms.aContainers[ms.nContainer].node;
    ms.lpLastObject = area;
    area->shape.fillColor = ms.dwLineColor;
    area->penColor = ms.dwBackColor;
    area->shape.fillFlags = PIC_FILL_SOLID;
    area->lpNext = nullptr;
    ms.aContainers[ms.nContainer] = METCONTAINER{};
    ms.nContainer--;
    if (ms.nAreas > 0) ms.nAreas--;
    // An area without members still has this flag set, and the next object would otherwise be hung
    // under the closed area.
    ms.bFirstMember = 0;
}

// A figure object of a PIF area.
void MakeFigure(PICOBJECT *fig)
{
    METSTATE &ms = metState;
    fig->kind = PIC_CLOSED_PATH;
    fig->shape.fillColor = ms.dwLineColor;
    fig->penColor = ms.dwBackColor;
    fig->shape.fillFlags = PIC_FILL_SOLID;
}

}  // namespace

// Appends a node with the current colours and line width; the caller sets its kind, shape and box.
// A failed allocation returns 64 and leaves the list unchanged.
SHORT NewMetDrawObject(void)
{
    METSTATE &ms = metState;
    ms.nError = 0;
    PICOBJECT *node = PicNewObject(0);
    if (node == nullptr) return ms.nError = 64;
    if (IsPif()) {
        if (ms.bFirstObject) {
            ms.lpFirstObject = node;
            ms.bFirstObject = 0;
        } else if (ms.lpLastObject != nullptr) {
            ms.lpLastObject->lpNext = node;
        }
        // The flag is not cleared here; GocaWidenContainer does that when the member's box
        // arrives.
        if (ms.bFirstMember && ms.lpLastObject != nullptr) {
            // The first member of an area or figure hangs under it.
            ms.lpLastObject->lpNext = nullptr;
            ms.lpLastObject->path.lpChild = node;
        }
        node->style = ms.bNodeLineStyle;
    } else {
        if (ms.lpFirstObject == nullptr)
            ms.lpFirstObject = node;
        else
            ms.lpLastObject->lpNext = node;
    }
    ms.lpLastObject = node;
    node->penColor = ms.dwLineColor;
    node->penWidth = ms.nLineWidth;
    node->penWidthY = 0;
    node->patternColor = ms.dwBackColor;
    node->mixMode = ms.cur.bBkgnMix == 2 ? 13 : 14;
    // Counts for the container open now. Begin orders raise nContainer after this call, so a
    // nested container counts as a member of the outer one.
    if (ms.nContainer != 0) ms.aContainers[ms.nContainer].count++;
    return 0;
}

// Sorts two opposite corners in either order. Corners (5, 9) and (2, 3) give left 2 and right 5,
// with y 3 as top in PIF and as bottom in the OS/2 form.
PICRECTF GocaBox(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2)
{
    PICRECTF r;
    r.left = x1 < x2 ? x1 : x2;
    r.right = x1 < x2 ? x2 : x1;
    LowY(r) = y1 < y2 ? y1 : y2;
    HighY(r) = y1 < y2 ? y2 : y1;
    return r;
}

void GocaWidenBox(PICRECTF *box, FLOAT x, FLOAT y)
{
    WidenRect(*box, PICRECTF{x, y, x, y});
}

void GocaWidenPicture(const PICRECTF &box)
{
    METSTATE &ms = metState;
    if (box.left < ms.fMinX) ms.fMinX = box.left;
    if (box.right > ms.fMaxX) ms.fMaxX = box.right;
    if (LowY(box) < ms.fMinY) ms.fMinY = LowY(box);
    if (HighY(box) > ms.fMaxY) ms.fMaxY = HighY(box);
    if (IsPif()) {
        ms.fMinX = PifBound(ms.fMinX);
        ms.fMaxX = PifBound(ms.fMaxX);
        ms.fMinY = PifBound(ms.fMinY);
        ms.fMaxY = PifBound(ms.fMaxY);
    }
}

void GocaWidenContainer(const PICRECTF &box)
{
    METSTATE &ms = metState;
    if (ms.nContainer == 0) return;
    PICOBJECT *node = ms.aContainers[ms.nContainer].node;
    // The first box replaces whatever the node held, since widening a blank box would pull in the
    // origin.
    if (ms.bFirstMember) {
        node->rcBox = box;
        ms.bFirstMember = 0;
    } else {
        WidenRect(node->rcBox, box);
    }
}

void GocaBoundsRule(PICOBJECT *node)
{
    if (IsPif()) {
        GocaWidenContainer(node->rcBox);
        GocaWidenPicture(node->rcBox);
    } else {
        GocaWidenPicture(node->rcBox);
        GocaWidenContainer(node->rcBox);
    }
}

// ---------------------------------------------------------------- areas

SHORT MetBeginArea(void)
{
    METSTATE &ms = metState;
    BYTE flags;
    if (SHORT rc = GocaOneByte(&flags)) return rc;
    // Entries run from 1 up to GOCA_MAXCONTAINERS, so the array needs one entry more than that
    // limit.
    if (ms.nContainer >= GOCA_MAXCONTAINERS) return 350;
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    node->kind = PIC_CLOSED_PATH;
    if (IsPif()) {
        // The modes differ for flags such as 0x80: PIF compares the whole byte and gets 0, while
        // the OS/2 form tests one bit and gets 5.
        node->style = flags < 0x40 ? 5 : 0;
    } else {
        node->style = (flags & 0x40) ? 0 : 5;
        node->shape.fillFlags = ms.cur.bPattern;
        node->shape.fillColor = ms.dwFillColor;
    }
    ms.nContainer++;
    ms.nAreas++;
    ms.aContainers[ms.nContainer] = METCONTAINER{0, node, node, 0};
    ms.bFirstMember = 1;
    return 0;
}

SHORT MetEndArea(void)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    if (ms.nContainer == 0) return 0;  // nothing open: ignored
    if (IsPif()) {
        ClosePifArea();
        return 0;
    }
    CloseMetContainer();
    if (ms.nAreas > 0) ms.nAreas--;
    return 0;
}

// Starts a new figure in the innermost PIF area. For area A with members m1, m2, the first split
// gives A the child x, which holds m1 and m2, and a sibling y for what follows. Later splits add
// one more sibling. A figure without members is not split.
SHORT PifSplitFigure(void)
{
    METSTATE &ms = metState;
    if (ms.nContainer == 0) return 0;
    METCONTAINER &entry = ms.aContainers[ms.nContainer];
    if (entry.count == 0) return 0;
    PICOBJECT *area = entry.node;
    ms.bFirstMember = 0;
    if (entry.figure == area) {
        // The first split: the members so far become the first figure.
        PICOBJECT *prev = ms.lpLastObject;
        // With the first-member flag cleared, the new node is linked behind the last member; that
        // link is cut again and its count taken back, since it is a parent and not a member.
        if (SHORT rc = NewMetDrawObject()) return rc;
        PICOBJECT *x = ms.lpLastObject;
        if (prev != nullptr) prev->lpNext = nullptr;
        entry.count--;
        MakeFigure(x);
        x->path.lpChild = area->path.lpChild;
        area->path.lpChild = x;
        entry.figure = x;
        entry.nFigures = 1;
    }
    ms.lpLastObject = entry.figure;
    entry.count = 0;
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *y = ms.lpLastObject;
    entry.count = 0;
    entry.nFigures++;
    MakeFigure(y);
    entry.figure = y;
    // Set last, so that the next object hangs under the new figure.
    ms.bFirstMember = 1;
    return 0;
}

// ---------------------------------------------------------------- paths

SHORT MetBeginPath(void)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    if (ms.nContainer >= GOCA_MAXCONTAINERS) return 350;
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    node->kind = PIC_CLOSED_PATH;
    node->style = ms.bNodeLineStyle;
    node->penColor = ms.dwLineColor;
    node->shape.fillFlags = PIC_FILL_HOLLOW;  // filled only by FillPath
    ms.nContainer++;
    ms.aContainers[ms.nContainer] = METCONTAINER{0, node, node, 0};
    ms.bFirstMember = 1;
    return 0;
}

SHORT MetEndPath(void)
{
    METSTATE &ms = metState;
    BYTE b;
    if (SHORT rc = GocaOneByte(&b)) return rc;
    if (ms.nContainer == 0) return 0;
    // Fetched first, because closing the container lowers nContainer.
    PICOBJECT *node = ms.aContainers[ms.nContainer].node;
    CloseMetContainer();
    node->shape.fillColor = ms.dwFillColor;
    return 0;
}

SHORT MetFillPath(void)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // Works on the last object, which after EndPath is the path itself. An object of another kind
    // drawn in between leaves the path hollow.
    PICOBJECT *node = ms.lpLastObject;
    if (node != nullptr && (node->kind == PIC_OPEN_PATH || node->kind == PIC_CLOSED_PATH)) {
        node->kind = PIC_CLOSED_PATH;
        node->style = 5;
        node->shape.fillFlags = PIC_FILL_SOLID;
    }
    return 0;
}

// Consumes the operand byte and leaves the open path as it is.
SHORT MetCloseFigure(void) { return MetSkipByte(); }
