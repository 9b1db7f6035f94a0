// WritePicture: the first-generation writer's entry. Opens the output,
// chooses the picture transform, writes the metafile (begin, the walk over
// the display list, end) and reports progress.
#include "gen1.h"

namespace {

// Writes the first picture of a list as a metafile. WritePicture opens the output, locks the
// picture block and lets SetPictureTransform choose the divisor before the bounds are divided by
// it. PicWriteMetafile then resets the walk state, writes the begin part, walks the nodes through
// PicRenderObjectList and writes the end part. Paths and composites recurse into their children
// and are closed after them. The steps share the one global picState, whose depth counters hold
// the index of the top entry, so -1 means empty.
PICWRITERSTATE InitialState()
{
    PICWRITERSTATE s{};
    s.wDivisor = 1;
    s.nPathDepth = -1;
    s.bPathKind = PIC_NOPATH;
    s.nTransformDepth = -1;
    return s;
}

bool IsPath(BYTE kind)
{
    return kind == PIC_CLOSED_PATH || kind == PIC_OPEN_PATH || kind == PIC_CLIP_PATH || kind == PIC_TILED_PATH;
}

bool HasDisp(void) { return picState.lpOption != nullptr && picState.lpOption->Disp != nullptr; }

// Releases what a walk that stopped early left collected in the transform
// stack and in the figures of a closed path.
void DropCollected(void)
{
    PICWRITERSTATE &ps = picState;
    for (SHORT i = 0; i <= ps.nTransformDepth && i < PIC_MAXTRANSFORMS; i++) {
        FreeGlobalBlock(ps.transforms[i].hCollected);
        // Cleared as well as freed, so a second call finds nothing left to free.
        ps.transforms[i].hCollected = nullptr;
        ps.transforms[i].nCollected = 0;
    }
    FreeGlobalBlock(ps.hFigurePoints);
    FreeGlobalBlock(ps.hFigureCounts);
    ps.hFigurePoints = ps.hFigureCounts = nullptr;
    ps.nFigurePoints = ps.nFigures = 0;
    ps.nTransformDepth = -1;
    ps.nPathDepth = -1;
    ps.bPathKind = PIC_NOPATH;
}

// A divisor candidate: trunc(v), kept within a WORD.
WORD DivisorOf(FLOAT v)
{
    // The negated test also catches NaN, which fails every comparison, so the cast below sees only
    // values from 1 to just under 65535.
    if (!(v < 65535.0f)) return 65535;
    if (v < 1.0f) return 1;
    return static_cast<WORD>(v);
}

}  // namespace

PICWRITERSTATE picState = InitialState();

SHORT PicPushTransform(PICOBJECT *node)
{
    PICWRITERSTATE &ps = picState;
    // A full stack is refused with 64 before anything changes, so a refused push needs no pop.
    if (ps.nTransformDepth + 1 >= PIC_MAXTRANSFORMS) return 64;
    ps.nTransformDepth++;
    PICTRANSFORM &t = ps.transforms[ps.nTransformDepth];
    t.node = node;
    t.wReserved = 0;
    t.hCollected = nullptr;
    t.nCollected = 0;
    t.xScale = node->xScale == 0.0f ? 1.0f : node->xScale;
    t.yScale = node->yScale == 0.0f ? 1.0f : node->yScale;
    return 0;
}

void PicPopTransform(void)
{
    if (picState.nTransformDepth >= 0) picState.nTransformDepth--;
}

void SetPictureTransform(FLOAT left, FLOAT top, FLOAT right, FLOAT bottom)
{
    PICWRITERSTATE &ps = picState;
    FLOAT x1 = left, y1 = top, x2 = right, y2 = bottom;
    if (x2 > x1 && y1 < y2)
        ps.nOrientation = 0;
    else if (x2 > x1 && y1 > y2)
        ps.nOrientation = 1;
    else if (x2 < x1 && y1 > y2)
        ps.nOrientation = 2;
    else if (x2 < x1 && y1 < y2)
        ps.nOrientation = 3;

    FLOAT xmin = x1 < x2 ? x1 : x2, xmax = x1 < x2 ? x2 : x1;
    FLOAT ymin = y1 < y2 ? y1 : y2, ymax = y1 < y2 ? y2 : y1;
    WORD divisor = 1;
    // Keeps the largest candidate, so that one divisor brings all four edges into SHORT range.
    auto raise = [&divisor](WORD d) {
        if (d > divisor) divisor = d;
    };
    // The factor is 1/32768, so the result is the whole number of ranges plus one. An edge at
    // -40000 gives 1.22 + 1, cut to 2, and -40000 / 2 = -20000 fits.
    if (xmin < -32768.0f) raise(DivisorOf(xmin * -3.0517578125e-05f + 1.0f));
    // The same for the upper limit: 100000 gives 3.05 + 1, cut to 4, and 100000 / 4 = 25000 fits.
    if (xmax > 32767.0f) raise(DivisorOf(xmax * 3.0518509e-05f + 1.0f));
    if (ymin < -32768.0f) raise(DivisorOf(ymin * -3.0517578125e-05f + 1.0f));
    if (ymax > 32767.0f) raise(DivisorOf(ymax * 3.0518509e-05f + 1.0f));
    ps.wDivisor = divisor;
    ps.nTransformDepth = -1;
}

