#include "tests/support/alsa_test_config.h"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tandelo_test {

AlsaTestConfig::AlsaTestConfig(const std::string& text) {
    char pattern[] = "/tmp/tandelo-alsa-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    std::string body = text;
    for (std::size_t at; (at = body.find("@DIR@")) != std::string::npos;) body.replace(at, 5, dir_);
    const std::string file = dir_ + "/asound.conf";
    std::ofstream(file) << body;
    if (const char* old = getenv("ALSA_CONFIG_PATH")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + file).c_str(), 1);
    snd_config_update_free_global();
}

AlsaTestConfig::~AlsaTestConfig() {
    if (hadPrevious_)
        setenv("ALSA_CONFIG_PATH", previous_.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void WriteFileBytes(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void AppendFileBytes(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tandelo_test
