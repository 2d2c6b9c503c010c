// Strict reading of what clients send: form bodies, cookies, and the checks
// on phone numbers, passwords, nicknames and machine identities.
#include "service/input.h"

#include <algorithm>
#include <cstdint>
#include <regex>

namespace {

// Turns raw client bytes into checked values or refuses them whole. Form text passes through
// percent_decode, which undoes the escapes and then has decode_utf8 prove the result; the length
// checks use the same decoder, so they count characters and not bytes. Tokens, phone numbers and
// machine identities are compared as plain ASCII. Refusal shows as false, "" or, for a single
// hexadecimal digit, -1.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes UTF-8 into code points; false on any malformed, overlong or
// surrogate sequence.
bool decode_utf8(const std::string& text, std::vector<uint32_t>& points)
{
    size_t i = 0;
    while (i < text.size()) {
        // char may be signed; without the cast, bytes from 0x80 up could be negative and miss
        // every range below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        int extra;
        // The lead byte gives the first bits and the number of bytes to follow. C3 A9 starts with
        // 3 and becomes (3 << 6) | 0x29 = 0xE9. C0 and C1 could only begin overlong forms, so the
        // two-byte range starts at C2.
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else
            return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size())
                return false;
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The ranges of the lead byte are not enough: E0 80 80 would yield 0, and F4 90 80 80
        // would yield 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        points.push_back(cp);
        i += extra + 1;
    }
    return true;
}

// Number of characters in valid UTF-8 text, 0 for anything else.
size_t utf8_length(const std::string& text)
{
    std::vector<uint32_t> points;
    // Empty text and malformed text both give 0.
    return decode_utf8(text, points) ? points.size() : 0;
}

// Covers tab and line breaks, DEL, and the C1 range from 0x80 to 0x9F.
bool is_control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Characters that reorder or break the text around them when shown.
bool is_layout_trick(uint32_t cp)
{
    return cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0xFEFF;
}

// UTF-8 is checked after decoding, because one character can span several escapes: %E4%BD%A0 is 你.
// Control characters are also sought then, so %0A is caught.
bool percent_decode(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size())
                return false;
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    std::vector<uint32_t> points;
    if (!decode_utf8(out, points))
        return false;
    return std::none_of(points.begin(), points.end(), is_control);
}

}  // namespace

bool parse_form(const std::string& body, const std::vector<std::string>& names,
                std::map<std::string, std::string>& fields)
{
    fields.clear();
    size_t start = 0;
    // The <= gives an empty last piece its turn: for "a=1&" start reaches 4, the size, and the
    // piece without '=' is refused. An empty body fails the same way.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        // Split before decoding, so an escaped %26 or %3D stays part of its value. The first '='
        // divides the pair; later ones belong to the value.
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            return false;
        std::string name, value;
        if (!percent_decode(pair.substr(0, eq), name) || !percent_decode(pair.substr(eq + 1), value))
            return false;
        if (std::find(names.begin(), names.end(), name) == names.end())
            return false;
        if (!fields.emplace(name, value).second)
            return false;
        start = end + 1;
    }
    // Each stored name is a listed one and occurs once, so equal counts mean that none is missing,
    // provided `names` has no duplicates.
    return fields.size() == names.size();
}

// The first match wins, and its value is returned as sent, without percent decoding.
std::string cookie_value(const std::string& header, const std::string& name)
{
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        size_t first = header.find_first_not_of(' ', start);
        if (first != std::string::npos && first < end) {
            const std::string pair = header.substr(first, end - first);
            // Comparing the '=' as well keeps a longer cookie name with the same beginning from
            // matching.
            if (pair.compare(0, name.size() + 1, name + "=") == 0)
                return pair.substr(name.size() + 1);
        }
        start = end + 1;
    }
    return "";
}

bool is_token(const std::string& text)
{
    static const std::regex token("[0-9a-f]{64}");
    return std::regex_match(text, token);
}

bool is_phone(const std::string& text)
{
    // The length is tested first, so text[0] exists.
    return text.size() == 11 && text[0] == '1' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The limits use different units: 42 Chinese characters of three bytes take 126 bytes and pass, 43
// take 129 and fail. Malformed UTF-8 counts as 0 characters and fails too.
bool is_acceptable_password(const std::string& text)
{
    return text.size() <= 127 && utf8_length(text) >= 8;
}

bool is_plain_text(const std::string& text, size_t min_chars, size_t max_chars)
{
    std::vector<uint32_t> points;
    if (!decode_utf8(text, points) || points.size() < min_chars || points.size() > max_chars)
        return false;
    return std::none_of(points.begin(), points.end(),
                        [](uint32_t cp) { return is_control(cp) || is_layout_trick(cp); });
}

bool is_machine_id(const std::string& text)
{
    return text.size() == 12 &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }) &&
           text != "000000000000";
}

// "aa:bb:cc:00:11:22" becomes "AABBCC001122". Other characters are copied and left for
// is_machine_id to refuse.
std::string normalize_machine_id(const std::string& text)
{
    std::string id;
    for (char c : text) {
        if (c == ':' || c == '-')
            continue;
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        id += c;
    }
    return is_machine_id(id) ? id : "";
}

// Doubling the backslash keeps the output unambiguous: a real line feed becomes \x0a, while those
// four characters typed by a client become \\x0a.
std::string log_escape(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
