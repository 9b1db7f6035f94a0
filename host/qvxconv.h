// qvxconv: the command-line host of the filter family. Declarations shared
// by its source files: the table of deliverables, finding and loading filter
// libraries, choosing a filter for a file, and the progress callback.
//
// The host knows the filters only through include/qvxfilter.h and dlopen.
#ifndef QVXCONV_H
#define QVXCONV_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvxfilter.h"

namespace qvxconv {

// How a filter's QVXISMYFILE helps to recognise a file.
enum class FileTest {
    Content,     // a real header test: a non-zero answer means "mine"
    Loose,       // a content test that claims much (HP-GL): ranks after every other content claim
    AcceptsAll,  // answers non-zero for every file: not a usable test
    None,        // the library exports no QVXISMYFILE
};

struct FilterInfo {
    const char *deliverable;  // "QVXITGA"; the library is the lower-case name + ".so"
    const char *shortName;    // "tga"
    const char *description;  // "Targa"
    const char *extensions;   // blank-separated, with the dot: ".tga .vda"
    FileTest test;
};

// Every deliverable of the family, in the order in which the host asks them
// whether a file is theirs. The extensions decide only for the filters
// without a usable content test; for the others they are shown by --list.
inline constexpr FilterInfo kFilters[] = {
    {"QVXIEPS", "eps", "Encapsulated PostScript", ".eps .epsf .epsi .epi", FileTest::Content},
    {"QVXIMET", "met", "OS/2 metafile", ".met", FileTest::AcceptsAll},
    {"QVXIPIF", "pif", "IBM PIF", ".pif", FileTest::AcceptsAll},
    {"QVXIHGL", "hgl", "HP-GL", ".hgl .hpgl .hpg .plt .hp", FileTest::Loose},
    {"QVXIWPV", "wpv", "WordPerfect graphics", ".wpg", FileTest::Content},
    {"QVXICGM", "cgm", "CGM", ".cgm", FileTest::Content},
    {"QVXISDW", "sdw", "Ami Pro drawing", ".sdw", FileTest::Content},
    {"QVXIDXF", "dxf", "AutoCAD DXF", ".dxf", FileTest::Content},
    {"QVXILOT", "lot", "Lotus PIC", ".pic", FileTest::Content},
    {"QVXITIF", "tif", "TIFF", ".tif .tiff", FileTest::Content},
    {"QVXIDRAW", "draw", "Micrografx DRAW", ".drw", FileTest::Content},
    {"QVXIJPG", "jpg", "JPEG", ".jpg .jpeg .jpe .jfif", FileTest::None},
    {"QVXIGX2", "gx2", "GX2", ".gx2", FileTest::Content},
    {"QVXIGX1", "gx1", "GX1", ".gx1", FileTest::Content},
    {"QVXICLP", "clp", "clipboard", ".clp", FileTest::Content},
    {"QVXIPCX", "pcx", "PCX", ".pcx", FileTest::None},
    {"QVXITGA", "tga", "Targa", ".tga .vda .icb .vst", FileTest::Content},
    {"QVXIIMG", "img", "GEM IMG", ".img", FileTest::Content},
    {"QVXIPCT", "pct", "PICTOR", ".pic", FileTest::Content},
    {"QVXIFAX", "fax", "fax", ".fax .g3", FileTest::AcceptsAll},
    {"QVXIMSP", "msp", "Microsoft Paint", ".msp", FileTest::Content},
    {"QVXIRAS", "ras", "Sun raster", ".ras .sun .rs", FileTest::Content},
    {"QVXIMAC", "mac", "MacPaint", ".mac .pntg", FileTest::Content},
    {"QVXISTOR", "stor", "StoryBoard", ".cap .pic", FileTest::Content},
    {"QVXIWPB", "wpb", "WordPerfect bitmap", ".wpg", FileTest::Content},
    {"QVXIGIF", "gif", "GIF", ".gif", FileTest::Content},
    {"QVXIHALO", "halo", "Dr. Halo", ".cut", FileTest::Content},
    {"QVXIPCD", "pcd", "Photo CD", ".pcd", FileTest::Content},
};

// The filter a name given to --filter stands for (deliverable or short name,
// any case), or nullptr.
const FilterInfo *FindFilterByName(std::string_view name);

// "qvxitga.so"
std::string LibraryFileName(const FilterInfo &info);

// The folders searched for filter libraries: the components of
// QVX_FILTER_PATH when it is set and not empty, else ../lib beside the
// executable. On failure error says why and the result is empty.
std::vector<std::string> FilterFolders(std::string &error);
std::string JoinFolders(const std::vector<std::string> &folders);

struct FoundFilter {
    const FilterInfo *info;
    std::string path;  // the first folder's library of that name wins
};

// The libraries present, in table order.
std::vector<FoundFilter> FindFilters(const std::vector<std::string> &folders);
// One library, or false when no folder holds it.
bool FindFilter(const std::vector<std::string> &folders, const FilterInfo &info, FoundFilter &found);

// A filter library opened with dlopen. The destructor calls WEP, as the
// system does when it frees a library, and closes it.
class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Loads path; on failure error holds one line.
    bool Open(const std::string &path, std::string &error);

    QVXIMPORTFILTERPROC import = nullptr;
    QVXISMYFILEPROC isMyFile = nullptr;
    QVXWEPPROC wep = nullptr;

private:
    void *handle_ = nullptr;
};

// A filter's claim on a file.
struct Claim {
    const FoundFilter *filter;
    enum How { Content, Extension } how;
    int answer;             // QVXISMYFILE's answer (Content)
    std::string extension;  // the matching extension (Extension)
};

struct Detection {
    std::vector<Claim> claims;          // all claims (or the first one only); the chosen one first
    std::vector<std::string> problems;  // libraries that could not be asked
    const Claim *Chosen() const { return claims.empty() ? nullptr : &claims.front(); }
};

// Asks the filters found whether input is theirs: first every filter with a
// content test (in table order); the first that answers non-zero is chosen.
// When none does, the filters without a usable test are matched by the
// input's extension. With all false the search stops at the first claim.
Detection DetectFilter(const std::vector<FoundFilter> &found, const std::string &input, bool all);

// Progress and stop. ProgressBegin installs the SIGINT handler and decides
// whether a bar is drawn (stderr is a terminal); HostDisp is the Disp
// callback; ProgressEnd clears the bar.
void ProgressBegin(const FILTEROPTION *lpOption);
short HostDisp(short nValue);
void ProgressEnd();
bool Interrupted();

}  // namespace qvxconv

#endif  // QVXCONV_H
