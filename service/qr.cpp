// QR codes of the customer's link, drawn as inline SVG for the live page:
// libqrencode makes the modules, each dark one becomes a square of a path.
#include "service/qr.h"

#include <qrencode.h>

namespace {

const int kQuietZone = 4;

}  // namespace

std::string qr_svg(const std::string& text)
{
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (code == nullptr)
        return "";
    const int size = code->width + 2 * kQuietZone;
    std::string path;
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                path += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h1v1h-1z";
    QRcode_free(code);
    const std::string box = std::to_string(size);
    return "<svg id=\"viewer-qr\" class=\"qr\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + box + " " + box +
           "\" width=\"" + std::to_string(size * 5) + "\" height=\"" + std::to_string(size * 5) +
           "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"观看链接的二维码\"><rect width=\"" + box +
           "\" height=\"" + box + "\" fill=\"#fff\"/><path d=\"" + path + "\" fill=\"#000\"/></svg>";
}
