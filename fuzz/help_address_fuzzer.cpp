// The reboot request's help-page address, from a peer: the check against the session's web
// server and the quoting for the autostart entry. An accepted address must always give a
// one-line Exec argument.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/reboot/reboot_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the web server, the rest the address.
    const std::size_t split = input.find('\n');
    const std::string_view webServer =
        split == std::string_view::npos ? std::string_view("web.example") : input.substr(0, split);
    const std::string_view address =
        split == std::string_view::npos ? input : input.substr(split + 1);
    if (netsession::CheckHelpAddress(address, webServer) == 0) {
        const std::string argument = netsession::DesktopExecArgument(address);
        if (argument.empty() || argument.find('\n') != std::string::npos) std::abort();
    }
    (void)netsession::DesktopExecArgument(input);
    return 0;
}
