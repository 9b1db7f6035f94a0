// fax.h - the parts of the fax filter and the state they share.
//
// fax.cpp        the loader: fax types, content tests, the header skipped
// faxdecode.cpp  the Group 3 pages and the records files on the CCITT core,
//                the bit order told from the data, the BMP written bottom-up
#ifndef QVX_FAX_H
#define QVX_FAX_H

#include "ccitt.h"
#include "qvxsup.h"

constexpr DWORD FAX_WIDTH = 1728;
constexpr DWORD FAX_STRIDE = FAX_WIDTH / 8;  // 216 bytes, already a multiple of 4

// The fax types the loader tells apart.
constexpr WORD FAX_TYPE_FAX = 0, FAX_TYPE_FRECOM = 2, FAX_TYPE_OAZ = 4, FAX_TYPE_XFX = 5, FAX_TYPE_JT = 7,
               FAX_TYPE_RECORDS = 8, FAX_TYPE_RIC = 9, FAX_TYPE_MH = 10;

// One row of the fax-type table: the extension a host selects by dwOption,
// its description and the letter "M".
struct FAXTYPE {
    const char *lpExtension;
    const char *lpDescription;
    const char *lpM;
};
constexpr int FAX_TYPES = 9;
extern const FAXTYPE FaxTypes[FAX_TYPES];

struct FAXSTATE {
    FILTEROPTION *lpOption;
    WORD wType;
    DWORD dwHeaderSkip;  // bytes before the coded data
    DWORD dwFileSize;
    DWORD dwLines;       // lines of the page
    WORD wLastProgress;
};
extern FAXSTATE faxState;

// Bytes of a fax-board header before the coded data of a type.
DWORD FaxHeaderSkip(WORD wType);

// The Group 3 page from the header skip on, and the records file; 0 or a
// result code (a stop answers Disp's value).
short DecodeFaxFile(void);
short DecodeFaxRecords(void);

#endif  // QVX_FAX_H
