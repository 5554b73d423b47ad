// The file manager's listing of a large folder: 20,000 files arriving as listing replies of
// 51 entries each, applied to a drive document whose file list (a QTreeView on the offscreen
// platform) takes each file as a row and sorts once at the end. Reference, measured in the
// same run: readdir and lstat of 20,000 real files in a temporary folder and a sort of
// their names without regard to case. A quadratic row lookup would show as a large ratio.
#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCollator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/list_pane.h"
#include "plugins/filexfer/manager/model/tests/reply_records.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 20000;
constexpr int kPerReply = 51;

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05d.%s", (i * 7919) % 3 ? "File" : "doc", (i * 7919) % kFiles,
                  i % 4 ? "txt" : "bin");
    return name;
}

double Ours() {
    auto ctrl = std::make_shared<ftx::CFTClientCtrl>(0, nullptr);
    ftx::ManagerSettings settings;
    ftx::Beeper beeper;
    ftx::CPmxDoc doc(nullptr);
    ftx::SDriveInfo drive;
    drive.fsFlags = ftx::kFsCaseSensitiveSearch;
    doc.Init(drive, true);
    ftx::CChildWin win(ctrl, settings, beeper);
    win.AttachDocument(&doc);  // without a started control object: views only
    win.show();
    std::vector<std::unique_ptr<ftx::RfoRecord>> replies;
    for (int i = 0; i < kFiles; i += kPerReply) {
        std::vector<ftx::testing::FindItem> items;
        for (int j = i; j < std::min(kFiles, i + kPerReply); ++j)
            items.push_back({"C:\\" + Name(j), 0x80, std::uint64_t(j) * 37, 133000000000000000ull + j});
        replies.push_back(ftx::testing::FindReply(0, items));
    }
    replies.push_back(ftx::testing::FindReply(1, {}, "C:\\"));
    const auto start = Clock::now();
    win.List()->Clear(doc.Root());
    for (auto& r : replies) doc.FindFileResp(std::move(r), nullptr);
    QApplication::processEvents();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (win.List()->Rows().rowCount() != kFiles) std::fprintf(stderr, "rows: %d\n", win.List()->Rows().rowCount());
    return s;
}

double Reference() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fm-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) std::ofstream(dir / Name(i)) << "x";
    const auto start = Clock::now();
    std::vector<QString> names;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        ::lstat((dir / e->d_name).c_str(), &st);
        names.push_back(QString::fromUtf8(e->d_name));
    }
    ::closedir(d);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove_all(dir);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    double ours = 1e9, reference = 1e9;
    for (int run = 0; run < 3; ++run) {
        ours = std::min(ours, Ours());
        reference = std::min(reference, Reference());
    }
    std::printf("filemanager listing of %d files: ours %.3f s, readdir+lstat+sort %.3f s\n", kFiles, ours, reference);
    std::printf("BENCH filemanager_listing_20k ratio=%.2f goal=<=4\n", ours / reference);
    return 0;
}
