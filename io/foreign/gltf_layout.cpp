/*
 * Checks that the buffers, buffer views and accessors a glTF file declares fit inside one another,
 * without reading the buffers' contents. checkGltfLayout finds the JSON, either the whole input or
 * the JSON part of a binary file, parses it into a tree of Json values and keeps pointers into
 * that tree in a Layout. Each accessor is then followed down to its view and that view's buffer,
 * and afterwards the views are walked on their own. The first problem found stops the check and
 * leaves one line in error, built up with the names of the elements that led to it.
 */
#include "io/foreign/gltf_layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Just enough JSON for the layout: numbers are kept as written.
struct Json {
    // NUL is the default, so parsing the literal null has no kind to set.
    enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    std::string text;                // a number as written, or a string's characters
    std::vector<Json> items;         // an array's elements or an object's values
    std::vector<std::string> keys;   // an object's keys, one for each value

    // Linear search in which the first of several equal keys wins. A value that is no object gives
    // nullptr just as a missing key does, so callers can ask without testing the kind first.
    const Json* member(const char* key) const {
        if (kind != OBJECT) return nullptr;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// Recursive descent with a depth bound, so that a hostile nesting cannot exhaust the stack.
class JsonParser {
public:
    // Keeps bare pointers into the caller's bytes, which must outlive the parser.
    JsonParser(const char* data, size_t size) : at_(data), end_(data + size) {}

    // Succeeds only when one value fills the whole range apart from white space, so a JSON part
    // padded with spaces passes and one followed by other bytes does not. On failure the value may
    // be half filled and must not be used.
    bool parseDocument(Json& value) {
        if (!parse(value, 0)) return false;
        skipSpace();
        return at_ == end_;
    }

private:
    // The root is depth 0, so a value at depth 200 is still parsed and one at 201 fails the whole
    // document.
    static constexpr int MAX_DEPTH = 200;

    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }
    // Compares the remaining length first, since the input need not end in a NUL. Letters directly
    // after the word are not looked at here; they fail in the caller, which expects a comma, a
    // closing bracket or the end.
    bool literal(const char* word) {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - at_) < length || std::memcmp(at_, word, length) != 0) return false;
        at_ += length;
        return true;
    }
    // Appends to out, so callers pass an empty string. Both quotes are consumed but not stored.
    bool string(std::string& out) {
        if (at_ == end_ || *at_ != '"') return false;
        ++at_;
        while (at_ < end_ && *at_ != '"') {
            // Raw control characters are refused and no escape below yields a NUL, so a parsed
            // string never contains one. lookUp relies on this when it passes a name on as a C
            // string.
            if (static_cast<unsigned char>(*at_) < 0x20) return false;
            if (*at_ != '\\') {
                out += *at_++;
                continue;
            }
            if (++at_ == end_) return false;
            const char escaped = *at_++;
            switch (escaped) {
                case '"': case '\\': case '/': out += escaped; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    // Kept as written: no name the layout looks up needs one.
                    if (end_ - at_ < 4) return false;
                    // The four bytes are known to be there from the check above; the text becomes
                    // a backslash, a u and the same four digits.
                    for (int i = 0; i < 4; ++i)
                        if (!std::isxdigit(static_cast<unsigned char>(at_[i]))) return false;
                    out += "\\u";
                    out.append(at_, 4);
                    at_ += 4;
                    break;
                default: return false;
            }
        }
        if (at_ == end_) return false;
        ++at_;
        return true;
    }
    // Checks the shape and copies the characters without converting, so a large integer loses no
    // digits on its way to count, which does the arithmetic. At least one digit is needed before
    // the point, after it and in the exponent.
    bool number(std::string& out) {
        const char* start = at_;
        if (at_ < end_ && *at_ == '-') ++at_;
        const char* digits = at_;
        while (at_ < end_ && std::isdigit(static_cast<unsigned char>(*at_))) ++at_;
        if (at_ == digits) return false;
        if (at_ < end_ && *at_ == '.') {
            const char* fraction = ++at_;
            while (at_ < end_ && std::isdigit(static_cast<unsigned char>(*at_))) ++at_;
            if (at_ == fraction) return false;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            const char* exponent = at_;
            while (at_ < end_ && std::isdigit(static_cast<unsigned char>(*at_))) ++at_;
            if (at_ == exponent) return false;
        }
        out.assign(start, at_);
        return true;
    }
    // Fills value from the text at at_, calling itself one level deeper for each element. The
    // first character decides the kind, and any failure is passed straight up without resetting
    // at_.
    bool parse(Json& value, int depth) {
        if (depth > MAX_DEPTH) return false;
        skipSpace();
        if (at_ == end_) return false;
        const char c = *at_;
        if (c == '{' || c == '[') {
            value.kind = c == '{' ? Json::OBJECT : Json::ARRAY;
            ++at_;
            skipSpace();
            const char close = c == '{' ? '}' : ']';
            // The empty container is handled here, because the loop below demands an element
            // first. That also makes it refuse a trailing comma: after "[1," it wants another
            // value, and "]" is none.
            if (at_ < end_ && *at_ == close) {
                ++at_;
                return true;
            }
            for (;;) {
                if (value.kind == Json::OBJECT) {
                    skipSpace();
                    std::string key;
                    if (!string(key)) return false;
                    skipSpace();
                    if (at_ == end_ || *at_++ != ':') return false;
                    // The key is stored just before its value's slot is added, which keeps keys
                    // and items at the same length and index; member and forEach depend on that
                    // pairing.
                    value.keys.push_back(std::move(key));
                }
                value.items.emplace_back();
                // The reference to the new slot stays valid during the call, because the recursion
                // adds only to that element's own vectors.
                if (!parse(value.items.back(), depth + 1)) return false;
                skipSpace();
                if (at_ == end_) return false;
                if (*at_ == ',') {
                    ++at_;
                    continue;
                }
                if (*at_++ != close) return false;
                return true;
            }
        }
        if (c == '"') {
            value.kind = Json::STRING;
            return string(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = Json::BOOLEAN;
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        // Whatever starts like nothing above is tried as a number, which refuses it unless it
        // begins with a digit or a minus sign and digits.
        value.kind = Json::NUMBER;
        return number(value.text);
    }

    const char* at_;
    const char* end_;
};

// Reads four bytes, lowest first, whatever the host's byte order: 14 00 00 00 in hex gives 20.
// There is no bounds check, so the caller must make sure that at + 4 is within bytes.
uint32_t u32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// A member that must be a whole number of at most 2^63 - 1 when present; absent is fallback.
bool count(const Json& object, const char* key, uint64_t fallback, uint64_t& value,
           const std::string& owner, std::string& error) {
    // Reads the member's text digit by digit, so a sign, a fraction or an exponent is refused:
    // "12" passes, "12.0" and "1e3" do not. On failure value holds the fallback and error names
    // the owner and the key.
    const Json* member = object.member(key);
    value = fallback;
    if (!member) return true;
    bool whole = member->kind == Json::NUMBER && !member->text.empty();
    uint64_t parsed = 0;
    for (char c : member->text) {
        if (!whole) break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests the limit before multiplying, so parsed cannot wrap. With parsed at
        // 922337203685477580 a digit 7 still passes and gives 2^63-1, while for 8 the bound drops
        // to 922337203685477579 and the number is refused.
        whole = c >= '0' && c <= '9' && parsed <= (INT64_MAX - digit) / 10;
        parsed = parsed * 10 + digit;
    }
    if (!whole) {
        error = owner + ": " + key + " is not a whole number of at most 2^63-1: " +
                (member->kind == Json::NUMBER ? member->text : std::string("not a number"));
        return false;
    }
    value = parsed;
    return true;
}

// The element that ref names in a collection: by index in an array (glTF 2), by name in
// an object (glTF 1); label is how messages call it.
const Json* lookUp(const Json* collection, const Json& ref, std::string& label) {
    // A nullptr covers a missing collection, an index or name that is not there, and a reference
    // whose kind does not suit the collection, such as a name into an array.
    if (!collection) return nullptr;
    if (collection->kind == Json::ARRAY && ref.kind == Json::NUMBER) {
        size_t index = 0;
        for (char c : ref.text) {
            // Stops as soon as the index has outgrown the collection, so a long run of digits
            // cannot wrap round to a valid index.
            if (c < '0' || c > '9' || index > collection->items.size()) return nullptr;
            index = index * 10 + static_cast<size_t>(c - '0');
        }
        label = ref.text;
        return index < collection->items.size() ? &collection->items[index] : nullptr;
    }
    if (collection->kind == Json::OBJECT && ref.kind == Json::STRING) {
        label = "'" + ref.text + "'";
        return collection->member(ref.text.c_str());
    }
    return nullptr;
}

// offset + length within size, without wrapping.
bool within(uint64_t offset, uint64_t length, uint64_t size) {
    // The subtraction is reached only when offset <= size, so it cannot go below zero. For size
    // 100, offset 90 allows a length of up to 10, and offset 100 only a length of 0.
    return offset <= size && length <= size - offset;
}

std::string number(uint64_t value) { return std::to_string(value); }

// Calls visit(label, element) for each element of an array or object.
template <typename Visit>
bool forEach(const Json* collection, Visit visit) {
    // A missing collection counts as success, and a value that is neither array nor object has no
    // items to visit. The walk ends at the first visit that returns false.
    if (!collection) return true;
    for (size_t i = 0; i < collection->items.size(); ++i) {
        const std::string label = collection->kind == Json::ARRAY ? std::to_string(i)
                                                                  : "'" + collection->keys[i] + "'";
        if (!visit(label, collection->items[i])) return false;
    }
    return true;
}

// What the checks share about the file. The pointers lead into the parsed tree, which must outlive
// the Layout and stay unchanged; either is null when the file lacks that member.
struct Layout {
    const Json* buffers = nullptr;
    const Json* views = nullptr;
    bool hasBinary = false;  // GLB only: the size of the binary part, when there is one
    uint64_t binarySize = 0;
    int version = 2;
};

// Four characters carry three bytes, and the padding at the end carries none: "QUI=" has three
// characters left, and 3 * 3 / 4 gives 2 bytes.
uint64_t decodedBase64Size(const std::string& data) {
    size_t length = data.size();
    while (length > 0 && data[length - 1] == '=') --length;
    return uint64_t{length} * 3 / 4;
}

// A buffer's declared byteLength, checked against the bytes it has where they are known.
bool bufferLength(const Layout& layout, const std::string& label, const Json& buffer,
                  const BufferFileSize& fileSize, uint64_t& length, std::string& error) {
    const std::string owner = "buffer " + label;
    if (!count(buffer, "byteLength", 0, length, owner, error)) return false;
    const Json* uri = buffer.member("uri");
    // Negative means the size is not known, and then the declared byteLength stands unchecked. A
    // negative answer from fileSize has the same effect.
    int64_t actual = -1;
    if (uri && uri->kind == Json::STRING) {
        const size_t comma = uri->text.find(',');
        if (uri->text.rfind("data:", 0) == 0) {
            // The backward search from the comma looks for the base64 mark in the part before the
            // data, so the same text inside the data does not count.
            if (comma != std::string::npos && uri->text.rfind(";base64", comma) != std::string::npos)
                actual = static_cast<int64_t>(decodedBase64Size(uri->text.substr(comma + 1)));
        } else {
            actual = fileSize(uri->text);
        }
    }
    // Which buffer lives in the binary part depends on the version: in version 2 the first one,
    // provided it has no uri, in version 1 the one named binary_glTF. The quotes in the comparison
    // are there because lookUp puts them round names.
    const bool binary = layout.hasBinary && (layout.version == 2 ? !uri && label == "0"
                                                                 : label == "'binary_glTF'");
    if (binary) actual = static_cast<int64_t>(layout.binarySize);
    if (actual >= 0 && length > static_cast<uint64_t>(actual)) {
        error = owner + ": byteLength " + number(length) + " is more than its " +
                number(static_cast<uint64_t>(actual)) + " bytes";
        return false;
    }
    return true;
}

// A view's place in its buffer; its length and stride.
bool viewPlace(const Layout& layout, const Json& ref, const std::string& user,
               const BufferFileSize& fileSize, uint64_t& length, uint64_t& stride,
               std::string& error) {
    // Resolves the view, then its buffer, and proves that the view lies inside the buffer's
    // declared length, which bufferLength has compared with the real size where that is known.
    // Callers may use length and stride only after true is returned.
    std::string label;
    const Json* view = lookUp(layout.views, ref, label);
    if (!view) {
        error = user + ": its buffer view does not exist";
        return false;
    }
    // When the views themselves are being checked, user already names the view, so the label is
    // not added a second time.
    const std::string owner = user + (user.rfind("buffer view", 0) == 0 ? "" : ": buffer view " + label);
    uint64_t offset;
    if (!count(*view, "byteOffset", 0, offset, owner, error) ||
        !count(*view, "byteLength", 0, length, owner, error) ||
        !count(*view, "byteStride", 0, stride, owner, error))
        return false;
    const Json* bufferRef = view->member("buffer");
    std::string bufferLabel;
    const Json* buffer = bufferRef ? lookUp(layout.buffers, *bufferRef, bufferLabel) : nullptr;
    if (!buffer) {
        error = owner + ": its buffer does not exist";
        return false;
    }
    uint64_t size;
    if (!bufferLength(layout, bufferLabel, *buffer, fileSize, size, error)) {
        error = owner + ": " + error;
        return false;
    }
    if (!within(offset, length, size)) {
        error = owner + ": offset " + number(offset) + " and " + number(length) +
                " bytes reach past the " + number(size) + " bytes of buffer " + bufferLabel;
        return false;
    }
    return true;
}

// Size in bytes of one component for glTF's componentType codes. Zero stands for an unknown code,
// and also results when the member is absent and count falls back to 0; the caller must refuse it.
uint64_t componentBytes(uint64_t type) {
    switch (type) {
        case 5120: case 5121: return 1;
        case 5122: case 5123: return 2;
        case 5124: case 5125: case 5126: return 4;
        default: return 0;
    }
}

// Components in one element, 0 when the type is missing, no string or unknown. The two tables are
// parallel, so a new name needs its count at the same place and a new loop bound.
uint64_t componentsOf(const Json* type) {
    if (!type || type->kind != Json::STRING) return 0;
    const char* names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    const uint64_t counts[] = {1, 2, 3, 4, 4, 9, 16};
    for (int i = 0; i < 7; ++i)
        if (type->text == names[i]) return counts[i];
    return 0;
}

// count elements of elementBytes each, stride apart (0: packed), from offset in a view.
bool elementsWithin(uint64_t offset, uint64_t elements, uint64_t elementBytes, uint64_t stride,
                    uint64_t viewLength) {
    // With no elements, elements - 1 would wrap, so only the offset is checked.
    if (elements == 0) return offset <= viewLength;
    const uint64_t step = stride > 0 ? stride : elementBytes;
    uint64_t span;
    // The last element needs its own bytes but not a full stride: 3 elements of 12 bytes every 16
    // span 2 * 16 + 12 = 44 bytes, not 48. A span that overflows 64 bits cannot fit in a view and
    // is refused.
    if (__builtin_mul_overflow(elements - 1, step, &span) ||
        __builtin_add_overflow(span, elementBytes, &span))
        return false;
    return within(offset, span, viewLength);
}

// Checks the accessor's elements against its buffer view, if it names one, and then the two parts
// of its sparse block, if it has one. Having neither is accepted once the type and the numbers are
// valid.
bool checkAccessor(const Layout& layout, const std::string& label, const Json& accessor,
                   const BufferFileSize& fileSize, std::string& error) {
    const std::string owner = "accessor " + label;
    uint64_t offset, elements, type, ownStride;
    if (!count(accessor, "byteOffset", 0, offset, owner, error) ||
        !count(accessor, "count", 0, elements, owner, error) ||
        !count(accessor, "componentType", 0, type, owner, error) ||
        !count(accessor, "byteStride", 0, ownStride, owner, error))
        return false;
    const uint64_t bytes = componentBytes(type), components = componentsOf(accessor.member("type"));
    if (bytes == 0 || components == 0) {
        error = owner + ": unknown component type or type";
        return false;
    }
    const uint64_t elementBytes = bytes * components;
    if (const Json* viewRef = accessor.member("bufferView")) {
        uint64_t viewLength, viewStride;
        if (!viewPlace(layout, *viewRef, owner, fileSize, viewLength, viewStride, error)) return false;
        // The accessor's own stride, where glTF 1 puts it, goes before the view's. When both are 0
        // the elements are packed.
        const uint64_t stride = ownStride > 0 ? ownStride : viewStride;
        if (!elementsWithin(offset, elements, elementBytes, stride, viewLength)) {
            error = owner + ": offset " + number(offset) + " and " + number(elements) + " elements of " +
                    number(elementBytes) + " bytes" +
                    (stride > 0 ? " every " + number(stride) : std::string()) +
                    " reach past the " + number(viewLength) + " bytes of its buffer view";
            return false;
        }
    }
    const Json* sparse = accessor.member("sparse");
    if (!sparse) return true;
    uint64_t sparseCount;
    if (!count(*sparse, "count", 0, sparseCount, owner + ": sparse", error)) return false;
    // Sparse entries replace elements of the accessor, so there cannot be more of them than
    // elements.
    if (sparseCount > elements) {
        error = owner + ": sparse count " + number(sparseCount) + " is more than its " +
                number(elements) + " elements";
        return false;
    }
    for (const char* part : {"indices", "values"}) {
        const std::string partOwner = owner + ": sparse " + part;
        const Json* place = sparse->member(part);
        const Json* viewRef = place ? place->member("bufferView") : nullptr;
        if (!viewRef) {
            error = partOwner + ": no buffer view";
            return false;
        }
        uint64_t partOffset, partType, viewLength, viewStride;
        if (!count(*place, "byteOffset", 0, partOffset, partOwner, error) ||
            !count(*place, "componentType", 0, partType, partOwner, error) ||
            !viewPlace(layout, *viewRef, partOwner, fileSize, viewLength, viewStride, error))
            return false;
        // Indices have a component type of their own, while values are whole elements of the
        // accessor: for float VEC3 each value takes 4 * 3 = 12 bytes. A componentType on the
        // values part has no influence on the size.
        const uint64_t partBytes = std::strcmp(part, "indices") == 0 ? componentBytes(partType) : elementBytes;
        if (partBytes == 0) {
            error = partOwner + ": unknown component type";
            return false;
        }
        // Stride 0 is passed on purpose: sparse parts are measured as packed, whatever stride
        // their view declares.
        if (!elementsWithin(partOffset, sparseCount, partBytes, 0, viewLength)) {
            error = partOwner + ": offset " + number(partOffset) + " and " + number(sparseCount) +
                    " elements of " + number(partBytes) + " bytes reach past the " +
                    number(viewLength) + " bytes of its buffer view";
            return false;
        }
    }
    return true;
}

}  // namespace

