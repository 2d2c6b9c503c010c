// The pages of a remote design session's live stream. For now the
// designer's page only confirms the stream and whether PC voice is on.
#include "service/live.h"

#include <httplib.h>

#include <cctype>

#include "service/html.h"

namespace {

// s followed by the account's phone number, as the panel builds it.
bool is_stream_id(const std::string& text)
{
    if (text.size() < 2 || text.size() > 33 || text[0] != 's') return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

void designer_page(const httplib::Request& req, httplib::Response& res)
{
    const std::string voice = req.get_param_value("dsvoice");
    if (req.get_param_value_count("ds") != 1 || !is_stream_id(req.get_param_value("ds")) ||
        req.get_param_value_count("dsvoice") > 1 || (voice != "" && voice != "0" && voice != "1") ||
        req.params.size() != 1 + req.get_param_value_count("dsvoice")) {
        send_page(res, 400, notice_page("链接无效", "直播页面的链接参数不正确。"));
        return;
    }
    send_page(res, 200,
              page_frame("远程设计直播",
                         "<h1>远程设计直播</h1>\n<div class=\"profile\"><span>直播编号：" +
                             html_escape(req.get_param_value("ds")) + "</span><span>电脑语音：" +
                             (voice == "1" ? "已开启" : "未开启") + "</span></div>\n"
                             "<p>直播进行中时请保持本页打开。</p>"));
}

} // namespace

void add_live_routes(httplib::Server& server)
{
    server.Get("/live/index.php", designer_page);
}
