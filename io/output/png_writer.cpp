/*
 * Turns pixel rows held in memory into PNG bytes in the caller's string, and depth cells into raw
 * bytes. Both PNG entry points share one routine and differ only in the channel count they pass:
 * it gives libpng a sink on its own stack, and libpng appends its output there through the
 * callbacks. A libpng error jumps back into that routine, which frees the writer, empties the
 * string and reports the message.
 */
#include "io/output/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>


namespace {

// libpng reports errors by calling these; the message is kept for the caller and the
// error handler returns to the setjmp in encodePng.
struct PngSink {
    std::string* bytes;
    std::string message;
    bool outOfMemory = false;
};

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // No C++ exception may cross libpng's C frames: a failed append becomes a libpng error.
    try {
        sink->bytes->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        sink->outOfMemory = true;
    }
    // Raised outside the handler, because png_error leaves by longjmp, which must not skip the end
    // of a catch block.
    if (sink->outOfMemory) png_error(png, "out of memory");
}

// The bytes go to memory, so there is nothing to flush; a null callback would select libpng's own,
// which expects a FILE*.
void flushPngBytes(png_structp) {}

void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message;
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool encodePngRows(const unsigned char* rows, int width, int height, int channels, std::string& png,
                   std::string& error) {
    png.clear();
    const size_t rowBytes = static_cast<size_t>(channels) * static_cast<size_t>(width);

    // Everything that outlives a longjmp is made before setjmp and not changed after it.
    PngSink sink{&png, {}};
    png_structp writer =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    if (!writer) {
        error = "libpng cannot start";
        return false;
    }
    png_infop info = png_create_info_struct(writer);
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        error = "libpng cannot start";
        return false;
    }
    // setjmp gives 0 at first; an error in a libpng call below comes back here with 1.
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        error = "libpng: " + sink.message;
        // Part of the image may already have been appended before the error.
        png.clear();
        return false;
    }

    png_set_write_fn(writer, &sink, appendPngBytes, flushPngBytes);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = 0; y < height; ++y)
        png_write_row(writer, rows + rowBytes * static_cast<size_t>(y));
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

}  // namespace

bool encodePng(const unsigned char* rgbRows, int width, int height, std::string& png,
               std::string& error) {
    return encodePngRows(rgbRows, width, height, 3, png, error);
}

bool encodePngRgba(const unsigned char* rgbaRows, int width, int height, std::string& png,
                   std::string& error) {
    return encodePngRows(rgbaRows, width, height, 4, png, error);
}

std::string encodeDepthCells(const uint32_t* cells, size_t count) {
    std::string bytes(4 * count, '\0');
    for (size_t i = 0; i < count; ++i) {
        const uint32_t cell = cells[i];
        // Shifts fix the byte order whatever the host's: 0x01020304 becomes 04 03 02 01.
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(cell >> (8 * b));
    }
    return bytes;
}