// The leading "glTF" settles it under any name. Otherwise the extension decides, in any case of
// letters; a dot before the last slash belongs to a directory, so "a.gltf/mesh" has no extension.
bool looksLikeGltf(const std::string& path, const std::string& bytes) {
    if (bytes.rfind("glTF", 0) == 0) return true;
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "gltf" || extension == "glb";
}

// For a caller that holds the whole file: its size is the number of bytes given.
bool checkGltfLayout(const std::string& bytes, const BufferFileSize& bufferFileSize,
                     std::string& error) {
    return checkGltfLayout(bytes, bytes.size(), bufferFileSize, error);
}

// head may be just the start of the file, but must contain the complete JSON; fileSize is the size
// of the whole file and serves to measure the binary part. A file without the "glTF" mark is taken
// as plain JSON from its first byte.
bool checkGltfLayout(const std::string& head, uint64_t fileSize, const BufferFileSize& bufferFileSize,
                     std::string& error) {
    const std::string& bytes = head;
    Layout layout;
    size_t jsonStart = 0, jsonLength = bytes.size();
    if (bytes.rfind("glTF", 0) == 0) {
        if (fileSize < 20 || bytes.size() < 20) {
            error = "a binary glTF file cut short in its header";
            return false;
        }
        // Both versions give the JSON's length at byte 12 and start it at byte 20.
        const uint32_t version = u32At(bytes, 4);
        const uint64_t chunk = u32At(bytes, 12);
        if (version == 1) layout.version = 1;
        jsonStart = 20;
        // Both subtractions are safe from wrapping because sizes below 20 were refused above. The
        // JSON must fit the file and also the bytes at hand, since the parser reads it from there.
        if (chunk > fileSize - 20 || chunk > bytes.size() - 20) {
            error = "a binary glTF file whose JSON part reaches past its end";
            return false;
        }
        jsonLength = static_cast<size_t>(chunk);
        // Version 2 chunks are padded to four bytes; the binary one follows.
        const uint64_t next = version == 1 ? 20 + chunk : 20 + ((chunk + 3) & ~uint64_t{3});
        // In version 1 everything after the JSON is the binary part, with no header of its own.
        if (version == 1 && next <= fileSize) {
            layout.hasBinary = true;
            layout.binarySize = fileSize - next;
        } else if (version != 1 && next <= fileSize && fileSize - next >= 8 && next + 8 <= bytes.size() &&
                   u32At(bytes, static_cast<size_t>(next) + 4) == 0x004E4942u) {
            layout.hasBinary = true;
            // The chunk's declared length is cut to what really follows its 8-byte header, so a
            // buffer cannot be measured against bytes the file does not have. With a JSON length
            // of 21, the padded JSON ends at 20 + 24 = 44 and the binary data starts at 52.
            layout.binarySize = std::min<uint64_t>(u32At(bytes, static_cast<size_t>(next)), fileSize - next - 8);
        }
    }
    Json root;
    JsonParser parser(bytes.data() + jsonStart, jsonLength);
    if (!parser.parseDocument(root) || root.kind != Json::OBJECT) {
        error = "its JSON does not parse, so its buffers cannot be checked";
        return false;
    }
    // The JSON's own version can also select version 1, which changes only how bufferLength
    // recognises the buffer in the binary part.
    if (const Json* asset = root.member("asset"))
        if (const Json* version = asset->member("version"))
            if (version->kind == Json::STRING && version->text.rfind("1", 0) == 0) layout.version = 1;
    // Taken once parsing is over: root is not changed from here on, so the pointers hold until the
    // return.
    layout.buffers = root.member("buffers");
    layout.views = root.member("bufferViews");
    if (!forEach(root.member("accessors"), [&](const std::string& label, const Json& accessor) {
            return checkAccessor(layout, label, accessor, bufferFileSize, error);
        }))
        return false;
    // Views that no accessor uses (images, say) too.
    if (!forEach(layout.views, [&](const std::string& label, const Json&) {
            // Rebuilds the reference an accessor would have used, so that viewPlace serves both
            // walks. forEach puts quotes round an object's keys, and they are stripped here: 'v1'
            // in quotes is looked up as v1.
            Json ref;
            ref.kind = layout.views->kind == Json::ARRAY ? Json::NUMBER : Json::STRING;
            ref.text = layout.views->kind == Json::ARRAY ? label : label.substr(1, label.size() - 2);
            uint64_t length, stride;
            return viewPlace(layout, ref, "buffer view " + label, bufferFileSize, length, stride, error);
        }))
        return false;
    return true;
}
