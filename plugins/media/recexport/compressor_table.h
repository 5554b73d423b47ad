// The video compressors that an export can use: one fixed table of libavcodec encoders, each
// under the FourCC handler that the AVI file names. An entry is offered for a canvas when
// libavcodec has its encoder, the encoder opens at the canvas size, and the size rule allows
// it. Opening every encoder that libavcodec has is not an option: some hang in their close.
#pragma once

#include <string>
#include <vector>

namespace recexport {

struct CompressorInfo {
    const char* handler;  // the AVI FourCC
    const char* encoder;  // libavcodec's encoder name
    int inputFormat;      // the AVPixelFormat the encoder takes
    bool quantiser;       // takes the quality as a fixed quantiser
};

const std::vector<CompressorInfo>& CompressorTable();
const CompressorInfo* FindCompressor(const std::string& handler);

// One item of the dialog's compressor list.
struct CodecEntry {
    std::string handler;
    std::string description;  // the encoder's long name
    bool configurable = false;
    std::string state;  // saved option text, "key=value" joined by ':'; empty until Configure
};

// The entries offered for a canvas of width x height, in table order.
std::vector<CodecEntry> ListCompressors(int width, int height);

// The size rule of the H.263 handlers and the never-listed MP43.
bool SizeRuleAllows(const std::string& handler, int width, int height);

// One private option of an encoder, for the Configure dialog.
struct EncoderOption {
    std::string name;
    std::string help;
    std::string value;  // the default, as text
};
std::vector<EncoderOption> EncoderOptions(const std::string& handler);

// The quantiser for an ICM quality of 0 to 10,000: 31 - (quality x 29 + 5000) / 10000.
int QuantiserForIcmQuality(int quality);

}  // namespace recexport
