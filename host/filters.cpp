// Finding, loading and asking the filter libraries.
#include "qvxconv.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qvxconv {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The input's extension in lower case with its dot (".tga"), or "".
std::string ExtensionOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) return "";  // none, or a hidden file's name
    return Lower(std::string_view(path).substr(dot));
}

bool HasExtension(const FilterInfo &info, const std::string &ext)
{
    if (ext.empty()) return false;
    std::string_view list = info.extensions;
    while (!list.empty()) {
        size_t blank = list.find(' ');
        std::string_view one = list.substr(0, blank);
        if (one == ext) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

template <typename Proc>
Proc Symbol(void *handle, const char *name)
{
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

}  // namespace

const FilterInfo *FindFilterByName(std::string_view name)
{
    for (const FilterInfo &info : kFilters) {
        if (EqualNoCase(name, info.deliverable) || EqualNoCase(name, info.shortName)) return &info;
    }
    return nullptr;
}

std::string LibraryFileName(const FilterInfo &info) { return Lower(info.deliverable) + ".so"; }

std::vector<std::string> FilterFolders(std::string &error)
{
    std::vector<std::string> folders;
    const char *env = std::getenv("QVX_FILTER_PATH");
    if (env != nullptr && *env != 0) {
        std::string_view list = env;
        while (true) {
            size_t colon = list.find(':');
            std::string_view one = list.substr(0, colon);
            if (!one.empty()) folders.emplace_back(one);  // empty components are skipped
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
        if (folders.empty()) error = "QVX_FILTER_PATH names no folder";
        return folders;
    }
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        error = "cannot find the folder of qvxconv (/proc/self/exe); set QVX_FILTER_PATH";
        return folders;
    }
    self[n] = 0;
    std::string dir(self);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
    std::string lib = dir + "/../lib";
    char resolved[PATH_MAX];
    folders.push_back(realpath(lib.c_str(), resolved) != nullptr ? std::string(resolved) : lib);
    return folders;
}

std::string JoinFolders(const std::vector<std::string> &folders)
{
    std::string r;
    for (const std::string &f : folders) {
        if (!r.empty()) r += ':';
        r += f;
    }
    return r;
}

bool FindFilter(const std::vector<std::string> &folders, const FilterInfo &info, FoundFilter &found)
{
    std::string file = LibraryFileName(info);
    for (const std::string &folder : folders) {
        std::string path = folder + "/" + file;
        if (IsRegularFile(path)) {
            found = FoundFilter{&info, path};
            return true;
        }
    }
    return false;
}

std::vector<FoundFilter> FindFilters(const std::vector<std::string> &folders)
{
    std::vector<FoundFilter> all;
    for (const FilterInfo &info : kFilters) {
        FoundFilter found;
        if (FindFilter(folders, info, found)) all.push_back(found);
    }
    return all;
}

Library::~Library()
{
    if (handle_ != nullptr) {
        if (wep != nullptr) wep(0);
        dlclose(handle_);
    }
}

bool Library::Open(const std::string &path, std::string &error)
{
    // A name without a slash would make dlopen search the system's folders.
    std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        error = path + ": cannot load the filter library: " + (why ? why : "unknown error");
        return false;
    }
    import = Symbol<QVXIMPORTFILTERPROC>(handle_, "QVXIMPORTFILTER");
    isMyFile = Symbol<QVXISMYFILEPROC>(handle_, "QVXISMYFILE");
    wep = Symbol<QVXWEPPROC>(handle_, "WEP");
    if (import == nullptr) {
        error = path + ": not a filter library (it exports no QVXIMPORTFILTER)";
        return false;
    }
    return true;
}

Detection DetectFilter(const std::vector<FoundFilter> &found, const std::string &input, bool all)
{
    Detection d;
    for (const FoundFilter &f : found) {
        if (f.info->test != FileTest::Content && f.info->test != FileTest::Loose) continue;
        Library lib;
        std::string error;
        if (!lib.Open(f.path, error)) {
            d.problems.push_back(error);
            continue;
        }
        if (lib.isMyFile == nullptr) {
            d.problems.push_back(f.path + ": exports no QVXISMYFILE; not asked");
            continue;
        }
        std::vector<char> name(input.begin(), input.end());
        name.push_back(0);
        short answer = lib.isMyFile(name.data());
        if (answer != 0) d.claims.push_back(Claim{&f, Claim::Content, answer, ""});
    }
    // Some header tests are loose (a Targa header is a few plausible bytes,
    // HP-GL's test finds letters in most files), so a file can be claimed by
    // more than one filter. The claims go in this order, each group in table
    // order: those whose extensions include the input's (a specific test
    // before a loose one), then the other specific ones, then the filters
    // without a usable content test that own the extension, then the other
    // loose ones. So a .hp plot is HP-GL even where the CGM test finds three
    // plausible elements in it, and a .pcx file is PCX even though HP-GL's
    // test claims it.
    std::string ext = ExtensionOf(input);
    auto rank = [&](const Claim &c) {
        bool loose = c.filter->info->test == FileTest::Loose;
        return (HasExtension(*c.filter->info, ext) ? 0 : 2) + (loose ? 1 : 0);
    };
    std::stable_sort(d.claims.begin(), d.claims.end(),
                     [&](const Claim &a, const Claim &b) { return rank(a) < rank(b); });
    std::vector<Claim> byExtension;
    for (const FoundFilter &f : found) {
        if (f.info->test == FileTest::Content || f.info->test == FileTest::Loose || !HasExtension(*f.info, ext)) continue;
        byExtension.push_back(Claim{&f, Claim::Extension, 0, ext});
    }
    auto otherLoose = std::find_if(d.claims.begin(), d.claims.end(), [&](const Claim &c) { return rank(c) == 3; });
    d.claims.insert(otherLoose, byExtension.begin(), byExtension.end());
    if (!all && d.claims.size() > 1) d.claims.erase(d.claims.begin() + 1, d.claims.end());
    return d;
}

}  // namespace qvxconv
