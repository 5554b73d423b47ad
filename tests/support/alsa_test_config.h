// An ALSA configuration of a test's own: the system's alsa.conf followed by the test's text,
// through ALSA_CONFIG_PATH, in a private folder. "@DIR@" in the text stands for that folder.
// ALSA's global configuration is dropped on construction and destruction, so the next open in
// this process reads the new one. One at a time per process.
#pragma once

#include <string>

namespace tandelo_test {

class AlsaTestConfig {
  public:
    explicit AlsaTestConfig(const std::string& text);
    ~AlsaTestConfig();
    AlsaTestConfig(const AlsaTestConfig&) = delete;
    AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const void* data, std::size_t size);
// Adds bytes at the end of a file; a reader at its end reads them next.
void AppendFileBytes(const std::string& path, const void* data, std::size_t size);
std::string ReadFileBytes(const std::string& path);

}  // namespace tandelo_test
