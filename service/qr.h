// QR codes of the customer's link, drawn as inline SVG for the live page.
#pragma once

#include <string>

// An <svg> element showing `text` as a QR code (error correction M, a quiet
// zone of four modules), or "" when the text does not fit in one.
std::string qr_svg(const std::string& text);
