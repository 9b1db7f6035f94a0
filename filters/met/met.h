// met.h - the OS/2 metafile filter: structured fields around GOCA orders
// (metafile/goca) and IOCA image objects.
#ifndef QVX_MET_H
#define QVX_MET_H

#include "goca.h"

// The field reader's state beside the interpreter's METSTATE.
struct METREADER {
    BYTE *lpFieldBuffer;  // the current field from its introducer on
    DWORD cbFieldBuffer;
    DWORD cbField;  // the field's length less its 2-byte length word
    WORD wFieldCode;
};
extern METREADER metReader;

// The handlers of the structured-field table: lpCursor at the field's
// flags byte, cbLeft the bytes from there to the field's end.
SHORT DoBeginImageObject(void);
SHORT DoImagePictureData(void);

#endif  // QVX_MET_H
