// The byte format shared by the rasterizer and pipeline fuzz targets and their seed writer.
// A number is a tag byte and a payload whose width the tag picks, so that the fuzzer reaches
// both ordinary screen coordinates and the values at the edges (infinities, NaN, the 32-bit
// limits, depths a few steps past the near limit) without guessing 64 raw bits. Reading past
// the end of the input yields zeros, so every byte string is a valid input.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace fuzzbytes {

enum NumberTag : uint8_t {
    TAG_SPECIAL = 0,  // one byte: index into specialValues()
    TAG_INT8,         // one byte, signed
    TAG_SIXTEENTHS,   // two bytes, signed, divided by 16: fractional screen positions
    TAG_INT16,        // two bytes, signed
    TAG_INT32,        // four bytes, signed
    TAG_FLOAT,        // four bytes, IEEE single precision
    TAG_DOUBLE,       // eight bytes, IEEE double precision
    TAG_NEAR_LIMIT,   // one byte k, signed: k representable steps away from 5.0
    TAG_COUNT
};

constexpr double NEAR_LIMIT = 5.0;

inline const double* specialValues(size_t& count) {
    static const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 5.0, 10.0, 93.0, 100.0,
        319.5, 320.0, 240.0, 479.0, 479.5, 480.0, 639.0, 639.5, 640.0,
        1e-300, -1e-300, std::numeric_limits<double>::denorm_min(),
        1e7, -1e7, 2e9, -2e9, 2000000000.0,
        2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
        1e300, -1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    count = sizeof values / sizeof values[0];
    return values;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t bytesLE(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }

    double number() {
        const uint8_t tag = byte() % TAG_COUNT;
        switch (tag) {
            case TAG_SPECIAL: {
                size_t count;
                const double* values = specialValues(count);
                return values[byte() % count];
            }
            case TAG_INT8:
                return static_cast<int8_t>(byte());
            case TAG_SIXTEENTHS:
                return static_cast<int16_t>(bytesLE(2)) / 16.0;
            case TAG_INT16:
                return static_cast<int16_t>(bytesLE(2));
            case TAG_INT32:
                return static_cast<int32_t>(bytesLE(4));
            case TAG_FLOAT: {
                const uint32_t bits = bytesLE(4);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            case TAG_DOUBLE: {
                const uint64_t low = bytesLE(4);
                const uint64_t bits = low | static_cast<uint64_t>(bytesLE(4)) << 32;
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            default: {
                const int steps = static_cast<int8_t>(byte());
                double value = NEAR_LIMIT;
                const double towards = steps < 0 ? 0.0 : 10.0;
                for (int i = 0; i < (steps < 0 ? -steps : steps); ++i)
                    value = std::nextafter(value, towards);
                return value;
            }
        }
    }

    // A 32-bit integer through the number encoding, truncated and held at the 32-bit limits
    // (NaN gives 0), so that column and row arguments reach their edges too.
    int32_t integer() {
        const double value = number();
        if (!(value == value)) return 0;
        if (value >= 2147483647.0) return INT32_MAX;
        if (value <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(value);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Builds inputs in the same format, for the seed corpus.
class Writer {
public:
    std::string bytes;

    void byte(uint8_t value) { bytes.push_back(static_cast<char>(value)); }

    void bytesLE(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) byte(static_cast<uint8_t>(value >> (8 * i)));
    }

    // The shortest encoding that gives back exactly this value.
    void number(double value) {
        size_t count;
        const double* values = specialValues(count);
        for (size_t i = 0; i < count; ++i) {
            if (std::memcmp(&values[i], &value, sizeof value) == 0) {
                byte(TAG_SPECIAL);
                byte(static_cast<uint8_t>(i));
                return;
            }
        }
        const double sixteenths = value * 16.0;
        if (sixteenths >= -32768.0 && sixteenths <= 32767.0 &&
            sixteenths == static_cast<double>(static_cast<int32_t>(sixteenths))) {
            byte(TAG_SIXTEENTHS);
            bytesLE(static_cast<uint32_t>(static_cast<int32_t>(sixteenths)), 2);
            return;
        }
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        byte(TAG_DOUBLE);
        bytesLE(static_cast<uint32_t>(bits), 4);
        bytesLE(static_cast<uint32_t>(bits >> 32), 4);
    }

    // A value the given number of representable steps away from the near limit.
    void nearLimit(int8_t steps) {
        byte(TAG_NEAR_LIMIT);
        byte(static_cast<uint8_t>(steps));
    }
};

}  // namespace fuzzbytes
