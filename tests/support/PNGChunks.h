#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant::test {

// One PNG chunk: length, type, data and the CRC over type and data.
inline std::string pngChunk(std::string_view type, std::string_view data) {
    std::string chunk;
    const auto put32 = [&chunk](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    chunk += body;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : body) {
        crc ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    put32(crc ^ 0xFFFFFFFFu);
    return chunk;
}

// `png` with `chunk` placed right after its IHDR chunk (signature 8 bytes, IHDR 25).
inline std::string withChunkAfterHeader(const std::string& png, const std::string& chunk) {
    return png.substr(0, 33) + chunk + png.substr(33);
}

// A zlib stream that inflates to `prefix` followed by `megabytes` MiB of zero bytes, made
// without deflating those zeros more than once: one fully flushed MiB of zeros, repeated, then a
// final empty block and the Adler-32 of the whole.
inline std::string zlibOfPrefixAndZeros(std::string_view prefix, std::uint64_t megabytes) {
    constexpr std::size_t mebibyte = 1 << 20;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit");
    const auto flushed = [&stream](std::string_view input) {
        std::string output(deflateBound(&stream, static_cast<uLong>(input.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        if (deflate(&stream, Z_FULL_FLUSH) != Z_OK || stream.avail_in != 0)
            throw std::runtime_error("deflate");
        output.resize(output.size() - stream.avail_out);
        return output;
    };
    const std::string zeros(mebibyte, '\0');
    std::string out = flushed(prefix);
    const std::string zeroBlocks = flushed(zeros);
    deflateEnd(&stream);
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size()));
    const uLong zerosAdler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    for (std::uint64_t i = 0; i < megabytes; ++i) {
        out += zeroBlocks;
        adler = adler32_combine(adler, zerosAdler, static_cast<z_off_t>(mebibyte));
    }
    out += std::string("\x03\x00", 2); // a final fixed block with nothing in it
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

// The zlib stream of `data`.
inline std::string zlibStream(std::string_view data) { return zlibOfPrefixAndZeros(data, 0); }

// A PNG of one IHDR, `before` (more chunks) and one IDAT holding `imageData`: rows of a
// filter byte and packed samples, as the header needs them (or not, to test that).
inline std::string rawPNG(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                          const std::string& imageData, const std::string& before = {}, int interlace = 0) {
    std::string header;
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<char>((value >> shift) & 0xFF));
    header += {static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlace)};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + before + pngChunk("IDAT", imageData) +
           pngChunk("IEND", "");
}

} // namespace oculant::test
