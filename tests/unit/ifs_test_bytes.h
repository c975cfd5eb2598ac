// Builds IFS file contents field by field, so that tests can write valid files and
// files broken at any chosen field. All numbers little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class IfsBytes {
public:
    IfsBytes& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
        return *this;
    }

    IfsBytes& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }

    IfsBytes& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }

    // Bytes as given, with no length field.
    IfsBytes& raw(std::string_view data) {
        bytes_.append(data);
        return *this;
    }

    // A well-formed string field: length (text plus its zero byte), text, zero byte.
    IfsBytes& str(std::string_view text) {
        u32(static_cast<uint32_t>(text.size() + 1));
        raw(text);
        bytes_.push_back('\0');
        return *this;
    }

    // A string field whose length counts exactly the bytes given (a zero byte only if included).
    IfsBytes& counted(std::string_view data) {
        u32(static_cast<uint32_t>(data.size()));
        return raw(data);
    }

    IfsBytes& vertex(float x, float y, float z) { return f32(x).f32(y).f32(z); }

    IfsBytes& triangle(int32_t a, int32_t b, int32_t c) { return i32(a).i32(b).i32(c); }

    // Magic "IFS", the given version and the model name.
    IfsBytes& header(std::string_view name, float version = 1.0f) {
        return str("IFS").f32(version).str(name);
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};