SHORT PicRenderObjectList(PICOBJECT *list)
{
    PICWRITERSTATE &ps = picState;
    SHORT rc = 0;
    for (PICOBJECT *node = list; node != nullptr && rc == 0; node = node->lpNext) {
        if (HasDisp()) {
            // Takes the count before raising it, so the first node reports 0. A nonzero answer
            // from the progress call ends the walk.
            DWORD visited = ps.nVisited++;
            rc = ReportProgress(ps.lpOption, &ps.wLastProgress, visited, ps.nTotal);
            if (rc != 0) return rc;
        }
        // Kinds beyond the table draw nothing.
        if (node->kind < PIC_KINDS) rc = PicObjectKinds[node->kind].lpfnRender(node);
        if (rc != 0) return rc;

        // The node's own renderer has run by now; the path is closed only when all its children
        // succeeded.
        if (IsPath(node->kind)) {
            rc = PicRenderObjectList(node->path.lpChild);
            if (rc != 0) return rc;
            rc = PicClosePath();
        } else if (node->kind == PIC_COMPOSITE) {
            rc = PicRenderObjectList(node->comp.lpChild);
            if (rc != 0) return rc;
            rc = PicCloseComposite();
        }
    }
    return rc;
}

SHORT PicWriteMetafile(STREAM out, PICOBJECT *list)
{
    PICWRITERSTATE &ps = picState;
    wmfState.fpOut = out;
    wmfState.dwMaxRecord = 0;
    ps.nPathDepth = -1;
    ps.bPathKind = PIC_NOPATH;
    ps.hFigurePoints = ps.hFigureCounts = nullptr;
    ps.nFigurePoints = ps.nFigures = 0;
    ps.nVisited = 0;
    if (ps.wDivisor == 0) ps.wDivisor = 1;
    // With a display the total is counted again, replacing the nObjects figure that WritePicture
    // stored.
    if (HasDisp()) ps.nTotal = PicCountObjects(list);

    SHORT rc = PicBeginMetafile(1);
    if (rc == 0) rc = PicRenderObjectList(list);
    if (rc == 0 && out != nullptr) rc = PicEndMetafile(1);
    // Runs after success and failure alike, before the result is looked at, so nothing collected
    // outlives the write.
    DropCollected();
    if (rc != 0) return rc;
    ReportProgressEnd(ps.lpOption);
    return 0;
}

SHORT WritePicture(LPSTR szOutFile, PICTURELIST *lpPictures, FILTEROPTION *lpOption)
{
    PICWRITERSTATE &ps = picState;
    ps.lpOption = lpOption;
    if (lpOption != nullptr) lpOption->dwOption = 1;

    SHORT rc = OpenOutFile(szOutFile);
    if (rc != 0) return rc;
    STREAM out = bmpState.fpOut;

    PICTURE *pics = nullptr;
    // The size test makes sure that one whole PICTURE lies in the block before pics[0] is read.
    // pics stays null unless the lock succeeded, and the unlock below relies on that.
    if (lpPictures == nullptr || lpPictures->hPictures == nullptr) {
        rc = 64;
    } else if (GlobalSize(lpPictures->hPictures) < sizeof(PICTURE) ||
               (pics = static_cast<PICTURE *>(GlobalLock(lpPictures->hPictures))) == nullptr) {
        rc = 64;
    } else {
        PICTURE &pic = pics[0];
        PICOBJECT *list = pic.lpObjects;
        ps.nTotal = pic.nObjects;
        SetPictureTransform(pic.rcBounds.left, pic.rcBounds.top, pic.rcBounds.right, pic.rcBounds.bottom);
        FLOAT d = static_cast<FLOAT>(ps.wDivisor);
        ps.left = PicFloatToShort(pic.rcBounds.left / d);
        ps.top = PicFloatToShort(pic.rcBounds.top / d);
        ps.right = PicFloatToShort(pic.rcBounds.right / d);
        ps.bottom = PicFloatToShort(pic.rcBounds.bottom / d);
        rc = PicWriteMetafile(out, list);
    }

    if (pics != nullptr) GlobalUnlock(lpPictures->hPictures);
    // Buffered bytes that cannot be written at the close are a failed write.
    if (StmClose(out) != 0 && rc == 0) rc = 13;
    bmpState.fpOut = nullptr;
    if (rc != 0) return rc;
    ReportProgressEnd(lpOption);
    return 0;
}
