#include "launch/applaunch/console_launch.h"

#include "launch/applaunch/client_key.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/run_program.h"

namespace applaunch {
namespace {

// The quotes and the blank around each of the first six texts.
constexpr std::size_t kQuotedExtra = 3;

}  // namespace

bool ChoosesSecondExecutable(std::uint32_t administrator, std::string_view options) {
    if (options.find("UAC=0") != std::string_view::npos) administrator = 0;
    return administrator != 0 || options.find("UAC=1") != std::string_view::npos;
}

std::string JoinProgramPath(std::string_view image, std::string_view executable) {
    while (!image.empty() && image.back() == '/') image.remove_suffix(1);
    std::string path(image);
    path += '/';
    path += executable;
    return path;
}

bool FitsCommandBuffer(std::string_view file, const LaunchTexts& texts) {
    std::size_t size = file.size() + 1;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) size += texts[i].size() + kQuotedExtra;
    size += texts.back().size() + 1;
    return size <= kCommandBufferSize;
}

std::vector<std::string> LaunchArguments(const std::string& program, const LaunchTexts& texts) {
    std::vector<std::string> argv{program};
    for (const std::string_view text : texts) argv.push_back(platform::Cp1252ToUtf8(text));
    return argv;
}

int LaunchConsole(const LaunchTexts& texts) {
    ClientKey key;
    if (const int rc = FindClientKey(key); rc != platform::kErrorSuccess) return rc;
    std::string image;
    if (const int rc = ReadPathValue(key, "Image", image); rc != platform::kErrorSuccess) {
        return rc;
    }
    const std::uint32_t administrator = ReadNumber(key, "Administrator").value_or(0);
    std::string executable;
    int rc = platform::kErrorFileNotFound;
    if (ChoosesSecondExecutable(administrator, texts.back())) {
        rc = ReadPathValue(key, "Executable2", executable);
    }
    if (rc != platform::kErrorSuccess) rc = ReadPathValue(key, "Executable", executable);
    if (rc != platform::kErrorSuccess) return rc;

    // Only an absolute folder names one program whatever the caller's current folder.
    const std::string program = JoinProgramPath(image, executable);
    if (image.empty() || image.front() != '/' || !FitsCommandBuffer(program, texts)) {
        return platform::kErrorInvalidParameter;
    }
    return platform::StartDetached(LaunchArguments(program, texts));
}

}  // namespace applaunch
