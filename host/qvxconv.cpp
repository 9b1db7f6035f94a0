// qvxconv: converts a file with one of the import filter libraries.
//
//   qvxconv [options] INPUT OUTPUT
//   qvxconv --list
//   qvxconv --detect INPUT
//
// It loads the filter library with dlopen, fills a FILTEROPTION from the
// options and calls QVXIMPORTFILTER. Exit status 0 on success, 1 otherwise.
#include "qvxconv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

using namespace qvxconv;

namespace {

// Printed on stdout for --help and on stderr after a usage error. The limits and defaults in the
// text (79 characters, 65535, range 0 100) repeat those in kMaxSwitches, ParseArgs and Options, so
// change them together.
constexpr const char *kUsage =
    "usage: qvxconv [options] INPUT OUTPUT\n"
    "       qvxconv --list\n"
    "       qvxconv --detect INPUT\n"
    "Converts INPUT into a BMP (raster formats) or placeable WMF (vector formats)\n"
    "file OUTPUT with one of the QVX import filter libraries.\n"
    "\n"
    "options:\n"
    "  --filter NAME          use this filter: its deliverable or short name in any\n"
    "                         case (QVXITGA, qvxitga, tga); default: recognise the\n"
    "                         input by its content, else by its extension\n"
    "  --switches TEXT        filter switches (CmdLine), at most 79 characters:\n"
    "                         -P or -W placeable header, -V progress range 0..100\n"
    "  --option N             option bits (dwOption), decimal or 0x hexadecimal\n"
    "  --dpi N                units per inch of a placeable metafile (0..65535)\n"
    "  --range START END      progress range (0..65535 each; default 0 100)\n"
    "  --list                 list the filter libraries found\n"
    "  --detect INPUT         show which filters claim INPUT and which one is used\n"
    "  -v, --verbose          print the filter used and the output written\n"
    "  -h, --help             show this text\n"
    "\n"
    "Filter libraries (qvxitga.so, ...) are looked for in the folders named by\n"
    "QVX_FILTER_PATH (colon-separated), else in ../lib beside qvxconv.\n"
    "On a terminal a progress bar is drawn on stderr; Ctrl-C stops the\n"
    "conversion, a second Ctrl-C ends qvxconv at once.\n"
    "Exit status: 0 on success, 1 on any failure.\n";

// One byte of CmdLine is kept for the terminating NUL, which RunConvert copies along with the
// text.
constexpr size_t kMaxSwitches = sizeof(FILTEROPTION{}.CmdLine) - 1;  // 79

enum class Mode { Convert, List, Detect, Help };

// The defaults here are what a run without options uses. filter points into the static table
// kFilters, so copies of this struct stay valid; null means that the filter is to be detected.
struct Options {
    Mode mode = Mode::Convert;
    const FilterInfo *filter = nullptr;
    std::string switches;
    uint32_t dwOption = 0;
    uint16_t dpi = 0;
    uint16_t start = 0;
    uint16_t end = 100;
    bool verbose = false;
    std::string detectInput;
    std::vector<std::string> operands;
};

// Not derived from std::exception, so the handler in main would not catch it; it has to be thrown
// inside the try block in Main.
struct UsageError {
    std::string reason;
};

// The line is passed as an argument of the format, not as the format, so a '%' in a file name is
// printed as it stands.
void Fail(const std::string &line) { std::fprintf(stderr, "qvxconv: %s\n", line.c_str()); }

// A non-negative number: decimal, or hexadecimal after "0x". No sign, no
// blanks, nothing after the digits, at most max.
bool ParseNumber(const char *text, unsigned long max, unsigned long &value)
{
    // strtoul itself would skip blanks and accept a sign, turning "-1" into a huge value;
    // requiring a digit first shuts out both.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    // The base is given explicitly because strtoul's automatic base would read "010" as octal 8;
    // here it is ten.
    int base = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
    // strtoul reports overflow through errno but does not clear it on success, so an older error
    // would make a good number fail.
    errno = 0;
    char *stop = nullptr;
    unsigned long v = std::strtoul(text, &stop, base);
    // Text after the digits is refused: "12k" stops at 'k', and a bare "0x" is read as 0 and stops
    // at 'x'. value is left untouched on failure.
    if (errno != 0 || stop == text || *stop != 0 || v > max) return false;
    value = v;
    return true;
}

// A cursor over argv that begins after the program name. Option values are taken through the same
// cursor as the options, so ParseArgs does not see them again: in "--filter -v" the "-v" is the
// filter's name. The results point into argv and are not copies.
class ArgReader {
public:
    ArgReader(int argc, char **argv) : argc_(argc), argv_(argv) {}
    bool Done() const { return i_ >= argc_; }
    // Has no bounds check; call it only after Done() has returned false.
    std::string_view Next() { return argv_[i_++]; }
    // The argument of option name: the text after '=' or the next word.
    const char *Value(std::string_view name, const char *inlineValue)
    {
        // "--switches=" arrives here as a pointer to an empty text, not as null, so it gives an
        // empty value and leaves the next word alone.
        if (inlineValue != nullptr) return inlineValue;
        if (i_ >= argc_) throw UsageError{std::string(name) + " needs an argument"};
        return argv_[i_++];
    }
    const char *Word(const std::string &missing)
    {
        if (i_ >= argc_) throw UsageError{missing};
        return argv_[i_++];
    }

private:
    int argc_;
    char **argv_;
    int i_ = 1;
};

// Throws instead of returning a failure, so callers can use the result directly. max must fit the
// type the caller casts to, since that is what keeps the casts in ParseArgs from cutting off bits.
unsigned long Number(std::string_view name, const char *text, unsigned long max)
{
    unsigned long v = 0;
    if (!ParseNumber(text, max, v))
        throw UsageError{std::string(name) + ": bad number '" + text + "' (0.." + std::to_string(max) + ")"};
    return v;
}

// Options and operands may be mixed in any order, and a repeated option replaces its earlier
// value. --list and --detect are only noted in the loop; the mode and the number of operands are
// settled after it, when the whole line is known.
Options ParseArgs(int argc, char **argv)
{
    Options o;
    bool list = false, detect = false;
    ArgReader args(argc, argv);
    bool operandsOnly = false;
    while (!args.Done()) {
        std::string_view arg = args.Next();
        // A lone "-" and an empty argument are shorter than two characters and so count as
        // operands.
        if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
            o.operands.emplace_back(arg);
            continue;
        }
        // Only the first "--" gets here; after it the test above takes everything as an operand, a
        // second "--" included.
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        // "--name=value" gives the value of a one-argument option in place.
        const char *inlineValue = nullptr;
        std::string_view name = arg;
        if (arg.substr(0, 2) == "--") {
            // Splits at the first '=': "--dpi=300" gives the name "--dpi" and the value "300". The
            // value runs to the end of the argv word and so is NUL-terminated. Short options are
            // not split, so "-v=1" ends as an unknown option.
            size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.data() + eq + 1;
            }
        }
        // For options without a value: it turns "--list=x" into an error instead of dropping the
        // "x".
        auto noValue = [&] {
            if (inlineValue != nullptr) throw UsageError{std::string(name) + " takes no argument"};
        };
        if (name == "-h" || name == "--help") {
            noValue();
            o.mode = Mode::Help;
            // Returns at once, so later arguments and missing operands are not checked when help
            // is asked for.
            return o;
        } else if (name == "-v" || name == "--verbose") {
            noValue();
            o.verbose = true;
        } else if (name == "--list") {
            noValue();
            list = true;
        } else if (name == "--detect") {
            o.detectInput = args.Value(name, inlineValue);
            detect = true;
        } else if (name == "--filter") {
            const char *text = args.Value(name, inlineValue);
            o.filter = FindFilterByName(text);
            if (o.filter == nullptr) throw UsageError{std::string("unknown filter '") + text + "' (see --list)"};
        } else if (name == "--switches") {
            const char *text = args.Value(name, inlineValue);
            // The length is counted in bytes: 79 pass, 80 are refused. RunConvert relies on this
            // limit when it copies the text into CmdLine.
            if (std::strlen(text) > kMaxSwitches)
                throw UsageError{"--switches: the text is longer than " + std::to_string(kMaxSwitches) + " characters"};
            o.switches = text;
        } else if (name == "--option") {
            o.dwOption = static_cast<uint32_t>(Number(name, args.Value(name, inlineValue), 0xFFFFFFFFul));
        } else if (name == "--dpi") {
            o.dpi = static_cast<uint16_t>(Number(name, args.Value(name, inlineValue), 65535));
        } else if (name == "--range") {
            if (inlineValue != nullptr) throw UsageError{"--range takes two arguments: --range START END"};
            // Both words are fetched before either is parsed, so a missing END is reported ahead
            // of a bad START. START need not be below END: Percent in progress.cpp copes with an
            // empty range.
            const char *s = args.Word("--range needs START and END");
            const char *e = args.Word("--range needs START and END");
            o.start = static_cast<uint16_t>(Number("--range START", s, 65535));
            o.end = static_cast<uint16_t>(Number("--range END", e, 65535));
        } else {
            throw UsageError{"unknown option '" + std::string(arg) + "'"};
        }
    }
    if (list && detect) throw UsageError{"--list and --detect cannot be used together"};
    if (list) {
        if (!o.operands.empty()) throw UsageError{"--list takes no operands"};
        o.mode = Mode::List;
    } else if (detect) {
        if (!o.operands.empty()) throw UsageError{"--detect takes no operands besides its INPUT"};
        o.mode = Mode::Detect;
    } else if (o.operands.size() != 2) {
        throw UsageError{o.operands.size() < 2 ? "missing operand: INPUT and OUTPUT are needed"
                                               : "too many operands: only INPUT and OUTPUT are taken"};
    }
    return o;
}

