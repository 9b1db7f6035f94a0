// The drive of the JPEG library (IJG API, version 62, 8-bit samples).
//
// The library's errors come back here through longjmp, and the library's
// storage is released on every path. Its messages are silent and its
// warnings do not stop the decoding. The input is read through the virtual
// file, and its end is handled as the library's own file source handles it:
// a warning and a fake end-of-image marker, so that a file cut inside its
// scan data still gives every row (the rest grey, as other decoders of the
// library show it).
//
// Rows come out top first and go into the BMP from its last row upwards.
// Grey images become 8-bit BMPs with a grey ramp, everything else 24 bits.
// CMYK (and YCCK, which the library turns into CMYK) is written as red =
// cyan x black / 255, green = magenta x black / 255, blue = yellow x black /
// 255, rounded, on the samples as the file stores them.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "jpg.h"

namespace {

static_assert(JPEG_LIB_VERSION == 62, "the IJG API of version 62");
static_assert(BITS_IN_JSAMPLE == 8, "8-bit samples");

constexpr size_t kInputBufferSize = 4096;

struct JPGERROR {
    jpeg_error_mgr pub;
    jmp_buf jbReturn;
};

struct JPGSOURCE {
    jpeg_source_mgr pub;
    STREAM fp;
    bool fStartOfFile;
    JOCTET buffer[kInputBufferSize];
};

// The decompression and its helpers live in static storage: they are
// reached again after a longjmp.
jpeg_decompress_struct cinfo;
JPGERROR jerr;
JPGSOURCE jsrc;
BYTE *lpRow;          // one BMP row (stride bytes)
JSAMPARRAY lpSamples; // rows from the library for the CMYK conversion
WORD wHighestProgress;  // highest value reported since the library was loaded

// ---------------------------------------------------------------- errors

// The result code of a library error.
short JPEGErrorCode(int nMsgCode)
{
    switch (nMsgCode) {
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NO_SOI:
        return 350;
    case JERR_BAD_HUFF_TABLE:
    case JERR_NO_HUFF_TABLE:
    case JERR_HUFF_CLEN_OVERFLOW:
    case JERR_HUFF_MISSING_CODE:
        return 311;
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        return 64;
    default:
        return 36;
    }
}

void JPEGErrorExit(j_common_ptr lpInfo)
{
    auto *e = reinterpret_cast<JPGERROR *>(lpInfo->err);
    longjmp(e->jbReturn, 1);
}

void JPEGOutputMessage(j_common_ptr) {}

// ---------------------------------------------------------------- input

void JPEGInitSource(j_decompress_ptr lpInfo)
{
    reinterpret_cast<JPGSOURCE *>(lpInfo->src)->fStartOfFile = true;
}

boolean JPEGFillInputBuffer(j_decompress_ptr lpInfo)
{
    auto *src = reinterpret_cast<JPGSOURCE *>(lpInfo->src);
    size_t n = StmRead(src->buffer, 1, kInputBufferSize, src->fp);
    if (n == 0) {
        if (src->fStartOfFile) ERREXIT(lpInfo, JERR_INPUT_EMPTY);
        WARNMS(lpInfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->fStartOfFile = false;
    return TRUE;
}

void JPEGSkipInputData(j_decompress_ptr lpInfo, long nBytes)
{
    auto *src = reinterpret_cast<JPGSOURCE *>(lpInfo->src);
    if (nBytes <= 0) return;
    while (nBytes > static_cast<long>(src->pub.bytes_in_buffer)) {
        nBytes -= static_cast<long>(src->pub.bytes_in_buffer);
        JPEGFillInputBuffer(lpInfo);
    }
    src->pub.next_input_byte += nBytes;
    src->pub.bytes_in_buffer -= static_cast<size_t>(nBytes);
}

void JPEGTermSource(j_decompress_ptr) {}

void UseJPEGSource(STREAM fp)
{
    jsrc.fp = fp;
    jsrc.pub.init_source = JPEGInitSource;
    jsrc.pub.fill_input_buffer = JPEGFillInputBuffer;
    jsrc.pub.skip_input_data = JPEGSkipInputData;
    jsrc.pub.resync_to_restart = jpeg_resync_to_restart;
    jsrc.pub.term_source = JPEGTermSource;
    jsrc.pub.bytes_in_buffer = 0;
    jsrc.pub.next_input_byte = nullptr;
    cinfo.src = &jsrc.pub;
}

// ---------------------------------------------------------------- output

// Chooses the colours the library gives: grey for grey files, CMYK for CMYK
// and YCCK files, and blue, green, red (the BMP's order) for the others.
void SelectJPEGOutput(j_decompress_ptr lpInfo)
{
    switch (lpInfo->jpeg_color_space) {
    case JCS_GRAYSCALE: lpInfo->out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: lpInfo->out_color_space = JCS_CMYK; break;
    default: lpInfo->out_color_space = JCS_EXT_BGR; break;
    }
}

// Fills the BMP headers of the image: 8-bit grey or 24-bit colour. False
// when the BMP would be larger than its 32-bit fields describe.
bool SetJPEGBmpSizes(JDIMENSION width, JDIMENSION height, bool fGrey)
{
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    BITMAPFILEHEADER &bf = bs.bmfh;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    bf.bfType = 0x4D42;
    bf.bfReserved1 = bf.bfReserved2 = 0;
    bi.biSize = 40;
    bi.biWidth = static_cast<LONG>(width);
    bi.biHeight = static_cast<LONG>(height);
    bi.biPlanes = 1;
    bi.biBitCount = fGrey ? 8 : 24;
    bi.biCompression = 0;
    bi.biXPelsPerMeter = bi.biYPelsPerMeter = 0;
    bi.biClrUsed = bi.biClrImportant = 0;
    bs.wPaletteSize = fGrey ? 256 : 0;
    return SetBMPSizes();
}

// Writes the headers and, for grey images, the grey ramp, and places the
// output at the start of the last BMP row.
short WriteJPEGBmpHeader()
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 256 * 4];
    BYTE *p = PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    for (int i = 0; i < bs.wPaletteSize; i++, p += 4) {
        p[0] = p[1] = p[2] = static_cast<BYTE>(i);
        p[3] = 0;
    }
    if (StmWrite(buf, static_cast<size_t>(p - buf), 1, bs.fpOut) != 1) return 13;
    jpgState.dwRowsWritten = 0;
    long lLastRow = static_cast<long>(bs.bmfh.bfSize) - static_cast<long>(bs.wStride);
    if (lLastRow > 0 && StmSeek(bs.fpOut, lLastRow, 0) != 0) return 11;
    return 0;
}

// Reports the rows written when the value passes the highest one reported;
// 998 when Disp asks to stop.
short ReportJPEGProgress(DWORD dwHeight)
{
    FILTEROPTION *lpOption = jpgState.lpOption;
    if (lpOption == nullptr || lpOption->Disp == nullptr || dwHeight == 0) return 0;
    WORD range = static_cast<WORD>(lpOption->end - lpOption->start);
    WORD p = static_cast<WORD>(lpOption->start + static_cast<DWORD>(static_cast<uint64_t>(range) *
                                                                    jpgState.dwRowsWritten / dwHeight));
    if (p <= wHighestProgress) return 0;
    wHighestProgress = p;
    return lpOption->Disp(static_cast<short>(p)) != 0 ? 998 : 0;
}

// Writes the row in lpRow as the next row from the top, and places the
// output at the start of the row above it.
short PutJPEGPixelRow(DWORD dwHeight)
{
    BMPSTATE &bs = bmpState;
    if (StmWrite(lpRow, bs.wStride, 1, bs.fpOut) != 1) return 13;
    jpgState.dwRowsWritten++;
    if (jpgState.dwRowsWritten < dwHeight &&
        StmSeek(bs.fpOut, -2 * static_cast<long>(bs.wStride), 1) != 0)
        return 11;
    return 0;
}

inline BYTE TimesBlack(unsigned v, unsigned k) { return static_cast<BYTE>((2 * v * k + 255) / 510); }

// Turns a row of CMYK samples into blue, green, red.
void CMYKToBGR(const JSAMPLE *s, BYTE *d, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; x++, s += 4, d += 3) {
        unsigned k = s[3];
        d[0] = TimesBlack(s[2], k);
        d[1] = TimesBlack(s[1], k);
        d[2] = TimesBlack(s[0], k);
    }
}

