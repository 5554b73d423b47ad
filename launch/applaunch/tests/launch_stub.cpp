// A stand-in for the console: writes what it was started with (its argument vector, current
// folder, environment, open descriptors, process and session ids) to the file that
// APPLAUNCH_STUB_REPORT names, and adds one line to <that file>.starts. The report appears whole
// (written beside it, then renamed). Texts are written in hexadecimal, one per line.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* report = std::getenv("APPLAUNCH_STUB_REPORT");
    if (report == nullptr) return 2;
    const std::vector<int> fds = OpenDescriptors();  // before this program opens any

    std::string text;
    for (int i = 0; i < argc; ++i) text += "arg " + Hex(argv[i]) + "\n";
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) text += "cwd " + Hex(cwd) + "\n";
    for (char** e = environ; *e != nullptr; ++e) text += "env " + Hex(*e) + "\n";
    for (const int fd : fds) text += "fd " + std::to_string(fd) + "\n";
    text += "pid " + std::to_string(::getpid()) + "\n";
    text += "sid " + std::to_string(::getsid(0)) + "\n";

    const std::string starts = std::string(report) + ".starts";
    if (FILE* log = std::fopen(starts.c_str(), "a")) {
        std::fprintf(log, "%s\n", Hex(argc > 1 ? argv[1] : "").c_str());
        std::fclose(log);
    }
    const std::string temporary = std::string(report) + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) return 3;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return std::rename(temporary.c_str(), report) == 0 ? 0 : 4;
}
