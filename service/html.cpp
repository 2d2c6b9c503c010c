// The service's web pages: plain HTML in Simplified Chinese with one style
// sheet of our own, no outside resources. Every value shown is escaped here.
#include "service/html.h"

#include <httplib.h>

#include <ctime>

#include "protocol/protocol.h"

// Builds whole HTML documents as strings and sends them through httplib. A page builder puts
// together a body, escaping the texts it is given, and page_frame wraps it in the head, the header
// and the navigation; send_page then sets status, headers and content. Text is passed between
// these steps in two forms: a body is already HTML, a title is still plain. The ListPage constants
// let one builder serve both lists, and the current one is recognised by its address.
const ListPage kCustomersPage = {"/account/customers", "customer", "客户管理",
                                 "客户姓名",           "备注",     "还没有客户，可在上方添加。"};
// Has no closing full stop, because internal_error_page adds one.
const char kInternalError[] = "服务器内部错误，请稍后再试";

const ListPage kWorksPage = {"/account/works", "work", "设计作品", "作品名称", "说明", "还没有作品，可在上方添加。"};

// Works byte by byte, which suits UTF-8: the bytes of a Chinese character are all 0x80 or above
// and match no case. Both quotes are replaced, so the result also fits inside an attribute. Text
// escaped twice would show its entities to the reader.
std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Only the title is escaped here; the ListPage texts and `body_class` go in as they are. A null
// `nav` leaves the links out.
std::string page_frame(const std::string& title, const std::string& body, const ListPage* nav, const char* body_class)
{
    std::string links;
    if (nav) {
        // Addresses are compared, not contents: with a copy of a ListPage as `nav`, neither link
        // would be marked as current.
        for (const ListPage* p : {&kCustomersPage, &kWorksPage})
            links += std::string("<a href=\"") + p->path + "\"" + (p == nav ? " class=\"current\"" : "") + ">" +
                     p->heading + "</a>";
    }
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           html_escape(title) +
           " - Maruvel</title>"
           "<link rel=\"stylesheet\" href=\"/static/site.css\"></head>\n<body" +
           (body_class ? std::string(" class=\"") + body_class + "\"" : std::string()) +
           "><header>"
           "<span class=\"brand\">Maruvel 设计师服务</span>" +
           links + "</header>\n<main>\n" + body + "\n</main></body></html>\n";
}

namespace {

// Takes plain text. An empty error yields nothing, so the builders add this block without testing
// first.
std::string error_block(const std::string& error)
{
    return error.empty() ? "" : "<p class=\"error\">" + html_escape(error) + "</p>\n";
}

// Uses the server's local time zone, and returns "" when the conversion or the formatting fails.
std::string format_date(long long seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A four-digit year takes 16 characters and the terminator; strftime returns 0 if the text
    // does not fit.
    char text[32];
    if (!localtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm))
        return "";
    return text;
}

}  // namespace

// Phone and nickname are filled in again when the form is shown with an error; the password is no
// parameter and has to be retyped.
std::string register_page(const std::string& form_token, const std::string& error, const std::string& phone,
                          const std::string& nickname)
{
    // maxlength and required only guide the browser, so they do not replace the server's checks.
    // maxlength counts UTF-16 units, while is_plain_text counts code points.
    return page_frame(
        "注册账号",
        "<h1>注册账号</h1>\n" + error_block(error) + "<form method=\"post\" action=\"" + protocol::kRegisterPath +
            "\">\n"
            "<input type=\"hidden\" name=\"csrf\" value=\"" +
            html_escape(form_token) +
            "\">\n"
            "<label for=\"phone\">手机号</label>"
            "<input id=\"phone\" name=\"phone\" inputmode=\"numeric\" maxlength=\"11\" autocomplete=\"tel\" "
            "value=\"" +
            html_escape(phone) +
            "\" required>\n"
            "<label for=\"nickname\">昵称</label>"
            "<input id=\"nickname\" name=\"nickname\" maxlength=\"20\" value=\"" +
            html_escape(nickname) +
            "\" required>\n"
            "<label for=\"password\">密码</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
            "required>\n"
            "<p class=\"hint\">手机号为 11 位数字；密码至少 8 位；昵称不超过 20 个字。</p>\n"
            "<button type=\"submit\">注册</button>\n</form>");
}