// The decoding between jpeg_create_decompress and jpeg_destroy_decompress;
// the library's errors longjmp out of it.
short RunJPEGDecompression(STREAM fpIn)
{
    UseJPEGSource(fpIn);
    jpeg_read_header(&cinfo, TRUE);

    // Progressive and arithmetic-coded files are not read; nor is a picture
    // whose BMP would not fit its fields. Both are refused before the
    // library allocates its whole-image buffers.
    if (cinfo.progressive_mode || cinfo.arith_code) return 350;
    SelectJPEGOutput(&cinfo);
    bool fGrey = cinfo.out_color_space == JCS_GRAYSCALE;
    if (!SetJPEGBmpSizes(cinfo.image_width, cinfo.image_height, fGrey)) return 350;
    // The library's whole-image buffers stay within the memory left.
    cinfo.mem->max_memory_to_use = static_cast<long>(GetFreeSpace(0));

    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height) return 36;
    int nComponents = cinfo.out_color_components;
    if (nComponents != (fGrey ? 1 : cinfo.out_color_space == JCS_CMYK ? 4 : 3)) return 350;

    lpRow = static_cast<BYTE *>(SupAlloc(bmpState.wStride));
    if (lpRow == nullptr) return 64;
    if (cinfo.out_color_space == JCS_CMYK)
        lpSamples = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * 4, 1);

    short rc = WriteJPEGBmpHeader();
    if (rc != 0) return rc;
    DWORD dwHeight = cinfo.output_height;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = lpSamples != nullptr ? lpSamples[0] : lpRow;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return 36;
        if (lpSamples != nullptr) CMYKToBGR(lpSamples[0], lpRow, cinfo.output_width);
        rc = PutJPEGPixelRow(dwHeight);
        if (rc == 0) rc = ReportJPEGProgress(dwHeight);
        if (rc != 0) return rc;
    }
    jpeg_finish_decompress(&cinfo);
    return 0;
}

}  // namespace

short DecompressJPEG(STREAM fpIn, STREAM fpOut)
{
    (void)fpOut;  // the output is bmpState's, where the BMP writers find it
    lpRow = nullptr;
    lpSamples = nullptr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JPEGErrorExit;
    jerr.pub.output_message = JPEGOutputMessage;

    // The code of an error is read after the jump, from static storage.
    static short rc;
    rc = 0;
    if (setjmp(jerr.jbReturn) != 0) {
        rc = JPEGErrorCode(jerr.pub.msg_code);
    } else {
        jpeg_create_decompress(&cinfo);
        rc = RunJPEGDecompression(fpIn);
    }
    jpeg_destroy_decompress(&cinfo);
    SupFree(lpRow);
    lpRow = nullptr;
    lpSamples = nullptr;
    return rc;
}