// Gives a writable, NUL-terminated copy, so a callee that edits the name cannot change the string
// used in later messages. An empty string still yields one byte, the NUL.
std::vector<char> CString(const std::string &s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Fails with one line unless the input can be opened for reading; the
// content tests answer "no" for a file they cannot open, which would be
// reported as an unknown format.
bool CheckReadable(const std::string &input)
{
    int fd = open(input.c_str(), O_RDONLY);
    if (fd < 0) {
        Fail(input + ": cannot open: " + std::strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

// An empty list is the sign of failure from FilterFolders; the reason is printed here, so callers
// just return 1.
bool Folders(std::vector<std::string> &folders)
{
    std::string error;
    folders = FilterFolders(error);
    if (folders.empty()) {
        Fail(error);
        return false;
    }
    return true;
}

const char *HowText(const Claim &c)
{
    return c.how == Claim::Content ? "recognised by its content" : "chosen by its extension";
}

int RunList()
{
    std::vector<std::string> folders;
    if (!Folders(folders)) return 1;
    std::vector<FoundFilter> found = FindFilters(folders);
    if (found.empty()) {
        Fail("no filter libraries found in " + JoinFolders(folders));
        return 1;
    }
    // The libraries are found by file name and not loaded, so a listed one may still fail to open
    // later.
    for (const FoundFilter &f : found)
        std::printf("%-9s %-5s %-24s %s\n", f.info->deliverable, f.info->shortName, f.info->description, f.path.c_str());
    return 0;
}

// The filters that may be asked about input: false, with the reason given,
// when there are none or the input cannot be read.
bool FindFiltersFor(const std::vector<std::string> &folders, const std::string &input, std::vector<FoundFilter> &found)
{
    found = FindFilters(folders);
    if (found.empty()) {
        Fail("no filter libraries found in " + JoinFolders(folders));
        return false;
    }
    return CheckReadable(input);
}

int RunDetect(const Options &o)
{
    const std::string &input = o.detectInput;
    std::vector<std::string> folders;
    if (!Folders(folders)) return 1;
    // Must outlive the Detection below, whose claims point to elements of this vector.
    std::vector<FoundFilter> found;
    if (!FindFiltersFor(folders, input, found)) return 1;
    // With true every claim is kept for display. DetectFilter ranks the claims before it trims
    // them, so the first one here is the same one that RunConvert gets with false.
    Detection d = DetectFilter(found, input, true);
    for (const std::string &p : d.problems) std::printf("skipped: %s\n", p.c_str());
    for (const Claim &c : d.claims) {
        const FilterInfo &info = *c.filter->info;
        if (c.how == Claim::Content)
            std::printf("claims:  %-9s %-5s %s (QVXISMYFILE answers %d)\n", info.deliverable, info.shortName,
                        info.description, c.answer);
        else
            std::printf("claims:  %-9s %-5s %s (extension %s; no content test)\n", info.deliverable, info.shortName,
                        info.description, c.extension.c_str());
    }
    // --filter overrides the claims, which have still been listed above for comparison.
    if (o.filter != nullptr) {
        std::printf("chosen:  %-9s %-5s (named by --filter)\n", o.filter->deliverable, o.filter->shortName);
        return 0;
    }
    const Claim *chosen = d.Chosen();
    if (chosen == nullptr) {
        std::printf("chosen:  none\n");
        // The result goes to stdout and the error to stderr, so the failure is visible even when
        // the listing is redirected.
        Fail(input + ": no filter recognises this file; use --filter");
        return 1;
    }
    std::printf("chosen:  %-9s %-5s (%s)\n", chosen->filter->info->deliverable, chosen->filter->info->shortName,
                HowText(*chosen));
    return 0;
}

// Compares device and inode, so "a.tga" and "./a.tga", hard links and symbolic links to one file
// all match. An output that does not exist yet makes stat fail and counts as different.
bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Picks the filter, loads it, fills the option record and runs the import. A filter named by
// --filter is only looked up in the folders: detection and CheckReadable are skipped.
int RunConvert(const Options &o)
{
    const std::string &input = o.operands[0];
    const std::string &output = o.operands[1];
    std::vector<std::string> folders;
    if (!Folders(folders)) return 1;

    FoundFilter filter;
    std::string how;
    if (o.filter != nullptr) {
        if (!FindFilter(folders, *o.filter, filter)) {
            Fail(std::string("filter ") + o.filter->deliverable + " not found: no " + LibraryFileName(*o.filter) +
                 " in " + JoinFolders(folders));
            return 1;
        }
        how = "named by --filter";
    } else {
        std::vector<FoundFilter> found;
        if (!FindFiltersFor(folders, input, found)) return 1;
        Detection d = DetectFilter(found, input, false);
        if (o.verbose) {
            for (const std::string &p : d.problems) std::printf("qvxconv: skipped %s\n", p.c_str());
        }
        const Claim *chosen = d.Chosen();
        if (chosen == nullptr) {
            Fail(input + ": no filter recognises this file; use --filter");
            return 1;
        }
        // Copied because chosen points into d and found, which both end with this block.
        filter = *chosen->filter;
        how = HowText(*chosen);
        if (chosen->how == Claim::Extension) how += " " + chosen->extension;
    }
    // Has to come before the import, as a filter that writes its output over the file it is
    // reading would destroy the input.
    if (SameFile(input, output)) {
        Fail(input + ": the input and the output are the same file");
        return 1;
    }

    // Opened afresh, since DetectFilter closes the libraries it asks. It stays loaded until this
    // function returns, and the destructor then calls WEP and closes it.
    Library lib;
    std::string error;
    if (!lib.Open(filter.path, error)) {
        Fail(error);
        return 1;
    }
    if (o.verbose) {
        std::printf("qvxconv: filter %s (%s, %s), %s\n", filter.info->deliverable, filter.info->description,
                    filter.path.c_str(), how.c_str());
        // Buffered stdout would otherwise appear after the progress bar on stderr, or be lost if a
        // second Ctrl-C ends the process.
        std::fflush(stdout);
    }

    FILTEROPTION option;
    // Clears the fields that are not set below, among them ext, which is read after the import and
    // so is empty if the filter does not fill it.
    std::memset(&option, 0, sizeof option);
    option.Disp = HostDisp;
    option.dwOption = o.dwOption;
    option.dpi = o.dpi;
    option.start = o.start;
    option.end = o.end;
    // The extra byte is the NUL; at most 79 + 1 = 80 bytes are copied, which just fills CmdLine.
    std::memcpy(option.CmdLine, o.switches.c_str(), o.switches.size() + 1);

    std::vector<char> szIn = CString(input), szOut = CString(output);
    // Call this after start and end are set: it copies them as the bar's range and also keeps the
    // pointer to option, so option must live until ProgressEnd drops it.
    ProgressBegin(&option);
    short result = lib.import(szIn.data(), szOut.data(), &option);
    // Comes before any message, so that the bar's line is blanked before Fail writes to the same
    // terminal.
    ProgressEnd();

    if (result != QVXERR_OK) {
        // The output stays as far as the filter wrote it.
        Fail(input + ": " + std::to_string(result) + " " + QvxErrorText(result));
        return 1;
    }
    if (o.verbose) {
        std::printf("qvxconv: wrote %s\n", output.c_str());
        // One byte longer than option.ext and zero-filled, so strcmp finds an end even when the
        // filter uses the whole field.
        char ext[sizeof option.ext + 1] = {};
        std::memcpy(ext, option.ext, sizeof option.ext);
        if (std::strcmp(ext, "TIF") == 0)
            std::printf("qvxconv: the output is a TIFF file (the preview copied from the input)\n");
        else if (std::strcmp(ext, "WMF") == 0)
            std::printf("qvxconv: the output is a Windows metafile (the preview copied from the input)\n");
    }
    return 0;
}

// Only a usage error prints the usage text after its reason; failures while running print their
// own line. The exit status is the return value of the chosen Run function.
int Main(int argc, char **argv)
{
    Options o;
    try {
        o = ParseArgs(argc, argv);
    } catch (const UsageError &e) {
        Fail(e.reason);
        std::fputs(kUsage, stderr);
        return 1;
    }
    switch (o.mode) {
    case Mode::Help: std::fputs(kUsage, stdout); return 0;
    case Mode::List: return RunList();
    case Mode::Detect: return RunDetect(o);
    case Mode::Convert: break;
    }
    return RunConvert(o);
}

}  // namespace

int main(int argc, char **argv)
{
    // Last resort for library exceptions such as a failed allocation: they end as one line and
    // status 1 instead of terminating the process. Unwinding has by then destroyed any Library
    // that was open.
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        Fail(std::string("internal failure: ") + e.what());
        return 1;
    }
}