std::string registered_page(const std::string& nickname, const std::string& phone)
{
    return page_frame("注册成功", "<h1>注册成功</h1>\n<p>欢迎你，" + html_escape(nickname) +
                                      "！请在 Maruvel 控制面板中用手机号 " + html_escape(phone) +
                                      " 和刚才设置的密码登录。</p>");
}

// `page` has to be one of the two constants, since its address goes on to page_frame. Its texts
// are inserted unescaped and must stay free of HTML characters.
std::string list_page(const ListPage& page, const Account& account, const std::vector<Record>& records,
                      const std::string& form_token, const std::string& error)
{
    // The explicit std::string is needed because two C strings cannot be joined with +.
    std::string body = std::string("<h1>") + page.heading +
                       "</h1>\n<div class=\"profile\">"
                       "<span>昵称：" +
                       html_escape(account.nickname) +
                       "</span>"
                       "<span>手机号：" +
                       html_escape(account.phone) +
                       "</span>"
                       "<span>等级：" +
                       html_escape(account.level) + "</span></div>\n" + error_block(error) +
                       "<form class=\"inline\" method=\"post\" action=\"" + page.path +
                       "\">\n"
                       "<input type=\"hidden\" name=\"csrf\" value=\"" +
                       html_escape(form_token) +
                       "\">\n"
                       "<div><label for=\"title\">" +
                       page.title_label +
                       "</label>"
                       "<input id=\"title\" name=\"title\" maxlength=\"40\" required></div>\n"
                       "<div><label for=\"note\">" +
                       page.note_label +
                       "</label>"
                       "<input id=\"note\" name=\"note\" maxlength=\"200\"></div>\n"
                       "<button type=\"submit\">添加</button>\n</form>\n";
    if (records.empty()) {
        body += std::string("<p class=\"hint\">") + page.empty_text + "</p>";
    } else {
        body += std::string("<table><tr><th>") + page.title_label + "</th><th>" + page.note_label +
                "</th><th>添加时间</th></tr>\n";
        // Rows keep the order of `records`. The date needs no escaping: it holds digits, '-', ':'
        // and a space, or nothing.
        for (const Record& r : records)
            body += "<tr><td>" + html_escape(r.title) + "</td><td>" + html_escape(r.note) + "</td><td>" +
                    format_date(r.created_at) + "</td></tr>\n";
        body += "</table>";
    }
    return page_frame(page.heading, body, &page);
}

// Both arguments are plain text. The heading is escaped here for the h1 and separately by
// page_frame for the title.
std::string notice_page(const std::string& heading, const std::string& message)
{
    return page_frame(heading, "<h1>" + html_escape(heading) + "</h1>\n<p>" + html_escape(message) + "</p>");
}

// Without a script-src, scripts fall under default-src and are blocked. The last three directives
// do not fall back to default-src, so they have to be spelled out.
const char kPagePolicy[] =
    "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
// Inline scripts stay blocked here too, as 'self' admits only script files from the service.
const char kPlayerPagePolicy[] =
    "default-src 'none'; style-src 'self'; script-src 'self'; connect-src 'self'; media-src 'self' blob:; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

void send_page(httplib::Response& res, int status, const std::string& html, const char* policy)
{
    res.status = status;
    // Pages carry form tokens and account data, so neither browser nor proxy may keep a copy.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(html, "text/html; charset=utf-8");
}

// Takes no error detail, so the visitor sees the same text whatever failed.
void internal_error_page(httplib::Response& res)
{
    send_page(res, 500, notice_page("服务器错误", std::string(kInternalError) + "。"));
}
